// PNG decoder: sample values of every colour type and bit depth,
// transparency, palettes into direct and palette-mode images, filters,
// Adam7 against the non-interlaced twin, IDAT data in pieces, the content
// test, every refusal, data beyond the rows left alone, content detection
// under a foreign name and round trips through our encoder. Fixtures are
// built in code with the PNG byte builder.
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "builders/pngbuilder.h"
#include "imagefiles/png/fpreadpng.h"
#include "imagefiles/png/fpwritepng.h"
#include "imagefiles/common/fpzlib.h"
#include "testutil.h"
#include "testutil_files.h"

namespace {

using namespace bytebuild;

// The reader comes from the caller so that one object can decode several files in a row, which
// NothingCarriesOverToTheNextFile depends on. Exceptions pass straight through to the test.
void Decode(const Bytes& bytes, TFPCustomImage& image, TFPReaderPNG& reader) {
  TMemoryStream stream{Bytes(bytes)};
  reader.ReadImage(&stream, image);
}

void Decode(const Bytes& bytes, TFPCustomImage& image) {
  TFPReaderPNG reader;
  Decode(bytes, image, reader);
}

// Flattens the image row by row, the order of PixelCase::want. The result holds Width x Height
// colours but not the shape: 2 x 3 and 3 x 2 give equally long vectors, which is why
// InterlacedEqualsNonInterlacedTwin compares the sizes first.
std::vector<TFPColor> Pixels(const TFPCustomImage& image) {
  std::vector<TFPColor> out;
  for (int32_t y = 0; y < image.Height(); ++y)
    for (int32_t x = 0; x < image.Width(); ++x) out.push_back(image.GetPixelColor(x, y));
  return out;
}

// A one-IDAT file of rows given unfiltered.
Bytes Simple(uint32_t w, uint32_t h, uint8_t depth, uint8_t colorType, const std::vector<Bytes>& rows,
             const Bytes& plte = {}, const Bytes& trns = {}) {
  // The chunks go in the order PLTE, tRNS, IDAT; an empty plte or trns means that chunk is not
  // written at all. Tests that need another order, such as TrnsBeforePlte, use PngBuilder
  // themselves.
  PngBuilder b;
  b.Ihdr(w, h, depth, colorType);
  if (!plte.empty()) b.Plte(plte);
  if (!trns.empty()) b.Trns(trns);
  return b.Idat(PngRows(rows)).Iend().bytes;
}

// Deflated data of `raw` followed by 1000 zero bytes, then data that is
// not valid: inflating more than those 1000 bytes beyond raw raises a zlib
// error. (zlib reads ahead through blocks that produce no output, so the
// zero bytes keep it from reaching the bad block early.)
Bytes DeflateThenGarbage(Bytes raw) {
  raw.resize(raw.size() + 1000, 0);
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, 9), Z_OK);
  Bytes out(compressBound(static_cast<uLong>(raw.size())) + 64);
  z.next_in = const_cast<Bytef*>(raw.data());
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  // Z_SYNC_FLUSH ends the output on a byte boundary without a final block, so inflate expects
  // another block header exactly where the bad bytes are appended. With Z_FINISH the stream would
  // be complete and the bytes behind it would not be taken for a block.
  EXPECT_EQ(deflate(&z, Z_SYNC_FLUSH), Z_OK);
  out.resize(out.size() - z.avail_out);
  // The stream was never finished, so deflateEnd frees it but reports Z_DATA_ERROR; that result is
  // expected here and not checked.
  deflateEnd(&z);
  // A final block of the reserved type 3.
  out.insert(out.end(), {0xFF, 0xFF, 0xFF, 0xFF});
  return out;
}

constexpr uint16_t Full = 0xFFFF;

struct PixelCase {
  // Becomes part of the test's name through INSTANTIATE_TEST_SUITE_P, so it must be unique in the
  // table and hold only letters, digits or underscores.
  const char* name;
  Bytes png;
  std::vector<TFPColor> want;  // row-major
};

// GoogleTest finds this by argument-dependent lookup and prints the name; without it a failure
// would show the raw bytes of the struct.
void PrintTo(const PixelCase& c, std::ostream* os) { *os << c.name; }

