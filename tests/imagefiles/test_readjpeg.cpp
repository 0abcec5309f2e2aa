// JPEG decoder: widening by shifting, grey and CMYK conversion, progressive
// files, scaling, progress, and the refusals (empty, damaged, oversize,
// endless scans, unusual component counts). Fixtures are made with libjpeg
// at test time.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "imagefiles/jpeg/fpreadjpeg.h"
#include "imagefiles/jpeg/fpjpegcommon.h"
#include "testutil_files.h"
#include "testutil.h"

namespace {

using testutil::EncodeJpeg;
using testutil::JpegOptions;
using testutil::MakePicture;

void Decode(const std::vector<uint8_t>& bytes, TFPCustomImage& image, TFPReaderJPEG& reader) {
  TMemoryStream stream{std::vector<uint8_t>(bytes)};
  reader.ReadImage(&stream, image);
}

void Decode(const std::vector<uint8_t>& bytes, TFPCustomImage& image) {
  TFPReaderJPEG reader;
  Decode(bytes, image, reader);
}

std::string DecodeError(const std::vector<uint8_t>& bytes) {
  TFPMemoryImage image(1, 1);
  return MessageOf([&] { Decode(bytes, image); });
}

testutil::RawPicture Noise(int width, int height) {
  return MakePicture(width, height, 3, [](int x, int y, uint8_t* px) {
    px[0] = static_cast<uint8_t>(x * 37 + y * 11);
    px[1] = static_cast<uint8_t>((x * y) ^ 0x5A);
    px[2] = static_cast<uint8_t>(y * 23 + 7);
  });
}

// Offset of the first marker of the given code.
size_t FindMarker(const std::vector<uint8_t>& bytes, uint8_t code, size_t from = 2) {
  for (size_t i = from; i + 1 < bytes.size(); ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] == code) return i;
  return std::string::npos;
}

class MaxPixelsOverride {
 public:
  explicit MaxPixelsOverride(int64_t pixels) : FOld(FormatRegistry().MaxImagePixels()) {
    FormatRegistry().SetMaxImagePixels(pixels);
  }
  ~MaxPixelsOverride() { FormatRegistry().SetMaxImagePixels(FOld); }

 private:
  int64_t FOld;
};

}  // namespace

TEST(ReaderJPEG, WhiteWidensByShifting) {
  const auto white = MakePicture(16, 16, 3, [](int, int, uint8_t* px) { px[0] = px[1] = px[2] = 255; });
  TFPMemoryImage image(1, 1);
  Decode(EncodeJpeg(white), image);
  ASSERT_EQ(image.Width(), 16);
  ASSERT_EQ(image.Height(), 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      ASSERT_EQ(image.GetPixelColor(x, y), MakeFPColor(65280, 65280, 65280, 65535));

  // Into a palette image the colours go through the palette.
  TFPMemoryImage paletted(1, 1);
  paletted.SetPaletteMode(true);
  Decode(EncodeJpeg(white), paletted);
  ASSERT_EQ(paletted.Palette()->EntryCount(), 1);
  EXPECT_EQ(paletted.Palette()->GetEntry(0), MakeFPColor(65280, 65280, 65280, 65535));
}

// Widths below, at and above the four-pixel steps of the row conversion,
// with every remainder.
TEST(ReaderJPEG, RgbMatchesLibjpegSamplesTimes256) {
  for (int width : {1, 5, 6, 7, 8, 9, 37}) {
    SCOPED_TRACE(width);
    const std::vector<uint8_t> bytes = EncodeJpeg(Noise(width, 21));
    const testutil::RawPicture plain = testutil::DecodeJpegPlain(bytes);
    TFPMemoryImage image(1, 1);
    TFPReaderJPEG reader;
    Decode(bytes, image, reader);
    EXPECT_FALSE(reader.IsGreyscale());
    EXPECT_FALSE(reader.IsProgressive());
    EXPECT_EQ(reader.ImageWidth(), width);
    ASSERT_EQ(image.Width(), plain.width);
    ASSERT_EQ(image.Height(), plain.height);
    for (int y = 0; y < plain.height; ++y)
      for (int x = 0; x < plain.width; ++x) {
        const uint8_t* s = plain.At(x, y);
        ASSERT_EQ(image.GetPixelColor(x, y), MakeFPColor(s[0] * 256, s[1] * 256, s[2] * 256));
      }
  }
}

// Grey bytes become R = G = B = byte x 256: the grey level itself, not a
// colour-map index.
TEST(ReaderJPEG, GreyscaleIsGreyTimes256) {
  const auto grey = MakePicture(24, 16, 1, [](int x, int y, uint8_t* px) {
    px[0] = static_cast<uint8_t>(x * 10 + y);
  });
  const std::vector<uint8_t> bytes = EncodeJpeg(grey, JpegOptions{95, false, JCS_GRAYSCALE, false});
  const testutil::RawPicture plain = testutil::DecodeJpegPlain(bytes);
  ASSERT_EQ(plain.components, 1);
  TFPMemoryImage image(1, 1);
  TFPReaderJPEG reader;
  Decode(bytes, image, reader);
  EXPECT_TRUE(reader.IsGreyscale());
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) {
      const uint16_t g = static_cast<uint16_t>(plain.At(x, y)[0] * 256);
      ASSERT_EQ(image.GetPixelColor(x, y), MakeFPColor(g, g, g));
    }
  // A level above 235 shows no palette index is involved.
  EXPECT_GT(*std::max_element(plain.samples.begin(), plain.samples.end()), 235);
}

