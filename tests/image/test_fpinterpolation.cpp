// Weight tables, the Mitchell kernel and scaled drawing: the exact pixel
// values of small examples, the sliding row buffer against a plain
// two-dimensional evaluation, empty and partial rectangles.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

#include "image/fpimgcanv.h"
#include "image/fpinterpolation.h"

namespace {

// Four distinct non-zero channels, so a pixel the drawing left alone differs from the zero pixels
// of a new image as well as from the colours around it.
constexpr TFPColor kMarker = MakeFPColor(11, 22, 33, 44);

std::unique_ptr<TFPMemoryImage> RedRow(std::initializer_list<uint16_t> reds) {
  auto image = std::make_unique<TFPMemoryImage>(static_cast<int32_t>(reds.size()), 1);
  int32_t x = 0;
  for (uint16_t r : reds) image->SetPixelColor(x++, 0, MakeFPColor(r, 0, 0));
  return image;
}

// The same size and seed give the same picture within one build. The standard fixes the output of
// mt19937 but not that of uniform_int_distribution, so tests must compare against this image and
// not against pixel values written down as constants.
std::unique_ptr<TFPMemoryImage> RandomImage(int32_t w, int32_t h, uint32_t seed) {
  auto image = std::make_unique<TFPMemoryImage>(w, h);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> channel(0, 65535);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      image->SetPixelColor(x, y,
                           TFPColor{static_cast<uint16_t>(channel(rng)),
                                    static_cast<uint16_t>(channel(rng)),
                                    static_cast<uint16_t>(channel(rng)),
                                    static_cast<uint16_t>(channel(rng))});
  return image;
}

// Draws with whatever resampler a new canvas uses, which the tests below expect to be the Mitchell
// one. The canvas refers to the target and is gone before the target is handed out.
std::unique_ptr<TFPMemoryImage> Scaled(const TFPCustomImage& source, int32_t w, int32_t h) {
  auto dest = std::make_unique<TFPMemoryImage>(w, h);
  TFPImageCanvas canvas(*dest);
  canvas.DrawScaled(0, 0, w, h, source);
  return dest;
}

void Fill(TFPMemoryImage& image, const TFPColor& color) {
  for (int32_t y = 0; y < image.Height(); ++y)
    for (int32_t x = 0; x < image.Width(); ++x) image.SetPixelColor(x, y, color);
}

// The size of the first image sets the loop bounds, so both images must have the same size.
// Returning a count lets a test report one failure instead of one per pixel.
int64_t CountDifferent(const TFPMemoryImage& a, const TFPMemoryImage& b) {
  int64_t different = 0;
  for (int32_t y = 0; y < a.Height(); ++y)
    for (int32_t x = 0; x < a.Width(); ++x)
      different += a.GetPixelColor(x, y) != b.GetPixelColor(x, y);
  return different;
}

}  // namespace

// The expected values follow from the inner branch (7t^3 - 12t^2 + 16/3) / 6: at 0 it gives 8/9,
// at 0.5 it gives (0.875 - 3 + 5.3333) / 6 = 0.5347222.
TEST(MitchelKernel, SampleValuesAndShape) {
  TMitchelInterpolation mitchel;
  EXPECT_EQ(mitchel.KernelRadius(), 2.0);
  EXPECT_DOUBLE_EQ(mitchel.Kernel(0.0), 8.0 / 9.0);
  EXPECT_NEAR(mitchel.Kernel(0.25), 0.7821180, 1e-7);
  EXPECT_NEAR(mitchel.Kernel(0.5), 0.5347222, 1e-7);
  // Symmetric up to rounding (the branches evaluate different polynomials).
  for (double t : {0.1, 0.5, 0.9, 1.0, 1.3, 1.99})
    EXPECT_NEAR(mitchel.Kernel(-t), mitchel.Kernel(t), 1e-15) << t;
  // Compared exactly: from the radius outwards the result must be zero itself, not a tiny rounding
  // remainder of the outer polynomial.
  for (double t : {2.0, 2.5, -2.5, 100.0}) EXPECT_EQ(mitchel.Kernel(t), 0.0) << t;

  // The base class returns its argument unchanged, which CanvasResamplerIsUsed relies on to get
  // linear weights.
  TFPBaseInterpolation base;
  EXPECT_EQ(base.KernelRadius(), 1.0);
  EXPECT_EQ(base.Kernel(0.375), 0.375);
}

