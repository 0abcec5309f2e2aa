// Netpbm encoders. Grey is the luma of the colour (0.299, 0.587, 0.114);
// a pixel of a bitmap is black when that grey is below half intensity.
#include "imagefiles/pnm/fpwritepnm.h"

#include <cstdint>
#include <string>
#include <vector>

#include "imagefiles/common/fpbytes.h"
#include "imagefiles/common/fpgrey.h"

namespace {

// The smallest form that loses nothing but alpha.
TPNMColorDepth ChooseDepth(const TFPCustomImage& image) {
  bool blackWhite = true;
  for (int32_t y = 0; y < image.Height(); ++y)
    for (int32_t x = 0; x < image.Width(); ++x) {
      const TFPColor c = image.GetPixelColor(x, y);
      if (c.Red != c.Green || c.Green != c.Blue) return TPNMColorDepth::pcdRGB;
      if (c.Red != 0 && c.Red != 0xFFFF) blackWhite = false;
    }
  return blackWhite ? TPNMColorDepth::pcdBlackWhite : TPNMColorDepth::pcdGrayscale;
}

}  // namespace

void TFPWriterPNM::InternalWrite(TStream& stream, TFPCustomImage& image) {
  const int32_t width = image.Width();
  const int32_t height = image.Height();
  if (width <= 0 || height <= 0)
    throw FPImageException(UnwritableSizeText(image, "Netpbm"));
  const TPNMColorDepth depth =
      ColorDepth == TPNMColorDepth::pcdAuto ? ChooseDepth(image) : ColorDepth;

  std::string header;
  switch (depth) {
    case TPNMColorDepth::pcdBlackWhite: header = "P4\n"; break;
    case TPNMColorDepth::pcdGrayscale: header = "P5\n"; break;
    default: header = "P6\n"; break;
  }
  header += std::to_string(width) + " " + std::to_string(height) + "\n";
  if (depth != TPNMColorDepth::pcdBlackWhite) header += SixteenBit ? "65535\n" : "255\n";
  stream.WriteBuffer(header.data(), static_cast<int64_t>(header.size()));

  std::vector<uint8_t> row;
  for (int32_t y = 0; y < height; ++y) {
    row.clear();
    if (depth == TPNMColorDepth::pcdBlackWhite) {
      // Eight pixels a byte, the first in the most significant bit; 1 is
      // black; the row's last byte is padded with zero bits.
      row.assign((static_cast<size_t>(width) + 7) / 8, 0);
      for (int32_t x = 0; x < width; ++x)
        if (GreyOf(image.GetPixelColor(x, y)) < 0x8000)
          row[static_cast<size_t>(x) / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    } else {
      for (int32_t x = 0; x < width; ++x) {
        const TFPColor c = image.GetPixelColor(x, y);
        auto put = [&row, this](uint16_t v) {
          if (SixteenBit)
            AppendU16BE(row, v);
          else
            row.push_back(static_cast<uint8_t>(v >> 8));
        };
        if (depth == TPNMColorDepth::pcdGrayscale) {
          put(GreyOf(c));
        } else {
          put(c.Red);
          put(c.Green);
          put(c.Blue);
        }
      }
    }
    stream.WriteBuffer(row.data(), static_cast<int64_t>(row.size()));
  }
}
