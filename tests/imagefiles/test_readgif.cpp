// GIF decoder: transparency rules, first frame only, interlacing, LZW edge
// cases (full tables, early end, corrupt codes), colour tables, refusals,
// content test, progress and the event before sizing. Fixtures come from
// the GIF byte builder, which compresses chosen indices with real LZW.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builders/gifbuilder.h"
#include "imagefiles/gif/fpreadgif.h"
#include "testutil.h"
#include "testutil_files.h"

namespace {

using namespace bytebuild;

// Entry i of the test table: distinct colours (i, 2i mod 256, 255 - i) x 257.
Bytes Table(int entries) {
  Bytes t;
  for (int i = 0; i < entries; ++i) t.insert(t.end(), {uint8_t(i), uint8_t(2 * i), uint8_t(255 - i)});
  return t;
}
TFPColor Entry(int i, uint16_t alpha = 0xFFFF) {
  return MakeFPColor(static_cast<uint16_t>(i * 257), static_cast<uint16_t>(uint8_t(2 * i) * 257),
                     static_cast<uint16_t>((255 - i) * 257), alpha);
}

std::vector<uint8_t> Ramp(size_t n, int colours) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 7 + i / 5) % static_cast<size_t>(colours));
  return v;
}

GifRecipe OneFrame(uint16_t w, uint16_t h, int colours, std::vector<uint8_t> indices) {
  GifRecipe r;
  r.screenWidth = w;
  r.screenHeight = h;
  r.globalTable = Table(colours);
  r.frames.push_back(GifFrame(0, 0, w, h, std::move(indices)));
  return r;
}

void Decode(const Bytes& bytes, TFPCustomImage& image, TFPReaderGif& reader) {
  TMemoryStream stream{Bytes(bytes)};
  reader.ReadImage(&stream, image);
}

void Decode(const Bytes& bytes, TFPCustomImage& image) {
  TFPReaderGif reader;
  Decode(bytes, image, reader);
}

std::string DecodeError(const Bytes& bytes) {
  TFPMemoryImage image(1, 1);
  return MessageOf([&] { Decode(bytes, image); });
}

// Every pixel is the table entry its index names.
void ExpectIndices(const TFPCustomImage& image, int32_t w, int32_t h,
                   const std::vector<uint8_t>& indices, int transparent = -1) {
  ASSERT_EQ(image.Width(), w);
  ASSERT_EQ(image.Height(), h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const int i = indices[static_cast<size_t>(y * w + x)];
      ASSERT_EQ(image.GetPixelColor(x, y), Entry(i, i == transparent ? 0 : 0xFFFF)) << x << "," << y;
    }
}

}  // namespace

TEST(ReaderGif, DecodesLzwOfEveryCodeWidth) {
  const struct {
    const char* name;
    uint16_t w, h;
    int colours;
    bool clearWhenFull;
  } cases[] = {
      {"two colours, minimum code size 2", 13, 7, 2, true},
      {"sixteen colours", 40, 30, 16, true},
      // 256 colours of noise fill the 4096-entry table many times over: the
      // encoder clears it each time it is full, or keeps using it as it is.
      {"256 colours, full tables cleared", 200, 150, 256, true},
      {"256 colours, full table kept", 200, 150, 256, false},
      {"one pixel", 1, 1, 4, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> indices(static_cast<size_t>(c.w) * c.h);
    Lcg rng{c.w * 7u + c.h};
    for (auto& v : indices) v = static_cast<uint8_t>(rng.Next() % c.colours);
    GifRecipe r = OneFrame(c.w, c.h, c.colours, indices);
    r.frames[0].clearWhenFull = c.clearWhenFull;
    TFPMemoryImage image(1, 1);
    Decode(BuildGifFile(r), image);
    ExpectIndices(image, c.w, c.h, indices);
  }
}

TEST(ReaderGif, EveryMinimumCodeSizeUpTo11) {
  // Codes are at most 12 bits wide, so roots may take up to 11 of them,
  // whatever the colour table holds. (Size 1, which the GIF standard rules
  // out for two colours, is decoded too; the LZW decoder's table pins how.)
  const std::vector<uint8_t> indices = Ramp(9 * 5, 2);
  for (int minCodeSize : {2, 8, 9, 10, 11}) {
    SCOPED_TRACE(minCodeSize);
    GifRecipe r = OneFrame(9, 5, 2, indices);
    r.frames[0].minCodeSize = minCodeSize;
    TFPMemoryImage image(1, 1);
    Decode(BuildGifFile(r), image);
    ExpectIndices(image, 9, 5, indices);
  }
}

TEST(ReaderGif, TransparencyRules) {
  const struct {
    const char* name;
    const char* version;
    uint8_t background;
    bool gce;
    uint8_t gcePacked, transparent;
    int expected;  // transparent index, -1 none
  } cases[] = {
      // The graphic control extension decides, whatever the background.
      {"89a, control extension with the bit clear, background 3", "89a", 3, true, 0, 3, -1},
      {"89a, control extension with the bit set", "89a", 3, true, 1, 5, 5},
      // Without one, a non-zero background index is transparent.
      {"87a, background 3", "87a", 3, false, 0, 0, 3},
      {"89a without control extension, background 3", "89a", 3, false, 0, 0, 3},
      {"background 0", "87a", 0, false, 0, 0, -1},
      // An index beyond the table marks nothing.
      {"transparent index beyond the table", "89a", 0, true, 1, 200, -1},
  };
  const std::vector<uint8_t> indices = Ramp(8 * 4, 8);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GifRecipe r = OneFrame(8, 4, 8, indices);
    r.version = c.version;
    r.background = c.background;
    r.frames[0].graphicsControl = c.gce;
    r.frames[0].gcePacked = c.gcePacked;
    r.frames[0].transparent = c.transparent;
    TFPMemoryImage image(1, 1);
    TFPReaderGif reader;
    Decode(BuildGifFile(r), image, reader);
    ExpectIndices(image, 8, 4, indices, c.expected);
    EXPECT_EQ(reader.HasGraphicsControl(), c.gce);
  }
}

