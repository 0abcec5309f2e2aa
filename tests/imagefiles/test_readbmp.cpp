// BMP decoder: every bit count's conversion, row order, colour tables and
// palette mode, bit-field masks after and inside the header, RLE8/RLE4
// with runs, absolute blocks and deltas, the pixel-data offset, progress,
// and the refusals with their texts. Fixtures come from the BMP builder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builders/bmpbuilder.h"
#include "imagefiles/bmp/fpreadbmp.h"
#include "testutil.h"

namespace {

using namespace bytebuild;

struct Entry {
  uint8_t r, g, b, fourth;
};

Bytes Table(std::initializer_list<Entry> entries) {
  Bytes b;
  for (const Entry& e : entries)
    for (uint8_t v : {e.b, e.g, e.r, e.fourth}) b.push_back(v);
  return b;
}

TFPColor C8(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  return MakeFPColor(static_cast<uint16_t>(r * 257), static_cast<uint16_t>(g * 257),
                     static_cast<uint16_t>(b * 257), static_cast<uint16_t>(a * 257));
}

void Decode(const Bytes& bytes, TFPCustomImage& image, TFPReaderBMP& reader) {
  TMemoryStream stream{Bytes(bytes)};
  reader.ReadImage(&stream, image);
}

void Decode(const Bytes& bytes, TFPCustomImage& image) {
  TFPReaderBMP reader;
  Decode(bytes, image, reader);
}

std::string DecodeError(const Bytes& bytes) {
  TFPMemoryImage image(1, 1);
  return MessageOf([&] { Decode(bytes, image); });
}

// Every pixel's index, rows top first.
std::vector<int32_t> Indexes(const TFPCustomImage& image) {
  std::vector<int32_t> out;
  for (int32_t y = 0; y < image.Height(); ++y)
    for (int32_t x = 0; x < image.Width(); ++x) out.push_back(image.GetPixelIndex(x, y));
  return out;
}

// A palette of n grey levels, index i = grey 10 x i.
Bytes Greys(int n) {
  Bytes b;
  for (int i = 0; i < n; ++i) {
    const auto grey = static_cast<uint8_t>(10 * i);
    for (uint8_t v : {grey, grey, grey, uint8_t{0}}) b.push_back(v);
  }
  return b;
}

BmpRecipe Rle(int32_t w, int32_t h, uint16_t bits, Bytes data, int colors = 16) {
  BmpRecipe r = Bmp(w, h, bits, bits == 8 ? 1 : 2, 40, 0, {}, std::move(data));
  r.table = Greys(colors);
  return r;
}

}  // namespace

TEST(ReaderBMP, WhiteWidensBy257) {
  const Bytes white = BuildBmp(Bmp(1, 1, 24, 0, 40, 0, {}, {255, 255, 255, 0}));
  TFPMemoryImage image(1, 1);
  Decode(white, image);
  ASSERT_EQ(image.Width(), 1);
  ASSERT_EQ(image.Height(), 1);
  EXPECT_FALSE(image.PaletteMode());
  EXPECT_EQ(image.GetPixelColor(0, 0), MakeFPColor(65535, 65535, 65535, 65535));
}

TEST(ReaderBMP, BottomUpAndTopDownRowsGiveTheSamePicture) {
  // Two rows of two pixels, padded to 8 bytes; stored bottom row first.
  const Bytes top = {1, 2, 3, 4, 5, 6, 0, 0};
  const Bytes bottom = {7, 8, 9, 10, 11, 12, 0, 0};
  Bytes bottomUp = bottom;
  Append(bottomUp, top);
  Bytes topDown = top;
  Append(topDown, bottom);
  TFPMemoryImage a(1, 1), b(1, 1);
  Decode(BuildBmp(Bmp(2, 2, 24, 0, 40, 0, {}, bottomUp)), a);
  Decode(BuildBmp(Bmp(2, -2, 24, 0, 40, 0, {}, topDown)), b);
  ASSERT_EQ(b.Width(), 2);
  ASSERT_EQ(b.Height(), 2);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 2; ++x) EXPECT_EQ(a.GetPixelColor(x, y), b.GetPixelColor(x, y));
  // Blue, green, red in the file.
  EXPECT_EQ(a.GetPixelColor(0, 0), C8(3, 2, 1));
  EXPECT_EQ(a.GetPixelColor(1, 1), C8(12, 11, 10));
}