TEST(ReaderJPEG, CmykFoldsCommonInkIntoBlack) {
  struct Case {
    uint8_t c, m, y, k;
    uint16_t red, green, blue;
  };
  const Case cases[] = {
      {255, 255, 255, 255, 65280, 65280, 65280},  // u + k > 255: u = 0
      {0, 0, 0, 0, 0, 0, 0},
      {200, 100, 50, 30, 150 * 256, 50 * 256, 0},   // u = 50
      {250, 240, 230, 40, 35 * 256, 25 * 256, 15 * 256},  // u = 230 capped to 215
  };
  const int n = static_cast<int>(std::size(cases));
  const auto picture = MakePicture(8 * n, 8, 4, [&](int x, int, uint8_t* px) {
    const Case& c = cases[x / 8];
    px[0] = c.c;
    px[1] = c.m;
    px[2] = c.y;
    px[3] = c.k;
  });
  const std::vector<uint8_t> bytes = EncodeJpeg(picture, JpegOptions{100, false, JCS_CMYK, true});
  // Flat 8 x 8 blocks at quality 100 come back exactly.
  ASSERT_EQ(testutil::DecodeJpegPlain(bytes).samples, picture.samples);
  TFPMemoryImage image(1, 1);
  Decode(bytes, image);
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(image.GetPixelColor(8 * i + 3, 4),
              MakeFPColor(cases[i].red, cases[i].green, cases[i].blue));
  }
}

TEST(ReaderJPEG, ProgressiveEqualsBaseline) {
  const auto picture = Noise(45, 30);
  TFPMemoryImage baseline(1, 1);
  TFPMemoryImage progressive(1, 1);
  Decode(EncodeJpeg(picture, JpegOptions{85, false}), baseline);
  TFPReaderJPEG reader;
  Decode(EncodeJpeg(picture, JpegOptions{85, true}), progressive, reader);
  EXPECT_TRUE(reader.IsProgressive());
  ASSERT_EQ(progressive.Width(), 45);
  ASSERT_EQ(progressive.Height(), 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 45; ++x)
      ASSERT_EQ(progressive.GetPixelColor(x, y), baseline.GetPixelColor(x, y)) << x << "," << y;
}