TEST(ReaderGif, FirstFrameOnlyInItsOwnRectangle) {
  GifRecipe r;
  r.screenWidth = r.screenHeight = 10;
  r.globalTable = Table(16);
  // A looping animation: application extension, then two frames.
  r.beforeFrames = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0};
  const std::vector<uint8_t> first = Ramp(4 * 3, 16);
  r.frames.push_back(GifFrame(5, 6, 4, 3, first));
  r.frames.push_back(GifFrame(0, 0, 10, 10, std::vector<uint8_t>(100, 9)));
  TFPMemoryImage image(1, 1);
  TFPReaderGif reader;
  Decode(BuildGifFile(r), image, reader);
  ExpectIndices(image, 4, 3, first);
  EXPECT_EQ(reader.Descriptor().Left, 5);
  EXPECT_EQ(reader.Descriptor().Top, 6);
}

TEST(ReaderGif, InterlacedEqualsNonInterlaced) {
  // Heights that leave each of the four passes empty or short.
  for (uint16_t h : {1, 2, 3, 4, 5, 8, 9, 13, 17}) {
    SCOPED_TRACE(h);
    const std::vector<uint8_t> indices = Ramp(size_t{6} * h, 16);
    GifRecipe plain = OneFrame(6, h, 16, indices);
    GifRecipe interlaced = plain;
    interlaced.frames[0].interlace = true;
    TFPMemoryImage a(1, 1), b(1, 1);
    TFPReaderGif reader;
    Decode(BuildGifFile(plain), a);
    Decode(BuildGifFile(interlaced), b, reader);
    EXPECT_TRUE(reader.Interlaced());
    ExpectIndices(a, 6, h, indices);
    ExpectIndices(b, 6, h, indices);
  }
}

TEST(ReaderGif, LocalTableStandsInForTheGlobalOne) {
  GifRecipe r = OneFrame(4, 2, 4, {0, 1, 2, 3, 3, 2, 1, 0});
  Bytes local;
  for (int i = 0; i < 4; ++i) local.insert(local.end(), {uint8_t(100 + i), 0, 0});
  r.frames[0].localTable = local;
  TFPMemoryImage image(1, 1);
  Decode(BuildGifFile(r), image);
  EXPECT_EQ(image.GetPixelColor(0, 0), MakeFPColor(100 * 257, 0, 0));
  EXPECT_EQ(image.GetPixelColor(0, 1), MakeFPColor(103 * 257, 0, 0));
}