TEST(ReaderBMP, ThirtyTwoBitFourthByteIsTransparency) {
  const Bytes pixels = {10, 20, 30, 0, 10, 20, 30, 255, 10, 20, 30, 64};
  TFPMemoryImage image(1, 1);
  Decode(BuildBmp(Bmp(3, 1, 32, 0, 40, 0, {}, pixels)), image);
  EXPECT_EQ(image.GetPixelColor(0, 0), C8(30, 20, 10, 255));
  EXPECT_EQ(image.GetPixelColor(1, 0), C8(30, 20, 10, 0));
  EXPECT_EQ(image.GetPixelColor(2, 0), C8(30, 20, 10, 191));
}

TEST(ReaderBMP, SixteenBitsShiftTheirChannels) {
  // 5-5-5 by default: the full value of each channel is 248, not 255.
  TFPMemoryImage image(1, 1);
  Decode(BuildBmp(Bmp(3, 1, 16, 0, 40, 0, {}, {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0, 0})), image);
  EXPECT_EQ(image.GetPixelColor(0, 0), C8(248, 0, 0));
  EXPECT_EQ(image.GetPixelColor(1, 0), C8(0, 248, 0));
  EXPECT_EQ(image.GetPixelColor(2, 0), C8(0, 0, 248));
}

// The 5-6-5 masks, after a 40-byte header and inside the longer headers:
// green has 6 bits, shift 5 + 6 - 8 = 3, so full green is 252 x 257.
TEST(ReaderBMP, BitFieldMasksAfterOrInsideTheHeader) {
  const Bytes masks = Words({0xF800, 0x07E0, 0x001F});
  const Bytes pixels = {0xE0, 0x07, 0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00};  // green, red, blue, pad
  for (uint32_t headerSize : {40u, 52u, 56u, 108u, 124u}) {
    BmpRecipe recipe = Bmp(3, 1, 16, 3, headerSize, 0, {}, pixels);
    if (headerSize == 40)
      recipe.masks = masks;
    else
      recipe.headerMasks = masks;
    TFPMemoryImage image(1, 1);
    Decode(BuildBmp(recipe), image);
    EXPECT_EQ(image.GetPixelColor(0, 0), MakeFPColor(0, 64764, 0)) << headerSize;
    EXPECT_EQ(image.GetPixelColor(1, 0), C8(248, 0, 0)) << headerSize;
    EXPECT_EQ(image.GetPixelColor(2, 0), C8(0, 0, 248)) << headerSize;
  }
}

TEST(ReaderBMP, ThirtyTwoBitFieldsIgnoreTheFourthByte) {
  // A V5 header with masks of the top three bytes; top-down is allowed.
  BmpRecipe recipe = Bmp(2, -1, 32, 3, 124, 0, {}, {0xAA, 0x30, 0x20, 0x10, 0x00, 0xFF, 0xFF, 0xFF});
  recipe.headerMasks = Words({0xFF000000, 0x00FF0000, 0x0000FF00});
  TFPMemoryImage image(1, 1);
  Decode(BuildBmp(recipe), image);
  EXPECT_EQ(image.GetPixelColor(0, 0), C8(0x10, 0x20, 0x30));
  EXPECT_EQ(image.GetPixelColor(1, 0), C8(0xFF, 0xFF, 0xFF));
}

TEST(ReaderBMP, PaletteFilesLoadInPaletteModeWithTheirColourTable) {
  // colours used 0: the whole 256-entry table; 3: exactly three entries.
  for (int used : {0, 3}) {
    BmpRecipe recipe = Bmp(4, 1, 8, 0, 40, 0, {}, {2, 1, 0, 2});
    recipe.table = Table({{255, 0, 0, 0}, {0, 128, 0, 255}, {1, 2, 3, 100}});
    if (used == 0) recipe.table.resize(256 * 4, 0);
    recipe.colorsUsed = used;
    TFPMemoryImage image(1, 1);
    Decode(BuildBmp(recipe), image);
    ASSERT_TRUE(image.PaletteMode());
    EXPECT_EQ(image.Palette()->EntryCount(), used == 0 ? 256 : 3);
    EXPECT_EQ(Indexes(image), (std::vector<int32_t>{2, 1, 0, 2}));
    // Alpha is 255 minus the fourth byte.
    EXPECT_EQ(image.Palette()->GetEntry(0), C8(255, 0, 0, 255));
    EXPECT_EQ(image.Palette()->GetEntry(1), C8(0, 128, 0, 0));
    EXPECT_EQ(image.GetPixelColor(0, 0), C8(1, 2, 3, 155));
  }
}

