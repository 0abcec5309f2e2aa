// Fuzz target: the TIFF decoder on any bytes, into a direct and (for small
// pictures) a palette-mode image. A failure must be a runtime_error other
// than a zlib one (zlib failures carry the decoder's own texts); a decoded
// image must have the chosen directory's size (transposed for orientations
// 5 to 8), grey pixels for grey files, opaque (or untouched) pixels
// without an alpha sample, 8-bit samples widened by 257, and palette indexes below the
// palette's count.
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "imagefiles/tiff/fpreadtiff.h"
#include "imagefiles/common/fpzlib.h"
#include "fuzzcheck.h"

namespace {

// The directory the decoder promises to decode: the largest, the later on
// a tie.
const TTiffIFD& Chosen(const std::vector<TTiffIFD>& list) {
  size_t best = 0;
  for (size_t i = 1; i < list.size(); ++i)
    if (uint64_t{list[i].ImageWidth} * list[i].ImageHeight >=
        uint64_t{list[best].ImageWidth} * list[best].ImageHeight)
      best = i;
  return list[best];
}

bool Decode(const uint8_t* data, size_t size, TFPCustomImage& image, TFPReaderTiff& reader) {
  TMemoryStream stream{std::vector<uint8_t>(data, data + size)};
  try {
    reader.ReadImage(&stream, image);
  } catch (const ZlibException&) {
    Check(false, "zlib exception escaped");
  } catch (const std::runtime_error&) {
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
  TFPReaderTiff reader;
  TFPMemoryImage image(1, 1);
  if (!Decode(data, size, image, reader)) return 0;

  Check(!reader.ImageList().empty(), "decoded without a directory");
  const TTiffIFD& ifd = Chosen(reader.ImageList());
  const bool transposed = ifd.Orientation >= 5;
  Check(image.Width() == static_cast<int32_t>(transposed ? ifd.ImageHeight : ifd.ImageWidth) &&
            image.Height() == static_cast<int32_t>(transposed ? ifd.ImageWidth : ifd.ImageHeight),
        "size differs from the directory's");
  const bool grey = ifd.PhotoMetricInterpretation <= 1;
  const bool eightBit = ifd.GrayBits + ifd.RedBits + ifd.GreenBits + ifd.BlueBits + ifd.AlphaBits ==
                        8 * ((ifd.GrayBits ? 1u : 0u) + (ifd.RedBits ? 3u : 0u) + (ifd.AlphaBits ? 1u : 0u));
  const bool widened = eightBit && ifd.PhotoMetricInterpretation != 5;
  for (int32_t y = 0; y < image.Height(); ++y)
    for (int32_t x = 0; x < image.Width(); ++x) {
      const TFPColor c = image.GetPixelColor(x, y);
      Check(!grey || (c.Red == c.Green && c.Green == c.Blue), "grey file gave colour");
      // Pixels of chunks with no bytes are skipped and keep the fresh
      // image's transparent black.
      Check(ifd.AlphaBits != 0 || c.Alpha == 0xFFFF || c == TransparentBlack,
            "pixel without alpha sample neither opaque nor untouched");
      Check(!widened || (c.Red % 257 == 0 && c.Green % 257 == 0 && c.Blue % 257 == 0 && c.Alpha % 257 == 0),
            "8-bit sample not widened by 257");
    }

  // Palette mode looks colours up linearly: small pictures only.
  if (int64_t{image.Width()} * image.Height() > kFuzzMaxPalettedPixels) return 0;
  TFPMemoryImage indexed(1, 1);
  indexed.SetPaletteMode(true);
  TFPReaderTiff again;
  Check(Decode(data, size, indexed, again), "palette-mode decode failed where direct succeeded");
  Check(indexed.Width() == image.Width() && indexed.Height() == image.Height(), "palette-mode size differs");
  const int32_t count = indexed.Palette()->EntryCount();
  for (int32_t y = 0; y < indexed.Height(); ++y)
    for (int32_t x = 0; x < indexed.Width(); ++x) {
      const int32_t index = indexed.GetPixelIndex(x, y);
      Check(index >= 0 && index < count, "palette index out of range");
      Check(indexed.Palette()->GetEntry(index) == image.GetPixelColor(x, y), "palette-mode pixel differs");
    }
  return 0;
}
