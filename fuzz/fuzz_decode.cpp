// Fuzz target: any bytes through content detection (LoadStream), as the
// palette run loads a file of unknown type. A failure must be an
// FPImageException; a success must leave an image of positive size within
// the registry's pixel limit whose every pixel (and palette index) reads.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "imagefiles/fpimgformats.h"
#include "fuzzcheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LimitDecodedPixels();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream stream{std::vector<uint8_t>(data, data + size)};
  TFPMemoryImage image(1, 1);
  try {
    LoadStream(image, stream);
  } catch (const FPImageException&) {
    return 0;
  }
  const int64_t w = image.Width(), h = image.Height();
  Check(w > 0 && h > 0, "decoded image has no pixels");
  Check(w * h <= FormatRegistry().MaxImagePixels(), "decoded image beyond the pixel limit");
  uint32_t sink = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) sink += image.GetPixelColor(x, y).Alpha;  // checked read
  return static_cast<int>(sink & 0);
}