TEST(ReaderBMP, OneAndFourBitPixelsUnpackHighBitsFirst) {
  BmpRecipe mono = Bmp(10, 1, 1, 0, 40, 0, {}, {0b10110000, 0b01000000, 0, 0});
  mono.table = Greys(2);
  TFPMemoryImage image(1, 1);
  Decode(BuildBmp(mono), image);
  EXPECT_EQ(Indexes(image), (std::vector<int32_t>{1, 0, 1, 1, 0, 0, 0, 0, 0, 1}));

  BmpRecipe nibbles = Bmp(3, 1, 4, 0, 40, 0, {}, {0x5A, 0xF0, 0, 0});
  nibbles.table = Greys(16);
  Decode(BuildBmp(nibbles), image);
  EXPECT_EQ(Indexes(image), (std::vector<int32_t>{5, 10, 15}));
  EXPECT_EQ(image.Palette()->EntryCount(), 16);
  EXPECT_EQ(image.GetPixelColor(1, 0), C8(100, 100, 100));
}

TEST(ReaderBMP, TheImageModeFollowsTheFile) {
  BmpRecipe pal = Bmp(1, 1, 8, 0, 40, 0, {}, {1, 0, 0, 0});
  pal.table = Greys(2);
  TFPMemoryImage direct(1, 1);
  Decode(BuildBmp(pal), direct);
  EXPECT_TRUE(direct.PaletteMode());
  EXPECT_EQ(direct.GetPixelColor(0, 0), C8(10, 10, 10));

  TFPMemoryImage paletted(1, 1);
  paletted.SetPaletteMode(true);
  Decode(BuildBmp(Bmp(1, 1, 24, 0, 40, 0, {}, {1, 2, 3, 0})), paletted);
  EXPECT_FALSE(paletted.PaletteMode());
  EXPECT_EQ(paletted.GetPixelColor(0, 0), C8(3, 2, 1));
}

// Rows are read from the file header's pixel offset when it lies past the
// colour table and inside the file; otherwise right after the table.
TEST(ReaderBMP, PixelDataOffset) {
  BmpRecipe recipe = Bmp(2, 1, 8, 0, 40, 0, {}, {1, 2, 0, 0});
  recipe.table = Greys(3);
  recipe.gap = 6;
  TFPMemoryImage image(1, 1);
  Decode(BuildBmp(recipe), image);
  EXPECT_EQ(Indexes(image), (std::vector<int32_t>{1, 2}));

  // Beyond the end of the file: the rows follow the colour table.
  recipe.gap = 0;
  Bytes outside = BuildBmp(recipe);
  outside[10] = 0xFF;
  outside[11] = 0xFF;
  Decode(outside, image);
  EXPECT_EQ(Indexes(image), (std::vector<int32_t>{1, 2}));
  // Inside the colour table: ignored as well.
  outside[10] = 20;
  outside[11] = 0;
  Decode(outside, image);
  EXPECT_EQ(Indexes(image), (std::vector<int32_t>{1, 2}));
}

TEST(ReaderBMP, Rle8RunsAbsoluteBlocksAndDeltas) {
  // 5 x 4, bottom-up: the first row in the file is image row 3.
  const Bytes rle = {
      2, 7, 0, 3, 1, 2, 3, 0, 0, 0,  // row 3: 7 7, block 1 2 3 (odd: one pad byte), end of row
      1, 4, 0, 2, 2, 1,              // row 2: 4, then a delta 2 right and 1 row on
      2, 9, 0, 0,                    // row 1 from column 3: 9 9
      0, 2, 1, 0, 1, 8,              // row 0: a delta 1 right in the same row, then 8
      0, 1,                          // end of bitmap
  };
  TFPMemoryImage image(1, 1);
  Decode(BuildBmp(Rle(5, 4, 8, rle)), image);
  EXPECT_EQ(Indexes(image), (std::vector<int32_t>{
                                0, 8, 0, 0, 0,  // row 0
                                0, 0, 0, 9, 9,  // row 1
                                4, 0, 0, 0, 0,  // row 2
                                7, 7, 1, 2, 3,  // row 3
                            }));
}

