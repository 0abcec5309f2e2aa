// Fuzz target: the TIFF decoder on any bytes, through the shared decoder
// checker. A failure must be a runtime_error other than a zlib one (zlib
// failures carry the decoder's own texts); a decoded image must have the
// chosen directory's size (transposed for orientations 5 to 8), grey
// pixels for grey files, opaque (or untouched) pixels without an alpha
// sample, and 8-bit samples widened by 257.
#include <cstdint>
#include <vector>

#include "imagefiles/common/fpzlib.h"
#include "imagefiles/tiff/fpreadtiff.h"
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

void CheckDecoded(const TFPReaderTiff& reader, const TFPCustomImage& image) {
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
  const bool alpha = ifd.AlphaBits != 0;
  ForEachColor(image, [&](const TFPColor& c) {
    Check(!grey || (c.Red == c.Green && c.Green == c.Blue), "grey file gave colour");
    // Pixels of chunks with no bytes are skipped and keep the fresh
    // image's transparent black.
    Check(alpha || c.Alpha == 0xFFFF || c == TransparentBlack,
          "pixel without alpha sample neither opaque nor untouched");
    Check(!widened || Widened8(c), "8-bit sample not widened by 257");
  });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LimitDecodedPixels();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TDecoderCheck<TFPReaderTiff> how;
  how.Refusal = [](const std::runtime_error& error) {
    Check(dynamic_cast<const ZlibException*>(&error) == nullptr, "zlib exception escaped");
    return true;
  };
  how.Decoded = CheckDecoded;
  CheckDecoder(how, data, size);
  return 0;
}
