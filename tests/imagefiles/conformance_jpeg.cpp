// JPEG decoder against the external test images and their reference
// decodes (libjpeg-turbo's djpeg with the fast integer IDCT and default
// upsampling, the same settings as ours). Every file is loaded through
// LoadFile, as the program does.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "imagefiles/fpimgformats.h"
#include "testutil_files.h"

namespace {

namespace fs = std::filesystem;

struct ManifestRow {
  std::string file;
  std::string features;
  std::string expected;
};

std::vector<ManifestRow> JpegRows(const fs::path& root) {
  std::vector<ManifestRow> rows;
  std::ifstream in(root / "MANIFEST.tsv");
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string col;
    while (std::getline(ss, col, '\t')) cols.push_back(col);
    if (cols.size() >= 6 && cols[1] == "jpeg") rows.push_back({cols[0], cols[4], cols[5]});
  }
  return rows;
}

bool HasFeature(const std::string& features, const std::string& tag) {
  std::stringstream ss(features);
  std::string item;
  while (std::getline(ss, item, ','))
    if (item == tag) return true;
  return false;
}

// djpeg counts warnings as rejections; libjpeg itself carries on after
// these, and so do we.
bool IsLibjpegWarning(const std::string& message) {
  return message.rfind("Premature end of JPEG file", 0) == 0 ||
         message.rfind("Corrupt JPEG data", 0) == 0;
}

std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

TEST(ConformanceJPEG, TestImagesMatchTheirReferences) {
  const fs::path root = TINTMILL_TESTDATA;
  if (!fs::is_regular_file(root / "MANIFEST.tsv"))
    GTEST_SKIP() << "external test data not found at " << root;
  const std::vector<ManifestRow> rows = JpegRows(root);
  ASSERT_FALSE(rows.empty());

  int decoded = 0;
  for (const ManifestRow& row : rows) {
    SCOPED_TRACE(row.file);
    const std::string path = (root / row.file).string();
    TFPMemoryImage image(1, 1);

    if (row.expected != "ok") {
      const std::string refusal = FirstLine(path + ".ref.err");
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
      continue;
    }

    ASSERT_NO_THROW(LoadFile(image, path));
    const testutil::Pam ref = testutil::ReadPam(path + ".ref.pam");
    ASSERT_EQ(ref.maxval, 255);
    ASSERT_EQ(image.Width(), ref.width);
    ASSERT_EQ(image.Height(), ref.height);

    if (HasFeature(row.features, "cmyk") || HasFeature(row.features, "ycck")) {
      // The reference converts CMYK its own way; ours folds the common ink
      // into K. Check ours against libjpeg's CMYK samples.
      const testutil::RawPicture cmyk =
          testutil::DecodeJpegPlain(testutil::ReadFileBytes(path), JCS_CMYK);
      ASSERT_EQ(cmyk.components, 4);
      for (int y = 0; y < ref.height; ++y)
        for (int x = 0; x < ref.width; ++x) {
          const uint8_t* s = cmyk.At(x, y);
          int u = std::min({s[0], s[1], s[2]});
          if (u + s[3] > 255) u = 255 - s[3];
          const TFPColor want = MakeFPColor(static_cast<uint16_t>((s[0] - u) * 256),
                                            static_cast<uint16_t>((s[1] - u) * 256),
                                            static_cast<uint16_t>((s[2] - u) * 256));
          ASSERT_EQ(image.GetPixelColor(x, y), want) << x << "," << y;
        }
    } else {
      // Samples widen by shifting: the high byte is the reference, the low
      // byte is 0.
      for (int y = 0; y < ref.height; ++y)
        for (int x = 0; x < ref.width; ++x) {
          const uint16_t* r = &ref.samples[(static_cast<size_t>(y) * ref.width + x) * 4];
          const TFPColor want = MakeFPColor(static_cast<uint16_t>(r[0] << 8),
                                            static_cast<uint16_t>(r[1] << 8),
                                            static_cast<uint16_t>(r[2] << 8));
          ASSERT_EQ(r[3], 255);
          ASSERT_EQ(image.GetPixelColor(x, y), want) << x << "," << y;
        }
    }
    ++decoded;
  }
  EXPECT_GT(decoded, 0);
}
