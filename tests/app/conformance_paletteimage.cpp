// The palette image drawn from the reference statistics of the jpeg7 set
// (median cut, YUV 4:1:1) against the independently made 16-bit PNG of the
// same list. Lines with equal counts may have been drawn in another order
// there, so a differing pixel passes when it shows the colour of a line
// with the same count, and each such group must hold the same colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>
#include <vector>

#include "app/paletteimage.h"
#include "test_paletteimage_png.h"

namespace {

namespace fs = std::filesystem;

using TRGB16 = std::tuple<uint16_t, uint16_t, uint16_t>;

TRGB16 Rgb(const TFPColor& c) { return {c.Red, c.Green, c.Blue}; }

TEST(PaletteImageConformance, Jpeg7MedianCutYuv411) {
  const fs::path golden = fs::path(TINTMILL_TESTDATA) / "golden";
  const fs::path linesFile = golden / "jpeg7.median-cut.yuv411.txt";
  const fs::path pngFile = golden / "jpeg7.palette.png";
  if (!fs::exists(linesFile) || !fs::exists(pngFile))
    GTEST_SKIP() << "reference files not found under " << golden;

  TPaletteStats list;
  std::ifstream in(linesFile);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    const size_t eq = line.find('=');
    ASSERT_NE(eq, std::string::npos) << line;
    list.Append(line.substr(0, eq), std::stoll(line.substr(eq + 1)));
  }
  ASSERT_EQ(list.LineCount(), 100);

  const TTestPng png = ReadTestPng(ReadTestFile(pngFile.string()));
  ASSERT_EQ(png.Width, 3000u);
  ASSERT_EQ(png.Height, 3000u);

  const auto image = DrawPaletteImage(list);

  // Colours of each count's lines, for pixels of tied cells.
  std::map<int64_t, std::vector<TRGB16>> colorsOfCount;
  for (int32_t k = 0; k < list.LineCount(); ++k)
    colorsOfCount[list.PixelCount(k)].push_back(
        Rgb(GraphicsColorToFPColor(TextToGraphicsColor(list.Name(k)))));

  int64_t exact = 0, tied = 0, wrong = 0;
  for (uint32_t y = 0; y < 3000; ++y)
    for (uint32_t x = 0; x < 3000; ++x) {
      const TRGB16 want = Rgb(image->GetPixelColor(x, y));
      const TRGB16 got{png.Sample(x, y, 0), png.Sample(x, y, 1), png.Sample(x, y, 2)};
      if (got == want) {
        ++exact;
        continue;
      }
      const int32_t cell = image->GetPixelIndex(x, y) - 1;
      const auto& group = colorsOfCount[list.PixelCount(cell)];
      if (group.size() > 1 && std::find(group.begin(), group.end(), got) != group.end()) {
        ++tied;
      } else if (wrong++ < 5) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") of cell " << cell << " is "
                      << std::get<0>(got) << "," << std::get<1>(got) << "," << std::get<2>(got)
                      << ", expected " << std::get<0>(want) << "," << std::get<1>(want) << ","
                      << std::get<2>(want);
      }
    }
  EXPECT_EQ(wrong, 0);

  // Within a group of equal counts the reference shows the same colours,
  // only perhaps in other cells: compare each cell's block centre as sets.
  std::map<int64_t, std::vector<TRGB16>> shownOfCount;
  for (int32_t k = 0; k < 100; ++k) {
    const uint32_t x = (k % 10) * 300 + 150, y = (k / 10) * 300 + 150;
    shownOfCount[list.PixelCount(k)].push_back(
        {png.Sample(x, y, 0), png.Sample(x, y, 1), png.Sample(x, y, 2)});
  }
  for (auto& [count, shown] : shownOfCount) {
    auto expected = colorsOfCount[count];
    std::sort(shown.begin(), shown.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shown, expected) << "cells with count " << count;
  }
  RecordProperty("tied_pixels", std::to_string(tied));
  std::printf("%lld pixels equal, %lld in cells of tied counts\n", static_cast<long long>(exact),
              static_cast<long long>(tied));
}

}  // namespace