// Feeds two tests: PngPixelValues decodes each file into a TFPMemoryImage, and
// ImageSubclassGetsEveryPixelThroughStoreColor decodes the same files into a subclass. A case
// added here is checked on both.
std::vector<PixelCase> PixelCases() {
  const Bytes plte = {10, 20, 30, 40, 50, 60, 255, 0, 128};
  // Eight-bit samples widen to 16 bits by 257, which repeats the byte: 10 gives 2570 (0x0A0A) and
  // 255 gives 65535, so black and full intensity are both reached exactly.
  const TFPColor p0 = MakeFPColor(10 * 257, 20 * 257, 30 * 257),
                 p1 = MakeFPColor(40 * 257, 50 * 257, 60 * 257),
                 p2 = MakeFPColor(255 * 257, 0, 128 * 257);
  auto alpha = [](TFPColor c, uint16_t a) {
    c.Alpha = a;
    return c;
  };
  auto grey = [](uint16_t v, uint16_t a = Full) { return MakeFPColor(v, v, v, a); };
  // A lower-case first letter marks a chunk as ancillary, which a decoder may skip;
  // UnknownCriticalChunk holds the upper-case counterpart. The three stand before and after the
  // image data, and the last one is empty.
  const Bytes unknownAncillary =
      PngBuilder().Ihdr(1, 1, 8, 0).Chunk("prVt", {1, 2, 3}).Chunk("tEXt", {'a', 0, 'b'})
          .Idat(PngRows({{0x80}})).Chunk("zzZz", {}).Iend().bytes;
  // Every byte of the compressed data in its own IDAT chunk.
  const Bytes rgbRaw = PngRows({{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}});
  // The second argument of Idat is the number of pieces. Compressing the rows once beforehand
  // gives that number, and the reader has to join the pieces into one zlib stream, including its
  // two-byte header, which is split here as well.
  const Bytes oneByteChunks =
      PngBuilder().Ihdr(2, 2, 8, 2).Idat(rgbRaw, static_cast<int>(Deflate(rgbRaw).size())).Iend().bytes;
  // Valid rows, then data that is corrupt: never inflated, as no row needs it.
  const Bytes excess = PngBuilder().Ihdr(1, 1, 8, 0).IdatZ(DeflateThenGarbage(PngRows({{0x33}})))
                           .Chunk("IDAT", {0xFF, 0xFF}).Iend().bytes;
  // Samples narrower than a byte are packed from the high bits down. Grey2 holds 0x1B = 00 01 10
  // 11, the samples 0 to 3, each times 21845 (65535 / 3); Palette2 holds 0x24 = 00 10 01 and two
  // spare bits, giving p0, p2, p1. A tRNS value is on the scale of the samples, not of the widened
  // colours: in Grey2Transparent 0x90 = 10 01, so the first sample is 2, matches {0, 2} and gets
  // alpha 0. RGB8Transparent changes only blue, so all three channels have to match.
  return {
      {"WhiteRGB8", Simple(1, 1, 8, 2, {{255, 255, 255}}), {MakeFPColor(Full, Full, Full, Full)}},
      {"Grey1", Simple(3, 1, 1, 0, {{0xA0}}), {grey(Full), grey(0), grey(Full)}},
      {"Grey2", Simple(4, 1, 2, 0, {{0x1B}}), {grey(0), grey(21845), grey(43690), grey(Full)}},
      {"Grey4", Simple(2, 1, 4, 0, {{0x3F}}), {grey(3 * 4369), grey(Full)}},
      {"Grey8", Simple(1, 1, 8, 0, {{0x80}}), {grey(0x8080)}},
      {"Grey16", Simple(1, 1, 16, 0, {{0x12, 0x34}}), {grey(0x1234)}},
      {"GreyAlpha8", Simple(1, 1, 8, 4, {{0x40, 0xC0}}), {grey(0x4040, 0xC0C0)}},
      {"GreyAlpha16", Simple(1, 1, 16, 4, {{0x12, 0x34, 0x80, 0x00}}), {grey(0x1234, 0x8000)}},
      {"RGB16", Simple(1, 1, 16, 2, {{1, 2, 3, 4, 5, 6}}), {MakeFPColor(0x0102, 0x0304, 0x0506)}},
      {"RGBA8", Simple(1, 1, 8, 6, {{1, 2, 3, 4}}), {MakeFPColor(257, 514, 771, 1028)}},
      {"RGBA16", Simple(1, 1, 16, 6, {{1, 2, 3, 4, 5, 6, 7, 8}}),
       {MakeFPColor(0x0102, 0x0304, 0x0506, 0x0708)}},
      // tRNS: the pixel equal to the value turns transparent, keeping its colour.
      {"Grey8Transparent", Simple(2, 1, 8, 0, {{0x10, 0x20}}, {}, {0, 0x10}),
       {grey(0x1010, 0), grey(0x2020)}},
      {"Grey2Transparent", Simple(2, 1, 2, 0, {{0x90}}, {}, {0, 2}), {grey(43690, 0), grey(21845)}},
      {"Grey16Transparent", Simple(2, 1, 16, 0, {{0x12, 0x34, 0x12, 0x35}}, {}, {0x12, 0x34}),
       {grey(0x1234, 0), grey(0x1235)}},
      {"RGB8Transparent", Simple(2, 1, 8, 2, {{1, 2, 3, 1, 2, 4}}, {}, {0, 1, 0, 2, 0, 3}),
       {MakeFPColor(257, 514, 771, 0), MakeFPColor(257, 514, 1028)}},
      {"RGB16Transparent",
       Simple(2, 1, 16, 2, {{0, 1, 0, 2, 0, 3, 0, 1, 0, 2, 0, 4}}, {}, {0, 1, 0, 2, 0, 3}),
       {MakeFPColor(1, 2, 3, 0), MakeFPColor(1, 2, 4)}},
      // Grey with alpha has an alpha channel already: tRNS does not apply.
      {"GreyAlphaIgnoresTRNS", Simple(1, 1, 8, 4, {{0x10, 0xFF}}, {}, {0, 0x10}), {grey(0x1010)}},
      // Palette alpha from tRNS; entries beyond the chunk stay opaque.
      {"Palette8", Simple(3, 1, 8, 3, {{2, 0, 1}}, plte, {0x80, 0}),
       {p2, alpha(p0, 0x8080), alpha(p1, 0)}},
      {"Palette1", Simple(3, 1, 1, 3, {{0x40}}, plte), {p0, p1, p0}},
      {"Palette2", Simple(3, 1, 2, 3, {{0x24}}, plte), {p0, p2, p1}},
      {"Palette4", Simple(2, 1, 4, 3, {{0x21}}, plte), {p2, p1}},
      {"UnknownAncillarySkipped", unknownAncillary, {grey(0x8080)}},
      {"OneByteIdatChunks", oneByteChunks,
       {MakeFPColor(257, 514, 771), MakeFPColor(1028, 1285, 1542), MakeFPColor(1799, 2056, 2313),
        MakeFPColor(2570, 2827, 3084)}},
      {"DataBeyondTheRowsLeftAlone", excess, {grey(0x3333)}},
  };
}

