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

// "#RRGGBB", upper case, as the JSON's hex and the palette files' entry
// names write it.
std::string UpperHex(const TRGB8& c) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "#%02X%02X%02X", c.R8, c.G8, c.B8);
  return hex;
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

// A palette's name is one header line of the GIMP file: control characters
// would break it, so both writers show them as spaces.
std::string OneLineName(const std::string& name) {
  std::string line = name;
  for (char& ch : line)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = ' ';
  return line;
}

// UTF-16 units of UTF-8 text; a byte that starts no well-formed sequence
// (overlong, surrogate, beyond U+10FFFF, cut short) becomes U+FFFD, so a
// file name of any bytes still gives a readable name.
std::vector<uint16_t> Utf16Units(const std::string& text) {
  constexpr uint16_t Replacement = 0xFFFD;
  std::vector<uint16_t> units;
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    char32_t code = 0, least = 0;
    if (lead < 0x80) {
      length = 1, code = lead;
    } else if (lead >= 0xC0 && lead < 0xE0) {
      length = 2, code = lead & 0x1Fu, least = 0x80;
    } else if (lead >= 0xE0 && lead < 0xF0) {
      length = 3, code = lead & 0x0Fu, least = 0x800;
    } else if (lead >= 0xF0 && lead < 0xF5) {
      length = 4, code = lead & 0x07u, least = 0x10000;
    }
    bool valid = length > 0 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0u) == 0x80u;
      code = (code << 6) | (next & 0x3Fu);
    }
    valid = valid && code >= least && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    if (!valid) {
      units.push_back(Replacement);
      ++i;
      continue;
    }
    if (code >= 0x10000) {
      units.push_back(static_cast<uint16_t>(0xD800 + ((code - 0x10000) >> 10)));
      units.push_back(static_cast<uint16_t>(0xDC00 + ((code - 0x10000) & 0x3FFu)));
    } else {
      units.push_back(static_cast<uint16_t>(code));
    }
    i += length;
  }
  return units;
}

// Swatch names: unit count with the terminating zero, then UTF-16BE. The
// count is 16 bits, so a longer name is cut, never inside a surrogate pair.
std::vector<uint8_t> SwatchName(const std::string& name) {
  std::vector<uint16_t> units = Utf16Units(name);
  constexpr size_t MaxUnits = 0xFFFE;
  if (units.size() > MaxUnits) {
    units.resize(MaxUnits);
    if (units.back() >= 0xD800 && units.back() < 0xDC00) units.pop_back();
  }
  std::vector<uint8_t> out;
  PutU16(out, static_cast<uint16_t>(units.size() + 1));
  for (uint16_t unit : units) PutU16(out, unit);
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
// Type 2, normal: global swatches (type 0) are linked across a document
// and edited together, which an imported palette is not.
constexpr uint16_t AseNormalColor = 2;

}  // namespace

std::string HexOfColorText(const std::string& colorText) {
  return UpperHex(RGBOfColorText(colorText));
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

std::string PaletteNameOfFile(const std::string& fileName) {
  return std::filesystem::path(fileName).stem().string();
}

std::string GimpPalette(const TPaletteStats& stats, const std::string& paletteName) {
  std::string text = "GIMP Palette\nName: " + OneLineName(paletteName) + "\nColumns: 10\n#\n";
  for (int32_t i = 0; i < stats.LineCount(); ++i) {
    const TRGB8 c = RGBOfColorText(stats.Name(i));
    char rgb[16];
    std::snprintf(rgb, sizeof rgb, "%3u %3u %3u\t", unsigned{c.R8}, unsigned{c.G8},
                  unsigned{c.B8});
    text += rgb + UpperHex(c) + "\n";
  }
  return text;
}

std::vector<uint8_t> AdobeSwatchExchange(const TPaletteStats& stats,
                                         const std::string& paletteName) {
  std::vector<uint8_t> out = {'A', 'S', 'E', 'F'};
  PutU16(out, 1);  // version 1.0
  PutU16(out, 0);
  // The group's start and end are blocks too.
  PutU32(out, static_cast<uint32_t>(stats.LineCount()) + 2);
  PutBlock(out, AseGroupStart, SwatchName(OneLineName(paletteName)));
  for (int32_t i = 0; i < stats.LineCount(); ++i) {
    const TRGB8 c = RGBOfColorText(stats.Name(i));
    std::vector<uint8_t> body = SwatchName(UpperHex(c));
    body.insert(body.end(), {'R', 'G', 'B', ' '});
    for (uint8_t v : {c.R8, c.G8, c.B8})
      PutU32(body, std::bit_cast<uint32_t>(static_cast<float>(v) / 255.0f));
    PutU16(body, AseNormalColor);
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
      return AdobeSwatchExchange(stats, PaletteNameOfFile(fileName));
    case TPaletteFileFormat::Hex:
      return TextBytes(HexPalette(stats));
    case TPaletteFileFormat::CSS:
      return TextBytes(CssPalette(stats));
    case TPaletteFileFormat::GPL:
      return TextBytes(GimpPalette(stats, PaletteNameOfFile(fileName)));
    case TPaletteFileFormat::JSON:
      return TextBytes(StatisticsJson(stats));
  }
  throw std::range_error("Invalid palette file format");
}
