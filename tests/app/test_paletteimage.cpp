// Palette image and preview: every pixel and palette index of the drawn
// image against the cell rule (highest painted cell whose inclusive
// rectangle holds the pixel), the pixel facts of 1 and 37 lines, repeated
// names, lists longer than the grid, both file formats whatever the file
// name, and the preview's swatch rectangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/paletteimage.h"
#include "image/fpimgcanv.h"
#include "imagefiles/fpimgformats.h"
#include "imagefiles/jpeg/fpreadjpeg.h"
#include "test_paletteimage_png.h"
#include "testutil.h"

namespace {

namespace fs = std::filesystem;

// n lines of distinct colours; a few are identifiers, to read those back too.
TPaletteStats MakeList(int32_t n) {
  static const char* const idents[] = {"clRed", "clLime", "clBlue", "clWhite", "clBlack"};
  TPaletteStats list;
  for (int32_t i = 0; i < n; ++i) {
    if (i % 20 == 7) {
      list.Append(idents[(i / 20) % 5], 1000 - i);
      continue;
    }
    char text[16];
    std::snprintf(text, sizeof text, "$00%02X%02X%02X", (i * 37 + 11) & 0xFF, (i * 91 + 3) & 0xFF,
                  (i * 53 + 200) & 0xFF);
    list.Append(text, 1000 - i);
  }
  return list;
}

TFPColor ColorOfLine(const TPaletteStats& list, int32_t k) {
  return GraphicsColorToFPColor(TextToGraphicsColor(list.Name(k)));
}

// The cell whose colour pixel (x, y) shows: the highest-numbered painted
// cell whose rectangle, both corners inclusive, contains it; -1 for none.
int32_t ExpectedCell(int32_t x, int32_t y, int32_t painted) {
  int32_t best = -1;
  for (int32_t row = y / 300 - 1; row <= y / 300; ++row)
    for (int32_t col = x / 300 - 1; col <= x / 300; ++col) {
      if (row < 0 || col < 0 || row > 9 || col > 9) continue;
      const bool inside = x >= col * 300 && x <= (col + 1) * 300 && y >= row * 300 &&
                          y <= (row + 1) * 300;
      const int32_t k = row * 10 + col;
      if (inside && k < painted) best = std::max(best, k);
    }
  return best;
}

void ExpectMatchesCellRule(const TPaletteStats& list,
                           const std::unique_ptr<TFPMemoryImage>& image) {
  const int32_t painted = std::min(list.LineCount(), 100);
  ASSERT_EQ(image->Width(), 3000);
  ASSERT_EQ(image->Height(), 3000);
  ASSERT_TRUE(image->PaletteMode());
  const TFPPalette& palette = *image->Palette();
  ASSERT_EQ(palette.EntryCount(), painted + 1);
  EXPECT_EQ(palette.GetEntry(0), TransparentBlack);
  for (int32_t k = 0; k < painted; ++k) EXPECT_EQ(palette.GetEntry(k + 1), ColorOfLine(list, k));

  int64_t wrong = 0;
  for (int32_t y = 0; y < 3000; ++y)
    for (int32_t x = 0; x < 3000; ++x) {
      // A pixel of cell k holds the entry appended for k, which is k + 1.
      const int32_t index = ExpectedCell(x, y, painted) + 1;
      if (image->GetPixelIndex(x, y) != index && wrong++ < 5)
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") has index "
                      << image->GetPixelIndex(x, y) << ", expected " << index;
    }
  EXPECT_EQ(wrong, 0) << painted << " painted cells";
}

TEST(DrawPaletteImage, EveryPixelShowsTheHighestPaintedCellHoldingIt) {
  for (int32_t n : {0, 1, 37, 100, 101}) {
    SCOPED_TRACE(n);
    const TPaletteStats list = MakeList(n);
    ExpectMatchesCellRule(list, DrawPaletteImage(list));
  }
}

// A run for 100 colours (the default) draws exactly the 10 x 10 picture of
// 300-pixel cells, whatever count the image is asked for.
TEST(DrawPaletteImage, HundredColoursDrawTheTenByTenPicture) {
  for (int32_t n : {37, 100}) {
    SCOPED_TRACE(n);
    const TPaletteStats list = MakeList(n);
    ExpectMatchesCellRule(list, DrawPaletteImage(list, 100));
  }
}

TEST(PaletteImageGrid, ColumnsAndRowsOfACount) {
  const struct {
    int32_t count, columns, rows;
  } cases[] = {{1, 1, 1},   {2, 2, 1},   {3, 2, 2},    {5, 3, 2},    {8, 3, 3},   {12, 4, 3},
               {13, 4, 4},  {99, 10, 10}, {100, 10, 10}, {101, 11, 10}, {256, 16, 16}};
  for (const auto& c : cases) {
    const TPaletteImageGrid grid = PaletteImageGridFor(c.count);
    EXPECT_EQ(grid.Columns, c.columns) << c.count;
    EXPECT_EQ(grid.Rows, c.rows) << c.count;
    EXPECT_EQ(grid.ColumnEdge(grid.Columns), 3000);
    EXPECT_EQ(grid.RowEdge(grid.Rows), 3000);
  }
  const TPaletteImageGrid sixteen = PaletteImageGridFor(256);
  EXPECT_EQ(sixteen.ColumnEdge(1), 187);  // 3000 / 16 = 187.5, rounded down
  EXPECT_EQ(sixteen.ColumnEdge(3), 562);
  EXPECT_THROW(PaletteImageGridFor(0), std::range_error);
  EXPECT_THROW(DrawPaletteImage(MakeList(3), 0), std::range_error);
}

// Other counts: column i spans floor(i * 3000 / c) .. floor((i + 1) * 3000 / c)
// inclusive, rows alike, later cells on top, only the first `count` lines.
TEST(DrawPaletteImage, OtherCountsFollowTheirGrid) {
  const struct {
    int32_t count, lines, columns, rows;
  } cases[] = {{2, 2, 2, 1}, {5, 5, 3, 2}, {12, 7, 4, 3}, {8, 20, 3, 3}, {256, 256, 16, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    const TPaletteStats list = MakeList(c.lines);
    const auto image = DrawPaletteImage(list, c.count);
    const int32_t painted = std::min(c.lines, c.count);
    ASSERT_EQ(image->Palette()->EntryCount(), painted + 1);
    const auto edge = [](int32_t i, int32_t n) {
      return static_cast<int32_t>(int64_t{i} * 3000 / n);
    };
    // Each pixel's cell from the edges, the highest painted one holding it.
    std::vector<int32_t> colsOf[3000], rowsOf[3000];
    for (int32_t i = 0; i < c.columns; ++i)
      for (int32_t x = edge(i, c.columns); x <= edge(i + 1, c.columns) && x < 3000; ++x)
        colsOf[x].push_back(i);
    for (int32_t j = 0; j < c.rows; ++j)
      for (int32_t y = edge(j, c.rows); y <= edge(j + 1, c.rows) && y < 3000; ++y)
        rowsOf[y].push_back(j);
    int64_t wrong = 0;
    for (int32_t y = 0; y < 3000; ++y)
      for (int32_t x = 0; x < 3000; ++x) {
        int32_t best = -1;
        for (int32_t row : rowsOf[y])
          for (int32_t col : colsOf[x])
            if (row * c.columns + col < painted) best = std::max(best, row * c.columns + col);
        if (image->GetPixelIndex(x, y) != best + 1 && wrong++ < 5)
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") has index "
                        << image->GetPixelIndex(x, y) << ", expected " << best + 1;
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(DrawPaletteImage, OneLine) {
  const TPaletteStats list = MakeList(1);
  const auto image = DrawPaletteImage(list);
  const TFPColor c = ColorOfLine(list, 0);
  EXPECT_EQ(image->GetPixelColor(0, 0), c);
  EXPECT_EQ(image->GetPixelColor(299, 299), c);
  EXPECT_EQ(image->GetPixelColor(300, 0), c);
  EXPECT_EQ(image->GetPixelColor(300, 300), c);
  EXPECT_EQ(image->GetPixelColor(0, 300), c);
  EXPECT_EQ(image->GetPixelColor(301, 0), TransparentBlack);
  EXPECT_EQ(image->GetPixelColor(0, 301), TransparentBlack);
  EXPECT_EQ(image->GetPixelColor(2999, 2999), TransparentBlack);
}

TEST(DrawPaletteImage, ThirtySevenLines) {
  const TPaletteStats list = MakeList(37);
  const auto image = DrawPaletteImage(list);
  // Row 1200 shows cells 30..36 above it; at a shared corner the higher cell.
  for (int32_t x = 0; x <= 2100; ++x) {
    const int32_t cell = std::min(30 + x / 300, 36);
    ASSERT_EQ(image->GetPixelColor(x, 1200), ColorOfLine(list, cell)) << "x " << x;
  }
  for (int32_t y = 900; y <= 1200; ++y)
    ASSERT_EQ(image->GetPixelColor(2100, y), ColorOfLine(list, 36)) << "y " << y;
  for (int32_t x = 2101; x <= 2999; ++x)
    ASSERT_EQ(image->GetPixelColor(x, 900), ColorOfLine(list, 27 + (x - 2100) / 300))
        << "x " << x;
  EXPECT_EQ(image->GetPixelColor(2101, 901), TransparentBlack);
  EXPECT_EQ(image->GetPixelColor(0, 1201), TransparentBlack);
  EXPECT_EQ(image->GetPixelColor(2999, 2999), TransparentBlack);
}

TEST(DrawPaletteImage, RepeatedNamesGiveRepeatedEntries) {
  TPaletteStats list;
  list.Append("clRed", 9);
  list.Append("clRed", 5);
  list.Append("$00123456", 1);
  const auto image = DrawPaletteImage(list);
  const TFPPalette& palette = *image->Palette();
  ASSERT_EQ(palette.EntryCount(), 4);
  const TFPColor red = MakeFPColor(65535, 0, 0);
  EXPECT_EQ(palette.GetEntry(1), red);
  EXPECT_EQ(palette.GetEntry(2), red);
  EXPECT_EQ(palette.GetEntry(3), MakeFPColor(0x56 * 257, 0x34 * 257, 0x12 * 257));
  EXPECT_EQ(image->GetPixelColor(150, 150), red);
  EXPECT_EQ(image->GetPixelColor(450, 150), red);
  // Cell 0 was painted before cell 1's entry existed.
  EXPECT_EQ(image->GetPixelIndex(150, 150), 1);
  EXPECT_EQ(image->GetPixelIndex(450, 150), 2);
}

TEST(DrawPaletteImage, NameThatIsNotColourTextIsAnError) {
  TPaletteStats list;
  list.Append(" clRed");
  EXPECT_THROW(DrawPaletteImage(list), EConvertError);
}

class SavePaletteImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("tintmill-paletteimage-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
           "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(SavePaletteImageTest, PngEntryWritesSixteenBitRgbWhateverTheName) {
  const TPaletteStats list = MakeList(37);
  const auto image = DrawPaletteImage(list);
  const std::string name = (dir / "palette.jpg").string();
  SavePaletteImage(*image, name, pifPNG);

  const TTestPng png = ReadTestPng(ReadTestFile(name));
  ASSERT_EQ(png.Width, 3000u);
  ASSERT_EQ(png.Height, 3000u);
  // FLEVEL 3 in the zlib header: the strongest compression.
  EXPECT_EQ(png.ZlibHeader[1] >> 6, 3);
  for (int32_t y = 0; y < 3000; y += 7)
    for (int32_t x = 0; x < 3000; x += 7) {
      const TFPColor c = image->GetPixelColor(x, y);
      ASSERT_EQ(png.Sample(x, y, 0), c.Red) << x << ", " << y;
      ASSERT_EQ(png.Sample(x, y, 1), c.Green) << x << ", " << y;
      ASSERT_EQ(png.Sample(x, y, 2), c.Blue) << x << ", " << y;
    }
}

TEST_F(SavePaletteImageTest, JpegEntryWritesQuality98WhateverTheName) {
  const TPaletteStats list = MakeList(100);
  const auto image = DrawPaletteImage(list);
  const std::string name = (dir / "palette.png").string();
  SavePaletteImage(*image, name, pifJPEG);

  const std::vector<uint8_t> bytes = ReadTestFile(name);
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xD8);
  // Quality 98 scales the standard tables to steps of 1..5 (quality 75
  // would give up to 60): read every 8-bit DQT table before the scan.
  int tables = 0;
  for (size_t at = 2; at + 4 <= bytes.size() && bytes[at] == 0xFF && bytes[at + 1] != 0xDA;) {
    const size_t length = (size_t{bytes[at + 2]} << 8) | bytes[at + 3];
    if (bytes[at + 1] == 0xDB) {
      for (size_t t = at + 4; t + 65 <= at + 2 + length; t += 65, ++tables) {
        ASSERT_EQ(bytes[t] >> 4, 0) << "8-bit table";
        EXPECT_EQ(bytes[t + 1], 1);
        for (int i = 1; i <= 64; ++i) EXPECT_LE(bytes[t + i], 5);
      }
    }
    at += 2 + length;
  }
  EXPECT_EQ(tables, 2);

  TFPMemoryImage decoded(1, 1);
  TFPReaderJPEG reader;
  LoadFileWith(decoded, name, reader);
  ASSERT_EQ(decoded.Width(), 3000);
  ASSERT_EQ(decoded.Height(), 3000);
  for (int32_t k = 0; k < 100; ++k) {
    const TFPColor want = ColorOfLine(list, k);
    const TFPColor got = decoded.GetPixelColor((k % 10) * 300 + 150, (k / 10) * 300 + 150);
    EXPECT_NEAR(got.Red >> 8, want.Red >> 8, 3) << "cell " << k;
    EXPECT_NEAR(got.Green >> 8, want.Green >> 8, 3) << "cell " << k;
    EXPECT_NEAR(got.Blue >> 8, want.Blue >> 8, 3) << "cell " << k;
  }
}

TEST_F(SavePaletteImageTest, Failures) {
  const auto image = DrawPaletteImage(MakeList(1));
  EXPECT_THROW(SavePaletteImage(*image, (dir / "x.png").string(), static_cast<TPaletteImageFormat>(3)),
               std::range_error);
  EXPECT_FALSE(fs::exists(dir / "x.png"));
  // A path below a regular file cannot be created, even as root.
  std::FILE* f = std::fopen((dir / "file").string().c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_THROW(SavePaletteImage(*image, (dir / "file" / "x.png").string(), pifPNG),
               std::runtime_error);
}

TEST(PalettePreview, SwatchesFollowTheCellGrid) {
  const TPaletteStats list = MakeList(37);
  const TPalettePreview preview = PalettePreview(list);
  EXPECT_EQ(preview.Width, 120);
  EXPECT_EQ(preview.Height, 120);
  EXPECT_EQ(preview.Background, clBtnFace);
  ASSERT_EQ(preview.Swatches.size(), 37u);
  for (int32_t k = 0; k < 37; ++k) {
    const TPreviewSwatch& s = preview.Swatches[k];
    EXPECT_EQ(s.Cell, k);
    const int32_t left = (k % 10) * 12, top = (k / 10) * 12;
    EXPECT_EQ(s.Rect, (TRect{left, top, left + 11, top + 11})) << "cell " << k;
    EXPECT_EQ(s.Color, TextToGraphicsColor(list.Name(k))) << "cell " << k;
  }
}

TEST(PalettePreview, ShortAndRepeatingLists) {
  EXPECT_TRUE(PalettePreview(TPaletteStats()).Swatches.empty());

  TPaletteStats list;
  list.Append("clRed", 2);
  list.Append("clRed", 1);
  const TPalettePreview preview = PalettePreview(list);
  ASSERT_EQ(preview.Swatches.size(), 2u);
  EXPECT_EQ(preview.Swatches[0].Rect, (TRect{0, 0, 11, 11}));
  EXPECT_EQ(preview.Swatches[1].Rect, (TRect{12, 0, 23, 11}));
  EXPECT_EQ(preview.Swatches[0].Color, 0xFF);
  EXPECT_EQ(preview.Swatches[1].Color, 0xFF);

  EXPECT_EQ(PalettePreview(MakeList(101)).Swatches.size(), 100u);
}

}  // namespace

namespace {

// The same memory image under another class: every pixel access goes
// through the virtual storage calls, none through the row fast paths.
class PlainAccessImage : public TFPMemoryImage {
 public:
  using TFPMemoryImage::TFPMemoryImage;
};

}  // namespace

// The palette image is made without a direct-mode store and its walk; it
// must be the image the literal steps give: a new all-TransparentBlack image
// switched to palette mode, then the cells filled through a canvas.
TEST(DrawPaletteImage, EqualsTheSwitchedAndFilledImage) {
  for (int32_t n : {0, 1, 37, 100}) {
    SCOPED_TRACE(n);
    const TPaletteStats list = MakeList(n);
    const auto drawn = DrawPaletteImage(list);

    TFPMemoryImage literal(3000, 3000);
    literal.SetPaletteMode(true);
    TFPImageCanvas canvas(literal);
    for (int32_t k = 0; k < std::min(n, 100); ++k) {
      const TFPColor color = ColorOfLine(list, k);
      literal.Palette()->Append(color);
      canvas.Brush().SetColor(color);
      canvas.FillRectangle((k % 10) * 300, (k / 10) * 300, (k % 10 + 1) * 300, (k / 10 + 1) * 300);
    }
    ASSERT_TRUE(drawn->PaletteMode());
    ASSERT_EQ(drawn->Palette()->EntryCount(), literal.Palette()->EntryCount());
    EXPECT_EQ(drawn->Palette()->Capacity(), literal.Palette()->Capacity());
    for (int32_t i = 0; i < literal.Palette()->EntryCount(); ++i)
      EXPECT_EQ(drawn->Palette()->GetEntry(i), literal.Palette()->GetEntry(i));
    EXPECT_TRUE(std::equal(drawn->IndexData(), drawn->IndexData() + 3000 * 3000,
                           literal.IndexData()));
  }
}

// Both encoders fetch whole rows; the bytes must be those of an image read
// pixel by pixel, in palette mode (bad indexes included) and direct mode.
TEST(SavePaletteImage, RowFetchingWritesTheSameBytes) {
  const int32_t w = 301, h = 157;
  auto fill = [&](TFPMemoryImage& image, bool palette) {
    if (palette) image.SetPaletteMode(true);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        image.SetPixelColor(x, y, MakeFPColor(static_cast<uint16_t>((x / 30) * 6007),
                                              static_cast<uint16_t>((y / 20) * 9001),
                                              static_cast<uint16_t>(((x + y) / 50) * 257 + 1)));
  };
  for (bool palette : {false, true}) {
    SCOPED_TRACE(palette ? "palette mode" : "direct mode");
    TFPMemoryImage fast(w, h);
    PlainAccessImage plain(w, h);
    fill(fast, palette);
    fill(plain, palette);
    for (TPaletteImageFormat format : {pifPNG, pifJPEG})
      EXPECT_EQ(EncodePaletteImage(fast, format), EncodePaletteImage(plain, format));
  }
  for (int32_t bad : {-1, 3}) {
    TFPMemoryImage fast(w, h);
    PlainAccessImage plain(w, h);
    fill(fast, true);
    fill(plain, true);
    fast.SetPixelIndex(5, 9, -1);
    plain.SetPixelIndex(5, 9, -1);
    if (bad >= 0) {
      // An index beyond the entries, left by shrinking the palette.
      fast.Palette()->SetEntryCount(bad);
      plain.Palette()->SetEntryCount(bad);
    }
    for (TPaletteImageFormat format : {pifPNG, pifJPEG}) {
      const std::string expected = MessageOf([&] { EncodePaletteImage(plain, format); });
      EXPECT_NE(expected, "(no exception)");
      EXPECT_EQ(MessageOf([&] { EncodePaletteImage(fast, format); }), expected);
    }
  }
}