class PngPixelValues : public ::testing::TestWithParam<PixelCase> {};

TEST_P(PngPixelValues, DecodeToTheirColours) {
  // Starting at 1 x 1, the image must be resized by the decoder for every larger case; a wrong
  // pixel count makes the vectors unequal.
  TFPMemoryImage image(1, 1);
  Decode(GetParam().png, image);
  EXPECT_EQ(Pixels(image), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Table, PngPixelValues, ::testing::ValuesIn(PixelCases()),
                         [](const ::testing::TestParamInfo<PixelCase>& info) { return info.param.name; });

// The same colours through the store of an image class the row fast path
// does not know (StoreColor pixel by pixel).
class CountingImage : public TFPMemoryImage {
 public:
  CountingImage() : TFPMemoryImage(1, 1) {}
  void StoreColor(int32_t x, int32_t y, const TFPColor& c) override {
    ++Stores;
    TFPMemoryImage::StoreColor(x, y, c);
  }
  int Stores = 0;
};

TEST(PngReader, ImageSubclassGetsEveryPixelThroughStoreColor) {
  for (const PixelCase& c : PixelCases()) {
    CountingImage image;
    Decode(c.png, image);
    EXPECT_EQ(Pixels(image), c.want) << c.name;
    // Exactly one store for each pixel: rows written past StoreColor would leave the count short,
    // and a pixel stored twice would push it over. The image is new for each case, so the count
    // starts at 0.
    EXPECT_EQ(image.Stores, image.Width() * image.Height()) << c.name;
  }
}

TEST(PngReader, PaletteImageIntoPaletteModeImageGivesIndicesAndPalette) {
  // 0x21 and 0x02 hold the four-bit indices 2, 1, 0, 2. The tRNS chunk covers two of the three
  // entries, so entry 2 has to come out opaque.
  const Bytes png = Simple(4, 1, 4, 3, {{0x21, 0x02}}, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 0x40});
  TFPMemoryImage image(1, 1);
  image.SetPaletteMode(true);
  image.Palette()->Append(MakeFPColor(1, 1, 1));  // emptied by the load
  Decode(png, image);
  ASSERT_TRUE(image.PaletteMode());
  const TFPPalette& palette = *image.Palette();
  // Three and not four: the entry appended above must be gone. As an assertion it also keeps the
  // GetEntry calls below within the palette.
  ASSERT_EQ(palette.EntryCount(), 3);
  EXPECT_EQ(palette.GetEntry(0), MakeFPColor(257, 514, 771, 0));
  EXPECT_EQ(palette.GetEntry(1), MakeFPColor(1028, 1285, 1542, 0x4040));
  EXPECT_EQ(palette.GetEntry(2), MakeFPColor(1799, 2056, 2313));
  const int32_t want[] = {2, 1, 0, 2};
  for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(image.GetPixelIndex(x, 0), want[x]) << x;
}

