// Canvas defaults, bounds-tolerant pixel access and rectangle filling on
// memory images (direct and palette mode).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "image/fpimgcanv.h"

namespace {

// Checks drawing through a canvas against the pixels that end up in the image below it. Each test
// builds a TFPMemoryImage, lays a canvas over it, sets brush or pen and draws, then reads the
// image back directly. The canvas works on the caller's image, so the image is declared first and
// outlives it. FillImage and ExpectRect go through the raw colour block and therefore serve direct
// mode; the palette tests read indexes instead. Small subclasses swap the brush or the canvas type
// to reach other fill paths.
constexpr TFPColor kRed = MakeFPColor(65535, 0, 0);
constexpr TFPColor kBlue = MakeFPColor(0, 0, 65535);
// Differs from kRed, kBlue and TransparentBlack in each channel, alpha included, so an untouched
// pixel cannot pass for a painted one.
constexpr TFPColor kGrey = MakeFPColor(1000, 2000, 3000, 4000);

// The pixels lie in one block without gaps between rows. Widening the width first makes the
// product a size_t rather than an int32_t.
void FillImage(TFPMemoryImage& image, const TFPColor& color) {
  std::fill_n(image.ColorData(), static_cast<size_t>(image.Width()) * image.Height(), color);
}

// Checks every pixel of a direct-mode image: `inside` where the inclusive
// rectangle contains it, `outside` elsewhere.
void ExpectRect(const TFPMemoryImage& image, TRect r, const TFPColor& inside,
                const TFPColor& outside) {
  // Moves one step for each x, so the loops have to run row by row to keep it in line with (x, y).
  const TFPColor* p = image.ColorData();
  int64_t wrong = 0;
  for (int32_t y = 0; y < image.Height(); ++y)
    for (int32_t x = 0; x < image.Width(); ++x, ++p) {
      // A rectangle whose Right lies left of its Left contains no pixel; callers pass {0, 0, -1,
      // -1} to say that nothing was painted.
      const bool in = x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom;
      // `wrong` grows only at a differing pixel. The first three are reported one by one and the
      // total below covers the rest, which matters with nine million pixels.
      if (*p != (in ? inside : outside) && ++wrong <= 3)
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") wrong";
    }
  EXPECT_EQ(wrong, 0);
}

}  // namespace

TEST(ImageCanvas, DefaultHelpersAndSize) {
  TFPMemoryImage image(7, 5);
  TFPImageCanvas canvas(image);

  EXPECT_EQ(canvas.Brush().Style(), bsSolid);
  // The brush starts transparent while pen and font start opaque black, so a fill before SetColor
  // writes transparent pixels.
  EXPECT_EQ(canvas.Brush().Color(), TransparentBlack);
  EXPECT_NE(dynamic_cast<TFPEmptyBrush*>(&canvas.Brush()), nullptr);

  const TFPCustomPen& pen = canvas.Pen();
  EXPECT_NE(dynamic_cast<const TFPEmptyPen*>(&pen), nullptr);
  EXPECT_EQ(pen.Color(), OpaqueBlack);
  EXPECT_EQ(pen.Width(), 1);
  EXPECT_EQ(pen.Pattern(), 0u);
  EXPECT_EQ(pen.Style(), psSolid);
  EXPECT_EQ(pen.Mode(), pmCopy);

  EXPECT_NE(dynamic_cast<TFPEmptyFont*>(&canvas.Font()), nullptr);
  EXPECT_EQ(canvas.Font().Color(), OpaqueBlack);
  // The helper object points back to the canvas that owns it.
  EXPECT_EQ(canvas.Brush().Canvas(), &canvas);
  EXPECT_EQ(canvas.Resampler(), nullptr);
  EXPECT_EQ(canvas.HatchSpacing(), 15);
  EXPECT_EQ(&canvas.Image(), &image);

  EXPECT_EQ(canvas.Width(), 7);
  EXPECT_EQ(canvas.Height(), 5);
  // The canvas has no size of its own: setting it resizes the image.
  canvas.SetWidth(9);
  canvas.SetHeight(4);
  EXPECT_EQ(image.Width(), 9);
  EXPECT_EQ(image.Height(), 4);
}

