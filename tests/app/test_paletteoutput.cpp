// The palette's text outputs: statistics lines, JSON and GIMP palette.
#include <gtest/gtest.h>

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

}  // namespace
