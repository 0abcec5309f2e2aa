// BMP decoder against the external test images (BMP Suite, generated files,
// libjpeg-turbo's samples) and their reference decodes (Pillow, or
// ImageMagick). Every file is loaded through LoadFile, as the program does.
// A file our rules read must match its reference in red, green and blue
// (and in alpha where our alpha rule gives the same); a file our rules
// refuse must raise; damaged or questionable files (decoders-disagree) only
// have to end cleanly.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "imagefiles/common/fpbytes.h"
#include "imagefiles/fpimgformats.h"
#include "testutil_conformance.h"
#include "testutil_files.h"

namespace {

using testutil::ManifestRow;

constexpr const char* WrapPrefix = "Error while reading stream: ";

class ConformanceBMP : public ::testing::TestWithParam<ManifestRow> {};

uint32_t Le32At(const std::vector<uint8_t>& b, size_t at) {
  return at + 4 <= b.size() ? GetU32LE(b.data() + at) : 0;
}

// Files the reference decoders refuse but our rules read, with the
// reference that shows what they must give.
const std::map<std::string, std::string> kReadByOurRules = {
    // The pixel-data offset points outside the file, so the rows are read
    // where the colour description ends: the picture of g-rgb24.bmp, which
    // the file was made from.
    {"bmp/generated/x-badoffset.bmp", "bmp/generated/g-rgb24.bmp.ref.pam"},
    // The RLE data stop with an end-of-bitmap escape; the rows after it keep
    // index 0. There is no reference picture.
    {"bmp/bmpsuite/q/pal4rlecut.bmp", ""},
};

// Pillow widens an n-bit channel as v x 255 / (2^n - 1); our rule shifts it
// to the top of the byte instead. The n-bit value behind a reference byte.
uint16_t ShiftedFromPillow(uint16_t reference, int n) {
  const int top = (1 << n) - 1;
  for (int v = 0; v <= top; ++v)
    if (v * 255 / top == reference) return static_cast<uint16_t>((v << (8 - n)) * 257);
  return 0xFFFF;  // no n-bit value gives this byte: never matches
}

std::string LoadMessage(TFPMemoryImage& image, const std::string& path) {
  try {
    LoadFile(image, path);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Every pixel reads (palette indexes inside the palette).
void ExpectReadable(const TFPMemoryImage& image) {
  ASSERT_GT(image.Width(), 0);
  ASSERT_GT(image.Height(), 0);
  for (int32_t y = 0; y < image.Height(); ++y)
    for (int32_t x = 0; x < image.Width(); ++x) image.GetPixelColor(x, y);
}

}  // namespace

TEST_P(ConformanceBMP, MatchesItsReferenceUnderOurRules) {
  const ManifestRow& row = GetParam();
  TINTMILL_SKIP_WITHOUT_TESTDATA(row);
  const std::string path = row.Path();
  const std::vector<uint8_t> bytes = testutil::ReadFileBytes(path);
  TFPMemoryImage image(1, 1);
  const std::string message = LoadMessage(image, path);

  // The old OS/2 headers (12 or 16 bytes) are refused, whatever the
  // references make of them.
  const uint32_t headerSize = Le32At(bytes, 14);
  if (bytes.size() >= 18 && bytes[0] == 'B' && bytes[1] == 'M' && headerSize < 40) {
    EXPECT_EQ(message, WrapPrefix + ("BMP info header of " + std::to_string(headerSize) +
                                     " bytes is not supported (40 or more needed)"));
    return;
  }

  if (row.Has("decoders-disagree")) {
    // Damaged or questionable: a clean result or a clean exception.
    if (message.empty()) {
      ExpectReadable(image);
      // Where Pillow widened 5- and 6-bit channels, our shifted channels
      // must still be the same n-bit values.
      if (row.Has("16bit") && row.reference.rfind("Pillow", 0) == 0) {
        const int green = row.Has("rgb565") ? 6 : 5;
        const testutil::Pam ref = testutil::ReadPam(path + ".ref.pam");
        EXPECT_TRUE(testutil::MatchesReference(image, ref, [&](const uint16_t* r, int) {
          return MakeFPColor(ShiftedFromPillow(r[0], 5), ShiftedFromPillow(r[1], green),
                             ShiftedFromPillow(r[2], 5));
        }));
      }
    } else {
      EXPECT_EQ(message.rfind(WrapPrefix, 0), 0u) << message;
    }
    return;
  }

  const auto ours = kReadByOurRules.find(row.file);
  if (ours != kReadByOurRules.end()) {
    ASSERT_EQ(message, "") << "refused by the references: " << testutil::ReferenceError(row);
    ExpectReadable(image);
    if (!ours->second.empty()) {
      const testutil::Pam ref =
          testutil::ReadPam((testutil::TestDataRoot() / ours->second).string());
      EXPECT_TRUE(testutil::MatchesReference(image, ref, [](const uint16_t* r, int m) {
        return MakeFPColor(testutil::Widen257(r[0], m), testutil::Widen257(r[1], m),
                           testutil::Widen257(r[2], m), testutil::Widen257(r[3], m));
      }));
    }
    return;
  }

  if (row.expected != "ok") {
    EXPECT_EQ(message.rfind(WrapPrefix, 0), 0u)
        << "decoded although the references refuse it: " << testutil::ReferenceError(row)
        << "; got: " << message;
    return;
  }

  ASSERT_EQ(message, "");
  const testutil::Pam ref = testutil::ReadPam(path + ".ref.pam");
  // Bit-field pixels carry no alpha under our rules: always opaque, even
  // where the reference reads an alpha mask.
  const bool bitFields = Le32At(bytes, 30) == 3;
  EXPECT_TRUE(testutil::MatchesReference(image, ref, [&](const uint16_t* r, int m) {
    return MakeFPColor(testutil::Widen257(r[0], m), testutil::Widen257(r[1], m),
                       testutil::Widen257(r[2], m),
                       bitFields ? uint16_t{0xFFFF} : testutil::Widen257(r[3], m));
  }));
}

INSTANTIATE_TEST_SUITE_P(TestData, ConformanceBMP,
                         ::testing::ValuesIn(testutil::ManifestRows("bmp")),
                         testutil::ManifestTestName);
