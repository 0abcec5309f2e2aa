// Loading a source scaled as it is decoded: a JPEG's rows go straight into
// the resampler, and the scaled copy must be the one that loading the whole
// picture and drawing it scaled gives, pixel for pixel, for every size and
// kind of JPEG, for damaged files, and when the load fails or ends with
// another decoder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/paletterun.h"
#include "image/fpimgcanv.h"
#include "imagefiles/fpimgformats.h"
#include "imagefiles/jpeg/fpreadjpeg.h"
#include "imagefiles/png/fpwritepng.h"
#include "imagefiles/testutil_files.h"
#include "testutil.h"

namespace {

using testutil::EncodeJpeg;
using testutil::JpegOptions;
using testutil::MakePicture;

// The plain path: the whole picture loaded, then drawn scaled.
std::unique_ptr<TFPMemoryImage> LoadThenDraw(const std::string& name,
                                             const TImageHandlersManager& registry, int32_t size) {
  TFPMemoryImage source(1, 1);
  LoadFile(source, name, registry);
  auto copy = std::make_unique<TFPMemoryImage>(size, size);
  TFPImageCanvas canvas(*copy);
  canvas.DrawScaled(0, 0, size, size, source);
  return copy;
}

void ExpectSamePixels(const TFPMemoryImage& a, const TFPMemoryImage& b) {
  ASSERT_EQ(a.Width(), b.Width());
  ASSERT_EQ(a.Height(), b.Height());
  for (int32_t y = 0; y < a.Height(); ++y)
    for (int32_t x = 0; x < a.Width(); ++x)
      ASSERT_EQ(a.GetPixelColor(x, y), b.GetPixelColor(x, y)) << x << "," << y;
}

// Detailed content in every channel, so that every tap counts.
testutil::RawPicture Detailed(int width, int height, int components) {
  return MakePicture(width, height, components, [components](int x, int y, uint8_t* px) {
    const int v[4] = {x * 37 + y * 11, (x * y) ^ 0x5A, y * 23 + x * 3 + 7, (x + 2 * y) * 5};
    for (int c = 0; c < components; ++c) px[c] = static_cast<uint8_t>(v[c]);
  });
}

// A JPEG decoder that leaves the image as it is: after a failed JPEG decode
// it shows what that decode left behind.
class KeepingReader : public TFPCustomImageReader {
 public:
  bool Detect(TStream&) override { return true; }
  void DecodeBody(TStream&, TFPCustomImage&) override {}
};

// A valid baseline file followed, before its end marker, by a second frame
// header: every row decodes, then finishing the decode fails.
std::vector<uint8_t> FailsAfterTheLastRow(const std::vector<uint8_t>& good) {
  size_t sof = 0;
  while (!(good[sof] == 0xFF && good[sof + 1] == 0xC0)) ++sof;
  const size_t length = static_cast<size_t>(good[sof + 2] << 8 | good[sof + 3]);
  std::vector<uint8_t> bad(good.begin(), good.end() - 2);  // without EOI
  bad.insert(bad.end(), good.begin() + static_cast<std::ptrdiff_t>(sof),
             good.begin() + static_cast<std::ptrdiff_t>(sof + 2 + length));
  bad.push_back(0xFF);
  bad.push_back(0xD9);
  return bad;
}

}  // namespace

TEST(ScaledLoad, JpegScaledWhileDecodingEqualsLoadThenDraw) {
  struct Case {
    const char* name;
    int width, height, components;
    J_COLOR_SPACE space;
    bool progressive;
    int32_t size;
  };
  const Case cases[] = {
      {"one pixel", 1, 1, 3, JCS_RGB, false, 256},
      {"tiny, enlarged both ways", 3, 2, 3, JCS_RGB, false, 256},
      {"wide, shrunk and enlarged", 700, 5, 3, JCS_RGB, false, 256},
      {"tall, enlarged and shrunk", 5, 700, 3, JCS_RGB, false, 256},
      {"odd sizes", 333, 257, 3, JCS_RGB, false, 256},
      {"same size", 256, 256, 3, JCS_RGB, false, 256},
      {"term tables", 1100, 900, 3, JCS_RGB, false, 256},
      {"one row", 600, 1, 3, JCS_RGB, false, 256},
      {"one column", 1, 600, 3, JCS_RGB, false, 256},
      {"greyscale", 300, 200, 1, JCS_GRAYSCALE, false, 256},
      {"CMYK", 120, 90, 4, JCS_CMYK, false, 256},
      {"progressive", 400, 300, 3, JCS_RGB, true, 256},
      {"small target", 333, 257, 3, JCS_RGB, false, 7},
      {"one-pixel target", 50, 40, 3, JCS_RGB, false, 1},
  };
  testutil::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = dir.File("source.jpg");
    testutil::WriteFileBytes(
        name, EncodeJpeg(Detailed(c.width, c.height, c.components),
                         JpegOptions{90, c.progressive, c.space}));
    TFPMemoryImage source(0, 0);
    const auto streamed = LoadScaledSource(name, FormatRegistry(), source, c.size);
    // The rows went to the resampler: the source picture was never held.
    EXPECT_EQ(source.Width(), 0);
    ExpectSamePixels(*streamed, *LoadThenDraw(name, FormatRegistry(), c.size));
  }
}

