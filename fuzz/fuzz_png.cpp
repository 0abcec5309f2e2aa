// Fuzz target: the PNG decoder on any bytes, through the shared decoder
// checker. A failure must be one of the decoder's exception classes; a
// decoded image must have the header's size, samples below 16 bits widened
// to a repeated byte and grey pixels for grey files; and a PNG that decoded
// must re-encode losslessly (16-bit RGBA) and decode to the same pixels.
#include <cstdint>

#include "imagefiles/common/fpzlib.h"
#include "imagefiles/png/fpreadpng.h"
#include "imagefiles/png/fpwritepng.h"
#include "fuzzcheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LimitDecodedPixels();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TDecoderCheck<TFPReaderPNG> how;
  how.Refusal = [](const std::runtime_error& error) {
    return dynamic_cast<const PNGImageException*>(&error) || dynamic_cast<const ZlibException*>(&error) ||
           dynamic_cast<const FPImageException*>(&error) || dynamic_cast<const StreamException*>(&error);
  };
  how.Decoded = [](const TFPReaderPNG& reader, const TFPCustomImage& image) {
    const TPNGHeader& header = reader.Header();
    Check(static_cast<uint32_t>(image.Width()) == header.Width &&
              static_cast<uint32_t>(image.Height()) == header.Height,
          "size differs from the header");
    const bool grey = header.ColorType == 0 || header.ColorType == 4;
    ForEachColor(image, [&](const TFPColor& c) {
      // Below 16 bits every sample is a byte or a small value scaled to
      // 16 bits, which repeats its high byte in its low byte.
      Check(header.BitDepth == 16 || Widened8(c), "sample below 16 bits not widened to a repeated byte");
      Check(!grey || (c.Red == c.Green && c.Green == c.Blue), "grey file gave colour");
    });
  };
  // A palette file has few colours at any size.
  how.Paletted = [](const TFPReaderPNG& reader, const TFPCustomImage& image) {
    return reader.Header().ColorType == 3 || CheapInPaletteMode(image);
  };
  TFPMemoryImage direct(1, 1);
  if (!CheckDecoder(how, data, size, direct) || int64_t{direct.Width()} * direct.Height() > 16384) return 0;

  // The round trip; a tRNS key is only written where it reproduces every pixel.
  TFPWriterPNG writer;
  writer.KeepAlpha = true;
  writer.DeflateLevel = TDeflateLevel::dlFastest;
  TMemoryStream encoded;
  SaveStreamWith(direct, encoded, writer);
  TFPMemoryImage copy(1, 1);
  TFPReaderPNG again;
  Check(FuzzDecode(how, encoded.Bytes().data(), encoded.Bytes().size(), again, copy), "re-encoded PNG refused");
  Check(copy.Width() == direct.Width() && copy.Height() == direct.Height(), "re-encoded size differs");
  for (int32_t y = 0; y < copy.Height(); ++y)
    for (int32_t x = 0; x < copy.Width(); ++x)
      Check(copy.GetPixelColor(x, y) == direct.GetPixelColor(x, y), "re-encoded PNG decodes differently");
  return 0;
}