// When shrinking, a weight is the share of the destination pixel that the source pixel covers. One
// destination pixel spans 640 / 256 = 2.5 source pixels, so three taps are needed. Pixel 1 spans
// 2.5 to 5: half of source 2 and all of 3 and 4, hence start 2 and weights 0.5 / 2.5, 1 / 2.5, 1 /
// 2.5 = 0.2, 0.4, 0.4.
TEST(WeightTable, Shrink640To256) {
  TMitchelInterpolation m;
  const TFPWeightTable t = m.BuildWeightTable(640, 256);
  ASSERT_EQ(t.TapCount, 3);
  ASSERT_EQ(t.Count(), 256);
  const struct {
    int32_t start;
    float w[3];
  } expected[] = {{0, {0.4f, 0.4f, 0.2f}}, {2, {0.2f, 0.4f, 0.4f}}, {5, {0.4f, 0.4f, 0.2f}}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(t.StartIndex[i], expected[i].start) << i;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(t.Weight(i, k), expected[i].w[k]) << i << "," << k;
  }
}

// When enlarging, two neighbouring source pixels are blended and their weights add up to one, as
// in 0.66818 + 0.33182. At twice the size the start index moves on after two entries. The weights
// of entries 0 and 2 are close but not equal, so a table that merely repeated its first pair would
// fail.
TEST(WeightTable, Enlarge128To256) {
  TMitchelInterpolation m;
  const TFPWeightTable t = m.BuildWeightTable(128, 256);
  ASSERT_EQ(t.TapCount, 2);
  ASSERT_EQ(t.Count(), 256);
  const struct {
    int32_t start;
    double w0, w1;
  } expected[] = {{0, 0.66818, 0.33182}, {0, 0.85860, 0.14140},
                  {1, 0.66423, 0.33577}, {1, 0.85680, 0.14320}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(t.StartIndex[i], expected[i].start) << i;
    EXPECT_NEAR(t.Weight(i, 0), expected[i].w0, 5e-6) << i;
    EXPECT_NEAR(t.Weight(i, 1), expected[i].w1, 5e-6) << i;
  }
}

TEST(WeightTable, SpecialSizes) {
  TMitchelInterpolation m;
  // Equal sizes need a single tap of weight exactly 1, so that scaling along this axis is a
  // lossless copy. The comparison is exact for that reason.
  const TFPWeightTable same = m.BuildWeightTable(5, 5);
  ASSERT_EQ(same.TapCount, 1);
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(same.StartIndex[i], i);
    EXPECT_EQ(same.Weight(i, 0), 1.0f);
  }
  // A source of one pixel has no neighbour to blend with, so two taps would read past its end.
  // Every entry points at pixel 0 instead.
  const TFPWeightTable fromOne = m.BuildWeightTable(1, 256);
  ASSERT_EQ(fromOne.TapCount, 1);
  for (int32_t i = 0; i < 256; ++i) {
    EXPECT_EQ(fromOne.StartIndex[i], 0);
    EXPECT_EQ(fromOne.Weight(i, 0), 1.0f);
  }
  // Shrinking by less than two still uses two taps.
  EXPECT_EQ(m.BuildWeightTable(257, 256).TapCount, 2);
  // The tap count is the ratio rounded up: 4000 / 256 = 15.625 gives 16, and 3000 / 256 = 11.72
  // gives 12.
  EXPECT_EQ(m.BuildWeightTable(4000, 256).TapCount, 16);
  EXPECT_EQ(m.BuildWeightTable(3000, 256).TapCount, 12);
  // A zero size on either side yields an empty table and no error.
  EXPECT_EQ(m.BuildWeightTable(0, 256).Count(), 0);
  EXPECT_EQ(m.BuildWeightTable(256, 0).Count(), 0);
}