TEST(ScaledLoad, DamagedJpegEndsAsTheWholeLoadDoes) {
  testutil::TempDir dir;
  const std::vector<uint8_t> good = EncodeJpeg(Detailed(96, 80, 3));

  // Cut inside the scan: libjpeg warns and fills the rest; same pixels.
  size_t sos = 0;
  while (!(good[sos] == 0xFF && good[sos + 1] == 0xDA)) ++sos;
  const std::string cut = dir.File("cut.jpg");
  testutil::WriteFileBytes(cut, std::vector<uint8_t>(good.begin(), good.begin() +
                                                                       static_cast<std::ptrdiff_t>(sos + 300)));
  TFPMemoryImage source(0, 0);
  ExpectSamePixels(*LoadScaledSource(cut, FormatRegistry(), source, 256),
                   *LoadThenDraw(cut, FormatRegistry(), 256));

  // Fatal errors, early (in the header) and late (after every row was
  // scaled): the same message as loading the whole picture.
  const std::string early = dir.File("early.jpg");
  testutil::WriteFileBytes(early, std::vector<uint8_t>(good.begin(), good.begin() + 30));
  const std::string late = dir.File("late.jpg");
  testutil::WriteFileBytes(late, FailsAfterTheLastRow(good));
  for (const std::string& name : {early, late}) {
    SCOPED_TRACE(name);
    const std::string expected = MessageOf([&] { LoadThenDraw(name, FormatRegistry(), 256); });
    EXPECT_NE(expected, "(no exception)");
    EXPECT_EQ(MessageOf([&] { LoadScaledSource(name, FormatRegistry(), source, 256); }),
              expected);
  }
}

// When the JPEG decoder fails after streaming and a later decoder takes the
// file, that decoder finds the image as a failed plain decode leaves it.
TEST(ScaledLoad, ImageAfterAFailedStreamedDecodeIsThePlainOne) {
  TImageHandlersManager registry;
  registry.RegisterReader("Keeping", "jpg", ReaderClassOf<KeepingReader>());
  registry.RegisterReader("JPEG Graphics", "jpg;jpeg", ReaderClassOf<TFPReaderJPEG>());
  testutil::TempDir dir;
  const std::string name = dir.File("late.jpg");
  testutil::WriteFileBytes(name, FailsAfterTheLastRow(EncodeJpeg(Detailed(96, 80, 3))));

  TFPMemoryImage source(0, 0);
  const auto streamed = LoadScaledSource(name, registry, source, 256);
  EXPECT_EQ(source.Width(), 96);
  ExpectSamePixels(*streamed, *LoadThenDraw(name, registry, 256));
}

TEST(ScaledLoad, OtherFormatsLoadWhole) {
  testutil::TempDir dir;
  auto image = std::make_unique<TFPMemoryImage>(40, 30);
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x)
      image->SetPixelColor(x, y, MakeFPColor(static_cast<uint16_t>(x * 1601),
                                             static_cast<uint16_t>(y * 2011), 777));
  const std::string name = dir.File("source.png");
  TFPWriterPNG writer;
  SaveFileWith(*image, name, writer);
  TFPMemoryImage source(0, 0);
  const auto scaled = LoadScaledSource(name, FormatRegistry(), source, 256);
  EXPECT_EQ(source.Width(), 40);
  ExpectSamePixels(*scaled, *LoadThenDraw(name, FormatRegistry(), 256));
}
