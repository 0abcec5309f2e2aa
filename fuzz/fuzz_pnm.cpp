// Fuzz target: the Netpbm decoder on any bytes, into a direct and into a
// palette-mode image. A failure must be a runtime_error (the format's texts,
// the conversion error, the size gate or a read error); a decoded image must
// have the header's size, opaque pixels, grey for the bitmap and grey map
// forms, black or white for bitmaps, 8-bit values widened by 257 at maximum
// 255, and in palette mode indices below the palette count.
#include <cstdint>

#include "imagefiles/pnm/fpreadpnm.h"
#include "fuzzcheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LimitDecodedPixels();
  return 0;
}

namespace {

void CheckDecoded(const TFPReaderPNM& reader, const TFPCustomImage& image) {
  Check(image.Width() == reader.ImageWidth() && image.Height() == reader.ImageHeight(),
        "size differs from the header");
  const int32_t subtype = reader.Subtype();
  const bool grey = subtype == 1 || subtype == 2 || subtype == 4 || subtype == 5;
  const bool bitmap = subtype == 1 || subtype == 4;
  for (int32_t y = 0; y < image.Height(); ++y)
    for (int32_t x = 0; x < image.Width(); ++x) {
      const TFPColor c = image.GetPixelColor(x, y);
      Check(c.Alpha == 0xFFFF, "pixel not opaque");
      Check(!grey || (c.Red == c.Green && c.Green == c.Blue), "grey form gave colour");
      Check(!bitmap || c.Red == 0 || c.Red == 0xFFFF, "bitmap pixel neither black nor white");
      if (reader.MaxValue() == 255)
        Check((c.Red >> 8) == (c.Red & 0xFF) && (c.Green >> 8) == (c.Green & 0xFF) &&
                  (c.Blue >> 8) == (c.Blue & 0xFF),
              "8-bit sample not widened by 257");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DecodeDirectAndPaletted<TFPReaderPNM>(data, size, CheckDecoded);
  return 0;
}