TEST(ReaderJPEG, BadStreamsRaiseJpegError) {
  const std::vector<uint8_t> good = EncodeJpeg(Noise(32, 32));
  EXPECT_EQ(DecodeError({}), "JPEG error");
  EXPECT_EQ(DecodeError({'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'}), "JPEG error");
  // Cut inside the header: fatal.
  EXPECT_EQ(DecodeError(std::vector<uint8_t>(good.begin(), good.begin() + 30)), "JPEG error");
  // Zero height in the frame header: fatal.
  std::vector<uint8_t> zeroHeight = good;
  const size_t sof = FindMarker(zeroHeight, 0xC0);
  ASSERT_NE(sof, std::string::npos);
  zeroHeight[sof + 5] = 0;
  zeroHeight[sof + 6] = 0;
  EXPECT_EQ(DecodeError(zeroHeight), "JPEG error");
}

// libjpeg only warns about a stream cut inside the scan data; such a file
// decodes to its full size.
TEST(ReaderJPEG, TruncatedScanDecodesWithWarningsIgnored) {
  const std::vector<uint8_t> good = EncodeJpeg(Noise(64, 64));
  const size_t sos = FindMarker(good, 0xDA);
  ASSERT_NE(sos, std::string::npos);
  const std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(sos + 40));
  TFPMemoryImage image(1, 1);
  Decode(cut, image);
  EXPECT_EQ(image.Width(), 64);
  EXPECT_EQ(image.Height(), 64);
}

// Damage libjpeg recovers from is noted, once per picture, and never
// changes the pixels; extraneous bytes before a marker lose nothing and are
// not noted.
TEST(ReaderJPEG, RecoveredDamageIsNotedWithoutChangingPixels) {
  using Bytes = std::vector<uint8_t>;
  const Bytes good = EncodeJpeg(Noise(64, 64));
  const size_t sos = FindMarker(good, 0xDA);
  const size_t eoi = FindMarker(good, 0xD9, sos);
  ASSERT_NE(sos, std::string::npos);
  ASSERT_NE(eoi, std::string::npos);
  const auto cutAt = [&](size_t end) { return Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(end)); };
  // Two scan bytes replaced by a restart marker the file never declared:
  // the Huffman decoder meets it early and fills the rest of the scan.
  Bytes corrupt = good;
  corrupt[sos + 60] = 0xFF;
  corrupt[sos + 61] = 0xD0;
  Bytes extraneous = good;
  extraneous.insert(extraneous.begin() + static_cast<std::ptrdiff_t>(eoi), {0x12, 0x34, 0x56});
  // Cut and corrupt: the end says the most.
  Bytes both(corrupt.begin(), corrupt.begin() + static_cast<std::ptrdiff_t>(sos + 300));

  const struct {
    const char* name;
    Bytes bytes;
    std::vector<std::string> warnings;
  } cases[] = {
      {"intact", good, {}},
      {"cut inside the scan", cutAt(sos + 40), {SJPEGEndsEarlyWarning}},
      {"cut before the end marker", cutAt(eoi), {SJPEGEndsEarlyWarning}},
      {"corrupt scan data", corrupt, {SJPEGCorruptWarning}},
      {"extraneous bytes before a marker", extraneous, {}},
      {"corrupt and cut", both, {SJPEGEndsEarlyWarning}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TFPMemoryImage quiet(1, 1), noted(1, 1);
    Decode(c.bytes, quiet);
    TFPReaderJPEG reader;
    std::vector<std::string> warnings;
    reader.SetWarnings(&warnings);
    Decode(c.bytes, noted, reader);
    EXPECT_EQ(warnings, c.warnings);
    ASSERT_EQ(noted.Width(), 64);
    ASSERT_EQ(noted.Height(), 64);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x)
        ASSERT_EQ(noted.GetPixelColor(x, y), quiet.GetPixelColor(x, y)) << x << "," << y;
  }
  // Progressive data cut short is noted the same way.
  const Bytes progressive = EncodeJpeg(Noise(64, 64), JpegOptions{85, true});
  TFPReaderJPEG reader;
  std::vector<std::string> warnings;
  reader.SetWarnings(&warnings);
  TFPMemoryImage image(1, 1);
  Decode(Bytes(progressive.begin(), progressive.begin() + static_cast<std::ptrdiff_t>(progressive.size() * 2 / 3)),
         image, reader);
  EXPECT_EQ(warnings, std::vector<std::string>{SJPEGEndsEarlyWarning});
}

