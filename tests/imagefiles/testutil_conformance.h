// The external test images (../shared/testdata, or -DTINTMILL_TESTDATA) as
// rows of their manifest, for parametrized conformance tests: one test per
// file, so one bad file never hides the others. When the folder is absent
// the list holds one placeholder row and the test skips with a message.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "image/fpimage.h"
#include "testutil_files.h"

namespace testutil {

struct ManifestRow {
  std::string file;      // relative to the test data folder; empty: no data
  std::string format;
  std::string features;  // comma-separated tags
  std::string expected;  // "ok" or "error"
  std::string reference;

  bool Has(const std::string& tag) const {
    std::stringstream ss(features);
    std::string item;
    while (std::getline(ss, item, ','))
      if (item == tag) return true;
    return false;
  }
  std::string Path() const { return (std::filesystem::path(TINTMILL_TESTDATA) / file).string(); }
};

inline std::filesystem::path TestDataRoot() { return TINTMILL_TESTDATA; }

// The manifest's rows of one format (the "format" column), in file order.
// Without test data: one row with an empty file name.
inline std::vector<ManifestRow> ManifestRows(const std::string& format) {
  std::vector<ManifestRow> rows;
  std::ifstream in(TestDataRoot() / "MANIFEST.tsv");
  std::string line;
  if (in && std::getline(in, line)) {
    while (std::getline(in, line)) {
      std::vector<std::string> cols;
      std::stringstream ss(line);
      std::string col;
      while (std::getline(ss, col, '\t')) cols.push_back(col);
      if (cols.size() >= 6 && cols[1] == format)
        rows.push_back({cols[0], cols[1], cols[4], cols[5], cols.size() > 6 ? cols[6] : ""});
    }
  }
  if (rows.empty()) rows.push_back({});
  return rows;
}

// A test name from the file path: letters and digits, others as "_".
inline std::string ManifestTestName(const ::testing::TestParamInfo<ManifestRow>& info) {
  if (info.param.file.empty()) return "NoTestData";
  std::string name = info.param.file;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name + "_" + std::to_string(info.index);
}

// Skips the current test when the test data folder is absent.
#define TINTMILL_SKIP_WITHOUT_TESTDATA(row)                                             \
  do {                                                                                  \
    if ((row).file.empty())                                                             \
      GTEST_SKIP() << "external test data not found at " << testutil::TestDataRoot(); \
  } while (0)

// First line of the reference decoder's refusal (NAME.ref.err), or "".
inline std::string ReferenceError(const ManifestRow& row) {
  std::ifstream in(row.Path() + ".ref.err");
  std::string line;
  std::getline(in, line);
  return line;
}

// A damaged or questionable file: a picture or an exception are both fine,
// as long as loading ends (a crash or a hang fails the run).
inline void LoadEndsCleanly(const std::function<void()>& load) {
  try {
    load();
  } catch (const std::exception&) {
  }
}

// Compares every pixel of image with what `expected` makes of the
// reference's RGBA samples (at the reference's MAXVAL). Reports the first
// difference only.
inline ::testing::AssertionResult MatchesReference(
    const TFPCustomImage& image, const Pam& ref,
    const std::function<TFPColor(const uint16_t* rgba, int maxval)>& expected) {
  if (image.Width() != ref.width || image.Height() != ref.height)
    return ::testing::AssertionFailure()
           << "size " << image.Width() << " x " << image.Height() << ", reference " << ref.width
           << " x " << ref.height;
  for (int y = 0; y < ref.height; ++y)
    for (int x = 0; x < ref.width; ++x) {
      const uint16_t* r = &ref.samples[(static_cast<size_t>(y) * ref.width + x) * 4];
      const TFPColor want = expected(r, ref.maxval);
      const TFPColor got = image.GetPixelColor(x, y);
      if (!(got == want))
        return ::testing::AssertionFailure()
               << "pixel " << x << "," << y << ": got " << got.Red << "," << got.Green << ","
               << got.Blue << "," << got.Alpha << " want " << want.Red << "," << want.Green
               << "," << want.Blue << "," << want.Alpha;
    }
  return ::testing::AssertionSuccess();
}

// The image model's widening of a reference sample: ×257 from 8 bits,
// unchanged from 16.
inline uint16_t Widen257(uint16_t sample, int maxval) {
  return maxval == 255 ? static_cast<uint16_t>(sample * 257) : sample;
}

}  // namespace testutil