// The properties the resampler relies on to stay inside the source and to
// slide its row window.
TEST(WeightTable, Invariants) {
  TMitchelInterpolation m;
  // Pairs of old and new size: strong and slight shrinking, slight enlarging, whole and fractional
  // ratios, and a target of a single pixel.
  const int32_t sizes[][2] = {{4000, 256}, {3000, 256}, {349, 256}, {257, 256}, {255, 256},
                              {2, 256},    {3, 2},      {7, 3},     {1000, 1},  {2, 3},
                              {100, 99},   {99, 100},   {641, 256}, {17, 16},   {4, 2}};
  for (const auto& s : sizes) {
    const int32_t oldSize = s[0], newSize = s[1];
    SCOPED_TRACE(testing::Message() << oldSize << " -> " << newSize);
    const TFPWeightTable t = m.BuildWeightTable(oldSize, newSize);
    ASSERT_EQ(t.Count(), newSize);
    // The weights lie in one flat array with the same number of taps for each entry, even where an
    // entry has little use for its last tap.
    ASSERT_EQ(t.Weights.size(), static_cast<size_t>(newSize) * t.TapCount);
    for (int32_t i = 0; i < newSize; ++i) {
      // The start never moves back and never jumps further than one window. For 640 to 256 the
      // starts 0, 2, 5 advance by 2 and 3 with three taps, so the next window overlaps the
      // previous one or directly follows it and rows can be read in order, each once.
      if (i > 0) {
        EXPECT_GE(t.StartIndex[i], t.StartIndex[i - 1]);
        EXPECT_LE(t.StartIndex[i] - t.StartIndex[i - 1], t.TapCount);
      }
      EXPECT_GE(t.StartIndex[i], 0);
      // The last tap must still be a valid source index. For 640 to 256 the final entry starts at
      // 637, and 637 + 3 - 1 = 639 is the last source pixel.
      EXPECT_LE(t.StartIndex[i] + t.TapCount - 1, oldSize - 1);
      double sum = 0;
      for (int32_t k = 0; k < t.TapCount; ++k) {
        // The Mitchell kernel dips below zero, to about -0.015 at 1.75, but a weight must not.
        // Weights from 0 to 1 keep each product of a 16-bit channel within 16 bits and let sums
        // only grow, which clamping at the top alone depends on.
        EXPECT_GE(t.Weight(i, k), 0.0f);
        EXPECT_LE(t.Weight(i, k), 1.0f);
        sum += t.Weight(i, k);
      }
      EXPECT_NEAR(sum, 1.0, 1e-5);
    }
  }
}

