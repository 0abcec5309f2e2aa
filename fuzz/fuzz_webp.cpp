// Fuzz target: the WebP decoder on any bytes, into a direct and into a
// palette-mode image. A failure must be a runtime_error ("WebP error: ...",
// the size gate); a decoded image must have the size its headers declare
// and every channel must be an 8-bit value widened by 257 (opaque when the
// headers say there is no alpha).
#include <cstdint>

#include "imagefiles/photo/fpreadwebp.h"
#include "fuzzcheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LimitDecodedPixels();
  return 0;
}

namespace {

bool Widened8(uint16_t v) { return (v >> 8) == (v & 0xFF); }

void CheckDecoded(const TFPReaderWebP& reader, const TFPCustomImage& image) {
  Check(image.Width() == reader.ImageWidth() && image.Height() == reader.ImageHeight(),
        "size differs from the headers");
  for (int32_t y = 0; y < image.Height(); ++y)
    for (int32_t x = 0; x < image.Width(); ++x) {
      const TFPColor c = image.GetPixelColor(x, y);
      Check(Widened8(c.Red) && Widened8(c.Green) && Widened8(c.Blue) && Widened8(c.Alpha),
            "channel not an 8-bit value widened by 257");
      Check(reader.HasAlpha() || reader.IsAnimation() || c.Alpha == 0xFFFF,
            "transparent pixel in a picture without alpha");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DecodeDirectAndPaletted<TFPReaderWebP>(data, size, CheckDecoded);
  return 0;
}