TEST(PngReader, PaletteImageIntoDirectImageGivesColours) {
  const Bytes png = Simple(2, 1, 8, 3, {{1, 0}}, {1, 2, 3, 4, 5, 6});
  TFPMemoryImage image(1, 1);
  Decode(png, image);
  EXPECT_FALSE(image.PaletteMode());
  EXPECT_EQ(Pixels(image), (std::vector<TFPColor>{MakeFPColor(1028, 1285, 1542), MakeFPColor(257, 514, 771)}));
}

TEST(PngReader, RGBIntoPaletteModeImageCollectsItsColours) {
  TFPMemoryImage image(1, 1);
  image.SetPaletteMode(true);
  // The third pixel repeats the first; two palette entries at the end show that equal colours
  // share an entry.
  Decode(Simple(3, 1, 8, 2, {{1, 2, 3, 4, 5, 6, 1, 2, 3}}), image);
  ASSERT_TRUE(image.PaletteMode());
  EXPECT_EQ(image.Palette()->EntryCount(), 2);
  EXPECT_EQ(Pixels(image), (std::vector<TFPColor>{MakeFPColor(257, 514, 771), MakeFPColor(1028, 1285, 1542),
                                                  MakeFPColor(257, 514, 771)}));
}

// Random pixels of a layout; palette indices stay below `paletteSize`.
PngPixels RandomPixels(uint32_t w, uint32_t h, unsigned bitsPerPixel, uint32_t seed, int paletteSize = 0) {
  PngPixels px{w, h, bitsPerPixel, {}};
  Lcg rng{seed};
  for (uint32_t y = 0; y < h; ++y) {
    // Rounds up to whole bytes and starts from zeros, so the spare bits at the end of a row are 0:
    // 19 pixels of 1 bit take (19 + 7) / 8 = 3 bytes, with 5 bits to spare.
    Bytes row((w * bitsPerPixel + 7) / 8, 0);
    for (uint32_t x = 0; x < w; ++x)
      for (unsigned done = 0; done < bitsPerPixel; done += 8) {
        // A pixel is written in pieces of at most 8 bits: 48-bit RGB takes six, a 4-bit grey pixel
        // one of 4 bits, and the mask below cuts the random value to that width.
        const unsigned n = std::min(8u, bitsPerPixel - done);
        uint32_t v = rng.Next() & ((1u << n) - 1);
        if (paletteSize > 0) v %= static_cast<uint32_t>(paletteSize);
        PngPutBits(row, size_t{x} * bitsPerPixel + done, n, v);
      }
    px.rows.push_back(row);
  }
  return px;
}

struct Layout {
  uint8_t depth, colorType;
  uint32_t w, h;
};

// The int{} conversions print numbers; a uint8_t would go out as a character.
void PrintTo(const Layout& l, std::ostream* os) {
  *os << "depth " << int{l.depth} << " type " << int{l.colorType} << " " << l.w << "x" << l.h;
}

class PngLayouts : public ::testing::TestWithParam<Layout> {
 protected:
  Bytes File(const PngPixels& px, bool adam7, int filter) const {
    const Layout& l = GetParam();
    PngBuilder b;
    b.Ihdr(l.w, l.h, l.depth, l.colorType, adam7 ? 1 : 0);
    // The palette has 1 << depth entries, 48 bytes for depth 4, so every index Random can give is
    // valid. The seed is fixed: two files of one layout must share their colours, or comparing
    // their decoded pixels would mean nothing.
    if (l.colorType == 3) b.Plte(Lcg{7}.Take(3 * (1u << l.depth)));
    return b.Idat(PngImageData(px, adam7, filter), 3).Iend().bytes;
  }
  // Bits per pixel are depth times channels, 16 x 4 = 64 for RGBA16. The seed comes from the size,
  // 1713 for 17 x 13, so both tests of a layout work on the same picture.
  PngPixels Random() const {
    const Layout& l = GetParam();
    return RandomPixels(l.w, l.h, l.depth * static_cast<unsigned>(PngChannels(l.colorType)), l.w * 100 + l.h,
                        l.colorType == 3 ? 1 << l.depth : 0);
  }
};

