// PAM encoder: header lines, then the rows top to bottom.
#include "cli/pamwriter.h"

#include <cstdint>
#include <string>
#include <vector>

#include "imagefiles/common/fpbytes.h"

// Writes a text header and then one WriteBuffer call per row, so only a single encoded row is held
// in memory at a time. The size check comes before the first write, so a refused image puts
// nothing in the stream.
void TPAMWriter::InternalWrite(TStream& stream, TFPCustomImage& image) {
  const int32_t width = image.Width();
  const int32_t height = image.Height();
  // PAM requires WIDTH and HEIGHT of at least 1.
  if (width <= 0 || height <= 0)
    throw FPImageException(UnwritableSizeText(image, "PAM"));

  const std::string header = "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " +
                             std::to_string(height) +
                             "\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  stream.WriteBuffer(header.data(), static_cast<int64_t>(header.size()));

  // Four samples of two bytes make 8 bytes a pixel, 24 for a width of 3. The cast widens before
  // multiplying.
  std::vector<uint8_t> row(static_cast<size_t>(width) * 8);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* out = row.data();
    for (int32_t x = 0; x < width; ++x) {
      const TFPColor c = image.GetPixelColor(x, y);
      for (const uint16_t sample : {c.Red, c.Green, c.Blue, c.Alpha}) {
        PutU16BE(out, sample);
        out += 2;
      }
    }
    stream.WriteBuffer(row.data(), static_cast<int64_t>(row.size()));
  }
}
