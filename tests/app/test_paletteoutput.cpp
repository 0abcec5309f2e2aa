// The palette's outputs: statistics lines, JSON, and the palette files
// (GIMP, Adobe Swatch Exchange, hex list, CSS) against hand-made fixtures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/paletteoutput.h"
#include "image/graphicscolor.h"

namespace {

TPaletteStats SampleStats() {
  TPaletteStats stats;
  stats.Append("clWhite", 30);
  stats.Append("$00332211", 10);  // $00BBGGRR: red 11, green 22, blue 33
  stats.Append("clBlack", 0);
  return stats;
}

TEST(PaletteOutput, LinesKeepListOrderAndDuplicates) {
  TPaletteStats stats = SampleStats();
  stats.Append("clWhite", 0);
  EXPECT_EQ(StatisticsLines(stats), "clWhite=30\n$00332211=10\nclBlack=0\nclWhite=0\n");
  EXPECT_EQ(StatisticsLines(TPaletteStats{}), "");
}

TEST(PaletteOutput, HexOfColorText) {
  EXPECT_EQ(HexOfColorText("clWhite"), "#FFFFFF");
  EXPECT_EQ(HexOfColorText("clRed"), "#FF0000");
  EXPECT_EQ(HexOfColorText("$00332211"), "#112233");
  EXPECT_THROW(HexOfColorText("notacolour"), EConvertError);
}

TEST(PaletteOutput, JsonHasColourHexCountAndShare) {
  const auto json = nlohmann::json::parse(StatisticsJson(SampleStats()));
  ASSERT_TRUE(json.is_array());
  ASSERT_EQ(json.size(), 3u);
  EXPECT_EQ(json[0]["color"], "clWhite");
  EXPECT_EQ(json[0]["hex"], "#FFFFFF");
  EXPECT_EQ(json[0]["count"], 30);
  EXPECT_DOUBLE_EQ(json[0]["share"].get<double>(), 0.75);
  EXPECT_EQ(json[1]["color"], "$00332211");
  EXPECT_EQ(json[1]["hex"], "#112233");
  EXPECT_DOUBLE_EQ(json[1]["share"].get<double>(), 0.25);
  EXPECT_EQ(json[2]["count"], 0);
  EXPECT_DOUBLE_EQ(json[2]["share"].get<double>(), 0.0);

  // No pixels counted at all: every share is 0, never a division by zero.
  TPaletteStats empty;
  empty.Append("clBlack", 0);
  const auto zero = nlohmann::json::parse(StatisticsJson(empty));
  EXPECT_DOUBLE_EQ(zero[0]["share"].get<double>(), 0.0);
}

TEST(PaletteOutput, GimpPaletteLayout) {
  // Entries are named by their colour's hex: editors show that name, and the
  // colour text's blue-first $00BBGGRR would read as another colour.
  EXPECT_EQ(GimpPalette(SampleStats(), "beach"),
            "GIMP Palette\n"
            "Name: beach\n"
            "Columns: 10\n"
            "#\n"
            "255 255 255\t#FFFFFF\n"
            " 17  34  51\t#112233\n"
            "  0   0   0\t#000000\n");
  // The name stays one header line whatever the file was called.
  EXPECT_EQ(GimpPalette(TPaletteStats{}, "a\nb\tc"),
            "GIMP Palette\nName: a b c\nColumns: 10\n#\n");
  TPaletteStats bad;
  bad.Append("notacolour", 1);
  EXPECT_THROW(GimpPalette(bad, "x"), EConvertError);
}

// Two colours whose channels cover 1.0, 0.0 and two inexact floats.
TPaletteStats TwoColours() {
  TPaletteStats stats;
  stats.Append("$000080FF", 1234);  // #FF8000
  stats.Append("$00FF3300", 56);    // #0033FF
  return stats;
}

TEST(PaletteFiles, AdobeSwatchExchangeOfTwoColours) {
  const std::vector<uint8_t> expected = {
      'A', 'S', 'E', 'F', 0x00, 0x01, 0x00, 0x00,  // signature, version 1.0
      0x00, 0x00, 0x00, 0x04,                      // 2 colours + group start and end
      // Group start, 14 bytes: name of 6 units ("beach" and the zero).
      0xC0, 0x01, 0x00, 0x00, 0x00, 0x0E, 0x00, 0x06,
      0x00, 'b', 0x00, 'e', 0x00, 'a', 0x00, 'c', 0x00, 'h', 0x00, 0x00,
      // Colour entry, 36 bytes: name of 8 units, model, three floats, normal.
      0x00, 0x01, 0x00, 0x00, 0x00, 0x24, 0x00, 0x08,
      0x00, '#', 0x00, 'F', 0x00, 'F', 0x00, '8', 0x00, '0', 0x00, '0', 0x00, '0', 0x00, 0x00,
      'R', 'G', 'B', ' ',
      0x3F, 0x80, 0x00, 0x00,  // 255 / 255 = 1.0
      0x3F, 0x00, 0x80, 0x81,  // 128 / 255 = 0.50196081
      0x00, 0x00, 0x00, 0x00,  // 0
      0x00, 0x02,
      0x00, 0x01, 0x00, 0x00, 0x00, 0x24, 0x00, 0x08,
      0x00, '#', 0x00, '0', 0x00, '0', 0x00, '3', 0x00, '3', 0x00, 'F', 0x00, 'F', 0x00, 0x00,
      'R', 'G', 'B', ' ',
      0x00, 0x00, 0x00, 0x00,  // 0
      0x3E, 0x4C, 0xCC, 0xCD,  // 51 / 255 = 0.2
      0x3F, 0x80, 0x00, 0x00,  // 1.0
      0x00, 0x02,
      // Group end: no body.
      0xC0, 0x02, 0x00, 0x00, 0x00, 0x00,
  };
  EXPECT_EQ(AdobeSwatchExchange(TwoColours(), "beach"), expected);

  // An empty list is still a well-formed file: the empty group alone.
  const std::vector<uint8_t> empty = AdobeSwatchExchange(TPaletteStats{}, "beach");
  ASSERT_EQ(empty.size(), 12u + 20u + 6u);
  EXPECT_EQ(empty[11], 2);
}

// The group start's body: the palette name as the file writes it.
std::vector<uint8_t> GroupNameBytes(const std::string& paletteName) {
  const std::vector<uint8_t> file = AdobeSwatchExchange(TPaletteStats{}, paletteName);
  const size_t length = (size_t{file[14]} << 24) | (size_t{file[15]} << 16) |
                        (size_t{file[16]} << 8) | file[17];
  EXPECT_EQ(file.size(), 12 + 6 + length + 6);
  return std::vector<uint8_t>(file.begin() + 18, file.begin() + 18 + static_cast<ptrdiff_t>(length));
}

// The bytes of a swatch name: unit count with the zero, units big-endian.
std::vector<uint8_t> NameBytes(const std::vector<uint16_t>& units) {
  std::vector<uint8_t> bytes = {static_cast<uint8_t>((units.size() + 1) >> 8),
                                static_cast<uint8_t>(units.size() + 1)};
  for (uint16_t u : units) bytes.insert(bytes.end(), {static_cast<uint8_t>(u >> 8),
                                                      static_cast<uint8_t>(u)});
  bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

TEST(PaletteFiles, SwatchGroupNameIsUtf16OfThePaletteName) {
  const struct {
    const char* what;
    std::string name;
    std::vector<uint16_t> units;
  } cases[] = {
      {"ascii", "beach", {'b', 'e', 'a', 'c', 'h'}},
      {"empty", "", {}},
      {"control characters as in the GIMP file", "a\nb\tc", {'a', ' ', 'b', ' ', 'c'}},
      {"two-byte sequence", "caf\xC3\xA9", {'c', 'a', 'f', 0x00E9}},
      {"three-byte sequence", "\xE2\x82\xAC", {0x20AC}},
      {"beyond the BMP: a surrogate pair", "\xF0\x9F\x8E\xA8", {0xD83C, 0xDFA8}},
      {"stray continuation byte", "a\x80" "b", {'a', 0xFFFD, 'b'}},
      {"sequence cut short at the end", "a\xC3", {'a', 0xFFFD}},
      {"lead byte without its continuation", "\xE2\x82" "z", {0xFFFD, 0xFFFD, 'z'}},
      {"overlong encoding", "\xC0\xAF", {0xFFFD, 0xFFFD}},
      {"encoded surrogate", "\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
  };
  for (const auto& c : cases) EXPECT_EQ(GroupNameBytes(c.name), NameBytes(c.units)) << c.what;

  // The unit count is 16 bits: a longer name is cut to 65534 units plus the
  // zero, and a surrogate pair across the cut is dropped whole.
  const std::vector<uint8_t> longName = GroupNameBytes(std::string(70000, 'x'));
  ASSERT_EQ(longName.size(), 2u + 2u * 0xFFFF);
  EXPECT_EQ(longName[0], 0xFF);
  EXPECT_EQ(longName[1], 0xFF);
  const std::string pairAcrossCut = std::string(0xFFFD, 'x') + "\xF0\x9F\x8E\xA8";
  const std::vector<uint8_t> cut = GroupNameBytes(pairAcrossCut);
  ASSERT_EQ(cut.size(), 2u + 2u * 0xFFFE);
  EXPECT_EQ(cut[0], 0xFF);
  EXPECT_EQ(cut[1], 0xFE);
  EXPECT_EQ(cut[cut.size() - 4], 0x00);
  EXPECT_EQ(cut[cut.size() - 3], 'x');
}

TEST(PaletteFiles, HexAndCss) {
  EXPECT_EQ(HexPalette(TwoColours()), "ff8000\n0033ff\n");
  EXPECT_EQ(CssPalette(TwoColours()),
            ":root {\n"
            "  --tintmill-1: #ff8000; /* 1234 pixels */\n"
            "  --tintmill-2: #0033ff; /* 56 pixels */\n"
            "}\n");
  EXPECT_EQ(HexPalette(TPaletteStats{}), "");
  EXPECT_EQ(CssPalette(TPaletteStats{}), ":root {\n}\n");
  TPaletteStats bad;
  bad.Append("notacolour", 1);
  EXPECT_THROW(AdobeSwatchExchange(bad, "x"), EConvertError);
  EXPECT_THROW(HexPalette(bad), EConvertError);
  EXPECT_THROW(CssPalette(bad), EConvertError);
}

TEST(PaletteFiles, FormatFromExtensionAndBytesOfEach) {
  const struct {
    const char* name;
    std::optional<TPaletteFileFormat> format;
  } cases[] = {
      {"p.ase", TPaletteFileFormat::ASE}, {"dir/p.HEX", TPaletteFileFormat::Hex},
      {"p.Css", TPaletteFileFormat::CSS}, {"p.gpl", TPaletteFileFormat::GPL},
      {"p.json", TPaletteFileFormat::JSON}, {"p.png", std::nullopt},
      {"ase", std::nullopt},              {"p.ase.txt", std::nullopt},
      {"p.", std::nullopt},               {".gpl", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(PaletteFileFormatOfName(c.name), c.format) << c.name;

  const TPaletteStats stats = TwoColours();
  const auto text = [](const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); };
  EXPECT_EQ(text(PaletteFileBytes(stats, TPaletteFileFormat::Hex, "x.hex")), HexPalette(stats));
  EXPECT_EQ(text(PaletteFileBytes(stats, TPaletteFileFormat::CSS, "x.css")), CssPalette(stats));
  EXPECT_EQ(text(PaletteFileBytes(stats, TPaletteFileFormat::JSON, "x.json")),
            StatisticsJson(stats));
}

// One export shows one palette name in every editor: the file name without
// folder and extension, in the GIMP file's header and as the swatch group.
TEST(PaletteFiles, GimpAndSwatchFilesAreNamedAfterTheFile) {
  const struct {
    const char* fileName;
    const char* paletteName;
  } cases[] = {
      {"beach.gpl", "beach"},          {"dir/sub/beach.ASE", "beach"},
      {"my.palette.gpl", "my.palette"}, {"./caf\xC3\xA9.ase", "caf\xC3\xA9"},
      {"/tmp/x y.gpl", "x y"},
  };
  const TPaletteStats stats = TwoColours();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fileName);
    EXPECT_EQ(PaletteNameOfFile(c.fileName), c.paletteName);
    const std::string gimp = GimpPalette(stats, c.paletteName);
    EXPECT_EQ(PaletteFileBytes(stats, TPaletteFileFormat::GPL, c.fileName),
              std::vector<uint8_t>(gimp.begin(), gimp.end()));
    EXPECT_EQ(PaletteFileBytes(stats, TPaletteFileFormat::ASE, c.fileName),
              AdobeSwatchExchange(stats, c.paletteName));
  }
}

}  // namespace
