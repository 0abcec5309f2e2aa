// TIFF decoder against the external test images and their reference
// decodes (Pillow, or libtiff's tiff2rgba where marked). Every file is
// loaded through LoadFile, as the program does. Files using what the
// decoder does not read (bilevel and 2/4-bit samples, palettes, JPEG and
// fax compression, YCbCr and LogLuv, BigTIFF, signed or float samples) must
// fail with an exception; supported files match their references, except
// where our rules give other numbers (named at each case).
#include <gtest/gtest.h>

#include <cstdlib>

#include "imagefiles/fpimgformats.h"
#include "testutil_conformance.h"
#include "testutil.h"
#include "testutil_files.h"

namespace {

using testutil::ManifestRow;

// Features the decoder refuses with an exception.
bool Unsupported(const ManifestRow& row) {
  for (const char* tag : {"1bit", "2bit", "4bit", "palette", "ccitt-g3", "jpeg", "old-jpeg", "ycbcr",
                          "bigtiff", "thunderscan", "sgilog", "sgilog24", "logl", "logluv", "signed-samples",
                          "float-samples"})
    if (row.Has(tag)) return true;
  return false;
}

// How a reference sample compares with ours.
enum class Rule {
  Exact,        // 8-bit file: ours = reference x 257; 16-bit reference: equal
  Rounded,      // ours rounds to the 8-bit reference within 1
  Premultiply,  // associated alpha: ours keeps the stored (premultiplied)
                // colour, the reference divides it out
};

::testing::AssertionResult Matches(const TFPCustomImage& image, const testutil::Pam& ref, Rule rule) {
  if (image.Width() != ref.width || image.Height() != ref.height)
    return ::testing::AssertionFailure() << "size " << image.Width() << " x " << image.Height() << ", reference "
                                         << ref.width << " x " << ref.height;
  for (int y = 0; y < image.Height(); ++y)
    for (int x = 0; x < image.Width(); ++x) {
      const uint16_t* r = &ref.samples[(static_cast<size_t>(y) * ref.width + x) * 4];
      const TFPColor c = image.GetPixelColor(x, y);
      const uint16_t got[4] = {c.Red, c.Green, c.Blue, c.Alpha};
      for (int i = 0; i < 4; ++i) {
        bool ok = false;
        if (ref.maxval == 65535) {
          ok = got[i] == r[i];
        } else if (rule == Rule::Exact) {
          ok = got[i] == testutil::Widen257(r[i], ref.maxval);
        } else {
          const bool premultiplied = rule == Rule::Premultiply && i < 3;
          const int want = premultiplied ? (r[i] * r[3] + 127) / 255 : r[i];
          const int ours = (got[i] + 128) / 257;
          // A stored colour above its alpha divides out beyond 255, which
          // the reference clips.
          ok = std::abs(ours - want) <= 1 || (premultiplied && r[i] == 255 && ours >= want);
        }
        if (!ok)
          return ::testing::AssertionFailure() << "pixel " << x << "," << y << " channel " << i << ": got "
                                               << got[i] << ", reference " << r[i] << " (maxval " << ref.maxval
                                               << ")";
      }
    }
  return ::testing::AssertionSuccess();
}

class ConformanceTIFF : public ::testing::TestWithParam<ManifestRow> {};

}  // namespace

TEST_P(ConformanceTIFF, MatchesItsReference) {
  const ManifestRow& row = GetParam();
  TINTMILL_SKIP_WITHOUT_TESTDATA(row);
  const std::string path = row.Path();
  TFPMemoryImage image(1, 1);

  if (row.Has("decoders-disagree")) {
    testutil::LoadEndsCleanly([&] { LoadFile(image, path); });
    return;
  }

  if (row.expected != "ok" || Unsupported(row)) {
    try {
      LoadFile(image, path);
      ADD_FAILURE() << "decoded although it must be refused (" << row.features << ")";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Error while reading stream: ", 0), 0u) << e.what();
    }
    return;
  }

  if (row.file.find("quad-tile") != std::string::npos) {
    // Tiles whose offsets are stored under StripOffsets: a tiled directory
    // needs TileOffsets, so the file is refused.
    EXPECT_EQ(MessageOf([&] { LoadFile(image, path); })
                  .rfind("Error while reading stream: missing TileOffsets at position ", 0),
              0u);
    return;
  }

  ASSERT_NO_THROW(LoadFile(image, path));
  const testutil::Pam ref = testutil::ReadPam(path + ".ref.pam");

  if (row.file.find("g-multipage-3") != std::string::npos) {
    // The largest page is decoded, the later one on a tie: the third page
    // (50 x 200 blue), where the reference shows the first.
    ASSERT_EQ(image.Width(), 50);
    ASSERT_EQ(image.Height(), 200);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 50; ++x) ASSERT_EQ(image.GetPixelColor(x, y), MakeFPColor(0, 0, 65535));
    return;
  }
  // The references show orientations applied, as we do.
  Rule rule = Rule::Exact;
  // 16-bit samples against 8-bit references; CMYK by our formula, which
  // gives no multiples of 257.
  if (row.Has("16bit") || row.Has("cmyk")) rule = Rule::Rounded;
  if (row.Has("associated-alpha")) rule = Rule::Premultiply;
  EXPECT_TRUE(Matches(image, ref, rule));
}

INSTANTIATE_TEST_SUITE_P(TestData, ConformanceTIFF, ::testing::ValuesIn(testutil::ManifestRows("tiff")),
                         testutil::ManifestTestName);
