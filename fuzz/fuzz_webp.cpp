// Fuzz target: the WebP decoder on any bytes, through the shared decoder
// checker. A failure must be a runtime_error ("WebP error: ...", the size
// gate); a decoded image must have the size its headers declare and every
// channel must be an 8-bit value widened by 257 (opaque when the headers
// say there is no alpha).
#include <cstdint>

#include "imagefiles/photo/fpreadwebp.h"
#include "fuzzcheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LimitDecodedPixels();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TDecoderCheck<TFPReaderWebP> how;
  how.Decoded = [](const TFPReaderWebP& reader, const TFPCustomImage& image) {
    Check(image.Width() == reader.ImageWidth() && image.Height() == reader.ImageHeight(),
          "size differs from the headers");
    const bool opaque = !reader.HasAlpha() && !reader.IsAnimation();
    ForEachColor(image, [opaque](const TFPColor& c) {
      Check(Widened8(c), "channel not an 8-bit value widened by 257");
      Check(!opaque || c.Alpha == 0xFFFF, "transparent pixel in a picture without alpha");
    });
  };
  CheckDecoder(how, data, size);
  return 0;
}