TEST(ReaderBMP, RleDeltaOverWholeRowsAndEndOfBitmapLeaveIndexZero) {
  // 4 x 5, bottom-up: a delta three rows on skips two whole rows; the
  // bitmap then ends before its last row.
  const Bytes rle = {1, 5, 0, 2, 0, 3, 2, 6, 0, 1};
  TFPMemoryImage image(1, 1);
  Decode(BuildBmp(Rle(4, 5, 8, rle)), image);
  EXPECT_EQ(Indexes(image), (std::vector<int32_t>{
                                0, 0, 0, 0,  // row 0: after the end of the bitmap
                                0, 6, 6, 0,  // row 1: the delta's target, column 1
                                0, 0, 0, 0,  // rows 2 and 3: skipped by the delta
                                0, 0, 0, 0,  //
                                5, 0, 0, 0,  // row 4: the rest after the delta
                            }));
}

TEST(ReaderBMP, Rle4RunsAlternateNibblesAndBlocksPad) {
  const Bytes rle = {
      5, 0x12,                 // 1 2 1 2 1
      0, 3, 0x34, 0x50,        // 3 4 5: two bytes, no pad
      0, 0,                    // end of row (row 1)
      0, 5, 0xAB, 0xCD, 0xE0, 0,  // A B C D E: three bytes and a pad
      2, 0xF0,                 // F 0
      0, 1,
  };
  TFPMemoryImage image(1, 1);
  Decode(BuildBmp(Rle(8, 2, 4, rle)), image);
  EXPECT_EQ(Indexes(image), (std::vector<int32_t>{
                                10, 11, 12, 13, 14, 15, 0, 0,  // row 0
                                1, 2, 1, 2, 1, 3, 4, 5,        // row 1
                            }));
  EXPECT_EQ(image.GetPixelColor(5, 0), C8(150, 150, 150));
}

