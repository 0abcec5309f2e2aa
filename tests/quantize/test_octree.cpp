// Tests of the octree quantizer: palettes of small hand-checked pictures,
// the progress events of whole runs (counts and values), stopping at every
// phase, exceptions passing through, and the 64-bit leaf sums.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/fpimage.h"
#include "quantize/fpoctree.h"

namespace {

constexpr TFPColor C8(uint8_t r, uint8_t g, uint8_t b) {
  return MakeFPColor(static_cast<uint16_t>(r * 257), static_cast<uint16_t>(g * 257),
                     static_cast<uint16_t>(b * 257));
}

std::unique_ptr<TFPMemoryImage> MakeImage(int32_t width, int32_t height,
                                          const std::vector<TFPColor>& rowMajor) {
  auto image = std::make_unique<TFPMemoryImage>(width, height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      image->SetPixelColor(x, y, rowMajor[static_cast<size_t>(y * width + x)]);
  return image;
}

std::unique_ptr<TFPMemoryImage> MakeImage(int32_t width, int32_t height,
                                          const std::function<TFPColor(int, int)>& colorAt) {
  auto image = std::make_unique<TFPMemoryImage>(width, height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) image->SetPixelColor(x, y, colorAt(x, y));
  return image;
}

// An image without a store: pixels come from a function, so a picture of
// many millions of pixels costs no memory. It is not a TFPMemoryImage, so
// the quantizer reads it through GetPixelColor.
class TGeneratedImage : public TFPCustomImage {
 public:
  TGeneratedImage(int32_t width, int32_t height, std::function<TFPColor(int, int)> colorAt)
      : FColorAt(std::move(colorAt)) {
    SetSize(width, height);
  }
  TFPColor FetchColor(int32_t x, int32_t y) const override { return FColorAt(x, y); }
  void StoreColor(int32_t, int32_t, const TFPColor&) override {}
  void StoreIndex(int32_t, int32_t, int32_t) override {}
  int32_t FetchIndex(int32_t, int32_t) const override { return 0; }

 private:
  std::function<TFPColor(int, int)> FColorAt;
};

struct TEvent {
  TQuantizeStage Stage;
  int Percent;
  friend bool operator==(const TEvent&, const TEvent&) = default;
};

std::ostream& operator<<(std::ostream& os, const TEvent& e) {
  return os << "{" << int(e.Stage) << "," << e.Percent << "}";
}

std::vector<TFPColor> Entries(const TFPPalette& palette) {
  std::vector<TFPColor> out;
  for (int32_t i = 0; i < palette.EntryCount(); ++i) out.push_back(palette.GetEntry(i));
  return out;
}

// Records every event; stops the run at the event (stage, percent) given.
struct TRecorder {
  std::vector<TEvent> Events;
  bool StopSet = false;
  TEvent StopAt{qsBegin, 0};

  void Hook(TFPOctreeQuantizer& q) {
    q.SetOnProgress([this, &q](TFPColorQuantizer* sender, TQuantizeStage stage,
                               uint8_t percent, const std::string& msg, bool& cont) {
      EXPECT_EQ(sender, &q);
      EXPECT_TRUE(msg.empty());
      EXPECT_TRUE(cont);
      Events.push_back({stage, percent});
      if (StopSet && Events.back() == StopAt) cont = false;
    });
  }
};

// Begin, running events with percents first..last, then (optionally) end.
std::vector<TEvent> Sequence(int first, int last, bool withEnd) {
  std::vector<TEvent> out{{qsBegin, 0}};
  for (int p = first; p <= last; ++p) out.push_back({qsProgress, p});
  if (withEnd) out.push_back({qsEnd, 100});
  return out;
}

// ---------------------------------------------------------------------------

struct TPaletteCase {
  const char* Name;
  int32_t Width;
  int32_t Height;
  std::vector<TFPColor> Pixels;  // row-major
  uint32_t ColorCount;
  std::vector<TFPColor> Expected;
};

TEST(OctreeQuantizer, PalettesOfSmallPictures) {
  const TPaletteCase cases[] = {
      {"one colour: high bytes only, alpha ignored",
       2, 1,
       {MakeFPColor(0x1234, 0x56FF, 0x9A00, 0), MakeFPColor(0x12AB, 0x5600, 0x9AFF, 0x8000)},
       256,
       {MakeFPColor(0x1212, 0x5656, 0x9A9A, 0xFFFF)}},
      {"bit 0 shares a leaf, mean truncated",
       2, 1,
       {C8(0x10, 0x20, 0x30), C8(0x11, 0x20, 0x30)},
       256,
       {C8(0x10, 0x20, 0x30)}},
      {"two colours asked: newest level-6 node merged first",
       3, 1,
       {C8(0, 0, 0), C8(0, 0, 2), C8(255, 255, 255)},
       2,
       {MakeFPColor(0, 0, 0x0101, 0xFFFF), MakeFPColor(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF)}},
      {"newest node merged before older ones of its level",
       4, 1,
       {C8(0, 0, 0), C8(0, 0, 2), C8(0x80, 0, 0), C8(0x80, 0, 2)},
       3,
       {C8(0, 0, 0), C8(0, 0, 2), MakeFPColor(0x8080, 0, 0x0101, 0xFFFF)}},
      {"no merge: interleaved-bit order",
       5, 1,
       {C8(0x80, 0, 0), C8(0, 0x80, 0), C8(0, 0, 0x80), C8(0x40, 0, 0), C8(0, 0, 2)},
       256,
       {C8(0, 0, 2), C8(0x40, 0, 0), C8(0, 0, 0x80), C8(0, 0x80, 0), C8(0x80, 0, 0)}},
      {"exactly as many 7-bit colours as asked: no merge",
       4, 1,
       {C8(0xFE, 0, 0), C8(0xFF, 0, 0), C8(0, 0xFE, 0), C8(0, 0, 0xFE)},
       3,
       {C8(0, 0, 0xFE), C8(0, 0xFE, 0), C8(0xFE, 0, 0)}},
      // Scanned row by row the green pair's level-6 node is the newest; read
      // column by column it would be the red pair's.
      {"pixels read row by row",
       2, 3,
       {C8(0, 0, 0), C8(0x80, 0, 0),
        C8(0, 0x80, 0), C8(0x80, 0, 2),
        C8(0, 0, 2), C8(0, 0x80, 2)},
       5,
       {C8(0, 0, 0), C8(0, 0, 2), MakeFPColor(0, 0x8080, 0x0101, 0xFFFF), C8(0x80, 0, 0),
        C8(0x80, 0, 2)}},
  };
  for (const TPaletteCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_EQ(c.Pixels.size(), static_cast<size_t>(c.Width * c.Height));
    auto image = MakeImage(c.Width, c.Height, c.Pixels);
    TFPOctreeQuantizer q;
    q.SetColorCount(c.ColorCount);
    q.AddImage(image.get());
    std::unique_ptr<TFPPalette> palette = q.Quantize();
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(Entries(*palette), c.Expected);
  }
}

// Pixel (x, y, 0): 128 x 128 distinct 7-bit colours, blue constant, so every
// node has 4 children. Merging to 100 leaves takes all 4096 level-6, 1024
// level-5 and 256 level-4 nodes and then 52 of the 64 level-3 nodes: 5428
// merges. Work = 65536 pixels + 5428 merges + 100 leaves = 71064 units, at
// (65536 + 65536) div 100 = 1310 units per percent: 54 running events.
TEST(OctreeQuantizer, ProgressEventsOfOne256x256Picture) {
  auto image = MakeImage(256, 256, [](int x, int y) {
    return C8(static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0);
  });
  TFPOctreeQuantizer q;
  q.SetColorCount(100);
  q.AddImage(image.get());
  TRecorder rec;
  rec.Hook(q);
  std::unique_ptr<TFPPalette> palette = q.Quantize();
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(palette->EntryCount(), 100);
  EXPECT_EQ(rec.Events, Sequence(1, 54, true));
}

// In palette mode an image adds its palette size, not its area, to the
// estimate: 65536 + 1 gives 655 units per percent, and the 65536 pixels plus
// one leaf make 100 running events (a direct-mode picture would give 50).
TEST(OctreeQuantizer, PaletteModePictureCountsItsPaletteInTheEstimate) {
  TFPMemoryImage image(256, 256);
  image.SetPaletteMode(true);
  ASSERT_EQ(image.Palette()->EntryCount(), 1);
  TFPOctreeQuantizer q;
  q.SetColorCount(100);
  q.AddImage(&image);
  TRecorder rec;
  rec.Hook(q);
  std::unique_ptr<TFPPalette> palette = q.Quantize();
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(Entries(*palette), std::vector<TFPColor>{OpaqueBlack});
  EXPECT_EQ(rec.Events, Sequence(1, 100, true));
}

// 4200 x 4200 white pixels land in one leaf: 255 x 17640000 does not fit in
// 32 bits, so a 32-bit sum would give a dark grey. The spread is capped at
// 16777216: (17640000 + 16777216) div 100 = 344172 units per percent and
// 17640001 units of work make 51 running events (50 without the cap).
TEST(OctreeQuantizer, HugeLeafStaysExactAndSpreadIsCapped) {
  TGeneratedImage image(4200, 4200, [](int, int) { return C8(255, 255, 255); });
  TFPOctreeQuantizer q;
  q.AddImage(&image);
  TRecorder rec;
  rec.Hook(q);
  std::unique_ptr<TFPPalette> palette = q.Quantize();
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(Entries(*palette), std::vector<TFPColor>{C8(255, 255, 255)});
  EXPECT_EQ(rec.Events, Sequence(1, 51, true));
}

// Pixel (16x, 16y, 0) on 16 x 16: 256 leaves; levels 4-6 have one child
// each, level 3 has 64 nodes of 4 children. Down to 100 colours: 768
// single-child merges and 52 level-3 merges. At 5 units per percent the
// filling fires percents 1-51, the merging 52-215, the palette 216-235
// (the percent is never clamped).
TEST(OctreeQuantizer, StopsAtEveryPhase) {
  struct TStopCase {
    const char* Name;
    bool Stop;
    TEvent StopAt;
    std::vector<TEvent> Expected;
    bool GivesPalette;
  };
  const TStopCase cases[] = {
      {"no stop", false, {qsBegin, 0}, Sequence(1, 235, true), true},
      {"stop in the start event", true, {qsBegin, 0}, Sequence(1, 0, false), false},
      {"stop while filling the tree", true, {qsProgress, 30}, Sequence(1, 30, false), false},
      {"stop at the last filling event", true, {qsProgress, 51}, Sequence(1, 51, false), false},
      {"stop while merging", true, {qsProgress, 100}, Sequence(1, 100, false), false},
      {"stop while filling the palette", true, {qsProgress, 220}, Sequence(1, 220, false),
       false},
      {"stop at the last palette event", true, {qsProgress, 235}, Sequence(1, 235, false),
       false},
      {"stop in the end event changes nothing", true, {qsEnd, 100}, Sequence(1, 235, true),
       true},
  };
  auto image = MakeImage(16, 16, [](int x, int y) {
    return C8(static_cast<uint8_t>(16 * x), static_cast<uint8_t>(16 * y), 0);
  });
  for (const TStopCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFPOctreeQuantizer q;
    q.SetColorCount(100);
    q.AddImage(image.get());
    TRecorder rec;
    rec.StopSet = c.Stop;
    rec.StopAt = c.StopAt;
    rec.Hook(q);
    std::unique_ptr<TFPPalette> palette = q.Quantize();
    EXPECT_EQ(rec.Events, c.Expected);
    if (c.GivesPalette) {
      ASSERT_NE(palette, nullptr);
      EXPECT_EQ(palette->EntryCount(), 100);
    } else {
      EXPECT_EQ(palette, nullptr);
    }
  }
}

// 512 pixels, one per combination of the top three bits of red, green and
// blue: 2121 interior nodes (levels 3-6 hold one single-child chain per
// pixel). ColorCount 2 merges every one of them, down to the root: 512 +
// 2121 + 1 = 2634 units at (512 + 512) div 100 = 10 per percent make 263
// running events, so the 8-bit percent runs past 255 and on from 0.
TEST(OctreeQuantizer, PercentWrapsPast255) {
  auto image = MakeImage(64, 8, [](int x, int y) {
    const int i = y * 64 + x;
    return C8(static_cast<uint8_t>((i >> 6) * 32), static_cast<uint8_t>((i >> 3 & 7) * 32),
              static_cast<uint8_t>((i & 7) * 32));
  });
  TFPOctreeQuantizer q;
  q.SetColorCount(2);
  q.AddImage(image.get());
  TRecorder rec;
  rec.Hook(q);
  std::unique_ptr<TFPPalette> palette = q.Quantize();
  ASSERT_NE(palette, nullptr);
  // Everything merged into the root: the mean of 0, 32, ..., 224 is 112.
  EXPECT_EQ(Entries(*palette), std::vector<TFPColor>{C8(112, 112, 112)});
  std::vector<TEvent> want{{qsBegin, 0}};
  for (int i = 1; i <= 263; ++i) want.push_back({qsProgress, i % 256});
  want.push_back({qsEnd, 100});
  EXPECT_EQ(rec.Events, want);
}

TEST(OctreeQuantizer, NothingToQuantizeGivesNoPalette) {
  TFPMemoryImage empty(0, 0);
  TFPMemoryImage emptyRow(5, 0);
  struct TEmptyCase {
    const char* Name;
    std::vector<TFPCustomImage*> Images;
  };
  const TEmptyCase cases[] = {
      {"no image", {}},
      {"null slot", {nullptr}},
      {"images without pixels", {&empty, nullptr, &emptyRow}},
  };
  for (const TEmptyCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFPOctreeQuantizer q;
    for (TFPCustomImage* image : c.Images) q.AddImage(image);
    TRecorder rec;
    rec.Hook(q);
    EXPECT_EQ(q.Quantize(), nullptr);
    EXPECT_EQ(rec.Events, Sequence(1, 0, true));
  }
}

// Smooth gradients with noise: many distinct colours, many merges.
std::unique_ptr<TFPMemoryImage> PhotoLike(uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> noise(-12, 12);
  auto clamp8 = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
  return MakeImage(256, 256, [&](int x, int y) {
    return MakeFPColor(static_cast<uint16_t>(clamp8(x / 2 + y / 3 + noise(rng)) * 257 + (x & 7)),
                       static_cast<uint16_t>(clamp8(200 - y / 2 + noise(rng)) * 257),
                       static_cast<uint16_t>(clamp8((x * y) / 300 + noise(rng)) * 257),
                       static_cast<uint16_t>(rng()));
  });
}

TEST(OctreeQuantizer, RunsAreRepeatableAndIndependent) {
  auto a = PhotoLike(1);
  auto b = PhotoLike(2);
  TFPOctreeQuantizer q;
  q.SetColorCount(100);
  q.AddImage(a.get());
  q.AddImage(nullptr);
  q.AddImage(b.get());
  std::unique_ptr<TFPPalette> first = q.Quantize();
  std::unique_ptr<TFPPalette> second = q.Quantize();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // A merge may remove up to 7 leaves at once, so a few less than asked.
  EXPECT_GT(first->EntryCount(), 90);
  EXPECT_LE(first->EntryCount(), 100);
  EXPECT_EQ(Entries(*first), Entries(*second));
  for (const TFPColor& c : Entries(*first)) EXPECT_EQ(c.Alpha, 0xFFFF);

  // The same pixels behind another image class (read through GetPixelColor
  // instead of the memory image's store) give the same palette.
  auto copyOf = [](const TFPMemoryImage& image) {
    return std::make_unique<TGeneratedImage>(
        image.Width(), image.Height(),
        [&image](int x, int y) { return image.GetPixelColor(x, y); });
  };
  auto ga = copyOf(*a);
  auto gb = copyOf(*b);
  TFPOctreeQuantizer other;
  other.SetColorCount(100);
  other.AddImage(ga.get());
  other.AddImage(gb.get());
  std::unique_ptr<TFPPalette> viaPixels = other.Quantize();
  ASSERT_NE(viaPixels, nullptr);
  EXPECT_EQ(Entries(*viaPixels), Entries(*first));

  // A run that ends by an exception leaves nothing behind for the next one.
  struct THandlerError : std::runtime_error {
    using std::runtime_error::runtime_error;
  };
  q.SetOnProgress([](TFPColorQuantizer*, TQuantizeStage stage, uint8_t percent,
                     const std::string&, bool&) {
    if (stage == qsProgress && percent == 30) throw THandlerError("handler failed");
  });
  EXPECT_THROW(q.Quantize(), THandlerError);
  q.SetOnProgress(nullptr);
  std::unique_ptr<TFPPalette> third = q.Quantize();
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(Entries(*third), Entries(*first));

  // A smaller colour count on the same quantizer starts from scratch too.
  q.SetColorCount(10);
  std::unique_ptr<TFPPalette> small = q.Quantize();
  ASSERT_NE(small, nullptr);
  EXPECT_LE(small->EntryCount(), 10);
}

TEST(OctreeQuantizer, ImageErrorPassesThrough) {
  // A pixel access that fails half way through the picture.
  TGeneratedImage bad(8, 8, [](int x, int y) {
    if (x == 3 && y == 5) throw FPImageException("pixel unreadable");
    return C8(static_cast<uint8_t>(x * 30), static_cast<uint8_t>(y * 30), 7);
  });
  TFPOctreeQuantizer q;
  q.AddImage(&bad);
  TRecorder rec;
  rec.Hook(q);
  try {
    q.Quantize();
    FAIL() << "no exception";
  } catch (const FPImageException& e) {
    EXPECT_STREQ(e.what(), "pixel unreadable");
  }
  // No end event after a failure.
  ASSERT_FALSE(rec.Events.empty());
  EXPECT_NE(rec.Events.back().Stage, qsEnd);
}

}  // namespace
