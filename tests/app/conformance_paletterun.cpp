// The whole palette run against independently computed results for real
// photos: the sorted statistics lines of every method and colour space, and
// the 256 x 256 scaled copies. Lines with equal counts may come in any
// order (the sort's pivot is random), so each group of equal counts is
// compared as a set.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/inmemoryrun.h"
#include "app/paletterun.h"
#include "image/fpimage.h"
#include "image/fpimgcanv.h"
#include "imagefiles/fpimgformats.h"
#include "imagefiles/testutil_files.h"
#include "testutil_run.h"

namespace fs = std::filesystem;

namespace {

// Runs the palette calculation end to end on stored pictures and holds the outcome against text
// and PAM files kept with the test data. A RunCase names a picture set, a method and a colour
// space; SetFiles turns the set into source paths, while the same three values spell the name of
// the expected file, so both must follow one naming scheme. Computed and expected lines then go
// through the same grouping before they are compared. A second suite checks the scaling step
// alone, pixel by pixel. Cases whose expected file is absent are skipped, not failed.
const fs::path TestData = TINTMILL_TESTDATA;
const fs::path Golden = TestData / "golden";

// A file that cannot be opened gives an empty list, not an error, so StatisticsMatch checks that
// it exists first.
std::vector<std::string> ReadLines(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// Groups lines by count, keeping the groups in list order.
std::vector<std::pair<int64_t, std::multiset<std::string>>> GroupByCount(
    const std::vector<std::string>& lines) {
  std::vector<std::pair<int64_t, std::multiset<std::string>>> groups;
  for (const auto& line : lines) {
    const auto eq = line.find('=');
    const int64_t count = std::stoll(line.substr(eq + 1));
    // Only the previous group is looked at: counts 5, 5, 3 make two groups, but 5, 3, 5 make
    // three, so a list out of order fails to match.
    if (groups.empty() || groups.back().first != count) groups.push_back({count, {}});
    groups.back().second.insert(line.substr(0, eq));
  }
  return groups;
}

// GoogleTest names take letters, digits and underscores only.
std::string TestName(std::string text) {
  // std::isalnum is undefined for negative values, hence the cast. "small_median-cut_rgb" becomes
  // "small_median_cut_rgb".
  for (char& ch : text)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return text;
}

struct RunCase {
  std::string set;
  int32_t method;
  int32_t mode;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in RunCase's namespace;
// otherwise failures print the raw bytes.
void PrintTo(const RunCase& c, std::ostream* os) {
  *os << c.set << " method " << c.method << " mode " << c.mode;
}

std::string MethodName(int32_t m) { return m == 0 ? "median-cut" : "octree"; }
// The index is not checked: s must be 0 to 3, the range AllRuns produces.
std::string SpaceName(int32_t s) {
  static const char* names[] = {"rgb", "yuv111", "yuv411", "yuv144"};
  return names[s];
}

// An unknown set name gives an empty list.
std::vector<std::string> SetFiles(const std::string& set) {
  std::vector<std::string> files;
  if (set == "jpeg7" || set == "png7")
    for (int i = 1; i <= 7; ++i)
      files.push_back((TestData / "photos" /
                       ("kodim0" + std::to_string(i) + (set == "jpeg7" ? ".jpg" : ".png")))
                          .string());
  if (set == "small")
    for (const char* name : {"small-enlarge.png", "wide-strip.png"})
      files.push_back((Golden / name).string());
  return files;
}

class GoldenRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(GoldenRun, StatisticsMatch) {
  const RunCase& c = GetParam();
  // For example "jpeg7.median-cut.rgb.txt" for method 0 and mode 0.
  const fs::path expectedFile =
      Golden / (c.set + "." + MethodName(c.method) + "." + SpaceName(c.mode) + ".txt");
  if (!fs::exists(expectedFile)) GTEST_SKIP() << "golden results not found: " << expectedFile;

  FixedRunHost host(SetFiles(c.set), c.method, c.mode);
  TPaletteResult result;
  ASSERT_TRUE(TInMemoryRun(host).Execute(result));
  EXPECT_EQ(GroupByCount(result.Stats.Lines()), GroupByCount(ReadLines(expectedFile)));
}

// 3 sets x 2 methods x 4 modes make 24 cases.
std::vector<RunCase> AllRuns() {
  std::vector<RunCase> cases;
  for (const char* set : {"jpeg7", "png7", "small"})
    for (int32_t method : {0, 1})
      for (int32_t mode = 0; mode < 4; ++mode) cases.push_back({set, method, mode});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Photos, GoldenRun, ::testing::ValuesIn(AllRuns()),
                         [](const ::testing::TestParamInfo<RunCase>& info) {
                           return TestName(info.param.set + "_" + MethodName(info.param.method) +
                                           "_" + SpaceName(info.param.mode));
                         });

// The 256 x 256 copy resampling makes of each source with a golden copy.
class GoldenScaled : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenScaled, ScaledCopyMatches) {
  const fs::path expectedFile = Golden / (GetParam() + ".scaled.pam");
  // The golden directory is tried first because the small pictures lie there, next to their
  // results.
  const fs::path source = fs::exists(Golden / GetParam()) ? Golden / GetParam()
                                                         : TestData / "photos" / GetParam();
  if (!fs::exists(expectedFile) || !fs::exists(source))
    GTEST_SKIP() << "golden scaled image or its source not found under " << TestData;
  const testutil::Pam expected = testutil::ReadPam(expectedFile.string());

  TFPMemoryImage loaded(0, 0);
  LoadFile(loaded, source.string());
  TFPMemoryImage scaled(256, 256);
  TFPImageCanvas canvas(scaled);
  canvas.DrawScaled(0, 0, 256, 256, loaded);

  // The loop below indexes 256 x 256 x 4 samples and compares them as 16-bit values, so these must
  // hold first.
  ASSERT_EQ(expected.width, 256);
  ASSERT_EQ(expected.height, 256);
  ASSERT_EQ(expected.maxval, 65535);
  int mismatches = 0;
  for (int32_t y = 0; y < 256; ++y)
    for (int32_t x = 0; x < 256; ++x) {
      // Four samples per pixel: pixel (3, 2) starts at (2 * 256 + 3) * 4 = 2060.
      const uint16_t* s = &expected.samples[(static_cast<size_t>(y) * 256 + x) * 4];
      // The operand order matters: the counter moves only for differing pixels, and only the first
      // five are printed.
      if (scaled.GetPixelColor(x, y) != MakeFPColor(s[0], s[1], s[2], s[3]) && ++mismatches <= 5)
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") differs";
    }
  EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(Golden, GoldenScaled,
                         ::testing::Values("kodim01.jpg", "kodim01.png", "small-enlarge.png",
                                           "wide-strip.png"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return TestName(info.param);
                         });

}  // namespace
