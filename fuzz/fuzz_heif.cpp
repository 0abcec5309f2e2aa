// Fuzz target: the HEIF/AVIF decoder on any bytes, into a direct and into a
// palette-mode image. A failure must be a runtime_error ("HEIF error: ...",
// the size gate); a decoded image must have the primary image's size, 8-bit
// pictures only channels widened by 257, and pictures without alpha only
// opaque pixels.
#include <cstdint>

#include "imagefiles/photo/fpreadheif.h"
#include "fuzzcheck.h"

// libdav1d leaks a small block for some AV1 data it refuses (inside the
// library, out of our reach); leaks of our own still end the run.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdav1d.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LimitDecodedPixels();
  return 0;
}

namespace {

bool Widened8(uint16_t v) { return (v >> 8) == (v & 0xFF); }

void CheckDecoded(const TFPReaderHEIF& reader, const TFPCustomImage& image) {
  Check(image.Width() == reader.ImageWidth() && image.Height() == reader.ImageHeight(),
        "size differs from the primary image's");
  for (int32_t y = 0; y < image.Height(); ++y)
    for (int32_t x = 0; x < image.Width(); ++x) {
      const TFPColor c = image.GetPixelColor(x, y);
      Check(reader.BitDepth() > 8 ||
                (Widened8(c.Red) && Widened8(c.Green) && Widened8(c.Blue) && Widened8(c.Alpha)),
            "8-bit channel not widened by 257");
      Check(reader.HasAlpha() || c.Alpha == 0xFFFF, "transparent pixel without alpha");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DecodeDirectAndPaletted<TFPReaderHEIF>(data, size, CheckDecoded);
  return 0;
}