TEST(ReaderJPEG, OversizeDeclaredDimensionsRefusedBeforeAllocation) {
  std::vector<uint8_t> bytes = EncodeJpeg(Noise(16, 16));
  const size_t sof = FindMarker(bytes, 0xC0);
  ASSERT_NE(sof, std::string::npos);
  // 20000 x 20000 = 400 million pixels, far over the default limit.
  bytes[sof + 5] = 20000 >> 8;
  bytes[sof + 6] = 20000 & 0xFF;
  bytes[sof + 7] = 20000 >> 8;
  bytes[sof + 8] = 20000 & 0xFF;
  TFPMemoryImage image(1, 1);
  EXPECT_EQ(MessageOf([&] { Decode(bytes, image); }),
            "Image size 20000 x 20000 is not supported (limit 268435456 pixels)");
  EXPECT_EQ(image.Width(), 1);

  // The limit is the registry's setting.
  MaxPixelsOverride limit(255);
  EXPECT_EQ(DecodeError(EncodeJpeg(Noise(16, 16))),
            "Image size 16 x 16 is not supported (limit 255 pixels)");
}

// A progressive stream that repeats a scan over and over (libjpeg only
// warns about the bogus progression) is stopped after 1000 scans.
TEST(ReaderJPEG, EndlessScansAreCutOff) {
  const std::vector<uint8_t> base = EncodeJpeg(Noise(16, 16), JpegOptions{80, true});
  size_t lastSos = std::string::npos;
  for (size_t at = FindMarker(base, 0xDA); at != std::string::npos; at = FindMarker(base, 0xDA, at + 2))
    lastSos = at;
  const size_t eoi = base.size() - 2;
  ASSERT_EQ(base[eoi + 1], 0xD9);
  const std::vector<uint8_t> scan(base.begin() + static_cast<std::ptrdiff_t>(lastSos),
                                  base.begin() + static_cast<std::ptrdiff_t>(eoi));
  auto withExtraScans = [&](int extra) {
    std::vector<uint8_t> bytes(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(eoi));
    for (int i = 0; i < extra; ++i) bytes.insert(bytes.end(), scan.begin(), scan.end());
    bytes.push_back(0xFF);
    bytes.push_back(0xD9);
    return bytes;
  };
  TFPMemoryImage image(1, 1);
  Decode(withExtraScans(20), image);
  EXPECT_EQ(image.Width(), 16);
  EXPECT_EQ(DecodeError(withExtraScans(1000)), "JPEG error");
}

TEST(ReaderJPEG, UnusualComponentCountRefused) {
  const auto twoChannels = MakePicture(16, 16, 2, [](int x, int y, uint8_t* px) {
    px[0] = static_cast<uint8_t>(x * 8);
    px[1] = static_cast<uint8_t>(y * 8);
  });
  EXPECT_EQ(DecodeError(EncodeJpeg(twoChannels, JpegOptions{90, false, JCS_UNKNOWN, true})),
            "JPEG error");
}

TEST(ReaderJPEG, MinimumSizeChoosesScale) {
  struct Case {
    int32_t minWidth, minHeight;
    int32_t width, height;
    TJPEGScale step;
  };
  const Case cases[] = {
      {0, 0, 64, 48, TJPEGScale::jsFullSize},    // disabled
      {8, 0, 64, 48, TJPEGScale::jsFullSize},    // needs both
      {64, 48, 64, 48, TJPEGScale::jsFullSize},  // not larger
      {30, 20, 32, 24, TJPEGScale::jsHalf},      // min(round(1.63), round(1.9)) = 2
      {8, 8, 16, 12, TJPEGScale::jsQuarter},     // min(round(7.5), round(5.5)) = 6
      {4, 4, 8, 6, TJPEGScale::jsEighth},        // min(round(15.5), round(11.5)) = 12
  };
  const std::vector<uint8_t> bytes = EncodeJpeg(Noise(64, 48));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.minWidth) + "x" + std::to_string(c.minHeight));
    TFPReaderJPEG reader;
    reader.MinimumWidth = c.minWidth;
    reader.MinimumHeight = c.minHeight;
    TFPMemoryImage image(1, 1);
    Decode(bytes, image, reader);
    EXPECT_EQ(image.Width(), c.width);
    EXPECT_EQ(image.Height(), c.height);
    EXPECT_EQ(reader.ScaleStep, c.step);
  }
}

