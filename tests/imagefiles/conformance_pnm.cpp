// Netpbm decoder against the external test images and their reference
// decodes (Pillow). Files are loaded through LoadFile, as the program does.
#include <gtest/gtest.h>

#include <cstdlib>

#include "imagefiles/fpimgformats.h"
#include "testutil_conformance.h"
#include "testutil_files.h"
#include "testutil.h"

namespace {

using testutil::ManifestRow;

class ConformancePNM : public ::testing::TestWithParam<ManifestRow> {};

// Our refusals of the files the reference decoders refuse.
const std::pair<const char*, const char*> kRefusals[] = {
    {"pnm/generated/x-maxval0.pgm", "Invalid PNM header data"},
    {"pnm/generated/x-width0.ppm", "Invalid PNM header data"},
    {"pnm/generated/x-truncated.ppm", "Stream read error"},
    // Plain bitmaps need a blank between every two pixel values; Netpbm
    // writes them without, so seven digits make one value and the file runs
    // out of values.
    {"pnm/generated/g-p1-plain.pbm", "Stream read error"},
    {"pnm/generated/g-p2-plain-1.pgm", "Stream read error"},
    // Netpbm reads PAM; we know subtypes 1 to 6 only.
    {"pnm/generated/x-p7.pam", "Unknown PNM subtype : 7"},
};

}  // namespace

TEST_P(ConformancePNM, MatchesItsReference) {
  const ManifestRow& row = GetParam();
  TINTMILL_SKIP_WITHOUT_TESTDATA(row);
  const std::string path = row.Path();
  TFPMemoryImage image(1, 1);

  for (const auto& [file, message] : kRefusals)
    if (row.file == file) {
      EXPECT_EQ(MessageOf([&] { LoadFile(image, path); }),
                std::string("Error while reading stream: ") + message);
      return;
    }
  ASSERT_EQ(row.expected, "ok") << "refused by the reference, no refusal of ours listed";

  ASSERT_NO_THROW(LoadFile(image, path));
  const testutil::Pam ref = testutil::ReadPam(path + ".ref.pam");
  ASSERT_EQ(image.Width(), ref.width);
  ASSERT_EQ(image.Height(), ref.height);
  // Samples scale as v x 65535 div maximum, rounded down, where the
  // reference rounds v x 255 / maximum (or v x 65535 / maximum for deep grey
  // maps) to the nearest: exact at maximum 1, 255 and 65535, else within
  // the reference's rounding.
  for (int y = 0; y < ref.height; ++y)
    for (int x = 0; x < ref.width; ++x) {
      const uint16_t* r = &ref.samples[(static_cast<size_t>(y) * ref.width + x) * 4];
      const TFPColor got = image.GetPixelColor(x, y);
      ASSERT_EQ(got.Alpha, 0xFFFF);
      const uint16_t channels[3] = {got.Red, got.Green, got.Blue};
      for (int c = 0; c < 3; ++c) {
        const int ours = channels[c];
        const int want = ref.maxval == 255 ? r[c] * 257 : r[c];
        const int tolerance = ref.maxval == 255 ? 129 : 1;
        const bool exact = row.Has("maxval-255") || row.Has("maxval-1") || row.Has("bitmap") ||
                           row.Has("P4") || (row.Has("maxval-65535") && ref.maxval == 65535);
        if (exact) {
          ASSERT_EQ(ours, want) << x << "," << y << " channel " << c;
        } else {
          ASSERT_LE(std::abs(ours - want), tolerance) << x << "," << y << " channel " << c;
          if (ref.maxval != 255) {
            ASSERT_LE(ours, want) << "rounded down";
          }
        }
      }
    }
}

INSTANTIATE_TEST_SUITE_P(TestData, ConformancePNM, ::testing::ValuesIn(testutil::ManifestRows("pnm")),
                         testutil::ManifestTestName);
