// PNG decoder against the external test images (PngSuite, generated files
// and libjpeg-turbo's) and their reference decodes (Pillow, pypng for
// 16-bit files). Every file is loaded through LoadFile, as the program
// does. Samples of at most 8 bits widen by x 257 (a 1-, 2- or 4-bit grey
// or palette value is scaled to 8 bits first in the reference, to 16 here:
// both give the same high byte and our low byte repeats it), 16-bit samples
// compare in full.
#include <gtest/gtest.h>

#include "imagefiles/fpimgformats.h"
#include "testutil_conformance.h"
#include "testutil_files.h"

namespace {

using testutil::ManifestRow;

class ConformancePNG : public ::testing::TestWithParam<ManifestRow> {};

}  // namespace

TEST_P(ConformancePNG, MatchesItsReference) {
  const ManifestRow& row = GetParam();
  TINTMILL_SKIP_WITHOUT_TESTDATA(row);
  const std::string path = row.Path();
  TFPMemoryImage image(1, 1);

  if (row.Has("decoders-disagree")) {
    testutil::LoadEndsCleanly([&] { LoadFile(image, path); });
    return;
  }
  if (row.expected != "ok") {
    EXPECT_THROW(LoadFile(image, path), std::exception) << testutil::ReferenceError(row);
    return;
  }

  ASSERT_NO_THROW(LoadFile(image, path));
  const testutil::Pam ref = testutil::ReadPam(path + ".ref.pam");
  EXPECT_TRUE(testutil::MatchesReference(image, ref, [](const uint16_t* r, int maxval) {
    return MakeFPColor(testutil::Widen257(r[0], maxval), testutil::Widen257(r[1], maxval),
                       testutil::Widen257(r[2], maxval), testutil::Widen257(r[3], maxval));
  }));
}

INSTANTIATE_TEST_SUITE_P(TestData, ConformancePNG, ::testing::ValuesIn(testutil::ManifestRows("png")),
                         testutil::ManifestTestName);