TEST(ReaderJPEG, ProgressStartAndEndAndStop) {
  const std::vector<uint8_t> bytes = EncodeJpeg(Noise(16, 16));
  TFPReaderJPEG reader;
  std::vector<int> percents;
  bool allow = true;
  reader.ProgressEvent = [&](const void*, TFPImgProgressStage stage, uint8_t percent, bool,
                             const TRect&, const std::string&, bool& go) {
    percents.push_back(static_cast<int>(stage) * 1000 + percent);
    go = allow;
  };
  TFPMemoryImage image(1, 1);
  Decode(bytes, image, reader);
  EXPECT_EQ(percents, (std::vector<int>{0, 2100}));
  EXPECT_EQ(image.Width(), 16);

  // Told to stop at the start: the image is not touched.
  allow = false;
  percents.clear();
  TFPMemoryImage untouched(1, 1);
  Decode(bytes, untouched, reader);
  EXPECT_EQ(percents, (std::vector<int>{0}));
  EXPECT_EQ(untouched.Width(), 1);
  EXPECT_EQ(untouched.GetPixelColor(0, 0), TransparentBlack);
}

// A stream that is not in memory is decoded from its current position.
TEST(ReaderJPEG, FileStreamFromCurrentPosition) {
  std::vector<uint8_t> bytes = {'j', 'u', 'n', 'k'};
  const std::vector<uint8_t> jpeg = EncodeJpeg(Noise(16, 8));
  bytes.insert(bytes.end(), jpeg.begin(), jpeg.end());
  testutil::TempDir dir;
  testutil::WriteFileBytes(dir.File("x.bin"), bytes);
  TFileStream stream(dir.File("x.bin"), TFileMode::fmOpenRead);
  stream.SetPosition(4);
  TFPReaderJPEG reader;
  TFPMemoryImage image(1, 1);
  reader.DecodeBody(stream, image);
  EXPECT_EQ(image.Width(), 16);
  EXPECT_EQ(image.Height(), 8);
}

namespace {

// Not a plain memory image: the decoder stores it pixel by pixel.
class TPixelByPixelImage : public TFPMemoryImage {
 public:
  using TFPMemoryImage::TFPMemoryImage;
};

// An empty image whose old block (full of a marker colour) is the spare
// the next decode reuses.
void MakeStaleEmpty(TFPMemoryImage& image) {
  image.Resize(64, 64);
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x) image.SetPixelColor(x, y, MakeFPColor(1, 2, 3, 4));
  image.DiscardPixels();
}

}  // namespace

// The row fast path (an empty plain image, sized without a zero fill, maybe
// on a reused block) gives the pixels of the plain path (a sized image, a
// subclass stored pixel by pixel), in every colour model and when
// progressive.
TEST(ReaderJPEG, FastPathMatchesThePixelByPixelPath) {
  const auto cmyk = MakePicture(24, 16, 4, [](int x, int y, uint8_t* px) {
    for (int i = 0; i < 4; ++i) px[i] = static_cast<uint8_t>(x * 9 + y * 5 + i * 60);
  });
  const auto grey = MakePicture(31, 17, 1, [](int x, int y, uint8_t* px) {
    px[0] = static_cast<uint8_t>(x * 8 + y * 3);
  });
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"rgb", EncodeJpeg(Noise(45, 30), JpegOptions{85, false})},
      {"progressive", EncodeJpeg(Noise(45, 30), JpegOptions{85, true})},
      {"grey", EncodeJpeg(grey, JpegOptions{90, false, JCS_GRAYSCALE, false})},
      {"cmyk", EncodeJpeg(cmyk, JpegOptions{90, false, JCS_CMYK, true})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFPMemoryImage fresh(0, 0), reused(0, 0), sized(1, 1);
    TPixelByPixelImage plain(0, 0);
    MakeStaleEmpty(reused);
    for (TFPCustomImage* image : std::initializer_list<TFPCustomImage*>{&fresh, &reused, &sized, &plain})
      Decode(c.bytes, *image);
    ASSERT_GT(plain.Width(), 0);
    for (const TFPMemoryImage* image : {&fresh, &reused, &sized}) {
      ASSERT_EQ(image->Width(), plain.Width());
      ASSERT_EQ(image->Height(), plain.Height());
      for (int32_t y = 0; y < plain.Height(); ++y)
        for (int32_t x = 0; x < plain.Width(); ++x)
          ASSERT_EQ(image->GetPixelColor(x, y), plain.GetPixelColor(x, y)) << x << "," << y;
    }
  }
}

