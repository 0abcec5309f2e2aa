// Fuzz target: the BMP decoder on any bytes, into a direct-mode and a
// palette-mode image. A failure must be an FPImageException or the stream's
// read error; a decoded image must have the header's size, palette mode
// exactly for files of up to 8 bits with every index inside the palette,
// channels that are bytes widened by 257, and the same pixels in both
// images. Odd-length inputs also stop the decode from a progress report.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imagefiles/common/fpbytes.h"
#include "imagefiles/bmp/fpreadbmp.h"
#include "fuzzcheck.h"

namespace {

bool Decode(const uint8_t* data, size_t size, TFPMemoryImage& image) {
  TMemoryStream stream{std::vector<uint8_t>(data, data + size)};
  TFPReaderBMP reader;
  int running = 0;
  if (size & 1)
    reader.ProgressEvent = [&running](const void*, TFPImgProgressStage stage, uint8_t, bool,
                                      const TRect&, const std::string&, bool& continueRunning) {
      if (stage == TFPImgProgressStage::psRunning && ++running == 3) continueRunning = false;
    };
  try {
    reader.ReadImage(&stream, image);
  } catch (const FPImageException&) {
    return false;
  } catch (const StreamException&) {
    return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LimitDecodedPixels();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFPMemoryImage direct(1, 1);
  TFPMemoryImage paletted(1, 1);
  paletted.SetPaletteMode(true);
  const bool ok = Decode(data, size, direct);
  Check(Decode(data, size, paletted) == ok, "direct and palette-mode images disagree on success");
  if (!ok) return 0;

  Check(size >= 30, "decoded without a full header");
  const int64_t width = static_cast<int32_t>(GetU32LE(data + 18));
  const int64_t height = static_cast<int32_t>(GetU32LE(data + 22));
  const int bits = data[28] | (data[29] << 8);
  Check(direct.Width() == width && direct.Height() == (height < 0 ? -height : height),
        "size differs from the header");
  for (TFPMemoryImage* image : {&direct, &paletted}) {
    Check(image->PaletteMode() == (bits <= 8), "palette mode does not follow the bit count");
    Check(image->Width() == direct.Width() && image->Height() == direct.Height(), "sizes differ");
    if (image->PaletteMode())
      Check(image->Palette()->EntryCount() >= 1 && image->Palette()->EntryCount() <= (1 << bits),
            "palette count outside the bit count's range");
  }
  for (int32_t y = 0; y < direct.Height(); ++y)
    for (int32_t x = 0; x < direct.Width(); ++x) {
      if (direct.PaletteMode()) {
        const int32_t index = direct.GetPixelIndex(x, y);
        Check(index >= 0 && index < direct.Palette()->EntryCount(), "palette index out of range");
      }
      const TFPColor c = direct.GetPixelColor(x, y);
      Check(c.Red % 257 == 0 && c.Green % 257 == 0 && c.Blue % 257 == 0 && c.Alpha % 257 == 0,
            "channel is not a widened byte");
      Check(c == paletted.GetPixelColor(x, y), "direct and palette-mode images differ");
    }
  return 0;
}
