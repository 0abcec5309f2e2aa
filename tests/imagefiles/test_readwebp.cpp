// WebP decoder: exact pixels of lossless stills with and without alpha (in
// direct and palette-mode images), lossy stills as libwebp itself decodes
// them, the first frame of an animation, refusals of damaged and truncated
// files, the size gate, the content test and progress. Fixtures are made by
// libwebp's own encoders at test time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <webp/decode.h>

#include "builders/webpbuilder.h"
#include "imagefiles/photo/fpreadwebp.h"
#include "testutil.h"
#include "testutil_files.h"
#include "testutil_photo.h"

namespace {

using namespace bytebuild;

// RGBA pixels of a smooth picture with some noise; alpha as asked.
Bytes Pixels(int w, int h, bool alpha, uint32_t seed) {
  Lcg noise{seed};
  Bytes rgba;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      rgba.push_back(static_cast<uint8_t>(x * 255 / std::max(1, w - 1)));
      rgba.push_back(static_cast<uint8_t>(y * 255 / std::max(1, h - 1)));
      rgba.push_back(static_cast<uint8_t>(128 + (noise.Next() & 15)));
      rgba.push_back(alpha ? static_cast<uint8_t>((x * 37 + y * 11) % 256) : 255);
    }
  return rgba;
}

TFPColor Wide(const uint8_t* p) {
  return MakeFPColor(static_cast<uint16_t>(p[0] * 257), static_cast<uint16_t>(p[1] * 257),
                     static_cast<uint16_t>(p[2] * 257), static_cast<uint16_t>(p[3] * 257));
}