TEST_P(PngLayouts, InterlacedEqualsNonInterlacedTwin) {
  const PngPixels px = Random();
  TFPMemoryImage plain(1, 1), interlaced(1, 1);
  Decode(File(px, false, -1), plain);
  Decode(File(px, true, -1), interlaced);
  ASSERT_EQ(interlaced.Width(), static_cast<int32_t>(GetParam().w));
  ASSERT_EQ(interlaced.Height(), static_cast<int32_t>(GetParam().h));
  EXPECT_EQ(Pixels(interlaced), Pixels(plain));
}

TEST_P(PngLayouts, EveryFilterGivesTheSamePixels) {
  const PngPixels px = Random();
  TFPMemoryImage unfiltered(1, 1);
  // Filter type 0 leaves the samples as they are, so this decode is the reference for types 1 to
  // 4, which the reader has to undo.
  Decode(File(px, false, 0), unfiltered);
  for (int filter = 1; filter <= 4; ++filter) {
    TFPMemoryImage image(1, 1);
    Decode(File(px, false, filter), image);
    EXPECT_EQ(Pixels(image), Pixels(unfiltered)) << "filter " << filter;
  }
}

// Sizes that leave some Adam7 passes empty (1 x 1, narrow, short) and some
// partial.
INSTANTIATE_TEST_SUITE_P(Table, PngLayouts,
                         ::testing::Values(Layout{8, 2, 17, 13}, Layout{16, 2, 9, 10}, Layout{8, 6, 1, 1},
                                           Layout{16, 6, 3, 9}, Layout{1, 0, 19, 5}, Layout{2, 0, 7, 7},
                                           Layout{4, 0, 11, 2}, Layout{8, 0, 2, 17}, Layout{16, 0, 5, 5},
                                           Layout{8, 4, 6, 6}, Layout{16, 4, 8, 8}, Layout{1, 3, 13, 3},
                                           Layout{2, 3, 5, 9}, Layout{4, 3, 10, 4}, Layout{8, 3, 33, 1}));

// The layout tests compare one decode with another; here the expected colours come from the
// samples that were written, which ties the decoder to absolute values.
TEST(PngReader, NonInterlacedPixelsAreTheRowsSamples) {
  const PngPixels px = RandomPixels(5, 4, 24, 3);
  TFPMemoryImage image(1, 1);
  Decode(PngBuilder().Ihdr(5, 4, 8, 2).Idat(PngImageData(px, false)).Iend().bytes, image);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 5; ++x) {
      const uint8_t* s = &px.rows[y][x * 3];
      EXPECT_EQ(image.GetPixelColor(x, y), MakeFPColor(s[0] * 257, s[1] * 257, s[2] * 257)) << x << "," << y;
    }
}

