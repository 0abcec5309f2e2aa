#include <gtest/gtest.h>
#include "imagefiles/fpimgformats.h"
#include "testutil_conformance.h"
#include "testutil_files.h"
namespace {
using testutil::ManifestRow;
class ConformanceBMP : public ::testing::TestWithParam<ManifestRow> {};
}
TEST_P(ConformanceBMP, Explore) {
  const ManifestRow& row = GetParam();
  TINTMILL_SKIP_WITHOUT_TESTDATA(row);
  TFPMemoryImage image(1, 1);
  std::string err;
  try { LoadFile(image, row.Path()); } catch (const std::exception& e) { err = e.what(); }
  if (!err.empty()) { printf("EXPLORE %s %s ERR %s\n", row.file.c_str(), row.expected.c_str(), err.c_str()); return; }
  if (row.expected != "ok") { printf("EXPLORE %s %s DECODED\n", row.file.c_str(), row.expected.c_str()); return; }
  const testutil::Pam ref = testutil::ReadPam(row.Path() + ".ref.pam");
  if (ref.width != image.Width() || ref.height != image.Height()) { printf("EXPLORE %s ok SIZE %dx%d vs %dx%d\n", row.file.c_str(), image.Width(), image.Height(), ref.width, ref.height); return; }
  int rgbBad = 0, aBad = 0; std::string first;
  for (int y = 0; y < ref.height; ++y) for (int x = 0; x < ref.width; ++x) {
    const uint16_t* r = &ref.samples[(size_t(y) * ref.width + x) * 4];
    TFPColor c = image.GetPixelColor(x, y);
    bool rb = c.Red != r[0]*257 || c.Green != r[1]*257 || c.Blue != r[2]*257;
    if (rb) { if (!rgbBad) first = std::to_string(x)+","+std::to_string(y)+" got "+std::to_string(c.Red/257)+","+std::to_string(c.Green/257)+","+std::to_string(c.Blue/257)+" want "+std::to_string(r[0])+","+std::to_string(r[1])+","+std::to_string(r[2]); ++rgbBad; }
    if (c.Alpha != r[3]*257) ++aBad;
  }
  printf("EXPLORE %s ok rgbBad=%d aBad=%d %s\n", row.file.c_str(), rgbBad, aBad, first.c_str());
}
INSTANTIATE_TEST_SUITE_P(TestData, ConformanceBMP, ::testing::ValuesIn(testutil::ManifestRows("bmp")), testutil::ManifestTestName);
