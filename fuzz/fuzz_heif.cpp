// Fuzz target: the HEIF/AVIF decoder on any bytes, through the shared
// decoder checker. A failure must be a runtime_error ("HEIF error: ...",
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TDecoderCheck<TFPReaderHEIF> how;
  how.Decoded = [](const TFPReaderHEIF& reader, const TFPCustomImage& image) {
    Check(image.Width() == reader.ImageWidth() && image.Height() == reader.ImageHeight(),
          "size differs from the primary image's");
    const bool bytes = reader.BitDepth() <= 8, alpha = reader.HasAlpha();
    ForEachColor(image, [bytes, alpha](const TFPColor& c) {
      Check(!bytes || Widened8(c), "8-bit channel not widened by 257");
      Check(alpha || c.Alpha == 0xFFFF, "transparent pixel without alpha");
    });
  };
  CheckDecoder(how, data, size);
  return 0;
}
