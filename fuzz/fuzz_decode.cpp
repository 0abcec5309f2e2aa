// Fuzz target: any bytes through content detection (LoadStream), as the
// palette run loads a file of unknown type, through the shared decoder
// checker. A failure must be an FPImageException; a success must leave an
// image of positive size within the registry's pixel limit.
#include <cstdint>

#include "imagefiles/fpimgformats.h"
#include "fuzzcheck.h"

namespace {

// Loading by content, in the shape of a decoder.
struct TContentLoader {
  void ReadImage(TStream* stream, TFPCustomImage& image) { LoadStream(image, *stream); }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LimitDecodedPixels();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TDecoderCheck<TContentLoader> how;
  how.Refusal = [](const std::runtime_error& error) {
    return dynamic_cast<const FPImageException*>(&error) != nullptr;
  };
  how.Decoded = [](const TContentLoader&, const TFPCustomImage& image) {
    const int64_t w = image.Width(), h = image.Height();
    Check(w > 0 && h > 0, "decoded image has no pixels");
    Check(w * h <= FormatRegistry().MaxImagePixels(), "decoded image beyond the pixel limit");
  };
  CheckDecoder(how, data, size);
  return 0;
}