TEST(ReaderGif, DataThatEndsEarlyLeavesIndexZero) {
  const std::vector<uint8_t> indices = Ramp(20 * 10, 16);
  const Bytes lzw = GifLzw(4, indices);
  // Raw LZW data by hand: 3-bit codes for minimum code size 2, packed from
  // the least significant bit.
  auto pack3 = [](std::initializer_list<int> codes) {
    Bytes out;
    uint32_t acc = 0;
    int bits = 0;
    for (int code : codes) {
      acc |= static_cast<uint32_t>(code) << bits;
      bits += 3;
      while (bits >= 8) {
        out.push_back(static_cast<uint8_t>(acc));
        acc >>= 8;
        bits -= 8;
      }
    }
    if (bits > 0) out.push_back(static_cast<uint8_t>(acc));
    return out;
  };
  const struct {
    const char* name;
    int minCodeSize;
    Bytes data;
    bool cutFile;  // the file itself ends inside the data
    std::vector<uint8_t> expectedIndices;  // for hand-made data (4 x 2 image)
  } cases[] = {
      {"data sub-blocks end early", 4, Bytes(lzw.begin(), lzw.begin() + 40), false, {}},
      {"file ends inside the data", 4, lzw, true, {}},
      // After clear and 1 the next free code is 6: 7 is beyond the table.
      {"code beyond the table", 2, pack3({4, 1, 7, 2}), false, {1, 0, 0, 0, 0, 0, 0, 0}},
      // No clear code first: the table starts initialised.
      {"no clear code", 2, pack3({3, 2, 5}), false, {3, 2, 0, 0, 0, 0, 0, 0}},
      // After a clear code only roots are defined.
      {"string code right after a clear", 2, pack3({4, 1, 4, 6, 2}), false, {1, 0, 0, 0, 0, 0, 0, 0}},
      // Code 6 right after 1 is the KwKwK case: 1 then 1 1.
      {"code defined by its own use", 2, pack3({4, 1, 6, 5}), false, {1, 1, 1, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool handMade = !c.expectedIndices.empty();
    GifRecipe r = handMade ? OneFrame(4, 2, 4, c.expectedIndices) : OneFrame(20, 10, 16, indices);
    r.frames[0].rawData = true;
    r.frames[0].data = c.data;
    r.frames[0].minCodeSize = c.minCodeSize;
    Bytes file = BuildGifFile(r);
    if (c.cutFile) file = Bytes(file.begin(), file.end() - 30);
    TFPMemoryImage image(1, 1);
    Decode(file, image);
    if (handMade) {
      ExpectIndices(image, 4, 2, c.expectedIndices);
      continue;
    }
    // A prefix of the pixels is right, everything after it is entry 0.
    ASSERT_EQ(image.Width(), 20);
    size_t good = 0;
    while (good < indices.size() &&
           image.GetPixelColor(static_cast<int32_t>(good % 20), static_cast<int32_t>(good / 20)) ==
               Entry(indices[good]))
      ++good;
    EXPECT_GT(good, 10u);
    EXPECT_LT(good, indices.size());
    for (size_t i = good; i < indices.size(); ++i)
      ASSERT_EQ(image.GetPixelColor(static_cast<int32_t>(i % 20), static_cast<int32_t>(i / 20)),
                Entry(0))
          << i;
  }
}

TEST(ReaderGif, Refusals) {
  GifRecipe good = OneFrame(4, 2, 4, Ramp(8, 4));
  GifRecipe noImage = good;
  noImage.frames.clear();
  GifRecipe zeroWidth = good;
  zeroWidth.frames[0].width = 0;
  GifRecipe indexBeyond = OneFrame(4, 2, 4, {0, 1, 2, 3, 4, 5, 0, 0});
  indexBeyond.frames[0].minCodeSize = 3;
  GifRecipe codeSize12 = good;
  codeSize12.frames[0].minCodeSize = 12;
  // Minimum code size 9: clear code 512, 10-bit codes; root 300 is an index
  // no palette holds.
  GifRecipe wideRoot = good;
  wideRoot.frames[0].rawData = true;
  wideRoot.frames[0].minCodeSize = 9;
  wideRoot.frames[0].data = {0x00, 0x0A, 0xC0, 0x52, 0x80};  // 512, 2, 300, 513 from the low bit
  GifRecipe codeSize0 = good;
  codeSize0.frames[0].rawData = true;
  codeSize0.frames[0].minCodeSize = 0;
  codeSize0.frames[0].data = {0x01};
  // BuildGifFile writes minimum code size 0 as "from the table": patch it.
  Bytes codeSize0Bytes = BuildGifFile(codeSize0);
  codeSize0Bytes[codeSize0Bytes.size() - 5] = 0;
  Bytes cutHeader = BuildGifFile(good);
  cutHeader.resize(20);

  const struct {
    const char* name;
    Bytes bytes;
    std::string message;
  } cases[] = {
      {"trailer before any image", BuildGifFile(noImage), "GIF file ends before its first image"},
      {"image of width 0", BuildGifFile(zeroWidth), "Image size 0 x 2 is not supported (limit 268435456 pixels)"},
      {"index beyond the table", BuildGifFile(indexBeyond), "Invalid palette index 4"},
      {"minimum code size 12", BuildGifFile(codeSize12), "GIF LZW minimum code size 12 is out of range (1 to 11)"},
      {"minimum code size 0", codeSize0Bytes, "GIF LZW minimum code size 0 is out of range (1 to 11)"},
      {"root above 255", BuildGifFile(wideRoot), "Invalid palette index 300"},
      {"colour table cut short", cutHeader, "Stream read error"},
      {"not a GIF", Bytes(13, 'G'), "Wrong image format"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeError(c.bytes), c.message);
  }
}

TEST(ReaderGif, SignatureIsCheckedAgainWhenDecoding) {
  Bytes bytes = BuildGifFile(OneFrame(2, 2, 4, {0, 1, 2, 3}));
  bytes[4] = '8';  // GIF88a
  TMemoryStream stream{Bytes(bytes)};
  TFPMemoryImage image(1, 1);
  TFPReaderGif reader;
  EXPECT_FALSE(reader.Detect(stream));
  EXPECT_EQ(MessageOf<std::runtime_error>([&] { reader.DecodeBody(stream, image); }),
            "Unknown/Unsupported GIF image type");
}

TEST(ReaderGif, DetectRestoresThePosition) {
  const Bytes gif = BuildGifFile(OneFrame(2, 2, 4, {0, 1, 2, 3}));
  const struct {
    const char* name;
    Bytes bytes;
    bool accepted;
  } cases[] = {
      {"GIF89a", gif, true},
      {"GIF87a", [&] { Bytes b = gif; b[4] = '7'; return b; }(), true},
      {"GIF90a", [&] { Bytes b = gif; b[3] = '9'; b[4] = '0'; return b; }(), false},
      {"shorter than a header", Bytes(gif.begin(), gif.begin() + 12), false},
      {"empty", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Detect reads from where the stream stands and goes back there.
    Bytes shifted{'x'};
    Append(shifted, c.bytes);
    TMemoryStream stream{std::move(shifted)};
    stream.SetPosition(1);
    TFPReaderGif reader;
    EXPECT_EQ(reader.Detect(stream), c.accepted);
    EXPECT_EQ(stream.Position(), 1);
  }
}

TEST(ReaderGif, ProgressAndTheEventBeforeSizing) {
  const Bytes gif = BuildGifFile(OneFrame(3, 2, 4, Ramp(6, 4)));
  std::vector<TFPImgProgressStage> stages;
  TFPReaderGif reader;
  reader.ProgressEvent = [&](const void*, TFPImgProgressStage stage, uint8_t, bool, const TRect&,
                             const std::string&, bool&) { stages.push_back(stage); };
  int32_t widthAtEvent = -1;
  reader.OnCreateImage = [&](TFPReaderGif& sender, TFPCustomImage& image) {
    EXPECT_EQ(&sender, &reader);
    widthAtEvent = image.Width();
  };
  TFPMemoryImage image(1, 1);
  Decode(gif, image, reader);
  EXPECT_EQ(widthAtEvent, 1);
  EXPECT_EQ(image.Width(), 3);
  EXPECT_EQ(stages, (std::vector<TFPImgProgressStage>{TFPImgProgressStage::psStarting,
                                                        TFPImgProgressStage::psEnding}));

  // Told to stop at the start: the image is not touched.
  TFPReaderGif stopped;
  stopped.ProgressEvent = [](const void*, TFPImgProgressStage, uint8_t, bool, const TRect&,
                             const std::string&, bool& continueRunning) { continueRunning = false; };
  TFPMemoryImage untouched(1, 1);
  untouched.SetPixelColor(0, 0, MakeFPColor(1, 2, 3));
  Decode(gif, untouched, stopped);
  EXPECT_EQ(untouched.Width(), 1);
  EXPECT_EQ(untouched.GetPixelColor(0, 0), MakeFPColor(1, 2, 3));
}

TEST(ReaderGif, PaletteImageAndLoading) {
  const std::vector<uint8_t> indices = {3, 1, 3, 1, 0, 0};
  GifRecipe r = OneFrame(3, 2, 4, indices);
  r.frames[0].graphicsControl = true;
  r.frames[0].gcePacked = 1;
  r.frames[0].transparent = 0;
  const Bytes gif = BuildGifFile(r);
  TFPMemoryImage paletted(1, 1);
  paletted.SetPaletteMode(true);
  Decode(gif, paletted);
  // Colours, not the file's indices, go through the image's own palette.
  ASSERT_EQ(paletted.Palette()->EntryCount(), 3);
  ExpectIndices(paletted, 3, 2, indices, 0);

  // By extension, and by content under a foreign one.
  testutil::TempDir dir;
  for (const char* name : {"anim.GIF", "anim.pcx"}) {
    testutil::WriteFileBytes(dir.File(name), gif);
    TFPMemoryImage image(1, 1);
    LoadFile(image, dir.File(name));
    ExpectIndices(image, 3, 2, indices, 0);
  }
}
