// JPEG decoder against the external test images and their reference
// decodes (libjpeg-turbo's djpeg with the fast integer IDCT and default
// upsampling, the same settings as ours). Every file is loaded through
// LoadFile, as the program does.
#include <gtest/gtest.h>

#include <algorithm>

#include "imagefiles/fpimgformats.h"
#include "testutil_conformance.h"
#include "testutil_files.h"

namespace {

using testutil::ManifestRow;

// djpeg counts warnings as rejections; libjpeg itself carries on after
// these, and so do we.
bool IsLibjpegWarning(const std::string& message) {
  return message.rfind("Premature end of JPEG file", 0) == 0 ||
         message.rfind("Corrupt JPEG data", 0) == 0;
}

class ConformanceJPEG : public ::testing::TestWithParam<ManifestRow> {};

}  // namespace

TEST_P(ConformanceJPEG, MatchesItsReference) {
  const ManifestRow& row = GetParam();
  TINTMILL_SKIP_WITHOUT_TESTDATA(row);
  const std::string path = row.Path();
  TFPMemoryImage image(1, 1);

  if (row.expected != "ok") {
    const std::string refusal = testutil::ReferenceError(row);
    if (IsLibjpegWarning(refusal)) {
      ASSERT_NO_THROW(LoadFile(image, path)) << refusal;
      EXPECT_GT(image.Width(), 1);
    } else {
      try {
        LoadFile(image, path);
        ADD_FAILURE() << "decoded although libjpeg refuses it: " << refusal;
      } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Error while reading stream: JPEG error");
      }
    }
    return;
  }

  ASSERT_NO_THROW(LoadFile(image, path));
  const testutil::Pam ref = testutil::ReadPam(path + ".ref.pam");
  ASSERT_EQ(ref.maxval, 255);

  if (row.Has("cmyk") || row.Has("ycck")) {
    // The reference converts CMYK its own way; ours folds the common ink
    // into K. Check ours against libjpeg's CMYK samples.
    const testutil::RawPicture cmyk =
        testutil::DecodeJpegPlain(testutil::ReadFileBytes(path), JCS_CMYK);
    ASSERT_EQ(cmyk.components, 4);
    ASSERT_EQ(image.Width(), cmyk.width);
    ASSERT_EQ(image.Height(), cmyk.height);
    for (int y = 0; y < cmyk.height; ++y)
      for (int x = 0; x < cmyk.width; ++x) {
        const uint8_t* s = cmyk.At(x, y);
        int u = std::min({s[0], s[1], s[2]});
        if (u + s[3] > 255) u = 255 - s[3];
        const TFPColor want = MakeFPColor(static_cast<uint16_t>((s[0] - u) * 256),
                                          static_cast<uint16_t>((s[1] - u) * 256),
                                          static_cast<uint16_t>((s[2] - u) * 256));
        ASSERT_EQ(image.GetPixelColor(x, y), want) << x << "," << y;
      }
  } else {
    // JPEG samples widen by shifting: the high byte is the reference, the
    // low byte is 0.
    EXPECT_TRUE(testutil::MatchesReference(image, ref, [](const uint16_t* r, int) {
      return MakeFPColor(static_cast<uint16_t>(r[0] << 8), static_cast<uint16_t>(r[1] << 8),
                         static_cast<uint16_t>(r[2] << 8), r[3] == 255 ? 0xFFFF : 0);
    }));
  }
}

INSTANTIATE_TEST_SUITE_P(TestData, ConformanceJPEG,
                         ::testing::ValuesIn(testutil::ManifestRows("jpeg")),
                         testutil::ManifestTestName);
