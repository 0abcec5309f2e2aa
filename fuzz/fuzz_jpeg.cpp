// Fuzz target: the JPEG decoder on any bytes, through the shared decoder
// checker. A failure must be a runtime_error ("JPEG error" or the size
// gate); a decoded image must have the header's size divided by the scale,
// opaque pixels whose low bytes are zero (samples are shifted, not
// repeated), grey pixels for a grey file, and must re-encode as PNG and as
// a JPEG that decodes again at the same size.
#include <cstdint>
#include <vector>

#include "imagefiles/jpeg/fpreadjpeg.h"
#include "imagefiles/jpeg/fpwritejpeg.h"
#include "imagefiles/png/fpwritepng.h"
#include "fuzzcheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LimitDecodedPixels();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TDecoderCheck<TFPReaderJPEG> how;
  // Options from the input's length, so that the corpus reaches libjpeg's
  // scaled, smoothed and accurate-DCT paths while libjpeg sees the bytes as
  // they are.
  how.Prepare = [size](TFPReaderJPEG& reader) {
    reader.ScaleStep = static_cast<TJPEGScale>(size & 3);
    reader.BlockSmoothing = (size & 4) != 0;
    reader.SpeedMode = (size & 8) ? TJPEGReadPerformance::jpBestQuality : TJPEGReadPerformance::jpBestSpeed;
  };
  bool grey = false;  // for the re-encoding
  how.Decoded = [size, &grey](const TFPReaderJPEG& reader, const TFPCustomImage& image) {
    const int32_t denominator = 1 << (size & 3);
    Check(image.Width() == (reader.ImageWidth() + denominator - 1) / denominator &&
              image.Height() == (reader.ImageHeight() + denominator - 1) / denominator,
          "size differs from the scaled header size");
    grey = reader.IsGreyscale();
    ForEachColor(image, [grey](const TFPColor& c) {
      Check(c.Alpha == 0xFFFF, "pixel not opaque");
      Check(((c.Red | c.Green | c.Blue) & 0xFF) == 0, "sample not shifted by 8");
      Check(!grey || (c.Red == c.Green && c.Green == c.Blue), "grey file gave colour");
    });
  };
  TFPMemoryImage image(1, 1);
  // Re-encoding costs more than decoding; large pictures add nothing new.
  if (!CheckDecoder(how, data, size, image) || int64_t{image.Width()} * image.Height() > 65536) return 0;
  TFPWriterPNG png;
  png.GreyOutput = grey;
  png.DeflateLevel = TDeflateLevel::dlFastest;
  TMemoryStream pngBytes;
  SaveStreamWith(image, pngBytes, png);
  const std::vector<uint8_t>& p = pngBytes.Bytes();
  Check(p.size() > 24 && p[16] == 0 && p[17] == 0 && ((p[18] << 8) | p[19]) == image.Width() &&
            p[20] == 0 && p[21] == 0 && ((p[22] << 8) | p[23]) == image.Height(),
        "PNG header size differs");

  TFPWriterJPEG jpeg;
  jpeg.GreyOutput = grey;
  TMemoryStream jpegBytes;
  SaveStreamWith(image, jpegBytes, jpeg);
  jpegBytes.SetPosition(0);
  TFPReaderJPEG again;
  TFPMemoryImage copy(1, 1);
  again.ReadImage(&jpegBytes, copy);
  Check(copy.Width() == image.Width() && copy.Height() == image.Height(), "re-encoded JPEG size differs");
  return 0;
}
