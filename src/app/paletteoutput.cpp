// Colour text becomes 8-bit RGB through the core's conversions (text to GUI
// colour to 16-bit colour to its high bytes), the same path the palette
// image takes, so every output shows the same colours.
#include "app/paletteoutput.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "app/colordistance.h"
#include "image/graphicscolor.h"

namespace {

TRGB8 RGBOfColorText(const std::string& colorText) {
  return ColorToRGB8(GraphicsColorToFPColor(TextToGraphicsColor(colorText)));
}

}  // namespace

std::string HexOfColorText(const std::string& colorText) {
  const TRGB8 c = RGBOfColorText(colorText);
  char hex[8];
  std::snprintf(hex, sizeof hex, "#%02X%02X%02X", c.R8, c.G8, c.B8);
  return hex;
}

std::string StatisticsLines(const TPaletteStats& stats) {
  std::string text;
  for (int32_t i = 0; i < stats.LineCount(); ++i) text += stats.Line(i) + "\n";
  return text;
}

std::string StatisticsJson(const TPaletteStats& stats) {
  int64_t total = 0;
  for (int32_t i = 0; i < stats.LineCount(); ++i) total += stats.PixelCount(i);
  nlohmann::ordered_json lines = nlohmann::ordered_json::array();
  for (int32_t i = 0; i < stats.LineCount(); ++i) {
    const int64_t count = stats.PixelCount(i);
    lines.push_back({{"color", stats.Name(i)},
                     {"hex", HexOfColorText(stats.Name(i))},
                     {"count", count},
                     {"share", total > 0 ? static_cast<double>(count) / static_cast<double>(total)
                                         : 0.0}});
  }
  return lines.dump(2) + "\n";
}

std::string GimpPalette(const TPaletteStats& stats, const std::string& paletteName) {
  // The name is one header line: control characters would break the file.
  std::string name = paletteName;
  for (char& ch : name)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = ' ';
  std::string text = "GIMP Palette\nName: " + name + "\nColumns: 10\n#\n";
  for (int32_t i = 0; i < stats.LineCount(); ++i) {
    const TRGB8 c = RGBOfColorText(stats.Name(i));
    char rgb[16];
    std::snprintf(rgb, sizeof rgb, "%3u %3u %3u\t", unsigned{c.R8}, unsigned{c.G8},
                  unsigned{c.B8});
    text += rgb + stats.Name(i) + "\n";
  }
  return text;
}
