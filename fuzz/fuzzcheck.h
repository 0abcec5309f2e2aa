// What every fuzz target shares: a failed promise aborts with its text, so
// that libFuzzer keeps the input as a finding.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "imagefiles/fpimgformats.h"

inline void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
  }
}

// A lower pixel limit keeps each decode small; the gate under test is the
// same.
inline void LimitDecodedPixels() { FormatRegistry().SetMaxImagePixels(int64_t{1} << 20); }
