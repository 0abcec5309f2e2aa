// Colour text becomes 8-bit RGB through the core's conversions (text to GUI
// colour to 16-bit colour to its high bytes), the same path the palette
// image takes, so every output shows the same colours.
#include "app/paletteoutput.h"

#include <bit>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "app/colordistance.h"
#include "app/paletteimage.h"
#include "image/graphicscolor.h"

namespace {

TRGB8 RGBOfColorText(const std::string& colorText) {
  return ColorToRGB8(GraphicsColorToFPColor(TextToGraphicsColor(colorText)));
}

// "rrggbb", lower case, as web and pixel-art palettes write it.
std::string LowerHexOfColorText(const std::string& colorText) {
  const TRGB8 c = RGBOfColorText(colorText);
  char hex[8];
  std::snprintf(hex, sizeof hex, "%02x%02x%02x", c.R8, c.G8, c.B8);
  return hex;
}

std::vector<uint8_t> TextBytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Big-endian numbers of the swatch file, appended byte by byte.
void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  PutU16(out, static_cast<uint16_t>(v >> 16));
  PutU16(out, static_cast<uint16_t>(v));
}

// Swatch names: unit count with the terminating zero, then UTF-16BE. Our
// names are ASCII, one unit a character.
std::vector<uint8_t> SwatchName(const std::string& name) {
  std::vector<uint8_t> out;
  PutU16(out, static_cast<uint16_t>(name.size() + 1));
  for (char ch : name) PutU16(out, static_cast<uint8_t>(ch));
  PutU16(out, 0);
  return out;
}

void PutBlock(std::vector<uint8_t>& out, uint16_t type, const std::vector<uint8_t>& body) {
  PutU16(out, type);
  PutU32(out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
}

constexpr uint16_t AseGroupStart = 0xC001;
constexpr uint16_t AseGroupEnd = 0xC002;
constexpr uint16_t AseColorEntry = 0x0001;
constexpr uint16_t AseGlobalColor = 0;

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

std::vector<uint8_t> AdobeSwatchExchange(const TPaletteStats& stats) {
  std::vector<uint8_t> out = {'A', 'S', 'E', 'F'};
  PutU16(out, 1);  // version 1.0
  PutU16(out, 0);
  // The group's start and end are blocks too.
  PutU32(out, static_cast<uint32_t>(stats.LineCount()) + 2);
  PutBlock(out, AseGroupStart, SwatchName("Tintmill"));
  for (int32_t i = 0; i < stats.LineCount(); ++i) {
    std::vector<uint8_t> body = SwatchName(HexOfColorText(stats.Name(i)));
    body.insert(body.end(), {'R', 'G', 'B', ' '});
    const TRGB8 c = RGBOfColorText(stats.Name(i));
    for (uint8_t v : {c.R8, c.G8, c.B8})
      PutU32(body, std::bit_cast<uint32_t>(static_cast<float>(v) / 255.0f));
    PutU16(body, AseGlobalColor);
    PutBlock(out, AseColorEntry, body);
  }
  PutBlock(out, AseGroupEnd, {});
  return out;
}

std::string HexPalette(const TPaletteStats& stats) {
  std::string text;
  for (int32_t i = 0; i < stats.LineCount(); ++i) text += LowerHexOfColorText(stats.Name(i)) + "\n";
  return text;
}

std::string CssPalette(const TPaletteStats& stats) {
  std::string text = ":root {\n";
  for (int32_t i = 0; i < stats.LineCount(); ++i)
    text += "  --tintmill-" + std::to_string(i + 1) + ": #" + LowerHexOfColorText(stats.Name(i)) +
            "; /* " + std::to_string(stats.PixelCount(i)) + " pixels */\n";
  return text + "}\n";
}

std::optional<TPaletteFileFormat> PaletteFileFormatOfName(const std::string& fileName) {
  const std::string ext = LowerCaseExtension(fileName);
  if (ext == ".ase") return TPaletteFileFormat::ASE;
  if (ext == ".hex") return TPaletteFileFormat::Hex;
  if (ext == ".css") return TPaletteFileFormat::CSS;
  if (ext == ".gpl") return TPaletteFileFormat::GPL;
  if (ext == ".json") return TPaletteFileFormat::JSON;
  return std::nullopt;
}

std::vector<uint8_t> PaletteFileBytes(const TPaletteStats& stats, TPaletteFileFormat format,
                                      const std::string& fileName) {
  switch (format) {
    case TPaletteFileFormat::ASE:
      return AdobeSwatchExchange(stats);
    case TPaletteFileFormat::Hex:
      return TextBytes(HexPalette(stats));
    case TPaletteFileFormat::CSS:
      return TextBytes(CssPalette(stats));
    case TPaletteFileFormat::GPL:
      return TextBytes(GimpPalette(stats, std::filesystem::path(fileName).stem().string()));
    case TPaletteFileFormat::JSON:
      return TextBytes(StatisticsJson(stats));
  }
  throw std::range_error("Invalid palette file format");
}