struct ErrorCase {
  const char* name;
  Bytes png;
  std::string message;
  bool paletteMode = false;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

// A grey 8-bit 1 x 1 file with `before` inserted after IHDR.
Bytes WithChunk(const char* type, const Bytes& data) {
  return PngBuilder().Ihdr(1, 1, 8, 0).Chunk(type, data).Idat(PngRows({{0}})).Iend().bytes;
}

std::vector<ErrorCase> ErrorCases() {
  // The damaged copies below rely on this layout: 8 signature bytes, then 25 for IHDR (12 of
  // length, type and CRC around 13 of data), so the next chunk starts at offset 33, and an IEND
  // chunk of 12 bytes at the end.
  const Bytes good = Simple(2, 2, 8, 0, {{1, 2}, {3, 4}});
  Bytes badCrc = good;
  badCrc[badCrc.size() - 13] ^= 1;  // in the IDAT chunk's CRC
  Bytes hugeLength = good;
  hugeLength[33] = 0x80;  // length of the chunk after IHDR
  Bytes beyond = good;
  beyond[33] = 0x00, beyond[34] = 0x01;  // 65536 + the real length
  Bytes noIend = good;
  noIend.resize(noIend.size() - 12);
  const Bytes plte2 = {1, 2, 3, 4, 5, 6};
  Bytes filter5raw = PngRows({{1, 2}, {3, 4}});
  // A row is a filter byte and two samples, so index 3 is the filter byte of the second row; the
  // message counts rows from 0 and names row 1.
  filter5raw[3] = 5;
  const Bytes shortRows = Deflate(PngRows({{1, 2}}));
  // SizeBeyondTheLimit has no IDAT chunk either, yet the size is what the message names, so that
  // check comes before the missing data is noticed. WidthBeyond32Bits uses 2147483648, one more
  // than an int32_t holds, and the message has to print it as a positive number.
  // CorruptZlibWhereRowsNeedIt needs 600 x 2 = 1200 bytes, while the intact part holds 2 + 1000.
  return {
      {"TrnsLongerThanPalette", Simple(1, 1, 8, 3, {{0}}, plte2, {1, 2, 3}), "To much alpha values for palette"},
      // Counted against the palette as read so far: none yet.
      {"TrnsBeforePlte",
       PngBuilder().Ihdr(1, 1, 8, 3).Trns({1}).Plte(plte2).Idat(PngRows({{0}})).Iend().bytes,
       "To much alpha values for palette"},
      {"UnknownCriticalChunk", WithChunk("ABCD", {1}), "Critical chunk ABCD not recognized"},
      {"SecondIHDR", WithChunk("IHDR", Bytes(13, 0)), "Second IHDR chunk found"},
      {"PlteNotMultipleOfThree", Simple(1, 1, 8, 3, {{0}}, {1, 2, 3, 4}), "Impossible length for PLTE-chunk"},
      {"BadCRC", badCrc, "CRC check failed"},
      {"ChunkLengthAbove2GiB", hugeLength, "Invalid chunklength"},
      {"ChunkLengthBeyondStream", beyond, "Chunk length exceeds stream length"},
      {"NoIEND", noIend, "Stream read error"},
      {"RGBWithFourBits", Simple(1, 1, 4, 2, {{0, 0}}), "PNG colour type 2 with bit depth 4 is not defined"},
      {"PaletteWithSixteenBits", Simple(1, 1, 16, 3, {{0, 0}}, plte2),
       "PNG colour type 3 with bit depth 16 is not defined"},
      {"ColourTypeOne", Simple(1, 1, 8, 1, {{0}}), "PNG colour type 1 with bit depth 8 is not defined"},
      {"FilterTypeFive", PngBuilder().Ihdr(2, 2, 8, 0).Idat(filter5raw).Iend().bytes,
       "Invalid PNG filter type 5 in image row 1"},
      {"IndexBeyondPalette", Simple(2, 1, 8, 3, {{1, 2}}, plte2), "Invalid palette index 2"},
      {"IndexBeyondPaletteIntoPaletteMode", Simple(2, 1, 8, 3, {{1, 2}}, plte2), "Invalid palette index 2", true},
      {"NoPlteForPaletteImage", Simple(1, 1, 8, 3, {{0}}), "Invalid palette index 0"},
      {"DataShorterThanRows", PngBuilder().Ihdr(2, 2, 8, 0).IdatZ(shortRows).Iend().bytes,
       "PNG image data ends after 3 of 6 bytes"},
      {"NoIDAT", PngBuilder().Ihdr(2, 2, 8, 0).Iend().bytes, "PNG image data ends after 0 of 6 bytes"},
      {"CorruptZlib", PngBuilder().Ihdr(1, 1, 8, 0).IdatZ({0x78, 0x9C, 0xFF, 0xFF, 0xFF}).Iend().bytes,
       "Inflate error: invalid block type"},
      // The rows need more than the valid part of the data holds.
      {"CorruptZlibWhereRowsNeedIt",
       PngBuilder().Ihdr(1, 600, 8, 0).IdatZ(DeflateThenGarbage(PngRows({{0x33}}))).Iend().bytes,
       "Inflate error: invalid block type"},
      {"SizeBeyondTheLimit", PngBuilder().Ihdr(100000, 100000, 8, 0).Iend().bytes,
       "Image size 100000 x 100000 is not supported (limit 268435456 pixels)"},
      {"WidthBeyond32Bits", PngBuilder().Ihdr(0x80000000u, 1, 8, 0).Iend().bytes,
       "Image size 2147483648 x 1 is not supported (limit 268435456 pixels)"},
      // The content test refuses a header shorter than 13 bytes.
      {"ShortIHDR", PngBuilder().Chunk("IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0}).Iend().bytes,
       "Wrong image format"},
  };
}

class PngErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(PngErrors, FailWithTheirMessage) {
  TFPMemoryImage image(1, 1);
  image.SetPaletteMode(GetParam().paletteMode);
  EXPECT_EQ(MessageOf([&] { Decode(GetParam().png, image); }), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Table, PngErrors, ::testing::ValuesIn(ErrorCases()),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

TEST(PngReader, ErrorsCarryTheirClasses) {
  TFPMemoryImage image(1, 1);
  auto png = [](const char* name) {
    for (const ErrorCase& c : ErrorCases())
      if (std::string(c.name) == name) return c.png;
    return Bytes{};
  };
  // EXPECT_THROW also accepts classes derived from the named one, so these lines fix what a
  // caller's catch clause will match, not the exact type.
  EXPECT_THROW(Decode(png("BadCRC"), image), PNGImageException);
  EXPECT_THROW(Decode(png("UnknownCriticalChunk"), image), PNGImageException);
  EXPECT_THROW(Decode(png("CorruptZlib"), image), ZlibException);
  EXPECT_THROW(Decode(png("DataShorterThanRows"), image), FPImageException);
  EXPECT_THROW(Decode(png("FilterTypeFive"), image), FPImageException);
  EXPECT_THROW(Decode(png("NoIEND"), image), StreamException);
}

TEST(PngReader, SizeGateLeavesTheImageUntouched) {
  // The refusal must come before the image is resized; its old size of 3 x 2 is the evidence.
  TFPMemoryImage image(3, 2);
  EXPECT_THROW(Decode(PngBuilder().Ihdr(100000, 100000, 8, 0).Iend().bytes, image), FPImageException);
  EXPECT_EQ(image.Width(), 3);
  EXPECT_EQ(image.Height(), 2);
}

struct DetectCase {
  const char* name;
  Bytes bytes;
  bool accepted;
};

TEST(PngReader, DetectChecksSignatureFirstChunkAndHeader) {
  const Bytes good = Simple(1, 1, 8, 0, {{0}});
  Bytes badSignature = good;
  badSignature[1] = 'Q';
  Bytes badCrc = good;
  // Offset 30 lies in the header's CRC: the chunk starts at 8, its data at 16, and the CRC takes
  // bytes 29 to 32.
  badCrc[30] ^= 1;
  // Builds a file that stops after its IHDR chunk, with 4 + 4 + 5 = 13 bytes of data, the depth
  // fixed at 8 and the colour type at 0, so the cases differ only in the fields passed in. The
  // interlace 1 case is accepted, which shows that Accepts needs nothing beyond the first chunk.
  auto header = [](uint32_t w, uint32_t h, uint8_t compression, uint8_t filter, uint8_t interlace) {
    Bytes d;
    Be32(d, w);
    Be32(d, h);
    d.insert(d.end(), {8, 0, compression, filter, interlace});
    return PngBuilder().Chunk("IHDR", d).bytes;
  };
  const DetectCase cases[] = {
      {"good", good, true},
      {"signature only", Bytes(good.begin(), good.begin() + 8), false},
      {"bad signature", badSignature, false},
      {"bad header CRC", badCrc, false},
      {"width 0", header(0, 1, 0, 0, 0), false},
      {"height 0", header(1, 0, 0, 0, 0), false},
      {"compression 1", header(1, 1, 1, 0, 0), false},
      {"filter method 1", header(1, 1, 0, 1, 0), false},
      {"interlace 2", header(1, 1, 0, 0, 2), false},
      {"interlace 1", header(1, 1, 0, 0, 1), true},
      // The type of the first chunk is not looked at.
      {"first chunk not IHDR", [] {
         Bytes d;
         Be32(d, 1);
         Be32(d, 1);
         d.insert(d.end(), {8, 0, 0, 0, 0});
         return PngBuilder().Chunk("abCD", d).bytes;
       }(),
       true},
      {"long first chunk", PngBuilder().Chunk("IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 0, 9, 9}).bytes, true},
  };
  for (const DetectCase& c : cases) {
    TMemoryStream stream{Bytes(c.bytes)};
    TFPReaderPNG reader;
    EXPECT_EQ(reader.Accepts(&stream), c.accepted) << c.name;
  }
}

TEST(PngReader, DetectLeavesTheStreamAfterTheFirstChunk) {
  TMemoryStream stream{Simple(2, 3, 16, 6, {Bytes(16, 0), Bytes(16, 0), Bytes(16, 0)})};
  TFPReaderPNG reader;
  ASSERT_TRUE(reader.Accepts(&stream));
  // 8 signature bytes, 12 of length, type and CRC, 13 of data: reading can go on with the next
  // chunk from here.
  EXPECT_EQ(stream.Position(), 8 + 12 + 13);
  EXPECT_EQ(reader.Header().Width, 2u);
  EXPECT_EQ(reader.Header().Height, 3u);
  EXPECT_EQ(reader.Header().BitDepth, 16);
  EXPECT_EQ(reader.Header().ColorType, 6);
}

TEST(PngReader, NothingCarriesOverToTheNextFile) {
  TFPReaderPNG reader;
  TFPMemoryImage image(1, 1);
  // The same reader gets both files. The first has a tRNS value equal to its only pixel; if that
  // survived into the second, which has no tRNS chunk, its pixel of 0x10 would turn transparent
  // too.
  Decode(Simple(1, 1, 8, 0, {{0x10}}, {}, {0, 0x10}), image, reader);
  EXPECT_EQ(image.GetPixelColor(0, 0).Alpha, 0);
  Decode(Simple(1, 1, 8, 0, {{0x10}}), image, reader);
  EXPECT_EQ(image.GetPixelColor(0, 0).Alpha, Full);
}

TEST(PngReader, PngNamedPcxLoadsThroughContentDetection) {
  testutil::TempDir dir;
  const std::string path = dir.File("picture.pcx");
  testutil::WriteFileBytes(path, Simple(2, 1, 8, 2, {{255, 255, 255, 0, 0, 0}}));
  TFPMemoryImage image(1, 1);
  ASSERT_NO_THROW(LoadFile(image, path));
  EXPECT_EQ(Pixels(image), (std::vector<TFPColor>{MakeFPColor(Full, Full, Full), MakeFPColor(0, 0, 0)}));
}

TEST(PngReader, PngExtensionLoadsThroughTheRegistry) {
  testutil::TempDir dir;
  const std::string path = dir.File("picture.PNG");
  testutil::WriteFileBytes(path, Simple(1, 1, 16, 0, {{0x12, 0x34}}));
  TFPMemoryImage image(1, 1);
  LoadFile(image, path);
  EXPECT_EQ(image.GetPixelColor(0, 0), MakeFPColor(0x1234, 0x1234, 0x1234));
}

// Round trips through our encoder. The pictures hold only values every
// form keeps exactly: grey levels of the form v x 257, at most 256
// colours, and transparency the forms can carry.
std::unique_ptr<TFPMemoryImage> RoundTripPicture(bool partialAlpha) {
  auto image = std::make_unique<TFPMemoryImage>(13, 7);
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 13; ++x) {
      // x * 7 + y * 11 runs from 0 to 150, so the grey levels lie between 20 and 170 and never
      // meet the 3 of the transparent pixels. With 13 x 7 = 91 pixels the picture also stays below
      // 256 colours.
      const auto v = static_cast<uint16_t>(((x * 7 + y * 11) % 200 + 20) * 257);
      uint16_t a = Full;
      // Every fifth diagonal gets an alpha. With partialAlpha it grows by 30 a column and wraps at
      // 256: x = 1 gives 30, x = 9 gives 270 - 256 = 14. Column 0 gives 0, so that form has fully
      // transparent pixels too.
      if ((x + y) % 5 == 0) a = partialAlpha ? static_cast<uint16_t>((x * 30 % 256) * 257) : 0;
      // Fully transparent pixels share one colour no opaque pixel has, so a
      // tRNS key can stand for them.
      image->SetPixelColor(x, y, a == 0 ? MakeFPColor(3 * 257, 3 * 257, 3 * 257, 0) : MakeFPColor(v, v, v, a));
    }
  return image;
}

TEST(PngReader, RoundTripWithOurEncoderInEveryOptionCombination) {
  // The four low bits of options are the four writer switches, so 0 to 15 covers each combination;
  // with two alpha forms and two levels that makes 64 round trips.
  for (int options = 0; options < 16; ++options)
    for (bool partialAlpha : {false, true})
      for (TDeflateLevel level : {TDeflateLevel::dlNone, TDeflateLevel::dlMax}) {
        TFPWriterPNG writer;
        writer.SixteenBit = options & 1;
        writer.PaletteOutput = options & 2;
        writer.KeepAlpha = options & 4;
        writer.GreyOutput = options & 8;
        writer.DeflateLevel = level;
        const auto picture = RoundTripPicture(partialAlpha);
        TMemoryStream encoded;
        SaveStreamWith(*picture, encoded, writer);
        TFPMemoryImage decoded(1, 1);
        Decode(encoded.Bytes(), decoded);
        std::vector<TFPColor> want = Pixels(*picture);
        // Without KeepAlpha only the alpha is lost: transparent pixels must come back opaque in
        // the colour they had, 3 x 257.
        if (!writer.KeepAlpha)
          for (TFPColor& c : want) c.Alpha = Full;
        EXPECT_EQ(Pixels(decoded), want)
            << "options " << options << (partialAlpha ? " partial alpha" : " binary alpha") << " level "
            << static_cast<int>(level);
      }
}

}  // namespace