// A decode that fails after sizing the image leaves no stale memory: every
// row it did not reach reads TransparentBlack, as after a zero-filled resize.
TEST(ReaderJPEG, FailedDecodeOnAReusedBlockShowsNoStalePixels) {
  const std::vector<uint8_t> base = EncodeJpeg(Noise(16, 16), JpegOptions{80, true});
  size_t lastSos = std::string::npos;
  for (size_t at = FindMarker(base, 0xDA); at != std::string::npos; at = FindMarker(base, 0xDA, at + 2))
    lastSos = at;
  // Far too many scans: refused while consuming input, after the size is set.
  std::vector<uint8_t> bytes(base.begin(), base.end() - 2);
  for (int i = 0; i < 1100; ++i)
    bytes.insert(bytes.end(), base.begin() + static_cast<std::ptrdiff_t>(lastSos), base.end() - 2);
  bytes.push_back(0xFF);
  bytes.push_back(0xD9);

  TFPMemoryImage reused(0, 0);
  TPixelByPixelImage plain(0, 0);
  MakeStaleEmpty(reused);
  EXPECT_EQ(MessageOf([&] { Decode(bytes, reused); }), "JPEG error");
  EXPECT_EQ(MessageOf([&] { Decode(bytes, plain); }), "JPEG error");
  ASSERT_EQ(plain.Width(), 16);  // sized before the failure
  ASSERT_EQ(reused.Width(), plain.Width());
  ASSERT_EQ(reused.Height(), plain.Height());
  for (int32_t y = 0; y < reused.Height(); ++y)
    for (int32_t x = 0; x < reused.Width(); ++x)
      ASSERT_EQ(reused.GetPixelColor(x, y), plain.GetPixelColor(x, y)) << x << "," << y;
}

// The state queries run inside a guarded frame: libjpeg's refusal of a call
// in the wrong state comes back as false, not as a jump into a frame that
// has already returned.
TEST(ReaderJPEG, StateQueriesAreGuarded) {
  TJPEGErrorManager manager{};
  jpeg_decompress_struct cinfo{};
  cinfo.err = SilentJPEGErrors(manager);
  bool answer = true;
  EXPECT_FALSE(GuardedHasMultipleScans(&cinfo, &manager, &answer));
  EXPECT_FALSE(GuardedInputComplete(&cinfo, &manager, &answer));

  JpegOptions progressive;
  progressive.progressive = true;
  for (const bool isProgressive : {false, true}) {
    const std::vector<uint8_t> file =
        EncodeJpeg(Noise(16, 16), isProgressive ? progressive : JpegOptions{});
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    // Before the header libjpeg refuses the scan query.
    EXPECT_FALSE(GuardedHasMultipleScans(&cinfo, &manager, &answer));
    ASSERT_EQ(jpeg_read_header(&cinfo, TRUE), JPEG_HEADER_OK);
    bool multiple = !isProgressive;
    EXPECT_TRUE(GuardedHasMultipleScans(&cinfo, &manager, &multiple));
    EXPECT_EQ(multiple, isProgressive);
    bool complete = true;
    EXPECT_TRUE(GuardedInputComplete(&cinfo, &manager, &complete));
    EXPECT_FALSE(complete);
    jpeg_destroy_decompress(&cinfo);
  }
}