// The setter raises 0 and negative widths to 1 instead of refusing them.
TEST(ImageCanvas, PenWidthBelowOneStoresOne) {
  TFPMemoryImage image(1, 1);
  TFPImageCanvas canvas(image);
  canvas.Pen().SetWidth(0);
  EXPECT_EQ(canvas.Pen().Width(), 1);
  canvas.Pen().SetWidth(-5);
  EXPECT_EQ(canvas.Pen().Width(), 1);
  canvas.Pen().SetWidth(3);
  EXPECT_EQ(canvas.Pen().Width(), 3);
}

// The image itself throws for such coordinates; the canvas has to drop the write and answer a read
// with TransparentBlack.
TEST(ImageCanvas, PixelAccessOutsideIsSilent) {
  TFPMemoryImage image(10, 10);
  FillImage(image, kGrey);
  TFPImageCanvas canvas(image);
  // 10 is the first index past the edge in both directions. The extreme values would expose a
  // check that does overflowing arithmetic on the coordinates.
  const int32_t outside[][2] = {{-1, 5}, {5, -1}, {10, 0}, {0, 10},
                                {INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}};
  for (const auto& p : outside) {
    EXPECT_NO_THROW(canvas.SetPixelColor(p[0], p[1], kRed));
    EXPECT_EQ(canvas.GetPixelColor(p[0], p[1]), TransparentBlack);
  }
  ExpectRect(image, TRect{0, 0, -1, -1}, kGrey, kGrey);

  // The last valid pixel, so the check does not cut off one too many.
  canvas.SetPixelColor(9, 9, kRed);
  EXPECT_EQ(image.GetPixelColor(9, 9), kRed);
  EXPECT_EQ(canvas.GetPixelColor(9, 9), kRed);
}

// Both corners belong to the rectangle: 0 to 300 paints 301 columns. Reversed corners are put in
// order and the part outside the image is cut off.
TEST(ImageCanvas, FillRectangleBothCornersInclusive) {
  struct Case {
    const char* name;
    TRect fill;      // as passed
    // {1, 1, 0, 0} is an empty rectangle and stands for no change.
    TRect painted;   // inclusive pixels expected to change
  };
  const Case cases[] = {
      {"top-left cell", {0, 0, 300, 300}, {0, 0, 300, 300}},
      {"reversed corners", {300, 300, 0, 0}, {0, 0, 300, 300}},
      {"reversed x only", {300, 0, 0, 300}, {0, 0, 300, 300}},
      {"last cell clipped", {2700, 2700, 3000, 3000}, {2700, 2700, 2999, 2999}},
      {"single pixel", {5, 7, 5, 7}, {5, 7, 5, 7}},
      {"partly left and above", {-10, -10, 3, 4}, {0, 0, 3, 4}},
      {"whole 32-bit range", {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {0, 0, 2999, 2999}},
      {"wholly outside", {3000, 0, 4000, 10}, {1, 1, 0, 0}},
  };
  TFPMemoryImage image(3000, 3000);
  TFPImageCanvas canvas(image);
  canvas.Brush().SetColor(kRed);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one large image, so the background is restored before each.
    FillImage(image, kGrey);
    // The whole-range case spans 2^32 columns, more than int32_t can count, so a 32-bit width
    // taken before clipping would overflow.
    EXPECT_NO_THROW(canvas.FillRectangle(c.fill.Left, c.fill.Top, c.fill.Right, c.fill.Bottom));
    ExpectRect(image, c.painted, kRed, kGrey);
  }
}

TEST(ImageCanvas, ClearBrushPaintsNothing) {
  TFPMemoryImage image(20, 20);
  FillImage(image, kGrey);
  TFPImageCanvas canvas(image);
  canvas.Brush().SetColor(kRed);
  // The style decides, not the colour: the red set before must not show.
  canvas.Brush().SetStyle(bsClear);
  canvas.FillRectangle(0, 0, 19, 19);
  ExpectRect(image, TRect{0, 0, -1, -1}, kGrey, kGrey);
}