// Each product is rounded before it is added, so results can differ from the exact average. In the
// 7 -> 3 case 1000 * 3/7 = 428.57 becomes 429 and 1000 / 7 = 142.86 becomes 143, giving 429 + 429
// + 143 = 1001. Rounding the finished sum once would give 1000.
TEST(DrawScaled, SmallExamplesRoundEachTerm) {
  struct Case {
    const char* name;
    std::vector<uint16_t> source;
    std::vector<uint16_t> expected;
  };
  const Case cases[] = {
      // 0.5 and 1.5 round to even: 0 + 1, 2 + 2.
      {"4 -> 2", {1, 2, 3, 4}, {1, 4}},
      // Weights (3/7, 3/7, 1/7) and so on: every product rounds up.
      {"7 -> 3", {1000, 1000, 1000, 1000, 1000, 1000, 1000}, {1001, 1001, 1001}},
      // Two-tap enlargement; the weight of the second pixel falls.
      {"2 -> 4", {0, 65535}, {25967, 17748, 11386, 7775}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = std::make_unique<TFPMemoryImage>(static_cast<int32_t>(c.source.size()), 1);
    for (size_t x = 0; x < c.source.size(); ++x)
      source->SetPixelColor(static_cast<int32_t>(x), 0, MakeFPColor(c.source[x], 0, 0));
    auto dest = Scaled(*source, static_cast<int32_t>(c.expected.size()), 1);
    for (size_t x = 0; x < c.expected.size(); ++x)
      EXPECT_EQ(dest->GetPixelColor(static_cast<int32_t>(x), 0).Red, c.expected[x]) << x;
  }
}

TEST(DrawScaled, AlphaIsResampledAndClamped) {
  auto wide = std::make_unique<TFPMemoryImage>(349, 1);
  Fill(*wide, OpaqueBlack);
  // Both fractions lie just under one half, so both terms round down and 6384 + 59150 = 65534: an
  // opaque source can come out one step short of opaque.
  auto dest = Scaled(*wide, 256, 1);
  // Terms 6384 (6384.4988...) and 59150 (59150.4998...).
  EXPECT_EQ(dest->GetPixelColor(118, 0).Alpha, 65534);
  // Two taps lose at most half a step each, so no pixel may fall lower than 65534.
  for (int32_t x = 0; x < 256; ++x) EXPECT_GE(dest->GetPixelColor(x, 0).Alpha, 65534) << x;

  // 32767.5 rounds to 32768 twice: the sum 65536 must clamp, not wrap.
  auto four = std::make_unique<TFPMemoryImage>(4, 1);
  Fill(*four, MakeFPColor(65535, 65535, 65535, 65535));
  auto two = Scaled(*four, 2, 1);
  // A sum of 65536 cut to 16 bits would be 0 in every channel, turning opaque white into
  // transparent black.
  EXPECT_EQ(two->GetPixelColor(0, 0), MakeFPColor(65535, 65535, 65535, 65535));
  EXPECT_EQ(two->GetPixelColor(1, 0), MakeFPColor(65535, 65535, 65535, 65535));
}

// Both axes use one tap of weight 1, so the product is the channel value itself and rounding
// changes nothing.
TEST(DrawScaled, SameSizeCopiesExactly) {
  auto source = RandomImage(256, 256, 1);
  auto dest = Scaled(*source, 256, 256);
  EXPECT_EQ(CountDifferent(*source, *dest), 0);
}

// The one-pixel axis repeats its pixel with weight 1 and the other axis keeps its size, so exact
// equality is required here too.
TEST(DrawScaled, SinglePixelLineIsReplicated) {
  auto column = RandomImage(1, 7, 2);
  auto wide = Scaled(*column, 256, 7);
  auto row = RandomImage(7, 1, 3);
  auto tall = Scaled(*row, 7, 256);
  for (int32_t a = 0; a < 256; ++a)
    for (int32_t b = 0; b < 7; ++b) {
      EXPECT_EQ(wide->GetPixelColor(a, b), column->GetPixelColor(0, b));
      EXPECT_EQ(tall->GetPixelColor(b, a), row->GetPixelColor(b, 0));
    }
}

// Plain evaluation without the row window: every destination pixel sums its
// horizontally filtered source rows directly. The windowed resampler must
// give the same pixels whatever the direction of each axis.
TEST(DrawScaled, SlidingWindowMatchesDirectEvaluation) {
  // Source width and height, then target width and height: both axes shrinking, both enlarging,
  // one of each in either order, unchanged size, and a height shrinking by just one row.
  const int32_t cases[][4] = {{37, 53, 16, 16}, {16, 16, 37, 53}, {40, 9, 13, 30},
                              {9, 40, 30, 13},  {5, 31, 5, 31},   {50, 49, 7, 48}};
  TMitchelInterpolation m;
  for (const auto& c : cases) {
    const int32_t sw = c[0], sh = c[1], dw = c[2], dh = c[3];
    SCOPED_TRACE(testing::Message() << sw << "x" << sh << " -> " << dw << "x" << dh);
    auto source = RandomImage(sw, sh, static_cast<uint32_t>(sw * 1000 + sh));
    auto dest = Scaled(*source, dw, dh);
    const TFPWeightTable hor = m.BuildWeightTable(sw, dw);
    const TFPWeightTable ver = m.BuildWeightTable(sh, dh);
    // A 16-bit value times a float fits a double exactly, so the only rounding is that of lrint.
    // In the default mode it takes halves to the even neighbour: 0.5 to 0, 1.5 to 2.
    auto term = [](uint16_t v, float w) { return std::lrint(static_cast<double>(v) * w); };
    int64_t wrong = 0;
    for (int32_t dy = 0; dy < dh; ++dy)
      for (int32_t dx = 0; dx < dw; ++dx) {
        long out[4] = {0, 0, 0, 0};
        for (int32_t r = 0; r < ver.TapCount; ++r) {
          // The row is filtered across first, rounded and clamped, and only then weighted down the
          // column. Swapping the two passes would round different intermediate values and no
          // longer match the resampler pixel for pixel.
          long row[4] = {0, 0, 0, 0};
          for (int32_t k = 0; k < hor.TapCount; ++k) {
            const TFPColor p =
                source->GetPixelColor(hor.StartIndex[dx] + k, ver.StartIndex[dy] + r);
            const uint16_t ch[4] = {p.Red, p.Green, p.Blue, p.Alpha};
            for (int i = 0; i < 4; ++i) row[i] = std::min(row[i] + term(ch[i], hor.Weight(dx, k)), 65535L);
          }
          for (int i = 0; i < 4; ++i)
            out[i] = std::min(out[i] + term(static_cast<uint16_t>(row[i]), ver.Weight(dy, r)), 65535L);
        }
        const TFPColor want{static_cast<uint16_t>(out[0]), static_cast<uint16_t>(out[1]),
                            static_cast<uint16_t>(out[2]), static_cast<uint16_t>(out[3])};
        wrong += dest->GetPixelColor(dx, dy) != want;
      }
    EXPECT_EQ(wrong, 0);
  }
}

// A palette-mode source is read through the checked pixel access; the
// result must match the direct-mode source of the same colours.
TEST(DrawScaled, PaletteSourceMatchesDirectSource) {
  auto direct = std::make_unique<TFPMemoryImage>(23, 17);
  // At most 4 * 3 = 12 different colours, so the palette stays small. The two calls to the
  // generator are function arguments whose order C++ leaves open, so the picture may vary between
  // compilers. That does no harm because the second image is copied from the first.
  std::mt19937 rng(7);
  for (int32_t y = 0; y < 17; ++y)
    for (int32_t x = 0; x < 23; ++x)
      direct->SetPixelColor(x, y, MakeFPColor(static_cast<uint16_t>(rng() % 4 * 20000),
                                              static_cast<uint16_t>(rng() % 3 * 30000), 500));
  auto paletted = std::make_unique<TFPMemoryImage>(23, 17);
  for (int32_t y = 0; y < 17; ++y)
    for (int32_t x = 0; x < 23; ++x) paletted->SetPixelColor(x, y, direct->GetPixelColor(x, y));
  paletted->SetPaletteMode(true);
  // Without this the test could pass by comparing two direct-mode images.
  ASSERT_TRUE(paletted->PaletteMode());

  for (const auto& size : {std::pair{9, 40}, std::pair{40, 9}}) {
    auto a = Scaled(*direct, size.first, size.second);
    auto b = Scaled(*paletted, size.first, size.second);
    EXPECT_EQ(CountDifferent(*a, *b), 0);
  }
}

TEST(DrawScaled, EmptySizesDrawNothing) {
  auto source = RandomImage(5, 5, 4);
  TFPMemoryImage emptyWide(0, 5), emptyTall(5, 0);
  struct Case {
    const char* name;
    const TFPCustomImage* source;
    int32_t w, h;
  };
  const Case cases[] = {{"zero width", source.get(), 0, 4},
                        {"negative height", source.get(), 4, -1},
                        {"source without columns", &emptyWide, 4, 4},
                        {"source without rows", &emptyTall, 4, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFPMemoryImage dest(4, 4);
    // The marker makes a write of zero pixels visible as well, which a new image would hide.
    Fill(dest, kMarker);
    TFPImageCanvas canvas(dest);
    EXPECT_NO_THROW(canvas.DrawScaled(0, 0, c.w, c.h, *c.source));
    TFPMemoryImage unchanged(4, 4);
    Fill(unchanged, kMarker);
    EXPECT_EQ(CountDifferent(dest, unchanged), 0);
  }
}

// Only the part of the rectangle inside the canvas is drawn, with the
// pixels it would have at that place in the whole rectangle.
TEST(DrawScaled, PartialRectangleIsClipped) {
  auto source = RandomImage(11, 9, 5);
  auto whole = Scaled(*source, 6, 5);
  // The first origin cuts off the left and top, the second the right and bottom. With -2, -3 the
  // target pixel 0, 0 must equal pixel 2, 3 of the whole drawing, so the scale has to come from
  // the full 6 x 5 rectangle and not from its visible part.
  for (const auto& origin : {std::pair{-2, -3}, std::pair{5, 4}}) {
    SCOPED_TRACE(testing::Message() << origin.first << "," << origin.second);
    TFPMemoryImage dest(8, 7);
    Fill(dest, kMarker);
    TFPImageCanvas canvas(dest);
    canvas.DrawScaled(origin.first, origin.second, 6, 5, *source);
    for (int32_t y = 0; y < 7; ++y)
      for (int32_t x = 0; x < 8; ++x) {
        const int32_t wx = x - origin.first, wy = y - origin.second;
        const bool inside = wx >= 0 && wx < 6 && wy >= 0 && wy < 5;
        EXPECT_EQ(dest.GetPixelColor(x, y), inside ? whole->GetPixelColor(wx, wy) : kMarker)
            << x << "," << y;
      }
  }
}

// The canvas's own resampler is used when set: the identity kernel gives
// linear interpolation, weights 1/8, 3/8, 5/8, 7/8 on the second pixel.
TEST(DrawScaled, CanvasResamplerIsUsed) {
  auto source = RedRow({0, 65535});
  TFPMemoryImage dest(4, 1);
  TFPImageCanvas canvas(dest);
  TFPBaseInterpolation linear;
  // The canvas receives the address of a local object, so the caller keeps ownership and the
  // resampler must live until the drawing is done.
  canvas.SetResampler(&linear);
  canvas.DrawScaled(0, 0, 4, 1, *source);
  // After the drawing the resampler still names the source and canvas it last worked on.
  EXPECT_EQ(linear.Image(), source.get());
  EXPECT_EQ(linear.Canvas(), &canvas);
  // The first pixel is zero, so each value is the second pixel's weight times 65535: 8191.875
  // rounds to 8192, while 5/8 gives 40959.4 and rounds down to 40959.
  const uint16_t expected[] = {8192, 24576, 40959, 57343};
  for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(dest.GetPixelColor(x, 0).Red, expected[x]) << x;
}

namespace {

// A source whose rows from `FailRow` on cannot be read.
class TFailingImage : public TFPMemoryImage {
 public:
  TFailingImage(int32_t w, int32_t h, int32_t failRow) : TFPMemoryImage(w, h), FailRow(failRow) {}
  // Only reading fails; storing is inherited, so the test can still fill all rows. A resampler
  // that took the pixels straight from the store of this subclass would miss the exception.
  TFPColor FetchColor(int32_t x, int32_t y) const override {
    if (y >= FailRow) throw FPImageException("unreadable row");
    return TFPMemoryImage::FetchColor(x, y);
  }
  int32_t FailRow;
};

}  // namespace

TEST(DrawScaled, ReadFailurePropagatesAndKeepsRowsWritten) {
  TFailingImage source(4, 4, 2);
  Fill(source, OpaqueBlack);
  TFPMemoryImage dest(4, 4);
  Fill(dest, kMarker);
  TFPImageCanvas canvas(dest);
  EXPECT_THROW(canvas.DrawScaled(0, 0, 4, 4, source), FPImageException);
  // With equal sizes each target row needs just the source row of the same number. Rows 0 and 1
  // are therefore complete, up to their last pixel, before row 2 fails, and the first pixel of row
  // 2 is still the marker.
  EXPECT_EQ(dest.GetPixelColor(3, 1), OpaqueBlack);
  EXPECT_EQ(dest.GetPixelColor(0, 2), kMarker);
}

namespace {

// Not a plain TFPMemoryImage: read and written pixel by pixel through the
// checked access, the resampler's plain path.
class TPixelByPixelImage : public TFPMemoryImage {
 public:
  using TFPMemoryImage::TFPMemoryImage;
};

// Mostly random channels, with runs of full-scale values so that sums reach
// the clamp at 65535.
void FillTestPattern(TFPMemoryImage& image, uint32_t seed) {
  std::mt19937 rng(seed);
  for (int32_t y = 0; y < image.Height(); ++y)
    for (int32_t x = 0; x < image.Width(); ++x) {
      // Blocks of 7 x 5 pixels, every third one full scale along both directions. In row 0 the
      // columns 0 to 6 and 21 to 27 are full.
      const bool full = (x / 7 + y / 5) % 3 == 0;
      const auto channel = [&] { return static_cast<uint16_t>(full ? 65535 : rng() & 0xFFFF); };
      // A braced list is evaluated from left to right, so the channels draw their random numbers
      // in a fixed order and two images of equal size and seed get the same pixels.
      image.SetPixelColor(x, y, TFPColor{channel(), channel(), channel(), channel()});
    }
}

}  // namespace

// Whole-row passes (a plain memory image read from its store, term tables
// for repeated weights, rows written straight into a plain target) against
// the pixel-by-pixel path.
TEST(DrawScaled, RowPassesMatchThePixelByPixelPath) {
  // Source size, size of the scaled rectangle, its position, and the size of the target it is
  // drawn into.
  struct Case {
    int32_t sw, sh, dw, dh, x, y, tw, th;
  };
  const Case cases[] = {
      {1000, 700, 256, 256, 0, 0, 256, 256},   // both axes shrink, term tables
      {2000, 90, 256, 256, 0, 0, 256, 256},    // shrink across, enlarge down
      {300, 1500, 100, 256, 0, 0, 100, 256},
      {256, 256, 256, 256, 0, 0, 256, 256},    // same size
      {349, 1, 256, 256, 0, 0, 256, 256},      // one row, alpha below 65535
      {1000, 700, 256, 256, -30, 100, 256, 256},  // partly outside the target
      {5, 3, 40, 30, 10, -4, 64, 20},
      {768, 512, 256, 256, 0, 0, 256, 256},    // every weight 1/3 across, 1/2 down
      {40000, 3, 1, 2, 0, 0, 1, 2},            // too many taps to clamp only at the end
  };
  // Both vector paths where the processor has AVX2; SSE2 alone elsewhere.
  struct Avx2Reset {
    // The switch outlives the test and the last round leaves AVX2 disabled. The destructor turns
    // it back on even when an exception ends the test early, so later tests are not affected.
    ~Avx2Reset() { SetResamplerAvx2Disabled(false); }
  } reset;
  for (bool sse2Only : {false, true})
  for (const Case& c : cases) {
    SetResamplerAvx2Disabled(sse2Only);
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh
                                    << " at " << c.x << "," << c.y << (sse2Only ? ", SSE2" : ""));
    TFPMemoryImage fastSource(c.sw, c.sh);
    TPixelByPixelImage plainSource(c.sw, c.sh);
    // Equal seeds are essential: both sources must hold the same pixels and differ only in their
    // class, which decides how they are read.
    FillTestPattern(fastSource, static_cast<uint32_t>(c.sw + c.sh));
    FillTestPattern(plainSource, static_cast<uint32_t>(c.sw + c.sh));

    TFPMemoryImage fastTarget(c.tw, c.th);
    TPixelByPixelImage plainTarget(c.tw, c.th), mixedTarget(c.tw, c.th);
    Fill(fastTarget, kMarker);
    Fill(plainTarget, kMarker);
    Fill(mixedTarget, kMarker);
    TFPImageCanvas fastCanvas(fastTarget), plainCanvas(plainTarget), mixedCanvas(mixedTarget);
    fastCanvas.DrawScaled(c.x, c.y, c.dw, c.dh, fastSource);
    plainCanvas.DrawScaled(c.x, c.y, c.dw, c.dh, plainSource);
    // Fast reads, pixel-by-pixel writes.
    mixedCanvas.DrawScaled(c.x, c.y, c.dw, c.dh, fastSource);
    EXPECT_EQ(CountDifferent(fastTarget, plainTarget), 0);
    // The mixed target tells the two halves apart. If only the first comparison fails, the row
    // writes are the place to look; if both fail, the row reads or the arithmetic are.
    EXPECT_EQ(CountDifferent(mixedTarget, plainTarget), 0);
  }
}
