// What every fuzz target shares: a failed promise aborts with its text, so
// that libFuzzer keeps the input as a finding.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "imagefiles/fpimgformats.h"

inline void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
  }
}

// A low pixel limit keeps each decode small and fast (a full 16-bit image of
// 2^20 pixels per input held most targets at a few hundred executions a
// second); the gate under test is the same. scripts/fuzz caps single
// allocations (-malloc_limit_mb) at a small multiple of such an image, so a
// buffer sized from file numbers instead of the image is a finding.
constexpr int64_t kFuzzMaxImagePixels = int64_t{1} << 16;
inline void LimitDecodedPixels() { FormatRegistry().SetMaxImagePixels(kFuzzMaxImagePixels); }

// Every pixel stored into a palette-mode image searches the colours so far:
// a picture of many colours costs the square of its size, so only pictures
// up to this size take the palette-mode decode (larger ones held the
// Netpbm and BMP targets at about a hundred executions a second).
constexpr int64_t kFuzzMaxPalettedPixels = 1024;

// Decodes the bytes with a fresh Reader into a direct and then into a
// palette-mode image and hands each result to check(reader, image); every
// palette index must name an entry. A runtime_error ends the input (the
// palette-mode decode would fail alike); every pixel of a palette-mode image
// costs a search through all colours so far, so a picture of many colours
// takes the second decode only when small.
template <class Reader, class CheckDecoded>
void DecodeDirectAndPaletted(const uint8_t* data, size_t size, CheckDecoded check) {
  for (bool palette : {false, true}) {
    TMemoryStream stream{std::vector<uint8_t>(data, data + size)};
    TFPMemoryImage image(1, 1);
    if (palette) image.SetPaletteMode(true);
    Reader reader;
    try {
      reader.ReadImage(&stream, image);
    } catch (const std::runtime_error&) {
      return;
    }
    check(reader, image);
    if (palette)
      for (int32_t y = 0; y < image.Height(); ++y)
        for (int32_t x = 0; x < image.Width(); ++x) {
          const int32_t index = image.GetPixelIndex(x, y);
          Check(index >= 0 && index < image.Palette()->EntryCount(), "index beyond the palette");
        }
    if (int64_t{image.Width()} * image.Height() > kFuzzMaxPalettedPixels) return;
  }
}
