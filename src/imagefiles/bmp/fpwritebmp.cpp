// BMP encoder: 14-byte file header, 40-byte info header, then the pixel
// rows from the bottom up in blue, green, red order.
#include "imagefiles/bmp/fpwritebmp.h"

#include <cstdint>
#include <string>
#include <vector>

#include "imagefiles/common/fpbytes.h"

namespace {

constexpr uint32_t FileHeaderSize = 14;
constexpr uint32_t InfoHeaderSize = 40;

}  // namespace

void TFPWriterBMP::InternalWrite(TStream& stream, TFPCustomImage& image) {
  const int32_t width = image.Width();
  const int32_t height = image.Height();
  // Rows are padded to a multiple of four bytes.
  const uint64_t rowBytes = (static_cast<uint64_t>(width > 0 ? width : 0) * 3 + 3) & ~uint64_t{3};
  const uint64_t imageBytes = rowBytes * static_cast<uint64_t>(height > 0 ? height : 0);
  const uint64_t fileBytes = FileHeaderSize + InfoHeaderSize + imageBytes;
  if (width <= 0 || height <= 0 || fileBytes > UINT32_MAX)
    throw FPImageException(UnwritableSizeText(image, "BMP"));

  uint8_t header[FileHeaderSize + InfoHeaderSize] = {};
  header[0] = 'B';
  header[1] = 'M';
  PutU32LE(header + 2, static_cast<uint32_t>(fileBytes));
  PutU32LE(header + 10, FileHeaderSize + InfoHeaderSize);  // offset of the pixels
  uint8_t* info = header + FileHeaderSize;
  PutU32LE(info, InfoHeaderSize);
  PutU32LE(info + 4, static_cast<uint32_t>(width));
  PutU32LE(info + 8, static_cast<uint32_t>(height));  // positive: bottom-up rows
  PutU16LE(info + 12, 1);                             // planes
  PutU16LE(info + 14, 24);                            // bits per pixel
  PutU32LE(info + 16, 0);                             // BI_RGB, no compression
  PutU32LE(info + 20, static_cast<uint32_t>(imageBytes));
  PutU32LE(info + 24, 2835);  // 72 dots per inch, in dots per metre
  PutU32LE(info + 28, 2835);
  // Colours used and important: 0, no colour table.
  stream.WriteBuffer(header, sizeof header);

  std::vector<uint8_t> row(rowBytes, 0);
  for (int32_t y = height - 1; y >= 0; --y) {
    uint8_t* p = row.data();
    for (int32_t x = 0; x < width; ++x) {
      const TFPColor c = image.GetPixelColor(x, y);
      *p++ = static_cast<uint8_t>(c.Blue >> 8);
      *p++ = static_cast<uint8_t>(c.Green >> 8);
      *p++ = static_cast<uint8_t>(c.Red >> 8);
    }
    stream.WriteBuffer(row.data(), static_cast<int64_t>(row.size()));
  }
}
