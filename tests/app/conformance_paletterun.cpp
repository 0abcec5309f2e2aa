// The whole palette run against independently computed results for real
// photos (as JPEG and as PNG) and two small PNGs that enlarge and shrink:
// the sorted statistics lines of every method and colour space, and the
// 256 x 256 scaled copies. Lines with equal counts may come in any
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

#include "app/paletterun.h"
#include "image/fpimage.h"
#include "image/fpimgcanv.h"
#include "imagefiles/fpimgformats.h"
#include "testutil_run.h"

namespace fs = std::filesystem;

namespace {

const fs::path TestData = TINTMILL_TESTDATA;
const fs::path Golden = TestData / "golden";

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
    if (groups.empty() || groups.back().first != count) groups.push_back({count, {}});
    groups.back().second.insert(line.substr(0, eq));
  }
  return groups;
}

struct RunCase {
  std::string set;
  int32_t method;
  int32_t mode;
};

void PrintTo(const RunCase& c, std::ostream* os) {
  *os << c.set << " method " << c.method << " mode " << c.mode;
}

std::string MethodName(int32_t m) { return m == 0 ? "median-cut" : "octree"; }
std::string SpaceName(int32_t s) {
  static const char* names[] = {"rgb", "yuv111", "yuv411", "yuv144"};
  return names[s];
}

std::vector<std::string> SetFiles(const std::string& set) {
  std::vector<std::string> files;
  if (set == "jpeg7" || set == "png7") {
    const std::string ext = set == "jpeg7" ? ".jpg" : ".png";
    for (int i = 1; i <= 7; ++i)
      files.push_back((TestData / "photos" / ("kodim0" + std::to_string(i) + ext)).string());
  } else if (set == "small") {
    // Enlarged on both axes, then shrunk across and enlarged down.
    files.push_back((Golden / "small-enlarge.png").string());
    files.push_back((Golden / "wide-strip.png").string());
  }
  return files;
}

class GoldenRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(GoldenRun, StatisticsMatch) {
  const RunCase& c = GetParam();
  const fs::path expectedFile =
      Golden / (c.set + "." + MethodName(c.method) + "." + SpaceName(c.mode) + ".txt");
  if (!fs::exists(expectedFile)) GTEST_SKIP() << "golden results not found: " << expectedFile;

  FixedRunHost host(SetFiles(c.set), c.method, c.mode);
  TPaletteResult result;
  ASSERT_TRUE(TPaletteRun(host).Execute(result));
  EXPECT_EQ(GroupByCount(result.Stats.Lines()), GroupByCount(ReadLines(expectedFile)));
}

std::vector<RunCase> AllRuns() {
  std::vector<RunCase> cases;
  for (const char* set : {"jpeg7", "png7", "small"})
    for (int32_t method : {0, 1})
      for (int32_t mode = 0; mode < 4; ++mode) cases.push_back({set, method, mode});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Photos, GoldenRun, ::testing::ValuesIn(AllRuns()),
                         [](const ::testing::TestParamInfo<RunCase>& info) {
                           std::string n = info.param.set + "_" + MethodName(info.param.method) +
                                           "_" + SpaceName(info.param.mode);
                           for (auto& ch : n)
                             if (ch == '-') ch = '_';
                           return n;
                         });

// Reads a PAM with MAXVAL 65535 and RGB_ALPHA tuples.
std::unique_ptr<TFPMemoryImage> ReadPam16(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string token;
  int32_t w = 0, h = 0;
  while (in >> token && token != "ENDHDR") {
    if (token == "WIDTH") in >> w;
    if (token == "HEIGHT") in >> h;
  }
  in.get();  // the newline after ENDHDR
  auto img = std::make_unique<TFPMemoryImage>(w, h);
  std::vector<unsigned char> px(8);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      in.read(reinterpret_cast<char*>(px.data()), 8);
      auto s = [&](int i) { return static_cast<uint16_t>(px[2 * i] << 8 | px[2 * i + 1]); };
      img->SetPixelColor(x, y, MakeFPColor(s(0), s(1), s(2), s(3)));
    }
  return img;
}

struct ScaledCase {
  std::string name;    // the golden file is NAME.scaled.pam
  fs::path source;
};

void PrintTo(const ScaledCase& c, std::ostream* os) { *os << c.name; }

class GoldenScaled : public ::testing::TestWithParam<ScaledCase> {};

TEST_P(GoldenScaled, ScaledCopyMatches) {
  const fs::path expectedFile = Golden / (GetParam().name + ".scaled.pam");
  const fs::path& source = GetParam().source;
  if (!fs::exists(expectedFile) || !fs::exists(source))
    GTEST_SKIP() << "golden scaled image not found under " << Golden;
  const auto expected = ReadPam16(expectedFile);

  TFPMemoryImage loaded(0, 0);
  LoadFile(loaded, source.string());
  TFPMemoryImage scaled(256, 256);
  TFPImageCanvas canvas(scaled);
  canvas.DrawScaled(0, 0, 256, 256, loaded);

  ASSERT_EQ(expected->Width(), 256);
  ASSERT_EQ(expected->Height(), 256);
  int mismatches = 0;
  for (int32_t y = 0; y < 256; ++y)
    for (int32_t x = 0; x < 256; ++x)
      if (scaled.GetPixelColor(x, y) != expected->GetPixelColor(x, y) && ++mismatches <= 5)
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") differs";
  EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(Sources, GoldenScaled,
                         ::testing::Values(ScaledCase{"kodim01.jpg", TestData / "photos" / "kodim01.jpg"},
                                           ScaledCase{"kodim01.png", TestData / "photos" / "kodim01.png"},
                                           ScaledCase{"small-enlarge.png", Golden / "small-enlarge.png"},
                                           ScaledCase{"wide-strip.png", Golden / "wide-strip.png"}),
                         [](const ::testing::TestParamInfo<ScaledCase>& info) {
                           std::string n = info.param.name;
                           for (auto& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
