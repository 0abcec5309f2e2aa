// The palette command's text outputs, the PAM encoder, the file replacement
// and the progress line, called directly.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/outputfile.h"
#include "cli/paletteoutput.h"
#include "cli/pamwriter.h"
#include "cli/terminalhost.h"
#include "image/graphicscolor.h"
#include "imagefiles/fpstreams.h"

namespace {

namespace fs = std::filesystem;

TPaletteStats SampleStats() {
  TPaletteStats stats;
  stats.Append("clWhite", 30);
  stats.Append("$00332211", 10);  // $00BBGGRR: red 11, green 22, blue 33
  stats.Append("clBlack", 0);
  return stats;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh folder per test, removed afterwards.
class TempFolder {
 public:
  TempFolder() {
    path_ = fs::temp_directory_path() /
            ("tintmill-cli-test-" + std::to_string(::getpid()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempFolder() { fs::remove_all(path_); }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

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

TEST(PamWriter, HeaderAndBigEndianSamples) {
  TFPMemoryImage image(2, 1);
  image.SetPixelColor(0, 0, MakeFPColor(0x0102, 0x0304, 0x0506, 0x0708));
  image.SetPixelColor(1, 0, MakeFPColor(0xFFFF, 0x0000, 0x8000, 0x00FF));
  TMemoryStream stream;
  TPAMWriter writer;
  SaveStreamWith(image, stream, writer);
  const std::string header =
      "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  const std::vector<uint8_t> samples = {1, 2, 3, 4, 5, 6, 7, 8,
                                        0xFF, 0xFF, 0, 0, 0x80, 0, 0, 0xFF};
  std::vector<uint8_t> expected(header.begin(), header.end());
  expected.insert(expected.end(), samples.begin(), samples.end());
  EXPECT_EQ(stream.Bytes(), expected);
}

TEST(PamWriter, RefusesImageWithoutPixels) {
  for (const auto& [w, h] : {std::pair{0, 0}, std::pair{3, 0}, std::pair{0, 3}}) {
    TFPMemoryImage image(w, h);
    TMemoryStream stream;
    TPAMWriter writer;
    EXPECT_THROW(SaveStreamWith(image, stream, writer), FPImageException) << w << "x" << h;
  }
}

TEST(OutputFile, ReplacesWholeFileOrLeavesNothing) {
  TempFolder folder;
  const fs::path target = folder.Path() / "out.gpl";
  SaveTextToFile(target.string(), "first version, longer\n");
  SaveTextToFile(target.string(), "second\n");
  EXPECT_EQ(ReadFile(target), "second\n");

  // A folder that does not exist: an error, and no stray file anywhere.
  const fs::path missing = folder.Path() / "nofolder" / "out.gpl";
  EXPECT_ANY_THROW(SaveTextToFile(missing.string(), "x"));
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1);
}

TEST(TerminalHost, RenderLineFitsTheTerminal) {
  struct Case {
    const char* status;
    int32_t max, position;
    bool enabled;
    int32_t columns;
    std::string expected;
  };
  const std::string bar20 = std::string(10, '#') + std::string(10, '.');
  const Case cases[] = {
      {"Quantizing...", 100, 50, true, 80, "Quantizing... [" + bar20 + "]  50%"},
      {"Quantizing...", 100, 0, false, 80, "Quantizing..."},
      {"Sorting palette entries...", 0, 0, true, 80, "Sorting palette entries..."},
      // A position past Max draws a full bar, never more.
      {"x", 4, 9, true, 80, "x [" + std::string(20, '#') + "] 100%"},
      // Narrow terminal: the bar goes first, then the status is cut.
      {"Reading source image 1/3...", 3, 0, true, 56,
       "Reading source image 1/3... [" + std::string(20, '.') + "]   0%"},
      {"Reading source image 1/3...", 3, 0, true, 55, "Reading source image 1/3..."},
      {"Reading source image 1/3...", 3, 0, true, 20, "Reading source imag"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TTerminalHost::RenderLine(c.status, c.max, c.position, c.enabled, c.columns),
              c.expected)
        << c.status << " " << c.columns;
}

}  // namespace
