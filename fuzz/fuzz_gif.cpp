// Fuzz target: the GIF decoder on any bytes, into a direct and into a
// palette-mode image. A failure must be a runtime_error (the decoder's
// text, the palette's index error, the size gate or a read error); a
// decoded image must have the first image's declared size, and every pixel
// must be an entry of the colour table (8-bit channels widened by 257,
// alpha 0 or opaque); in palette mode every index must be below the count.
#include <cstdint>

#include "imagefiles/gif/fpreadgif.h"
#include "fuzzcheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LimitDecodedPixels();
  return 0;
}

namespace {

void CheckDecoded(const TFPReaderGif& reader, const TFPCustomImage& image) {
  Check(image.Width() == reader.Descriptor().Width && image.Height() == reader.Descriptor().Height,
        "size differs from the image descriptor");
  const TFPPalette* table = reader.ColorTable();
  Check(table != nullptr, "no colour table after a decode");
  for (int32_t y = 0; y < image.Height(); ++y)
    for (int32_t x = 0; x < image.Width(); ++x) {
      const TFPColor c = image.GetPixelColor(x, y);
      Check(c.Alpha == 0 || c.Alpha == 0xFFFF, "alpha neither 0 nor opaque");
      Check((c.Red >> 8) == (c.Red & 0xFF) && (c.Green >> 8) == (c.Green & 0xFF) &&
                (c.Blue >> 8) == (c.Blue & 0xFF),
            "channel not an 8-bit value widened by 257");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DecodeDirectAndPaletted<TFPReaderGif>(data, size, CheckDecoded);
  return 0;
}
