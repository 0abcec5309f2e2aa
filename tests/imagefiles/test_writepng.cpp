// PNG encoder: the bytes of the program's palette image, the header
// decision for every option and transparency class, tRNS contents,
// indexed output, deflate levels and the failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imagefiles/png/fpwritepng.h"
#include "testutil_enc.h"

using namespace encutil;

namespace {

// What the tests need from an encoded file: the chunks in order, the IHDR fields and the unpacked
// rows. The rows keep their filter bytes so that these can be checked too.
struct PngFile {
  std::vector<Chunk> Chunks;
  uint32_t Width = 0, Height = 0;
  int BitDepth = 0, ColorType = 0;
  Bytes Raw;  // the inflated image data: filter byte + samples per row
};

// Colour type 2 is RGB, 4 grey with alpha, 6 RGBA; grey (0) and indexed (3) have one sample. Only
// depths of 8 and 16 are handled, since smaller ones would pack several pixels into a byte.
size_t BytesPerPixel(int colorType, int bitDepth) {
  const int samples = colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
  return static_cast<size_t>(samples) * (bitDepth == 16 ? 2 : 1);
}

// Splits the file into chunks, takes the header fields from IHDR, then joins and inflates the
// image data. The expected data size is derived from the header, so a header that disagrees with
// the rows fails here.
PngFile ReadPng(const Bytes& file) {
  PngFile png;
  png.Chunks = PngChunks(file);
  const Chunk* ihdr = FindChunk(png.Chunks, "IHDR");
  // The fixed offsets below need all 13 bytes. Otherwise the failure is recorded and the fields
  // after Chunks keep their defaults.
  if (ihdr == nullptr || ihdr->Data.size() != 13) {
    ADD_FAILURE() << "no IHDR of 13 bytes";
    return png;
  }
  png.Width = GetU32BE(&ihdr->Data[0]);
  png.Height = GetU32BE(&ihdr->Data[4]);
  png.BitDepth = ihdr->Data[8];
  png.ColorType = ihdr->Data[9];
  EXPECT_EQ(ihdr->Data[10], 0) << "compression method";
  EXPECT_EQ(ihdr->Data[11], 0) << "filter method";
  EXPECT_EQ(ihdr->Data[12], 0) << "interlace method";
  Bytes idat;
  // PNG may split one zlib stream over several IDAT chunks, so they are joined in file order
  // before inflating.
  for (const Chunk& c : png.Chunks)
    if (c.Type == "IDAT") idat.insert(idat.end(), c.Data.begin(), c.Data.end());
  // One filter byte and then the samples: 3000 pixels of 16-bit RGB make a row of 18001 bytes.
  const size_t rowBytes = 1 + png.Width * BytesPerPixel(png.ColorType, png.BitDepth);
  png.Raw = Inflate(idat, rowBytes * png.Height);
  EXPECT_EQ(png.Raw.size(), rowBytes * png.Height);
  return png;
}

// The sample bytes of pixel (x, y), without the row's filter byte.
Bytes PixelBytes(const PngFile& png, uint32_t x, uint32_t y) {
  const size_t bpp = BytesPerPixel(png.ColorType, png.BitDepth);
  // Skips y whole rows, this row's filter byte and x pixels. In 8-bit RGBA, pixel (1, 0) starts at
  // byte 5.
  const size_t start = y * (1 + png.Width * bpp) + 1 + x * bpp;
  return Bytes(png.Raw.begin() + static_cast<long>(start),
               png.Raw.begin() + static_cast<long>(start + bpp));
}

// The program's palette image: 3000 x 3000 in palette mode, entry 0
// TransparentBlack, one entry per 300 x 300 cell.
TEST(WritePng, PaletteImageIsSixteenBitRgbWithUnfilteredRows) {
  // These sizes give a grid of 10 x 10 cells, numbered 0 to 99 row by row.
  constexpr int32_t size = 3000, cell = 300;
  TFPMemoryImage image(size, size);
  image.SetPaletteMode(true);
  auto cellColor = [](int k) {
    // Six different bytes, so a wrong sample or byte order shows in the first pixel.
    if (k == 0) return MakeFPColor(0x1234, 0x5678, 0x9ABC);
    return MakeFPColor(static_cast<uint16_t>(k * 655), static_cast<uint16_t>(65535 - k * 257),
                       static_cast<uint16_t>((k * 4099) & 0xFFFF));
  };
  // Entry 0 is already taken, so cell k gets entry k + 1; hence the 1 + in the index below.
  for (int k = 0; k < 100; ++k) image.Palette()->Append(cellColor(k));
  for (int32_t y = 0; y < size; ++y)
    for (int32_t x = 0; x < size; ++x) image.SetPixelIndex(x, y, 1 + (y / cell) * 10 + x / cell);

  TFPWriterPNG writer;
  writer.DeflateLevel = TDeflateLevel::dlMax;
  const PngFile png = ReadPng(Encode(writer, image));

  // No tRNS chunk, although entry 0 of the palette is transparent: KeepAlpha is off, and no pixel
  // uses that entry.
  EXPECT_EQ(ChunkSequence(png.Chunks), "IHDR IDAT IEND");
  EXPECT_EQ(png.Width, 3000u);
  EXPECT_EQ(png.Height, 3000u);
  EXPECT_EQ(png.BitDepth, 16);
  EXPECT_EQ(png.ColorType, 2);
  EXPECT_TRUE(png.Chunks.back().Data.empty());
  EXPECT_EQ(PixelBytes(png, 0, 0), (Bytes{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}));
  // The last pixel of the first cell, which must still have the colour of pixel (0, 0).
  EXPECT_EQ(PixelBytes(png, 299, 299), (Bytes{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}));

  const size_t rowBytes = 1 + 3000 * 6;
  // Mismatches are counted and checked once after the loops, instead of running a separate
  // expectation for each of 9 million pixels.
  size_t badFilters = 0, badPixels = 0;
  for (int32_t y = 0; y < size; ++y) {
    const uint8_t* row = &png.Raw[y * rowBytes];
    if (row[0] != 0) ++badFilters;
    for (int32_t x = 0; x < size; ++x) {
      const TFPColor c = cellColor((y / cell) * 10 + x / cell);
      const uint8_t* p = row + 1 + x * 6;
      // PNG stores 16-bit samples high byte first.
      if (p[0] != c.Red >> 8 || p[1] != (c.Red & 0xFF) || p[2] != c.Green >> 8 ||
          p[3] != (c.Green & 0xFF) || p[4] != c.Blue >> 8 || p[5] != (c.Blue & 0xFF))
        ++badPixels;
    }
  }
  EXPECT_EQ(badFilters, 0u);
  EXPECT_EQ(badPixels, 0u);
}

// Direct-mode images through every non-indexed header decision.
struct HeaderCase {
  const char* Name;
  bool SixteenBit, KeepAlpha, GreyOutput;
  // The width of the image is the number of colours listed.
  std::vector<TFPColor> Pixels;  // a 1-row image
  int ColorType, BitDepth;
  // Each tRNS value takes two bytes even at 8 bits, so 0x11 is stored as 00 11.
  Bytes Trns;                    // empty: no tRNS chunk
  Bytes Samples;                 // the row after its filter byte
};

TEST(WritePng, HeaderDecisionAndSamples) {
  // Low bytes differ from high bytes, so 8-bit output (FF 02 04) cannot be mistaken for a shifted
  // 16-bit row.
  const TFPColor red = MakeFPColor(0xFF01, 0x0203, 0x0405);
  // The two kinds of transparency: alpha 0 here can be carried by a colour key, the partial alpha
  // of the next colour cannot.
  const TFPColor seeThrough = MakeFPColor(0x1111, 0x2222, 0x3333, 0);
  const TFPColor half = MakeFPColor(0xA0A0, 0xB0B0, 0xC0C0, 0x8000);
  // Grey traced for the last case: half gives 12294.9 + 26551.2 + 5625.2, rounded to 44471 =
  // 0xADB7, and seeThrough gives 7930 = 0x1EFA. Each is followed by its own 16-bit alpha.
  const std::vector<HeaderCase> cases = {
      {"opaque 16-bit RGB", true, false, false, {red}, 2, 16, {}, {0xFF, 0x01, 0x02, 0x03, 0x04, 0x05}},
      {"8-bit takes the high bytes", false, false, false, {red}, 2, 8, {}, {0xFF, 0x02, 0x04}},
      {"alpha ignored without KeepAlpha", true, false, false, {half}, 2, 16, {},
       {0xA0, 0xA0, 0xB0, 0xB0, 0xC0, 0xC0}},
      {"KeepAlpha on an opaque image", true, true, false, {red}, 2, 16, {},
       {0xFF, 0x01, 0x02, 0x03, 0x04, 0x05}},
      {"one transparent pixel: RGB + tRNS of its colour", true, true, false, {red, seeThrough}, 2, 16,
       {0x11, 0x11, 0x22, 0x22, 0x33, 0x33},
       {0xFF, 0x01, 0x02, 0x03, 0x04, 0x05, 0x11, 0x11, 0x22, 0x22, 0x33, 0x33}},
      {"8-bit tRNS values are the high bytes", false, true, false, {red, seeThrough}, 2, 8,
       {0x00, 0x11, 0x00, 0x22, 0x00, 0x33}, {0xFF, 0x02, 0x04, 0x11, 0x22, 0x33}},
      {"both kinds of transparency: RGBA", true, true, false, {half, seeThrough, red}, 6, 16, {},
       {0xA0, 0xA0, 0xB0, 0xB0, 0xC0, 0xC0, 0x80, 0x00, 0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0x00,
        0x00, 0xFF, 0x01, 0x02, 0x03, 0x04, 0x05, 0xFF, 0xFF}},
      {"8-bit RGBA", false, true, false, {half, seeThrough}, 6, 8, {},
       {0xA0, 0xB0, 0xC0, 0x80, 0x11, 0x22, 0x33, 0x00}},
      // grey = round(0.299 R + 0.587 G + 0.114 B), capped at 65535
      {"grey", true, false, true,
       {MakeFPColor(65535, 0, 0), MakeFPColor(0, 65535, 0), MakeFPColor(0, 0, 65535),
        MakeFPColor(65535, 65535, 65535)},
       0, 16, {}, {0x4C, 0x8B, 0x96, 0x45, 0x1D, 0x2F, 0xFF, 0xFF}},
      {"8-bit grey", false, false, true, {MakeFPColor(0, 65535, 0)}, 0, 8, {}, {0x96}},
      {"grey + tRNS", true, true, true, {MakeFPColor(0, 65535, 0), MakeFPColor(0, 0, 0, 0)}, 0, 16,
       {0x00, 0x00}, {0x96, 0x45, 0x00, 0x00}},
      {"grey + alpha", true, true, true, {half, seeThrough}, 4, 16, {},
       {0xAD, 0xB7, 0x80, 0x00, 0x1E, 0xFA, 0x00, 0x00}},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto image = MakeImage(static_cast<int32_t>(c.Pixels.size()), 1,
                           [&c](int32_t x, int32_t) { return c.Pixels[x]; });
    TFPWriterPNG writer;
    writer.SixteenBit = c.SixteenBit;
    writer.KeepAlpha = c.KeepAlpha;
    writer.GreyOutput = c.GreyOutput;
    const PngFile png = ReadPng(Encode(writer, *image));
    EXPECT_EQ(png.ColorType, c.ColorType);
    EXPECT_EQ(png.BitDepth, c.BitDepth);
    const Chunk* trns = FindChunk(png.Chunks, "tRNS");
    // The sequence also settles whether tRNS is present, so the check below only has to compare
    // its contents.
    EXPECT_EQ(ChunkSequence(png.Chunks), c.Trns.empty() ? "IHDR IDAT IEND" : "IHDR tRNS IDAT IEND");
    if (trns != nullptr) {
      EXPECT_EQ(trns->Data, c.Trns);
    }
    // Stops here on empty data, since the next lines index the first byte.
    ASSERT_FALSE(png.Raw.empty());
    EXPECT_EQ(png.Raw[0], 0) << "filter byte";
    // With a single row, everything after the first byte is samples.
    EXPECT_EQ(Bytes(png.Raw.begin() + 1, png.Raw.end()), c.Samples);
  }
}

// A tRNS colour turns every pixel of that colour transparent and all others
// opaque. Where that would change the picture, the alpha channel is written
// instead.
TEST(WritePng, TransparencyThatNoColourKeyCanCarryGetsAnAlphaChannel) {
  // Black and clearBlack differ only in alpha. A key for that colour would make both transparent.
  const TFPColor black = MakeFPColor(0, 0, 0);
  const TFPColor clearBlack = MakeFPColor(0, 0, 0, 0);
  const TFPColor clearRed = MakeFPColor(0xFFFF, 0, 0, 0);
  const TFPColor half = MakeFPColor(0x4000, 0x4000, 0x4000, 0x8000);
  const struct {
    const char* Name;
    std::vector<TFPColor> Pixels;
  } cases[] = {
      {"only partial alpha: a key would make it opaque", {black, half}},
      {"an opaque pixel shares the transparent colour", {black, clearBlack}},
      {"two different transparent colours", {clearRed, clearBlack}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto image = MakeImage(static_cast<int32_t>(c.Pixels.size()), 1,
                           [&c](int32_t x, int32_t) { return c.Pixels[x]; });
    TFPWriterPNG writer;
    writer.KeepAlpha = true;
    // At 8 bits a pixel is four bytes, with alpha as the fourth, which the loop below picks out.
    writer.SixteenBit = false;
    const PngFile png = ReadPng(Encode(writer, *image));
    EXPECT_EQ(png.ColorType, 6);
    EXPECT_EQ(FindChunk(png.Chunks, "tRNS"), nullptr);
    for (size_t x = 0; x < c.Pixels.size(); ++x)
      EXPECT_EQ(PixelBytes(png, static_cast<uint32_t>(x), 0)[3], c.Pixels[x].Alpha >> 8);
  }
}

TEST(WritePng, IndexedOutputOfADirectImageCollectsColoursColumnByColumn) {
  const TFPColor a = MakeFPColor(0x1000, 0x2000, 0x3000);
  const TFPColor b = MakeFPColor(0x4000, 0x5000, 0x6000);
  const TFPColor c = MakeFPColor(0x7000, 0x8000, 0x9000, 0);
  // column 0: a, b; column 1: c, a
  const TFPColor pixels[2][2] = {{a, c}, {b, a}};
  // The table is indexed row first, while the encoder is expected to walk it by columns.
  auto image = MakeImage(2, 2, [&](int32_t x, int32_t y) { return pixels[y][x]; });
  TFPWriterPNG writer;
  writer.PaletteOutput = true;
  writer.KeepAlpha = true;
  const PngFile png = ReadPng(Encode(writer, *image));
  EXPECT_EQ(ChunkSequence(png.Chunks), "IHDR PLTE tRNS IDAT IEND");
  EXPECT_EQ(png.ColorType, 3);
  EXPECT_EQ(png.BitDepth, 8);
  // The order is a, b, c. Collecting row by row would give a, c, b, so this pins the direction of
  // the walk.
  EXPECT_EQ(FindChunk(png.Chunks, "PLTE")->Data,
            (Bytes{0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90}));
  // One alpha byte for each palette entry. The list runs to the third because that one is
  // transparent.
  EXPECT_EQ(FindChunk(png.Chunks, "tRNS")->Data, (Bytes{0xFF, 0xFF, 0x00}));
  // Each row starts with filter byte 0. Row 0 holds a and c as 0 and 2, row 1 holds b and a as 1
  // and 0.
  EXPECT_EQ(png.Raw, (Bytes{0, 0, 2, 0, 1, 0}));
}

TEST(WritePng, IndexedOutputOfAPaletteImageUsesItsOwnPaletteAndIndexes) {
  TFPMemoryImage image(3, 1);
  image.SetPaletteMode(true);  // entry 0: TransparentBlack
  image.Palette()->Append(MakeFPColor(0xFFFF, 0, 0));
  image.Palette()->Append(MakeFPColor(0, 0xFFFF, 0, 0x8080));
  image.Palette()->Append(MakeFPColor(0, 0, 0xFFFF));
  image.SetPixelIndex(0, 0, 3);
  image.SetPixelIndex(1, 0, 1);
  image.SetPixelIndex(2, 0, 1);

  TFPWriterPNG writer;
  writer.PaletteOutput = true;
  PngFile png = ReadPng(Encode(writer, image));
  EXPECT_EQ(ChunkSequence(png.Chunks), "IHDR PLTE IDAT IEND") << "alpha ignored";
  // All four entries are written in their own order, including 0 and 2, which no pixel uses.
  EXPECT_EQ(FindChunk(png.Chunks, "PLTE")->Data,
            (Bytes{0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF}));
  EXPECT_EQ(png.Raw, (Bytes{0, 3, 1, 1}));

  writer.KeepAlpha = true;  // both kinds in the palette; the last one is opaque
  png = ReadPng(Encode(writer, image));
  // The alphas are 00, FF, 80, FF. The trailing opaque entry is left out, since PNG treats entries
  // missing from tRNS as opaque.
  EXPECT_EQ(FindChunk(png.Chunks, "tRNS")->Data, (Bytes{0x00, 0xFF, 0x80}));
}

TEST(WritePng, TooManyColoursForIndexedOutputWriteNothing) {
  // 257 distinct colours, in direct mode and as a palette image.
  auto direct = MakeImage(257, 1, [](int32_t x, int32_t) {
    // The values 0 to 256 have only two different high bytes, so colours must be counted at 16
    // bits to exceed the limit.
    return MakeFPColor(static_cast<uint16_t>(x), 0, 0);
  });
  TFPMemoryImage indexed(1, 1);
  indexed.SetPaletteMode(true);
  // With entry 0 this makes 257 entries. The image has a single pixel, so the size of the palette
  // counts and not the colours in use.
  for (int i = 0; i < 256; ++i) indexed.Palette()->Append(MakeFPColor(0, 0, static_cast<uint16_t>(i)));

  for (TFPCustomImage* image : {static_cast<TFPCustomImage*>(direct.get()),
                                static_cast<TFPCustomImage*>(&indexed)}) {
    TFPWriterPNG writer;
    writer.PaletteOutput = true;
    TMemoryStream stream;
    try {
      SaveStreamWith(*image, stream, writer);
      ADD_FAILURE() << "no exception";
    } catch (const PNGImageException& e) {
      EXPECT_STREQ(e.what(), "Too many colors to use indexed PNG color type");
    }
    // The refusal must come before the signature or any chunk is written.
    EXPECT_EQ(stream.Size(), 0);
  }
  // 256 colours still fit.
  auto fits = MakeImage(256, 1, [](int32_t x, int32_t) {
    return MakeFPColor(static_cast<uint16_t>(x), 0, 0);
  });
  TFPWriterPNG writer;
  writer.PaletteOutput = true;
  // 256 entries of 3 bytes. All these colours have high byte 0, yet entries that look alike at 8
  // bits are not merged.
  EXPECT_EQ(FindChunk(ReadPng(Encode(writer, *fits)).Chunks, "PLTE")->Data.size(), 768u);
}

TEST(WritePng, DeflateLevelsMapToZlibLevels) {
  // zlib records its effort in the FLEVEL bits of the stream's second byte:
  // 0 for levels 0 and 1, 2 for the default (6), 3 for 7 to 9.
  const struct {
    TDeflateLevel Level;
    // -1 is zlib's own code for its default level.
    int Zlib;
    int FLevel;
  } cases[] = {{TDeflateLevel::dlNone, 0, 0},
               {TDeflateLevel::dlFastest, 1, 0},
               {TDeflateLevel::dlDefault, -1, 2},
               {TDeflateLevel::dlMax, 9, 3}};
  auto image = MakeImage(64, 64, [](int32_t x, int32_t y) {
    return MakeFPColor(static_cast<uint16_t>(x * 1000), static_cast<uint16_t>(y * 1000), 7);
  });
  EXPECT_EQ(TFPWriterPNG().DeflateLevel, TDeflateLevel::dlDefault);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Zlib);
    EXPECT_EQ(DeflateLevelToZlib(c.Level), c.Zlib);
    TFPWriterPNG writer;
    writer.DeflateLevel = c.Level;
    const PngFile png = ReadPng(Encode(writer, *image));
    const Chunk* idat = FindChunk(png.Chunks, "IDAT");
    ASSERT_NE(idat, nullptr);
    // FLEVEL is the top two bits: a second byte of 0x9C gives 2 and 0xDA gives 3.
    EXPECT_EQ(idat->Data[1] >> 6, c.FLevel);
    // 63 * 1000 = 63000 = 0xF618. The pixels must be the same at each level, including the one
    // that only stores.
    EXPECT_EQ(PixelBytes(png, 63, 63), (Bytes{0xF6, 0x18, 0xF6, 0x18, 0x00, 0x07}));
  }
}

TEST(WritePng, EmptyImageIsRefused) {
  TFPMemoryImage image(0, 0);
  TFPWriterPNG writer;
  TMemoryStream stream;
  // This encoder is held to its own exception type, PNGImageException.
  EXPECT_THROW(SaveStreamWith(image, stream, writer), PNGImageException);
  EXPECT_EQ(stream.Size(), 0);
}

}  // namespace