// The fill replaces pixels and does not blend them: a transparent brush turns grey into
// TransparentBlack.
TEST(ImageCanvas, NewBrushPaintsTransparentBlack) {
  TFPMemoryImage image(20, 20);
  FillImage(image, kGrey);
  TFPImageCanvas canvas(image);
  canvas.FillRectangle(TRect{2, 3, 4, 5});
  ExpectRect(image, TRect{2, 3, 4, 5}, TransparentBlack, kGrey);
}

// Neighbouring cells share column 300 because both corners are inclusive, so the order of the
// fills decides its colour.
TEST(ImageCanvas, LaterFillOverwritesSharedEdge) {
  TFPMemoryImage image(700, 400);
  TFPImageCanvas canvas(image);
  canvas.Brush().SetColor(kRed);
  canvas.FillRectangle(0, 0, 300, 300);
  canvas.Brush().SetColor(kBlue);
  canvas.FillRectangle(300, 0, 600, 300);
  for (int32_t y = 0; y <= 300; ++y) EXPECT_EQ(image.GetPixelColor(300, y), kBlue) << y;
  // Stops before x = 300, since the corner pixel (300, 300) already belongs to the blue cell.
  for (int32_t x = 0; x < 300; ++x) EXPECT_EQ(image.GetPixelColor(x, 300), kRed) << x;
  EXPECT_EQ(image.GetPixelColor(601, 0), TransparentBlack);
  EXPECT_EQ(image.GetPixelColor(0, 301), TransparentBlack);
}

// The export's pattern: append the colour, then fill; each new colour adds
// exactly one entry and every written pixel holds that entry's index.
TEST(ImageCanvas, PaletteImageGrowsOneEntryPerColour) {
  TFPMemoryImage image(30, 30);
  image.SetPaletteMode(true);
  TFPPalette& palette = *image.Palette();
  // A new image brings one entry, so after pass i of the loop the count is 2 + i.
  ASSERT_EQ(palette.EntryCount(), 1);
  TFPImageCanvas canvas(image);

  const TFPColor colours[] = {kRed, kBlue, kRed};
  for (int i = 0; i < 3; ++i) {
    // The indexes are 1, 2 and 3. The third colour equals entry 1, yet its pixels must hold 3: the
    // lookup has to prefer the latest equal entry.
    const int32_t index = palette.Append(colours[i]);
    canvas.Brush().SetColor(colours[i]);
    // Covers columns 0-10, 10-20 and 20-30, the last clipped at 29. The pixel read below lies in
    // the middle, clear of the shared edges.
    canvas.FillRectangle(10 * i, 0, 10 * i + 10, 10);
    EXPECT_EQ(palette.EntryCount(), 2 + i);
    EXPECT_EQ(image.GetPixelIndex(10 * i + 5, 5), index);
  }

  // A colour the palette lacks is appended by the first painted pixel only.
  const TFPColor fresh = MakeFPColor(1, 2, 3);
  canvas.Brush().SetColor(fresh);
  // Paints 300 pixels but adds one entry, 4 to 5: the first pixel appends the colour and the
  // others find it.
  canvas.FillRectangle(0, 20, 29, 29);
  EXPECT_EQ(palette.EntryCount(), 5);
  EXPECT_EQ(palette.GetEntry(4), fresh);
  EXPECT_EQ(image.GetPixelColor(29, 29), fresh);
}

namespace {

// A canvas whose default brush paints rectangles itself.
class TRecordingBrush : public TFPCustomDrawBrush {
 public:
  // Records the rectangle and leaves the image alone, so a painted pixel could only come from the
  // canvas.
  void DrawFillRectangle(const TRect& rect) override { Rects.push_back(rect); }
  std::vector<TRect> Rects;
};

class TDrawBrushCanvas : public TFPImageCanvas {
 public:
  using TFPImageCanvas::TFPImageCanvas;

 protected:
  // A virtual call from a base constructor would not reach this override, so the brush must be
  // made once the canvas is fully built.
  std::unique_ptr<TFPCustomBrush> DoCreateDefaultBrush() const override {
    return std::make_unique<TRecordingBrush>();
  }
};

}  // namespace

