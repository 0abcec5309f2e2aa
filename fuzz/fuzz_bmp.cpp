// Fuzz target: the BMP decoder on any bytes, through the shared decoder
// checker. A failure must be an FPImageException or the stream's read
// error; a decoded image must have the header's size, palette mode exactly
// for files of up to 8 bits with a palette the bit count allows, and
// channels that are bytes widened by 257. Odd-length inputs also stop the
// decode from a progress report.
#include <cstdint>

#include "imagefiles/bmp/fpreadbmp.h"
#include "imagefiles/common/fpbytes.h"
#include "fuzzcheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LimitDecodedPixels();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TDecoderCheck<TFPReaderBMP> how;
  how.Prepare = [size](TFPReaderBMP& reader) {
    if ((size & 1) == 0) return;
    reader.ProgressEvent = [running = 0](const void*, TFPImgProgressStage stage, uint8_t, bool,
                                         const TRect&, const std::string&, bool& continueRunning) mutable {
      if (stage == TFPImgProgressStage::psRunning && ++running == 3) continueRunning = false;
    };
  };
  how.Refusal = [](const std::runtime_error& error) {
    return dynamic_cast<const FPImageException*>(&error) || dynamic_cast<const StreamException*>(&error);
  };
  how.Decoded = [data, size](const TFPReaderBMP&, const TFPCustomImage& image) {
    Check(size >= 30, "decoded without a full header");
    const int64_t width = static_cast<int32_t>(GetU32LE(data + 18));
    const int64_t height = static_cast<int32_t>(GetU32LE(data + 22));
    const int bits = data[28] | (data[29] << 8);
    Check(image.Width() == width && image.Height() == (height < 0 ? -height : height),
          "size differs from the header");
    Check(image.PaletteMode() == (bits <= 8), "palette mode does not follow the bit count");
    if (image.PaletteMode())
      Check(image.Palette()->EntryCount() >= 1 && image.Palette()->EntryCount() <= (1 << bits),
            "palette count outside the bit count's range");
    ForEachColor(image, [](const TFPColor& c) { Check(Widened8(c), "channel is not a widened byte"); });
  };
  // Inputs of at most 16 KiB hold few colours: every picture takes the
  // palette-mode decode too.
  how.Paletted = [](const TFPReaderBMP&, const TFPCustomImage&) { return true; };
  CheckDecoder(how, data, size);
  return 0;
}