void ExpectPixels(const TFPCustomImage& image, int w, int h, const Bytes& rgba) {
  ASSERT_EQ(image.Width(), w);
  ASSERT_EQ(image.Height(), h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      ASSERT_EQ(image.GetPixelColor(x, y), Wide(&rgba[static_cast<size_t>((y * w + x) * 4)]))
          << "pixel " << x << ", " << y;
}

std::unique_ptr<TFPMemoryImage> Decode(const Bytes& file, TFPReaderWebP& reader,
                                       bool paletteMode = false) {
  return testutil::DecodePhoto(file, reader, paletteMode);
}

TEST(ReaderWebP, LosslessPixelsWidenBy257) {
  const struct {
    const char* name;
    int w, h;
    bool alpha;
  } cases[] = {{"rgb", 7, 5, false}, {"rgba", 9, 4, true}, {"one pixel", 1, 1, true},
               {"wide", 300, 2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes rgba = Pixels(c.w, c.h, c.alpha, 7);
    const Bytes file = WebPStill({c.w, c.h, true, 100}, rgba);
    TFPReaderWebP reader;
    ExpectPixels(*Decode(file, reader), c.w, c.h, rgba);
    EXPECT_EQ(reader.HasAlpha(), c.alpha);
    EXPECT_FALSE(reader.IsAnimation());

    // A palette-mode image gets the same colours through its palette.
    TFPReaderWebP again;
    const auto indexed = Decode(file, again, true);
    ExpectPixels(*indexed, c.w, c.h, rgba);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        ASSERT_LT(indexed->GetPixelIndex(x, y), indexed->Palette()->EntryCount());
  }
}

TEST(ReaderWebP, LossyPixelsAreLibwebpsDecode) {
  const Bytes rgba = Pixels(40, 24, true, 3);
  const Bytes file = WebPStill({40, 24, false, 90}, rgba);
  int w = 0, h = 0;
  uint8_t* own = WebPDecodeRGBA(file.data(), file.size(), &w, &h);
  ASSERT_NE(own, nullptr);
  const Bytes reference(own, own + static_cast<size_t>(w) * h * 4);
  WebPFree(own);
  TFPReaderWebP reader;
  const auto image = Decode(file, reader);
  ExpectPixels(*image, 40, 24, reference);
  // And it is the picture that was encoded, give or take the compression.
  for (size_t i = 0; i < rgba.size(); ++i)
    ASSERT_LE(std::abs(int{reference[i]} - int{rgba[i]}), 40) << "sample " << i;
}

TEST(ReaderWebP, AnimationGivesItsFirstFrame) {
  const int w = 12, h = 8;
  // Frame 1 is transparent but for a block in the middle, so the encoder
  // may store it as a smaller rectangle drawn onto the transparent canvas.
  Bytes first(static_cast<size_t>(w * h * 4), 0);
  for (int y = 2; y < 6; ++y)
    for (int x = 3; x < 9; ++x) {
      uint8_t* p = &first[static_cast<size_t>((y * w + x) * 4)];
      p[0] = static_cast<uint8_t>(20 * x);
      p[1] = static_cast<uint8_t>(30 * y);
      p[2] = 77;
      p[3] = 255;
    }
  const Bytes second = Pixels(w, h, false, 1), third = Pixels(w, h, true, 2);
  const Bytes file = WebPAnimation({w, h, true, 100}, {first, second, third});
  TFPReaderWebP reader;
  ExpectPixels(*Decode(file, reader), w, h, first);
  EXPECT_TRUE(reader.IsAnimation());
}

TEST(ReaderWebP, DamagedAndTruncatedFilesRaiseWebPErrors) {
  const Bytes lossless = WebPStill({16, 16, true, 100}, Pixels(16, 16, true, 5));
  const Bytes lossy = WebPStill({16, 16, false, 80}, Pixels(16, 16, false, 5));
  const Bytes animation =
      WebPAnimation({16, 16, true, 100}, {Pixels(16, 16, false, 1), Pixels(16, 16, true, 2)});
  for (const Bytes* file : {&lossless, &lossy, &animation}) {
    for (const size_t keep : {size_t{12}, size_t{20}, size_t{30}, file->size() / 2, file->size() - 1}) {
      SCOPED_TRACE("kept " + std::to_string(keep) + " of " + std::to_string(file->size()));
      const Bytes cut(file->begin(), file->begin() + static_cast<std::ptrdiff_t>(keep));
      TFPReaderWebP reader;
      const std::string message = MessageOf<FPImageException>([&] { Decode(cut, reader); });
      EXPECT_EQ(message.rfind(SWebPErrorPrefix, 0), 0u) << message;
    }
    testutil::ExpectDamageEndsCleanly<TFPReaderWebP>(*file, 20, 7);
  }
  EXPECT_EQ(MessageOf<FPImageException>([] {
              TFPReaderWebP reader;
              Decode(Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P'}, reader);
            }),
            std::string(SWebPErrorPrefix) + "bitstream error");
}

// Fuzz findings: how each must end.
TEST(ReaderWebP, FuzzFindingsEndCleanly) {
  // A lossless stream with alpha values below 255 whose header says it uses
  // no alpha: decoded, and opaque.
  const Bytes file = testutil::ReadFileBytes(
      std::string(TINTMILL_SOURCE_DIR) +
      "/tests/fixtures/crashers/webp-lossless-alpha-without-alpha-flag.webp");
  TFPReaderWebP reader;
  const auto image = Decode(file, reader);
  EXPECT_FALSE(reader.HasAlpha());
  ASSERT_GT(image->Width(), 0);
  for (int32_t y = 0; y < image->Height(); ++y)
    for (int32_t x = 0; x < image->Width(); ++x) ASSERT_EQ(image->GetPixelColor(x, y).Alpha, 0xFFFF);
}

TEST(ReaderWebP, SizeGateBeforeDecoding) {
  testutil::ExpectSizeGate<TFPReaderWebP>(WebPStill({20, 10, true, 100}, Pixels(20, 10, false, 1)),
                                          20, 10);
  testutil::ExpectSizeGate<TFPReaderWebP>(
      WebPAnimation({20, 10, true, 100}, {Pixels(20, 10, false, 1), Pixels(20, 10, true, 2)}), 20,
      10);
}

TEST(ReaderWebP, PictureLargerThanItsCanvasIsRefused) {
  // A lossless 200 x 200 picture behind an extended header that declares
  // an 8 x 8 canvas: libwebp refuses the mismatch while it reads the
  // headers, before anything is sized from the picture. The same picture
  // behind a header of its own size decodes.
  const Bytes still = WebPStill({200, 200, true, 100}, Pixels(200, 200, false, 3));
  ASSERT_EQ(std::string(still.begin() + 12, still.begin() + 16), "VP8L");
  const auto withCanvas = [&](uint8_t sideLessOne) {
    Bytes body;
    Append(body, std::string("WEBPVP8X"));
    Le32(body, 10);
    Append(body, Bytes{0, 0, 0, 0, sideLessOne, 0, 0, sideLessOne, 0, 0});  // flags, sides less one
    body.insert(body.end(), still.begin() + 12, still.end());
    Bytes file;
    Append(file, std::string("RIFF"));
    Le32(file, static_cast<uint32_t>(body.size()));
    Append(file, body);
    return file;
  };
  TFPReaderWebP reader;
  EXPECT_EQ(Decode(withCanvas(199), reader)->Width(), 200);
  EXPECT_EQ(MessageOf<FPImageException>([&] { Decode(withCanvas(7), reader); }), "WebP error: bitstream error");
}

TEST(ReaderWebP, ContentTestLooksAtTheRiffHeaderOnly) {
  const struct {
    const char* name;
    std::string head;
    bool accepted;
  } cases[] = {
      {"riff webp", std::string("RIFF\x10\0\0\0WEBPVP8L", 16), true},
      {"any length", std::string("RIFF\xFF\xFF\xFF\xFFWEBP", 12), true},
      {"wave", std::string("RIFF\x10\0\0\0WAVEfmt ", 16), false},
      {"rifx", std::string("RIFX\x10\0\0\0WEBP", 12), false},
      {"short", std::string("RIFF\x10\0\0\0WEB", 11), false},
      {"empty", std::string(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testutil::AcceptsAtPosition<TFPReaderWebP>(Bytes(c.head.begin(), c.head.end())),
              c.accepted);
  }
}

TEST(ReaderWebP, ReadsFromThePositionOfAnyStream) {
  const Bytes rgba = Pixels(6, 6, true, 9);
  Bytes file = {'j', 'u', 'n', 'k'};
  Append(file, WebPStill({6, 6, true, 100}, rgba));
  testutil::TempDir dir;
  testutil::WriteFileBytes(dir.File("x.bin"), file);
  TFileStream stream(dir.File("x.bin"), TFileMode::fmOpenRead);
  stream.SetPosition(4);
  TFPReaderWebP reader;
  TFPMemoryImage image(1, 1);
  reader.ReadImage(&stream, image);
  ExpectPixels(image, 6, 6, rgba);
}

TEST(ReaderWebP, ReportsProgressAndStopsWhenAsked) {
  const Bytes file = WebPStill({3, 250, true, 100}, Pixels(3, 250, false, 4));
  std::vector<std::pair<TFPImgProgressStage, int>> reports;
  bool stopAtStart = false;
  TFPReaderWebP reader;
  reader.ProgressEvent = [&](const void* sender, TFPImgProgressStage stage, uint8_t percent, bool,
                             const TRect&, const std::string&, bool& continueRunning) {
    EXPECT_EQ(sender, &reader);
    reports.emplace_back(stage, percent);
    if (stopAtStart) continueRunning = false;
  };
  Decode(file, reader);
  ASSERT_EQ(reports.size(), 102u);
  EXPECT_EQ(reports.front(), std::make_pair(TFPImgProgressStage::psStarting, 0));
  for (int i = 1; i <= 100; ++i)
    EXPECT_EQ(reports[static_cast<size_t>(i)], std::make_pair(TFPImgProgressStage::psRunning, i));
  EXPECT_EQ(reports.back(), std::make_pair(TFPImgProgressStage::psEnding, 100));

  // Stopped before anything was read: the image is untouched.
  stopAtStart = true;
  reports.clear();
  EXPECT_EQ(Decode(file, reader)->Width(), 1);
  EXPECT_EQ(reports.size(), 1u);
}

}  // namespace