TEST(ImageCanvas, DrawingBrushPaintsItself) {
  TFPMemoryImage image(10, 10);
  TDrawBrushCanvas canvas(image);
  // A cast to a reference throws std::bad_cast if the canvas made some other brush.
  auto& brush = dynamic_cast<TRecordingBrush&>(canvas.Brush());
  brush.SetColor(kRed);
  canvas.FillRectangle(5, 6, 1, 2);
  ASSERT_EQ(brush.Rects.size(), 1u);
  // A drawing brush gets the corners as passed, neither put in order nor clipped.
  EXPECT_EQ(brush.Rects[0], (TRect{5, 6, 1, 2}));
  EXPECT_EQ(image.GetPixelColor(3, 3), TransparentBlack);

  // The clear style is tested before the brush is called, so no second rectangle is recorded.
  brush.SetStyle(bsClear);
  canvas.FillRectangle(0, 0, 1, 1);
  EXPECT_EQ(brush.Rects.size(), 1u);
}

namespace {

// A canvas subclass: the fill goes pixel by pixel through SetPixelColor.
class TPixelByPixelCanvas : public TFPImageCanvas {
 public:
  using TFPImageCanvas::TFPImageCanvas;
};

}  // namespace

// Row-wise fills of a plain memory image against the pixel-by-pixel fill:
// same pixels, and in palette mode the same palette, with entries repeated
// and rectangles reversed, overlapping or partly outside.
TEST(FillRectangle, RowFillMatchesThePixelByPixelFill) {
  const TFPColor red = MakeFPColor(65535, 0, 0), blue = MakeFPColor(0, 0, 65535);
  struct Fill {
    TRect rect;
    TFPColor color;
    // Used in palette mode alone, where it puts an equal colour into the palette a second time.
    bool appendFirst;  // as the palette image does before each cell
  };
  // In palette mode the count goes from 1 to 5: red is added by painting, then blue, red and blue
  // by appendFirst. The last rectangle lies wholly outside, so its blue entry is added without a
  // pixel to use it.
  const std::vector<Fill> fills = {
      {{2, 3, 10, 8}, red, false},    {{12, 9, 5, 1}, blue, true},  {{-4, -4, 3, 2}, red, true},
      {{15, 0, 40, 30}, blue, false}, {{0, 0, 19, 14}, red, false}, {{25, 20, 30, 30}, blue, true},
  };
  for (bool paletted : {false, true}) {
    SCOPED_TRACE(paletted ? "palette mode" : "direct mode");
    TFPMemoryImage fast(20, 15), plain(20, 15);
    if (paletted) {
      fast.SetPaletteMode(true);
      plain.SetPaletteMode(true);
    }
    TFPImageCanvas fastCanvas(fast);
    TPixelByPixelCanvas plainCanvas(plain);
    for (const Fill& f : fills) {
      if (paletted && f.appendFirst) {
        // Both palettes get the same entry, otherwise their indexes would drift apart and the
        // comparison would mean nothing.
        fast.Palette()->Append(f.color);
        plain.Palette()->Append(f.color);
      }
      fastCanvas.Brush().SetColor(f.color);
      plainCanvas.Brush().SetColor(f.color);
      fastCanvas.FillRectangle(f.rect.Left, f.rect.Top, f.rect.Right, f.rect.Bottom);
      plainCanvas.FillRectangle(f.rect.Left, f.rect.Top, f.rect.Right, f.rect.Bottom);
    }
    for (int32_t y = 0; y < 15; ++y)
      for (int32_t x = 0; x < 20; ++x) {
        EXPECT_EQ(fast.GetPixelColor(x, y), plain.GetPixelColor(x, y)) << x << "," << y;
        if (paletted) {
          EXPECT_EQ(fast.GetPixelIndex(x, y), plain.GetPixelIndex(x, y)) << x << "," << y;
        }
      }
    if (paletted) {
      // ASSERT, because the loop below indexes both palettes by the count of one.
      ASSERT_EQ(fast.Palette()->EntryCount(), plain.Palette()->EntryCount());
      for (int32_t i = 0; i < plain.Palette()->EntryCount(); ++i)
        EXPECT_EQ(fast.Palette()->GetEntry(i), plain.Palette()->GetEntry(i));
    }
  }
}
