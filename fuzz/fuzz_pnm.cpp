// Fuzz target: the Netpbm decoder on any bytes, through the shared decoder
// checker. A failure must be a runtime_error (the format's texts, the
// conversion error, the size gate or a read error); a decoded image must
// have the header's size, opaque pixels, grey for the bitmap and grey map
// forms, black or white for bitmaps, and 8-bit values widened by 257 at
// maximum 255.
#include <cstdint>

#include "imagefiles/pnm/fpreadpnm.h"
#include "fuzzcheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LimitDecodedPixels();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TDecoderCheck<TFPReaderPNM> how;
  how.Decoded = [](const TFPReaderPNM& reader, const TFPCustomImage& image) {
    Check(image.Width() == reader.ImageWidth() && image.Height() == reader.ImageHeight(),
          "size differs from the header");
    const int32_t subtype = reader.Subtype();
    const bool grey = subtype == 1 || subtype == 2 || subtype == 4 || subtype == 5;
    const bool bitmap = subtype == 1 || subtype == 4;
    const bool bytes = reader.MaxValue() == 255;
    ForEachColor(image, [&](const TFPColor& c) {
      Check(c.Alpha == 0xFFFF, "pixel not opaque");
      Check(!grey || (c.Red == c.Green && c.Green == c.Blue), "grey form gave colour");
      Check(!bitmap || c.Red == 0 || c.Red == 0xFFFF, "bitmap pixel neither black nor white");
      Check(!bytes || Widened8(c), "8-bit sample not widened by 257");
    });
  };
  CheckDecoder(how, data, size);
  return 0;
}
