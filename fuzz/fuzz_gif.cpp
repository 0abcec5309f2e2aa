// Fuzz target: the GIF decoder on any bytes, through the shared decoder
// checker. A failure must be a runtime_error (the decoder's text, the
// palette's index error, the size gate or a read error); a decoded image
// must have the first image's declared size, and every pixel must be an
// entry of the colour table (8-bit channels widened by 257, alpha 0 or
// opaque).
#include <cstdint>

#include "imagefiles/gif/fpreadgif.h"
#include "fuzzcheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LimitDecodedPixels();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TDecoderCheck<TFPReaderGif> how;
  how.Decoded = [](const TFPReaderGif& reader, const TFPCustomImage& image) {
    Check(image.Width() == reader.Descriptor().Width && image.Height() == reader.Descriptor().Height,
          "size differs from the image descriptor");
    Check(reader.ColorTable() != nullptr, "no colour table after a decode");
    ForEachColor(image, [](const TFPColor& c) {
      Check(c.Alpha == 0 || c.Alpha == 0xFFFF, "alpha neither 0 nor opaque");
      Check(Widened8(c), "channel not an 8-bit value widened by 257");
    });
  };
  CheckDecoder(how, data, size);
  return 0;
}
