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
  EXPECT_EQ(GimpPalette(SampleStats(), "beach"),
            "GIMP Palette\n"
            "Name: beach\n"
            "Columns: 10\n"
            "#\n"
            "255 255 255\tclWhite\n"
            " 17  34  51\t$00332211\n"
            "  0   0   0\tclBlack\n");
  // The name stays one header line whatever the file was called.
  EXPECT_EQ(GimpPalette(TPaletteStats{}, "a\nb\tc"),
            "GIMP Palette\nName: a b c\nColumns: 10\n#\n");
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
      // Group start, 20 bytes: name of 9 units ("Tintmill" and the zero).
      0xC0, 0x01, 0x00, 0x00, 0x00, 0x14, 0x00, 0x09,
      0x00, 'T', 0x00, 'i', 0x00, 'n', 0x00, 't', 0x00, 'm', 0x00, 'i', 0x00, 'l', 0x00, 'l',
      0x00, 0x00,
      // Colour entry, 36 bytes: name of 8 units, model, three floats, global.
      0x00, 0x01, 0x00, 0x00, 0x00, 0x24, 0x00, 0x08,
      0x00, '#', 0x00, 'F', 0x00, 'F', 0x00, '8', 0x00, '0', 0x00, '0', 0x00, '0', 0x00, 0x00,
      'R', 'G', 'B', ' ',
      0x3F, 0x80, 0x00, 0x00,  // 255 / 255 = 1.0
      0x3F, 0x00, 0x80, 0x81,  // 128 / 255 = 0.50196081
      0x00, 0x00, 0x00, 0x00,  // 0
      0x00, 0x00,
      0x00, 0x01, 0x00, 0x00, 0x00, 0x24, 0x00, 0x08,
      0x00, '#', 0x00, '0', 0x00, '0', 0x00, '3', 0x00, '3', 0x00, 'F', 0x00, 'F', 0x00, 0x00,
      'R', 'G', 'B', ' ',
      0x00, 0x00, 0x00, 0x00,  // 0
      0x3E, 0x4C, 0xCC, 0xCD,  // 51 / 255 = 0.2
      0x3F, 0x80, 0x00, 0x00,  // 1.0
      0x00, 0x00,
      // Group end: no body.
      0xC0, 0x02, 0x00, 0x00, 0x00, 0x00,
  };
  EXPECT_EQ(AdobeSwatchExchange(TwoColours()), expected);

  // An empty list is still a well-formed file: the empty group alone.
  const std::vector<uint8_t> empty = AdobeSwatchExchange(TPaletteStats{});
  ASSERT_EQ(empty.size(), 12u + 26u + 6u);
  EXPECT_EQ(empty[11], 2);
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
  EXPECT_THROW(AdobeSwatchExchange(bad), EConvertError);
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
  EXPECT_EQ(PaletteFileBytes(stats, TPaletteFileFormat::ASE, "x.ase"), AdobeSwatchExchange(stats));
  EXPECT_EQ(text(PaletteFileBytes(stats, TPaletteFileFormat::Hex, "x.hex")), HexPalette(stats));
  EXPECT_EQ(text(PaletteFileBytes(stats, TPaletteFileFormat::CSS, "x.css")), CssPalette(stats));
  EXPECT_EQ(text(PaletteFileBytes(stats, TPaletteFileFormat::GPL, "dir/beach.gpl")),
            GimpPalette(stats, "beach"));
  EXPECT_EQ(text(PaletteFileBytes(stats, TPaletteFileFormat::JSON, "x.json")),
            StatisticsJson(stats));
}

}  // namespace
