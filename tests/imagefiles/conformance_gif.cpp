// GIF decoder against the external test images and their reference decodes
// (Pillow, first frame on the logical screen). We return the first image's
// own rectangle, so the reference is compared inside that rectangle.
#include <gtest/gtest.h>

#include "imagefiles/fpimgformats.h"
#include "imagefiles/gif/fpreadgif.h"
#include "testutil_conformance.h"
#include "testutil_files.h"

namespace {

using testutil::ManifestRow;

class ConformanceGIF : public ::testing::TestWithParam<ManifestRow> {};

// Files the reference decoders refuse but ours reads by its own rules: LZW
// data that ends early, or breaks off at a code beyond the table, leaves
// the remaining pixels at palette index 0.
bool DecodesByTheEarlyEndRule(const ManifestRow& row) {
  return row.file == "gif/generated/x-truncated.gif" || row.file == "gif/pygif/invalid-code.gif";
}

}  // namespace

TEST_P(ConformanceGIF, MatchesItsReference) {
  const ManifestRow& row = GetParam();
  TINTMILL_SKIP_WITHOUT_TESTDATA(row);
  const std::string path = row.Path();
  TFPMemoryImage image(1, 1);
  TFPReaderGif reader;

  if (row.Has("decoders-disagree")) {
    testutil::LoadEndsCleanly([&] { LoadFileWith(image, path, reader); });
    return;
  }
  if (row.expected != "ok") {
    if (DecodesByTheEarlyEndRule(row)) {
      ASSERT_NO_THROW(LoadFileWith(image, path, reader));
      EXPECT_EQ(image.Width(), reader.Descriptor().Width);
      EXPECT_EQ(image.Height(), reader.Descriptor().Height);
    } else {
      EXPECT_ANY_THROW(LoadFileWith(image, path, reader)) << testutil::ReferenceError(row);
    }
    return;
  }

  ASSERT_NO_THROW(LoadFileWith(image, path, reader));
  const testutil::Pam ref = testutil::ReadPam(path + ".ref.pam");
  ASSERT_EQ(ref.maxval, 255);
  const TGifImageDescriptor& d = reader.Descriptor();
  ASSERT_EQ(image.Width(), d.Width);
  ASSERT_EQ(image.Height(), d.Height);
  // Without a graphic control extension a non-zero background index is
  // transparent here; the reference leaves it opaque.
  const bool backgroundRule = !reader.HasGraphicsControl() && reader.TransparentInUse();
  const TFPColor transparent = reader.TransparentInUse() &&
                                       reader.TransparentIndex() < reader.ColorTable()->EntryCount()
                                   ? reader.ColorTable()->GetEntry(reader.TransparentIndex())
                                   : TFPColor{1, 1, 1, 1};
  for (int32_t y = 0; y < image.Height(); ++y)
    for (int32_t x = 0; x < image.Width(); ++x) {
      const int rx = d.Left + x, ry = d.Top + y;
      if (rx >= ref.width || ry >= ref.height) continue;  // outside the screen
      const uint16_t* r = &ref.samples[(static_cast<size_t>(ry) * ref.width + rx) * 4];
      const TFPColor got = image.GetPixelColor(x, y);
      TFPColor want = MakeFPColor(static_cast<uint16_t>(r[0] * 257), static_cast<uint16_t>(r[1] * 257),
                                  static_cast<uint16_t>(r[2] * 257), r[3] == 255 ? 0xFFFF : 0);
      if (backgroundRule && got == transparent) want.Alpha = 0;
      ASSERT_EQ(got, want) << "pixel " << x << "," << y << " got " << got.Red << "," << got.Green
                           << "," << got.Blue << "," << got.Alpha << " want " << want.Red << ","
                           << want.Green << "," << want.Blue << "," << want.Alpha;
    }
}

INSTANTIATE_TEST_SUITE_P(TestData, ConformanceGIF, ::testing::ValuesIn(testutil::ManifestRows("gif")),
                         testutil::ManifestTestName);