TEST(ReaderBMP, RleDeltaPastTheRowEndsWellWithoutARunThere) {
  // 6 x 2, bottom-up: a delta beyond the row's end followed by an end of
  // row, in a row of its own and after a run; then a delta beyond the end
  // of one row into the next, which ends at once. Skipped pixels keep 0.
  const Bytes rle = {0, 2, 9, 0, 0, 0, 2, 4, 0, 2, 7, 0, 0, 0};
  TFPMemoryImage image(1, 1);
  Decode(BuildBmp(Rle(6, 2, 8, rle)), image);
  EXPECT_EQ(Indexes(image), (std::vector<int32_t>{4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  const Bytes intoNextRow = {0, 2, 9, 1, 0, 0, 0, 1};
  Decode(BuildBmp(Rle(6, 2, 8, intoNextRow)), image);
  EXPECT_EQ(Indexes(image), (std::vector<int32_t>(12, 0)));
}

TEST(ReaderBMP, RleRowIncludesItsPadding) {
  // Width 6 stores 8 bytes a row: a run may fill the padding (some
  // encoders do), and only 6 pixels are kept.
  TFPMemoryImage image(1, 1);
  Decode(BuildBmp(Rle(6, 1, 8, {8, 3, 0, 1})), image);
  EXPECT_EQ(Indexes(image), (std::vector<int32_t>{3, 3, 3, 3, 3, 3}));
}

TEST(ReaderBMP, RleChunksOutsideThePictureAreRefused) {
  struct Case {
    const char* name;
    uint16_t bits;
    int32_t height;
    Bytes data;
    std::string message;
  };
  // Width 6: RLE8 rows hold 8 pixels, RLE4 rows 8 as well (4 bytes). The
  // data start at file offset 14 + 40 + 64 = 0x76 (16 table entries); the
  // message names the image row (bottom-up), the column where the chunk
  // starts and the offset just after the bytes read for it.
  const Case cases[] = {
      {"run past the row", 8, 2, {4, 1, 5, 2}, "Bad BMP RLE chunk at row 1, col 4, file offset $000000000000007A"},
      {"block past the row", 8, 2, {0, 0, 7, 1, 0, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0},
       "Bad BMP RLE chunk at row 0, col 7, file offset $000000000000007C"},
      // A delta past the row's end is no error itself: the run placed
      // there is, at the column the delta reached.
      {"run after a delta past the row", 8, 2, {3, 1, 0, 2, 6, 0, 1, 5},
       "Bad BMP RLE chunk at row 1, col 9, file offset $000000000000007E"},
      {"block after a delta past the row", 8, 2, {0, 2, 9, 0, 0, 3, 1, 2, 3, 0},
       "Bad BMP RLE chunk at row 1, col 9, file offset $000000000000007C"},
      {"run in the next row after a delta past the row", 8, 2, {0, 2, 9, 1, 1, 5},
       "Bad BMP RLE chunk at row 0, col 9, file offset $000000000000007C"},
      {"delta past the last row", 8, 2, {0, 2, 0, 2}, "Bad BMP RLE chunk at row 1, col 0, file offset $000000000000007A"},
      {"RLE4 run past the row", 4, 1, {6, 0x11, 3, 0x22}, "Bad BMP RLE chunk at row 0, col 6, file offset $000000000000007A"},
      {"data ends inside a row", 8, 2, {2, 1}, "Stream read error"},
      {"absolute block cut short", 8, 1, {0, 4, 1, 2}, "Stream read error"},
      {"index beyond the colour table", 8, 1, {2, 20, 0, 1}, "Invalid palette index 20"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DecodeError(BuildBmp(Rle(6, c.height, c.bits, c.data))), c.message) << c.name;
}

TEST(ReaderBMP, RefusalsAndTheirTexts) {
  struct Case {
    const char* name;
    BmpRecipe recipe;
    std::string message;
  };
  BmpRecipe bigTable = Bmp(1, 1, 4, 0, 40, 0, {}, {0, 0, 0, 0});
  bigTable.table = Greys(17);
  BmpRecipe shortTable = Bmp(2, 1, 8, 0, 40, 0, {}, {0, 2, 0, 0});
  shortTable.table = Greys(2);
  BmpRecipe beyond24 = Bmp(1, 1, 24, 0, 40, 0, {}, {0, 0, 0, 0});
  beyond24.colorsUsed = 1 << 30;
  const Case cases[] = {
      {"RLE8 with 24 bits", Bmp(1, 1, 24, 1), "Bad BMP compression mode"},
      {"RLE4 with 8 bits", Bmp(1, 1, 8, 2, 40, 2), "Bad BMP compression mode"},
      {"bit fields with 24 bits", Bmp(1, 1, 24, 3), "Bad BMP compression mode"},
      {"JPEG inside", Bmp(1, 1, 24, 4), "Bad BMP compression mode"},
      {"alpha bit fields", Bmp(1, 1, 32, 6), "Bad BMP compression mode"},
      {"top-down RLE8", Rle(2, -2, 8, {2, 1, 0, 0, 2, 1, 0, 1}), "Top-down bitmaps cannot be compressed"},
      {"top-down RLE4", Rle(2, -2, 4, {2, 1, 0, 1}), "Top-down bitmaps cannot be compressed"},
      {"2 bits", Bmp(4, 1, 2, 0, 40, 4), "BMP bit count 2 is not supported"},
      {"0 bits", Bmp(4, 1, 0, 0, 40, 0, {}, {0, 0, 0, 0}), "BMP bit count 0 is not supported"},
      {"OS/2 header", Bmp(4, 4, 8, 0, 12, 4), "BMP info header of 12 bytes is not supported (40 or more needed)"},
      {"colour table too large", bigTable,
       "BMP colour table of 17 entries is too large for 4 bits per pixel (at most 16)"},
      {"index beyond the colour table", shortTable, "Invalid palette index 2"},
      {"no width", Bmp(0, 3, 24, 0, 40, 0, {}, {0}), "Image size 0 x 3 is not supported (limit 268435456 pixels)"},
      {"no height", Bmp(3, 0, 24, 0, 40, 0, {}, {0}), "Image size 3 x 0 is not supported (limit 268435456 pixels)"},
      {"height -2^31", Bmp(1, INT32_MIN, 24, 0, 40, 0, {}, {0, 0, 0, 0}),
       "Image size 1 x 2147483648 is not supported (limit 268435456 pixels)"},
      {"skipped table beyond the file", beyond24, "Stream read error"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeError(BuildBmp(c.recipe)), c.message) << c.name;

  EXPECT_EQ(DecodeError({'B', 'A', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), "Wrong image format");
  EXPECT_EQ(DecodeError({'B', 'M', 0}), "Stream read error");
}

TEST(ReaderBMP, RowsTheFileCannotHoldFailBeforeTheImageIsSized) {
  Bytes file = BuildBmp(Bmp(50, 40, 24));
  file.resize(file.size() - 1);
  TFPMemoryImage image(1, 1);
  TFPReaderBMP reader;
  EXPECT_EQ(MessageOf([&] { Decode(file, image, reader); }), "Stream read error");
  EXPECT_NE(image.Width(), 50);
}

TEST(ReaderBMP, ReportsProgressAndStopsWhenAsked) {
  const Bytes file = BuildBmp(Bmp(3, 250, 24));
  struct Report {
    TFPImgProgressStage stage;
    uint8_t percent;
  };
  std::vector<Report> reports;
  int stopAt = -1;
  TFPReaderBMP reader;
  reader.ProgressEvent = [&](const void* sender, TFPImgProgressStage stage, uint8_t percent, bool,
                             const TRect&, const std::string&, bool& continueRunning) {
    EXPECT_EQ(sender, &reader);
    reports.push_back({stage, percent});
    if (static_cast<int>(reports.size()) == stopAt) continueRunning = false;
  };
  TFPMemoryImage image(1, 1);
  Decode(file, image, reader);
  ASSERT_EQ(reports.size(), 102u);
  EXPECT_EQ(reports.front().stage, TFPImgProgressStage::psStarting);
  for (size_t i = 1; i <= 100; ++i) {
    EXPECT_EQ(reports[i].stage, TFPImgProgressStage::psRunning);
    EXPECT_EQ(reports[i].percent, i);
  }
  EXPECT_EQ(reports.back().stage, TFPImgProgressStage::psEnding);
  EXPECT_EQ(reports.back().percent, 100);

  // Stopped after 10 %: rows read so far are there (bottom-up, so the
  // bottom rows), the others keep what sizing left (transparent black).
  TFPMemoryImage complete(1, 1);
  Decode(file, complete);
  reports.clear();
  stopAt = 11;
  TFPMemoryImage stopped(1, 1);
  Decode(file, stopped, reader);
  EXPECT_EQ(reports.size(), 12u);
  EXPECT_EQ(reports.back().stage, TFPImgProgressStage::psEnding);
  ASSERT_EQ(stopped.Height(), 250);
  EXPECT_EQ(stopped.GetPixelColor(2, 249), complete.GetPixelColor(2, 249));
  EXPECT_EQ(stopped.GetPixelColor(2, 225), complete.GetPixelColor(2, 225));
  EXPECT_EQ(stopped.GetPixelColor(2, 224), TransparentBlack);

  // Stopped at the start: the image is not touched.
  reports.clear();
  stopAt = 1;
  TFPMemoryImage untouched(7, 7);
  Decode(file, untouched, reader);
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_EQ(untouched.Width(), 7);
}

TEST(ReaderBMP, RegisteredAndFoundByContent) {
  BmpRecipe recipe = Bmp(2, 1, 8, 0, 40, 0, {}, {1, 0, 0, 0});
  recipe.table = Greys(2);
  TMemoryStream stream{BuildBmp(recipe)};
  TFPMemoryImage image(1, 1);
  LoadStream(image, stream);
  EXPECT_EQ(Indexes(image), (std::vector<int32_t>{1, 0}));
  const auto make = FormatRegistry().ReaderOf("bmp format");
  ASSERT_TRUE(make);
  EXPECT_NE(dynamic_cast<TFPReaderBMP*>(make().get()), nullptr);
}
