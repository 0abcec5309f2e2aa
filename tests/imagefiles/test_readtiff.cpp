// TIFF decoder: header and content test, the directory chain, the tag
// table's refusals, the sample check, pixel conversion (grey, WhiteIsZero,
// RGB, CMYK, alpha, predictor), every compression, strips and tiles with
// cut edge tiles, planes, orientations, extra data, progress, bounds, and a
// round trip with our encoder. Files are made by the byte builders.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

#include "builders/tiffbuilder.h"
#include "imagefiles/common/fplzw.h"
#include "imagefiles/tiff/fpreadtiff.h"
#include "imagefiles/tiff/fptiffcommon.h"
#include "imagefiles/tiff/fpwritetiff.h"
#include "testutil.h"

namespace {

using bytebuild::Bytes;
using bytebuild::TiffBuilder;

// Builds small TIFF files in memory, decodes them with TFPReaderTiff and compares the pixels,
// extra entries, progress reports or error text with values worked out by hand. The helpers first
// wrap the bytes in a memory stream, then either check a decoded image against its samples or turn
// a failed decode into its message. Messages can carry the stream position, so one helper builds
// that suffix and another strips it where a test pins the wording alone. Most tests are tables of
// cases run in a loop, with a trace naming the case. The tests share no state, so their order is
// free.
void Decode(const Bytes& bytes, TFPCustomImage& image, TFPReaderTiff& reader) {
  TMemoryStream stream{Bytes(bytes)};
  reader.ReadImage(&stream, image);
}

// For tests that look at the image alone; those that set reader options or inspect its state
// afterwards pass their own reader to the other overload.
void Decode(const Bytes& bytes, TFPCustomImage& image) {
  TFPReaderTiff reader;
  Decode(bytes, image, reader);
}

// Gives the text of the decode's failure, ready for comparison with an expected message. The 1 x 1
// image is just a target that the decode may resize.
std::string ErrorOf(const Bytes& bytes) {
  TFPMemoryImage image(1, 1);
  return MessageOf([&] { Decode(bytes, image); });
}

// The suffix expected when reading stopped at the very end of the file. It fits files whose last
// directory is also their last part; elsewhere the position is cut off with WithoutPosition.
std::string At(const Bytes& bytes) { return " at position " + std::to_string(bytes.size()); }

// A message without its " at position N" suffix; "(no position)" when the
// suffix is missing.
std::string WithoutPosition(const std::string& message) {
  // The searched text is 13 characters long, so at + 13 is where the number has to start. The
  // length test comes before the index, which keeps a message that ends right after the words from
  // being read past its end. The cast is needed because isdigit is undefined for negative char
  // values.
  const size_t at = message.find(" at position ");
  if (at == std::string::npos || at + 13 >= message.size() || !std::isdigit(static_cast<unsigned char>(message[at + 13])))
    return message + " (no position)";
  // Cuts from the suffix to the end, so anything that follows the number goes too. A missing
  // number was marked above, which makes the comparison fail visibly instead of passing unnoticed.
  return message.substr(0, at);
}

TFPColor Grey(uint16_t v) { return MakeFPColor(v, v, v); }

// An RGB 8-bit picture of w x h pixels, samples from a counter.
Bytes Rgb8Samples(uint32_t w, uint32_t h, uint8_t seed = 1) {
  Bytes b(static_cast<size_t>(w) * h * 3);
  // The steps of 7 wrap modulo 256: seed 1 gives 1, 8, 15 and so on. As 7 and 256 share no factor,
  // a value first repeats after 256 samples, so in the small pictures used here a swapped channel
  // or shifted row shows up as a wrong colour.
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

// Decodes file and compares with w x h interleaved 8-bit RGB samples.
void ExpectDecodesTo(const Bytes& file, const Bytes& samples, uint32_t w, uint32_t h) {
  TFPMemoryImage image(1, 1);
  // A failed ASSERT leaves this helper but not the test that called it, so a calling loop goes on
  // with its next case.
  ASSERT_NO_THROW(Decode(file, image));
  ASSERT_EQ(image.Width(), static_cast<int32_t>(w));
  ASSERT_EQ(image.Height(), static_cast<int32_t>(h));
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // Index of the pixel's first sample: in a picture 7 wide, pixel 2,1 starts at (1 * 7 + 2) *
      // 3 = 27. The cast makes the product size_t before it can overflow 32 bits.
      const uint8_t* p = &samples[(static_cast<size_t>(y) * w + x) * 3];
      // Multiplying by 257 repeats the byte in both halves of the 16-bit channel, so 0 stays 0, 1
      // becomes 257 and 255 becomes the full 65535.
      const TFPColor want = MakeFPColor(static_cast<uint16_t>(p[0] * 257), static_cast<uint16_t>(p[1] * 257),
                                        static_cast<uint16_t>(p[2] * 257));
      // Stops at the first wrong pixel, since one misplaced row would otherwise print a failure
      // for nearly all that follow.
      ASSERT_EQ(image.GetPixelColor(static_cast<int32_t>(x), static_cast<int32_t>(y)), want) << x << "," << y;
    }
}

// Rows [y0, y1) of a sample buffer with rowBytes per row.
Bytes Rows(const Bytes& samples, size_t rowBytes, size_t y0, size_t y1) {
  // y1 is exclusive and must not pass the last row, as nothing is clipped here. With 21 bytes per
  // row, rows 2 to 4 are bytes 42 up to 84.
  return Bytes(samples.begin() + static_cast<std::ptrdiff_t>(y0 * rowBytes),
               samples.begin() + static_cast<std::ptrdiff_t>(y1 * rowBytes));
}

// A one-strip file of one directory.
Bytes OneStrip(uint32_t w, uint32_t h, std::vector<uint32_t> bits, uint32_t photometric, const Bytes& data,
               bool bigEndian = false) {
  // Giving h as the rows per strip makes the single strip cover the whole picture. The data is
  // stored as passed, so 16-bit samples must already be in the byte order chosen by bigEndian.
  return TiffBuilder(bigEndian).Picture(w, h, std::move(bits), photometric).Strips({data}, h).Build();
}

// Takes the expected pixels row by row. The height isn't passed but follows from the list: six
// colours at width 2 demand three rows.
void ExpectPixels(const TFPCustomImage& image, const std::vector<TFPColor>& want, int32_t width) {
  ASSERT_EQ(image.Width(), width);
  // Has to hold before the loop, which derives coordinates from the list and would otherwise ask
  // for pixels outside the image.
  ASSERT_EQ(static_cast<size_t>(image.Width()) * image.Height(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const auto x = static_cast<int32_t>(i % static_cast<size_t>(width));
    const auto y = static_cast<int32_t>(i / static_cast<size_t>(width));
    const TFPColor got = image.GetPixelColor(x, y);
    // EXPECT rather than ASSERT, so all wrong pixels of these tiny pictures are listed, which
    // often shows the pattern of the mistake at once.
    EXPECT_EQ(got, want[i]) << "pixel " << x << "," << y << ": " << got.Red << "," << got.Green << ","
                            << got.Blue << "," << got.Alpha;
  }
}

}  // namespace

TEST(ReaderTiff, ContentTest) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool accepted;
  };
  // The first two differ in byte order alone and are the accepted ones. The refused headers each
  // break one thing: no first directory, a wrong version number, two signature letters that
  // disagree, or fewer than the eight header bytes.
  const Case cases[] = {
      {"little-endian", {'I', 'I', 42, 0, 8, 0, 0, 0}, true},
      {"big-endian", {'M', 'M', 0, 42, 0, 0, 0, 8}, true},
      {"first offset 0", {'I', 'I', 42, 0, 0, 0, 0, 0}, false},
      {"version 43", {'I', 'I', 43, 0, 8, 0, 0, 0}, false},
      {"mixed signature", {'I', 'M', 42, 0, 8, 0, 0, 0}, false},
      {"short", {'I', 'I', 42, 0, 8}, false},
      {"empty", {}, false},
  };
  for (const Case& c : cases) {
    TMemoryStream stream{Bytes(c.bytes)};
    TFPReaderTiff reader;
    EXPECT_EQ(reader.Accepts(&stream), c.accepted) << c.name;
    // The content test must put the stream back where it was, for refused data as well, because
    // whoever asked may go on to read the same stream from there.
    EXPECT_EQ(stream.Position(), 0) << c.name;
  }
}

// Header mistakes reported by the decoding step itself. DecodeBody is called directly here; the
// last check goes through ReadImage, where a header with first offset 0 is answered with the
// general text instead.
TEST(ReaderTiff, HeaderErrorsOfTheDecode) {
  struct Case {
    Bytes bytes;
    std::string message;
  };
  // The positions show how far reading got: 2 after the signature, 4 after the version number, 8
  // after the first directory offset. That offset is 0xF0 = 240 in a file of 8 bytes.
  const Case cases[] = {
      {{'I', 'X', 42, 0}, "expected II or MM at position 2"},
      {{'M', 'M', 0, 43, 0, 0, 0, 8}, "expected 42, because of its deep philosophical impact, but found 43 at position 4"},
      {{'I', 'I', 42, 0, 0xF0, 0, 0, 0}, "Offset outside of stream at position 8"},
  };
  for (const Case& c : cases) {
    TMemoryStream stream{Bytes(c.bytes)};
    TFPReaderTiff reader;
    TFPMemoryImage image(1, 1);
    EXPECT_EQ(MessageOf<std::runtime_error>([&] { reader.DecodeBody(stream, image); }), c.message);
  }
  EXPECT_EQ(ErrorOf({'I', 'I', 42, 0, 0, 0, 0, 0}), "Wrong image format");
}

// The Part's edge cases and the conversions of every photometric.
TEST(ReaderTiff, PixelConversion) {
  struct Case {
    const char* name;
    Bytes file;
    int32_t width;
    std::vector<TFPColor> want;
  };
  // With the predictor the second pixel is stored as its difference from the first: 10, 20, 30
  // plus 5 each gives 15, 25, 35.
  const Bytes predictorData = {10, 20, 30, 5, 5, 5};
  // Four pixels of four inks: no ink, all inks full, full cyan alone, and half black alone.
  Bytes cmykData = {0, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 128};
  // Expected colour for inks already widened to 16 bits, which is why the black of the last pixel
  // is passed as 128 * 257.
  auto cmyk = [](uint32_t c, uint32_t m, uint32_t y, uint32_t k) {
    auto ink = [k](uint32_t v) {
      // Black first limits what the other ink can take away, then is subtracted itself. Full cyan
      // without black gives 65535 * 65535 / 65536 = 65534, so red ends at 1 and not at 0. Black
      // 32896 without cyan gives 65535 - 32896 = 32639. The quotient can't exceed 65535 - k, so
      // the unsigned subtraction doesn't go below zero.
      return static_cast<uint16_t>(65535 - (uint64_t{v} * (65535 - k)) / 65536 - k);
    };
    return MakeFPColor(ink(c), ink(m), ink(y));
  };
  // Worked values for the less obvious cases: 200 + 100 = 300 wraps to 44, while the next row
  // starts afresh with 7 and then 7 + 1 = 8. In 16 bits 0xFF00 + 0x0200 wraps to 0x0100, which
  // takes a carry across the two bytes. Tag 338 describes the extra samples: 0 is ignored, 1 and 2
  // become alpha. Associated alpha is copied as stored and the grey isn't divided by it. With both
  // 2 and 1 present, the second sample supplies the alpha.
  const Case cases[] = {
      {"16-bit MM grey keeps the sample",
       OneStrip(2, 1, {16}, 1, {0x12, 0x34, 0xFF, 0xFE}, true), 2, {Grey(0x1234), Grey(0xFFFE)}},
      {"16-bit II grey", OneStrip(1, 1, {16}, 1, {0x34, 0x12}), 1, {Grey(0x1234)}},
      {"WhiteIsZero 0 is white", OneStrip(2, 1, {8}, 0, {0, 255}), 2, {Grey(65535), Grey(0)}},
      {"BlackIsZero widens by 257", OneStrip(2, 1, {8}, 1, {0x80, 255}), 2, {Grey(0x8080), Grey(65535)}},
      {"RGB 8", OneStrip(2, 1, {8, 8, 8}, 2, {1, 2, 3, 255, 0, 128}), 2,
       {MakeFPColor(257, 514, 771), MakeFPColor(65535, 0, 128 * 257)}},
      {"RGB 16 MM", OneStrip(1, 1, {16, 16, 16}, 2, {0, 1, 0x80, 0, 0xFF, 0xFF}, true), 1,
       {MakeFPColor(1, 0x8000, 0xFFFF)}},
      {"predictor 2 adds the previous pixel",
       TiffBuilder().Picture(2, 1, {8, 8, 8}, 2).Short(317, 2).Strips({predictorData}, 1).Build(), 2,
       {MakeFPColor(10 * 257, 20 * 257, 30 * 257), MakeFPColor(15 * 257, 25 * 257, 35 * 257)}},
      {"predictor 2 wraps modulo 256 and restarts each row",
       TiffBuilder().Picture(2, 2, {8}, 1).Short(317, 2).Strips({{200, 100, 7, 1}}, 2).Build(), 2,
       {Grey(200 * 257), Grey(44 * 257), Grey(7 * 257), Grey(8 * 257)}},
      {"predictor 2 on 16-bit samples wraps modulo 65536",
       TiffBuilder(true).Picture(2, 1, {16}, 1).Short(317, 2).Strips({{0xFF, 0x00, 0x02, 0x00}}, 1).Build(), 2,
       {Grey(0xFF00), Grey(0x0100)}},
      {"CMYK needs 64-bit products", OneStrip(4, 1, {8, 8, 8, 8}, 5, cmykData), 4,
       {cmyk(0, 0, 0, 0), cmyk(65535, 65535, 65535, 65535), cmyk(65535, 0, 0, 0), cmyk(0, 0, 0, 128 * 257)}},
      {"unassociated alpha", TiffBuilder().Picture(1, 1, {8, 8, 8, 8}, 2).Short(338, 2).Strips({{1, 2, 3, 4}}, 1).Build(),
       1, {MakeFPColor(257, 514, 771, 4 * 257)}},
      {"grey with associated 16-bit alpha",
       TiffBuilder().Picture(1, 1, {8, 16}, 1).Short(338, 1).Strips({{9, 0x34, 0x12}}, 1).Build(), 1,
       {MakeFPColor(9 * 257, 9 * 257, 9 * 257, 0x1234)}},
      {"an unspecified extra sample is skipped",
       TiffBuilder().Picture(1, 1, {8, 8}, 1).Short(338, 0).Strips({{9, 0}}, 1).Build(), 1, {Grey(9 * 257)}},
      {"the last alpha extra sample counts",
       TiffBuilder().Picture(1, 1, {8, 8, 8}, 1).Tag(338, 3, {2, 1}).Strips({{9, 1, 2}}, 1).Build(), 1,
       {MakeFPColor(9 * 257, 9 * 257, 9 * 257, 2 * 257)}},
  };
  for (const Case& c : cases) {
    // Names the case in failures reported from inside ExpectPixels, whose own messages know just
    // the pixel.
    SCOPED_TRACE(c.name);
    TFPMemoryImage image(1, 1);
    ASSERT_NO_THROW(Decode(c.file, image));
    ExpectPixels(image, c.want, c.width);
  }
}

// Every compression gives the same pixels; strips of 2 rows, the last
// shorter.
TEST(ReaderTiff, Compressions) {
  // Five rows in strips of two make three strips, the last with a single row. The odd width gives
  // rows of 21 bytes.
  const uint32_t w = 7, h = 5;
  const Bytes samples = Rgb8Samples(w, h);
  struct Case {
    uint32_t compression;
    // A plain function pointer is enough, since the lambda for uncompressed data captures nothing
    // and converts to one.
    Bytes (*pack)(const Bytes&);
  };
  // Deflate is listed under both of its codes, 8 and 32946. PackBits appears twice because the two
  // packers lay out their runs differently while the decoded bytes must agree.
  const Case cases[] = {
      {1, [](const Bytes& b) { return b; }},
      {5, bytebuild::TiffLzw},
      {8, bytebuild::Deflate},
      {32946, bytebuild::Deflate},
      {32773, bytebuild::PackBits},
      {32773, bytebuild::PackBitsLiteral},  // ends with a run past the strip: clipped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.compression);
    std::vector<Bytes> strips;
    // Strips are packed one by one, as the decoder must be able to unpack each without the others.
    // For y = 4 the minimum stops at row 5, so the last strip isn't filled up.
    for (uint32_t y = 0; y < h; y += 2) strips.push_back(c.pack(Rows(samples, w * 3, y, std::min(h, y + 2))));
    const Bytes file = TiffBuilder().Picture(w, h, {8, 8, 8}, 2).Short(259, c.compression).Strips(strips, 2).Build();
    ExpectDecodesTo(file, samples, w, h);
  }
}

// A 5 x 6 picture in 4 x 4 tiles: the right and bottom tiles are cut. The
// tiles carry full tile-width rows (as encoders write them) or only the
// cut rows.
TEST(ReaderTiff, TilesWithCutEdges) {
  // This needs 2 x 2 tiles. The right ones cover one picture column, the bottom ones two picture
  // rows, and the corner tile 1 x 2 pixels.
  const uint32_t w = 5, h = 6, tw = 4, tl = 4;
  const Bytes samples = Rgb8Samples(w, h, 3);
  // The directory declares 4 x 4 tiles in both layouts, so the decoder has to recognise cut tiles
  // by the amount of data. Compressed tiles are tried too, where that amount is known only after
  // unpacking.
  for (bool fullTiles : {true, false})
    for (uint32_t compression : {1u, 5u, 8u}) {
      SCOPED_TRACE(std::to_string(compression) + (fullTiles ? " full" : " cut"));
      std::vector<Bytes> tiles;
      // Tiles are stored left to right, then top to bottom, which is the order the offset array
      // must follow.
      for (uint32_t ty = 0; ty < h; ty += tl)
        for (uint32_t tx = 0; tx < w; tx += tw) {
          Bytes tile;
          // For the corner tile at 4,4 the cut layout holds 1 x 2 pixels, or 6 bytes, against 48
          // bytes for the full one.
          const uint32_t cw = fullTiles ? tw : std::min(tw, w - tx);
          const uint32_t ch = fullTiles ? tl : std::min(tl, h - ty);
          // Samples outside the picture are filled with 0xEE. That value doesn't occur among this
          // picture's 90 samples, so padding that slips into the image can't pass for a correct
          // pixel.
          for (uint32_t y = ty; y < ty + ch; ++y)
            for (uint32_t x = tx; x < tx + cw; ++x)
              for (int s = 0; s < 3; ++s)
                tile.push_back(x < w && y < h ? samples[(static_cast<size_t>(y) * w + x) * 3 + s] : 0xEE);
          tiles.push_back(compression == 5 ? bytebuild::TiffLzw(tile) : compression == 8 ? bytebuild::Deflate(tile) : tile);
        }
      const Bytes file =
          TiffBuilder().Picture(w, h, {8, 8, 8}, 2).Short(259, compression).Tiles(tiles, tw, tl).Build();
      ExpectDecodesTo(file, samples, w, h);
    }
}

// One plane per sample (PlanarConfiguration 2), in strips and in tiles.
TEST(ReaderTiff, SeparatePlanes) {
  const uint32_t w = 3, h = 3;
  const Bytes samples = Rgb8Samples(w, h, 40);
  // Picks one channel from the interleaved samples, rows y0 up to but not including y1. For s = 1
  // it takes bytes 1, 4, 7 and so on.
  auto plane = [&](int s, uint32_t y0, uint32_t y1) {
    Bytes b;
    for (uint32_t y = y0; y < y1; ++y)
      for (uint32_t x = 0; x < w; ++x) b.push_back(samples[(static_cast<size_t>(y) * w + x) * 3 + s]);
    return b;
  };
  // Strips of 2 rows: red strips, then green, then blue.
  std::vector<Bytes> strips;
  // All strips of one plane come before the next plane, so three rows in strips of two give six
  // strips, with red at indexes 0 and 1, green at 2 and 3, blue at 4 and 5.
  for (int s = 0; s < 3; ++s) {
    strips.push_back(bytebuild::TiffLzw(plane(s, 0, 2)));
    strips.push_back(bytebuild::TiffLzw(plane(s, 2, 3)));
  }
  const Bytes stripFile =
      TiffBuilder().Picture(w, h, {8, 8, 8}, 2).Short(259, 5).Short(284, 2).Strips(strips, 2).Build();
  // One 4 x 4 tile per plane.
  std::vector<Bytes> tiles;
  // The tile is wider and taller than the picture, so the fourth column and row are zero padding
  // that the decoder must leave out in all three planes.
  for (int s = 0; s < 3; ++s) {
    Bytes t;
    for (uint32_t y = 0; y < 4; ++y)
      for (uint32_t x = 0; x < 4; ++x) t.push_back(x < w && y < h ? samples[(y * w + x) * 3 + s] : 0);
    tiles.push_back(t);
  }
  const Bytes tileFile = TiffBuilder().Picture(w, h, {8, 8, 8}, 2).Short(284, 2).Tiles(tiles, 4, 4).Build();
  for (const Bytes& file : {stripFile, tileFile}) ExpectDecodesTo(file, samples, w, h);
  // Too few chunks for three planes.
  const Bytes missing = TiffBuilder().Picture(w, h, {8, 8, 8}, 2).Short(284, 2).Strips({plane(0, 0, 3)}, 3).Build();
  // One strip would be enough for interleaved samples, but with separate planes three are needed.
  // The count is refused before a missing strip could be looked up.
  EXPECT_EQ(ErrorOf(missing), "number of StripCounts is wrong" + At(missing));
}

// A 3 x 2 picture stored with each orientation, as a viewer shows it:
// orientations 5 to 8 are transposed (2 x 3).
TEST(ReaderTiff, Orientations) {
  // Stored pixels a b c / d e f as grey 1..6.
  struct Case {
    uint32_t orientation;
    int32_t width;
    std::vector<uint8_t> shown;  // row by row
  };
  // The swapped width of 2 belongs to orientations 5 to 8. Taking 8 as an example, the stored
  // right column 3, 6 becomes the top row, then 2, 5, then 1, 4.
  const Case cases[] = {
      {0, 3, {1, 2, 3, 4, 5, 6}},  // tag absent
      {1, 3, {1, 2, 3, 4, 5, 6}},
      {2, 3, {3, 2, 1, 6, 5, 4}},
      {3, 3, {6, 5, 4, 3, 2, 1}},
      {4, 3, {4, 5, 6, 1, 2, 3}},
      {5, 2, {1, 4, 2, 5, 3, 6}},  // stored row 0 is the left column
      {6, 2, {4, 1, 5, 2, 6, 3}},  // rotated 90 degrees clockwise
      {7, 2, {6, 3, 5, 2, 4, 1}},
      {8, 2, {3, 6, 2, 5, 1, 4}},  // rotated 90 degrees counter-clockwise
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    TiffBuilder b;
    b.Picture(3, 2, {8}, 1);
    // Case 0 leaves the tag out, which must act like orientation 1 in the pixels and in the
    // reported extra entry.
    if (c.orientation) b.Short(274, c.orientation);
    // Two strips of one row: the second chunk starts lower in the picture.
    const Bytes file = b.Strips({{1, 2, 3}, {4, 5, 6}}, 1).Build();
    // Runs both storage modes, because pixels are written to turned positions and a palette image
    // holds indexes instead of colours.
    for (bool palette : {false, true}) {
      TFPMemoryImage image(1, 1);
      image.SetPaletteMode(palette);
      ASSERT_NO_THROW(Decode(file, image));
      std::vector<TFPColor> want;
      for (uint8_t v : c.shown) want.push_back(Grey(static_cast<uint16_t>(v * 257)));
      ExpectPixels(image, want, c.width);
      // The extra entry keeps the orientation found in the file, although the pixels have already
      // been turned for display.
      EXPECT_EQ(image.GetExtra("TiffOrientation"), std::to_string(c.orientation ? c.orientation : 1));
    }
  }
}

TEST(ReaderTiff, LargestDirectoryWins) {
  // Dir starts a new directory, so it must come before the picture's tags. Filling a page with one
  // grey value lets a single pixel tell which page was decoded.
  auto page = [](TiffBuilder& b, uint32_t w, uint32_t h, uint8_t grey) {
    b.Dir().Picture(w, h, {8}, 1).Strips({Bytes(static_cast<size_t>(w) * h, grey)}, h);
  };
  {
    // Equal areas: the later page wins.
    TiffBuilder b;
    // All three pages have 10000 pixels, so the choice rests on the rule for ties, and the
    // differing shapes make the winner visible in the size.
    page(b, 100, 100, 1);
    page(b, 200, 50, 2);
    page(b, 50, 200, 3);
    TFPMemoryImage image(1, 1);
    TFPReaderTiff reader;
    Decode(b.Build(), image, reader);
    EXPECT_EQ(reader.ImageList().size(), 3u);
    EXPECT_EQ(image.Width(), 50);
    EXPECT_EQ(image.Height(), 200);
    EXPECT_EQ(image.GetPixelColor(0, 0), Grey(3 * 257));
  }
  // 640 x 480 has 307200 pixels against 19200 for the other page. Trying both orders rules out a
  // decoder that just takes the first or the last page.
  for (bool bigFirst : {true, false}) {
    TiffBuilder b;
    if (bigFirst) page(b, 640, 480, 7);
    page(b, 160, 120, 8);
    if (!bigFirst) page(b, 640, 480, 7);
    TFPMemoryImage image(1, 1);
    Decode(b.Build(), image);
    EXPECT_EQ(image.Width(), 640);
    // The bottom right pixel lies outside the small page, so this also shows that the large page
    // was decoded to its end.
    EXPECT_EQ(image.GetPixelColor(639, 479), Grey(7 * 257));
  }
}

TEST(ReaderTiff, DirectoryChain) {
  auto page = [](TiffBuilder& b) { b.Dir().Picture(1, 1, {8}, 1).Strips({{5}}, 1); };
  TiffBuilder self;
  page(self);
  // The directory names itself as its successor, the shortest possible loop.
  self.LoopTo(0);
  const Bytes selfLoop = self.Build();
  EXPECT_EQ(ErrorOf(selfLoop), "endless loop in Image File Descriptors" + At(selfLoop));
  TiffBuilder two;
  page(two);
  page(two);
  // Here the second directory leads back to the first, so comparing a directory with its direct
  // predecessor wouldn't be enough to notice the loop.
  two.LoopTo(0);
  const Bytes twoLoop = two.Build();
  EXPECT_EQ(ErrorOf(twoLoop), "endless loop in Image File Descriptors" + At(twoLoop));

  // A chain that turns back once is fine: the first directory lies after
  // the second one.
  TiffBuilder back;
  back.Dir().Picture(2, 1, {8}, 1).Strips({{1, 2}}, 1);
  back.Dir().Picture(1, 1, {8}, 1).Strips({{9}}, 1);
  Bytes backwards = back.Build();
  // Offset 4 in the header holds the position of the first directory. The three patches make the
  // chain run from directory 1 to directory 0 and end there with a link of 0. They work on the
  // finished bytes, as the directory positions must be known.
  back.Patch(backwards, 4, back.DirOffset(1));
  back.Patch(backwards, back.NextField(1), back.DirOffset(0));
  back.Patch(backwards, back.NextField(0), 0);
  TFPMemoryImage image(1, 1);
  TFPReaderTiff reader;
  ASSERT_NO_THROW(Decode(backwards, image, reader));
  ASSERT_EQ(reader.ImageList().size(), 2u);
  // The list follows the chain and not the place in the file, so the 1 x 1 page comes first. The
  // image still comes from the 2 x 1 page, which has the larger area.
  EXPECT_EQ(reader.ImageList()[0].ImageWidth, 1u);
  EXPECT_EQ(image.Width(), 2);
}

TEST(ReaderTiff, TagRefusals) {
  struct Case {
    const char* name;
    std::function<void(TiffBuilder&)> tags;
    std::string message;  // followed by " at position ..."
  };
  // Texts are compared letter for letter, so spellings such as "Tresholding" and "EntryCount+1"
  // are part of what is pinned. A change to a message in the reader needs the same change here.
  const Case cases[] = {
      {"orientation", [](TiffBuilder& b) { b.Short(274, 9); }, "expected Orientation, but found 9"},
      {"compression", [](TiffBuilder& b) { b.Short(259, 11); }, "expected Compression, but found 11"},
      {"photometric", [](TiffBuilder& b) { b.Short(262, 6); }, "expected PhotometricInterpretation, but found 6"},
      {"planar", [](TiffBuilder& b) { b.Short(284, 3); }, "expected PlanarConfiguration, but found 3"},
      {"threshholding", [](TiffBuilder& b) { b.Short(263, 4); }, "expected Tresholding, but found 4"},
      {"fill order", [](TiffBuilder& b) { b.Short(266, 3); }, "expected FillOrder, but found 3"},
      {"resolution unit", [](TiffBuilder& b) { b.Short(296, 0); }, "expected ResolutionUnit, but found 0"},
      {"predictor", [](TiffBuilder& b) { b.Short(317, 3); }, "expected Predictor, but found 3"},
      {"subfile type", [](TiffBuilder& b) { b.Short(255, 4); }, "SubFileType expected, but found 4"},
      {"rows per strip", [](TiffBuilder& b) { b.Long(278, 0); }, "expected RowsPerStrip, but found 0"},
      {"tile width", [](TiffBuilder& b) { b.Long(322, 0); }, "TileWidth=0"},
      {"tile length", [](TiffBuilder& b) { b.Long(323, 0); }, "TileLength=0"},
      {"tile offsets", [](TiffBuilder& b) { b.Tag(324, 4, {}); }, "TileOffsets=0"},
      {"tile byte counts", [](TiffBuilder& b) { b.Tag(325, 4, {}); }, "TileByteCounts=0"},
      {"scalar count", [](TiffBuilder& b) { b.Tag(256, 3, {1, 1}); }, "EntryCount=1 expected, but found 2"},
      {"scalar type", [](TiffBuilder& b) { b.Tag(256, 1, {1}); }, "expected single unsigned value, but found type=1"},
      {"unknown type", [](TiffBuilder& b) { b.Tag(256, 99, {1}, 1); }, "invalid EntryType 99"},
      {"rational count", [](TiffBuilder& b) { b.Tag(282, 5, {1, 1, 2, 1}); }, "EntryCount+1 expected, but found 2"},
      {"rational type", [](TiffBuilder& b) { b.Short(282, 72); }, "expected rational unsigned value, but found type=3"},
      {"text type", [](TiffBuilder& b) { b.Short(315, 1); }, "asciiz expected, but found 3"},
      {"short array", [](TiffBuilder& b) { b.Tag(258, 4, {8}); }, "only short allowed, but found 4"},
      {"array type", [](TiffBuilder& b) { b.Tag(338, 1, {0}); }, "only short or long allowed1"},
      {"page number", [](TiffBuilder& b) { b.Tag(297, 3, {1, 2, 3}); }, "PageNumber Count=2 expected, but found 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TiffBuilder b;
    // Starts from a valid 1 x 1 grey picture with a matching strip, so the one tag added by the
    // case is the sole reason for a refusal.
    b.Picture(1, 1, {8}, 1);
    c.tags(b);
    const Bytes file = b.Strips({{0}}, 1).Build();
    // The position depends on where the tag lands in the file, so just its presence is checked.
    EXPECT_EQ(WithoutPosition(ErrorOf(file)), c.message);
  }
}

TEST(ReaderTiff, TagOrder) {
  // After places the extra width tag behind the length tag, giving the order 257, 256 that the
  // message reports.
  const Bytes unsorted = TiffBuilder().Picture(1, 1, {8}, 1).Long(256, 1).After(257).Strips({{0}}, 1).Build();
  EXPECT_EQ(WithoutPosition(ErrorOf(unsorted)), "Tags must be in ascending order: Last=257 Next=256");
  // Accepted when the check is off, and when the later tag is 30000 or
  // above.
  TFPMemoryImage image(1, 1);
  TFPReaderTiff lenient;
  // Must be set before the decode, since tags are checked while the directory is being read.
  lenient.CheckIFDOrder = false;
  EXPECT_NO_THROW(Decode(unsorted, image, lenient));
  const Bytes privateTags =
      TiffBuilder().Picture(1, 1, {8}, 1).Strips({{0}}, 1).Long(40000, 1).Long(33000, 1).After(40000).Build();
  // 33000 follows 40000 here and is accepted with the check still on, because the later tag is
  // above 30000.
  EXPECT_NO_THROW(Decode(privateTags, image));
  // A repeated tag is accepted; the later value counts.
  const Bytes repeated = TiffBuilder().Picture(1, 1, {8}, 1).Long(256, 2).Strips({{0, 0}}, 1).Build();
  ASSERT_NO_THROW(Decode(repeated, image));
  // The first width tag says 1 and the repeated one 2. The strip holds two bytes to suit the later
  // value.
  EXPECT_EQ(image.Width(), 2);
}

// Refusals of the chosen directory; every message ends with the position
// (the end of the last directory, where reading stopped).
TEST(ReaderTiff, DirectoryRefusals) {
  struct Case {
    const char* name;
    Bytes file;
    std::string message;
  };
  // Leaves out everything about strips and tiles, so a case can add all the chunk tags but one.
  // The picture is 2 x 2.
  auto base = [](std::vector<uint32_t> bits, uint32_t photometric) {
    TiffBuilder b;
    b.Picture(2, 2, std::move(bits), photometric);
    return b;
  };
  const Bytes four(4, 0);
  // In the count cases two rows at one row per strip, or two tiles of 1 x 2, call for two entries,
  // and one of the arrays has just one. Several sample cases store fewer bytes than their pixels
  // need, yet the message is about the samples, so those checks must run before the chunk is read.
  // The case without rows per strip has to stay third, because it is used by index after the loop.
  const Case cases[] = {
      {"no photometric", TiffBuilder().Long(256, 1).Long(257, 1).Tag(258, 3, {8}).Strips({{0}}, 1).Build(),
       "missing PhotometricInterpretation"},
      {"no bits", TiffBuilder().Long(256, 1).Long(257, 1).Short(262, 1).Strips({{0}}, 1).Build(),
       "missing BitsPerSample"},
      {"no rows per strip", base({8}, 1).ChunksOnly({four}).Tag(273, 4, {8}).Tag(279, 4, {4}).Build(),
       "missing RowsPerStrip"},
      {"no strip offsets", base({8}, 1).Long(278, 2).Tag(279, 4, {4}).Build(), "missing StripOffsets"},
      {"no strip byte counts", base({8}, 1).Long(278, 2).Tag(273, 4, {8}).Build(), "missing StripByteCounts"},
      {"no tile length", base({8}, 1).Long(322, 16).Tag(324, 4, {8}).Tag(325, 4, {4}).Build(),
       "missing TileLength"},
      {"no tile offsets", base({8}, 1).Long(322, 16).Long(323, 16).Tag(325, 4, {4}).Build(),
       "missing TileOffsets"},
      {"no tile byte counts", base({8}, 1).Long(322, 16).Long(323, 16).Tag(324, 4, {8}).Build(),
       "missing TileByteCounts"},
      {"strip offsets", base({8}, 1).Long(278, 1).Tag(273, 4, {8}).Tag(279, 4, {2, 2}).Build(),
       "number of StripCounts is wrong"},
      {"strip byte counts", base({8}, 1).Long(278, 1).Tag(273, 4, {8, 10}).Tag(279, 4, {2}).Build(),
       "number of StripByteCounts is wrong"},
      {"tile offsets", base({8}, 1).Long(322, 1).Long(323, 2).Tag(324, 4, {8}).Tag(325, 4, {2, 2}).Build(),
       "number of TileCounts is wrong"},
      {"tile byte counts", base({8}, 1).Long(322, 1).Long(323, 2).Tag(324, 4, {8, 8}).Tag(325, 4, {2}).Build(),
       "number of TileByteCounts is wrong"},
      {"samples per pixel", base({8, 8, 8}, 2).Short(277, 4).Strips({four}, 2).Build(),
       "Samples=3 <> SamplesPerPixel=4"},
      {"extra samples", base({8}, 1).Short(338, 2).Strips({four}, 2).Build(), "Samples=1 ExtraSampleCnt=1"},
      {"grey samples", base({8, 8}, 1).Strips({four}, 2).Build(),
       "gray images expect one sample per pixel, but found 2"},
      {"rgb samples", base({8, 8, 8, 8}, 2).Strips({four}, 2).Build(),
       "rgb images expect three samples per pixel, but found 4"},
      {"palette samples", base({8, 8}, 3).Strips({four}, 2).Build(),
       "palette images expect one sample per pixel, but found 2"},
      {"mask samples", base({8, 8}, 4).Strips({four}, 2).Build(),
       "mask images expect one sample per pixel, but found 2"},
      {"cmyk samples", base({8, 8, 8}, 5).Strips({four}, 2).Build(),
       "cmyk images expect four samples per pixel, but found 3"},
      {"1-bit", base({1}, 0).Strips({four}, 2).Build(), "Only samples of 8 and 16 bit are supported"},
      {"32-bit", base({32}, 1).Strips({four}, 2).Build(), "Only samples of 8 and 16 bit are supported"},
      {"65-bit", base({65}, 1).Strips({four}, 2).Build(), "Samples bigger than 64 bit not supported"},
      {"fill order", base({8}, 1).Short(266, 2).Strips({four}, 2).Build(), "FillOrder unsupported: 2"},
      {"palette", base({8}, 3).Strips({four}, 2).Build(), "PhotometricInterpretation=3 not supported"},
      {"jpeg", base({8}, 1).Short(259, 7).Strips({four}, 2).Build(), "compression JPEG not supported yet"},
      {"unknown compression name", base({8}, 1).Short(259, 34712).Strips({four}, 2).Build(),
       "compression JP2000 not supported yet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Catches the general runtime_error, as the table pins the texts and leaves the exact
    // exception class open.
    const std::string message = MessageOf<std::runtime_error>([&] {
      TFPMemoryImage image(1, 1);
      Decode(c.file, image);
    });
    EXPECT_EQ(WithoutPosition(message), c.message);
  }
  // Reading stopped at the end of the last directory.
  EXPECT_EQ(ErrorOf(cases[2].file), "missing RowsPerStrip" + At(cases[2].file));
}

TEST(ReaderTiff, ShortChunks) {
  // Three bytes for a 2 x 2 grey strip.
  const Bytes strip = TiffBuilder().Picture(2, 2, {8}, 1).Strips({{1, 2, 3}}, 2).Build();
  // Two rows of two one-byte samples need 4 bytes, and the strip has 3.
  EXPECT_EQ(WithoutPosition(ErrorOf(strip)),
            "TFPReaderTiff.LoadImageFromStream Strip too short ByteCnt=3 ChunkWidth=2 ChunkHeight=2 expected=4");
  // The last strip of 3 rows in strips of 2 holds one row.
  const Bytes last = TiffBuilder().Picture(2, 3, {8}, 1).Strips({{1, 2, 3, 4}, {5}}, 2).Build();
  // The strip length is taken from the rows left: 3 - 2 = 1 row of 2 bytes, not the 4 bytes of a
  // full strip.
  EXPECT_EQ(WithoutPosition(ErrorOf(last)),
            "TFPReaderTiff.LoadImageFromStream Strip too short ByteCnt=1 ChunkWidth=2 ChunkHeight=1 expected=2");
  // A cut tile of 1 x 1 with more than one byte but not a full-width
  // layout (2 rows of a 4-byte tile row, then 1 byte).
  const Bytes tile = TiffBuilder().Picture(1, 2, {8}, 1).Tiles({{1, 2, 3}}, 4, 4).Build();
  // Cut rows would take 2 bytes in all, which 3 exceeds, so the full-width layout is assumed. That
  // needs one whole tile row of 4 bytes plus the one used byte of the last row, hence 5.
  EXPECT_EQ(WithoutPosition(ErrorOf(tile)),
            "TFPReaderTiff.LoadImageFromStream Tile too short ByteCnt=3 ChunkWidth=1 ChunkHeight=2 expected=5");
  // A chunk with byte count 0 is skipped: its pixels keep the sized
  // image's transparent black (a fuzz finding: even when no chunk has
  // bytes, the decode succeeds).
  const Bytes empty = TiffBuilder().Picture(1, 2, {8}, 1).Strips({{7}, {}}, 1).Build();
  // Compression 8 is declared, but there is no data to inflate. The skip must come before the
  // decompressor, which would fail on empty input.
  const Bytes allEmpty = TiffBuilder().Picture(3, 2, {16}, 1).Short(259, 8).Strips({{}, {}}, 1).Build();
  TFPMemoryImage image(1, 1);
  ASSERT_NO_THROW(Decode(empty, image));
  EXPECT_EQ(image.GetPixelColor(0, 0), Grey(7 * 257));
  EXPECT_EQ(image.GetPixelColor(0, 1), TransparentBlack);
  // Decodes into the image used just before, so this also shows that pixels of an earlier picture
  // don't survive a decode that writes none.
  ASSERT_NO_THROW(Decode(allEmpty, image));
  EXPECT_EQ(image.Width(), 3);
  EXPECT_EQ(image.GetPixelColor(2, 1), TransparentBlack);
  // The same in a palette-mode image (a fuzz finding: untouched pixels
  // referred to an entry of the emptied palette).
  for (const Bytes* file : {&empty, &allEmpty}) {
    TFPMemoryImage indexed(1, 1);
    indexed.SetPaletteMode(true);
    ASSERT_NO_THROW(Decode(*file, indexed));
    EXPECT_EQ(indexed.GetPixelColor(0, 1), TransparentBlack);
    // The pixel from the strip with data keeps its grey of 7 * 257, so filling the gaps with
    // transparent black mustn't overwrite decoded pixels.
    EXPECT_EQ(indexed.GetPixelColor(0, 0), file == &empty ? Grey(7 * 257) : TransparentBlack);
  }
}

// Offsets and counts from the file are checked before anything is read or
// allocated; decompression stops at what the chunk needs.
TEST(ReaderTiff, Bounds) {
  struct Case {
    const char* name;
    Bytes file;
    std::string message;
  };
  auto grey = [](uint32_t w, uint32_t h) {
    TiffBuilder b;
    // Rows per strip is at least 1 even for height 0. A value of 0 would be refused for itself,
    // and the test of the picture size would not be reached.
    b.Picture(w, h, {8}, 1).Long(278, std::max(h, 1u));
    return b;
  };
  // The fourth argument of Tag declares more entries than are stored. 0x40000000 entries of 4
  // bytes make 2^32 bytes, which would wrap to 0 in 32 bits and slip through a careless range
  // check. The last case announces five directory entries and ends two bytes later.
  const Case cases[] = {
      {"strip beyond the end", grey(1, 1).Tag(273, 4, {100000}).Tag(279, 4, {1}).Build(), SStreamReadError},
      {"byte count beyond the end", grey(1, 1).Tag(273, 4, {8}).Tag(279, 4, {0xFFFFFFF0}).Build(), SStreamReadError},
      {"array beyond the end", grey(1, 1).Tag(273, 4, {1, 2}, 0x40000000).Tag(279, 4, {1}).Build(), SStreamReadError},
      {"text beyond the end", grey(1, 1).Tag(315, 2, {65, 66, 67, 68, 69}, 0x7FFFFFFF).Build(), SStreamReadError},
      {"directory cut short", Bytes{'I', 'I', 42, 0, 8, 0, 0, 0, 5, 0, 0, 1}, SStreamReadError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Asks for the stream's own exception class, so the failure must come from the bounds of the
    // stream and not from a later check of the contents.
    EXPECT_EQ(MessageOf<StreamException>([&] {
                TFPMemoryImage image(1, 1);
                Decode(c.file, image);
              }),
              c.message);
  }
  // Signed and float samples are refused rather than read as unsigned.
  for (uint32_t format : {2u, 3u}) {
    // Offset 8 and length 1 lie inside the file, so the sample format is left as the one reason to
    // refuse it.
    const Bytes file = grey(1, 1).Tag(339, 3, {format}).Tag(273, 4, {8}).Tag(279, 4, {1}).Build();
    EXPECT_EQ(MessageOf<FPImageException>([&] {
                TFPMemoryImage image(1, 1);
                Decode(file, image);
              }),
              "TIFF sample format " + std::to_string(format) + " is not supported (unsigned integer samples only)");
  }
  // Declared sizes go through the size gate before the image is sized.
  for (auto [w, h] : {std::pair{0u, 5u}, std::pair{5u, 0u}, std::pair{100000u, 100000u}, std::pair{0xFFFFFFFFu, 1u}}) {
    const Bytes file = grey(w, h).Tag(273, 4, {8}).Tag(279, 4, {1}).Build();
    TFPMemoryImage image(3, 3);
    // Compares just the 11 fixed characters of the text, as what follows depends on the size.
    EXPECT_EQ(MessageOf<FPImageException>([&] { Decode(file, image); }).substr(0, 11), "Image size ");
    // The width is still 3, so the refusal came before the caller's image was touched.
    EXPECT_EQ(image.Width(), 3);
  }
  // A huge tile over a tiny picture: every tile row is decompressed, so a
  // tile beyond the pixel limit is refused before its data is inflated.
  const Bytes huge = TiffBuilder().Picture(2, 2, {8}, 1).Short(259, 8).Tiles({bytebuild::Deflate(Bytes(1 << 20, 9))}, 0x40000000, 0x40000000).Build();
  // 0x40000000 is 1073741824. The picture itself has just four pixels and passes the size gate,
  // which is why the tile needs a limit of its own.
  EXPECT_EQ(ErrorOf(huge), "TIFF tile of 1073741824 x 1073741824 pixels is beyond the limit of " +
                               std::to_string(TImageHandlersManager::DefaultMaxImagePixels) + " pixels");
}

TEST(ReaderTiff, DecompressionErrors) {
  // Packs codes by hand so that a stream can hold a code that a proper encoder wouldn't write.
  auto lzw = [](std::vector<uint32_t> codes) {
    // 9-bit codes, most significant bit first.
    Bytes out;
    uint32_t acc = 0;
    int n = 0;
    for (uint32_t c : codes) {
      // Fewer than 8 bits are left over from the previous round, so at most 7 + 9 = 16 bits are
      // pending and the 32-bit accumulator has room. Older bits above them are harmless, as the
      // cast to a byte below drops them.
      acc = (acc << 9) | c;
      n += 9;
      while (n >= 8) {
        out.push_back(static_cast<uint8_t>(acc >> (n - 8)));
        n -= 8;
      }
    }
    // Fills the last byte with zero bits on the right. Four codes are 36 bits: four whole bytes,
    // then 4 bits that are shifted up by 4.
    if (n) out.push_back(static_cast<uint8_t>(acc << (8 - n)));
    return out;
  };
  // The LZW texts themselves are pinned by the LZW decoder's own table.
  const Bytes outOfBounds = lzw({256, 65, 300, 257});
  // Through the decoder the LZW texts stay bare.
  const Bytes file = TiffBuilder().Picture(2, 2, {8}, 1).Short(259, 5).Strips({outOfBounds}, 2).Build();
  // In TIFF LZW 256 clears the table and 257 ends the data. After a clear and the single literal
  // 65 the table is still far from code 300. The whole message is compared, so an added position
  // would fail here.
  EXPECT_EQ(ErrorOf(file), SLzwCodeOutOfBounds);
  // Damaged zlib data gets the decoder's own text.
  Bytes deflated = bytebuild::Deflate(Bytes(64, 1));
  // Zero is not a valid first byte of a zlib stream, so inflating fails at the header before it
  // gives any data.
  deflated[0] = 0x00;
  const Bytes bad = TiffBuilder().Picture(8, 8, {8}, 1).Short(259, 32946).Strips({deflated}, 8).Build();
  EXPECT_EQ(WithoutPosition(ErrorOf(bad)), "inflate decompression failed, because not enough space");
  // A stream that ends early is a short strip.
  Bytes cut = bytebuild::Deflate(Bytes(64, 1));
  // The first half is intact, so the decompressor reports no damage, just too few bytes. The strip
  // length check has to notice it.
  cut.resize(cut.size() / 2);
  const Bytes shortFile = TiffBuilder().Picture(8, 8, {8}, 1).Short(259, 8).Strips({cut}, 8).Build();
  // Searches for the fixed words, as the byte count in the message depends on how much the cut
  // stream yields.
  EXPECT_NE(ErrorOf(shortFile).find("Strip too short"), std::string::npos);
}

TEST(ReaderTiff, ExtraEntries) {
  // Sets the tags that turn into extra entries, in a picture of one pixel with alpha. Value 1 | 4
  // in tag 254 sets the bits behind TiffIsThumbnail and TiffIsMask.
  const Bytes file = TiffBuilder()
                         .Long(254, 1 | 4)
                         .Picture(1, 1, {8, 8, 8, 8}, 2)
                         .Short(259, 8)
                         .Text(269, "doc")
                         .Text(270, "desc")
                         .Text(271, "maker")
                         .Text(272, "model")
                         .Short(274, 6)
                         .Tag(282, 5, {300, 1})
                         .Tag(283, 5, {150, 2})
                         .Text(285, "page")
                         .Short(296, 2)
                         .Tag(297, 3, {7, 3})
                         .Text(305, "soft")
                         .Text(306, "2026:01:01 00:00:00")
                         .Text(315, "me")
                         .Text(316, "host")
                         .Short(338, 2)
                         .Text(33432, "(c)")
                         .Strips({bytebuild::Deflate({1, 2, 3, 4})}, 1)
                         .Build();
  TFPMemoryImage image(1, 1);
  // Entries from an earlier decode must go. Those starting with "tiff" in any case are removed,
  // while "Tif=4" is too short to match and stays along with "Other=3".
  image.Extra = {"TiffOld=1", "tIfFx=2", "Other=3", "Tif=4"};
  ASSERT_NO_THROW(Decode(file, image));
  // Comparing the vectors pins the order too: kept entries first, then the new ones in the order
  // written. Fractions stay as stored, so 150/2 isn't reduced to 75.
  const std::vector<std::string> want = {
      "Other=3", "Tif=4", "TiffPhotoMetricInterpretation=2", "TiffArtist=me", "TiffCopyright=(c)",
      "TiffDocumentName=doc", "TiffDateTime=2026:01:01 00:00:00", "TiffHostComputer=host",
      "TiffImageDescription=desc", "TiffMake_ScannerManufacturer=maker", "TiffModel_Scanner=model",
      "TiffSoftware=soft", "TiffOrientation=6", "TiffResolutionUnit=2", "TiffXResolution=300/1",
      "TiffYResolution=150/2", "TiffRedBits=8", "TiffGreenBits=8", "TiffBlueBits=8", "TiffGrayBits=0",
      "TiffAlphaBits=8", "TiffPageNumber=3", "TiffPageCount=7", "TiffPageName=page", "TiffIsThumbnail=1",
      "TiffIsMask=1", "TiffCompression=8"};
  EXPECT_EQ(image.Extra, want);

  // A plain grey file sets only the always-present keys.
  TFPMemoryImage grey(1, 1);
  Decode(OneStrip(1, 1, {16}, 1, {0, 0}), grey);
  // Orientation is reported as 1 though the file lacks the tag. The 16 bits count as grey, and the
  // colour and alpha depths are written as 0 instead of being left out.
  EXPECT_EQ(grey.Extra, (std::vector<std::string>{"TiffPhotoMetricInterpretation=1", "TiffOrientation=1",
                                                  "TiffRedBits=0", "TiffGreenBits=0", "TiffBlueBits=0",
                                                  "TiffGrayBits=16", "TiffAlphaBits=0"}));
}

TEST(ReaderTiff, ProgressAndStop) {
  // One row per strip, so there are three chunks and three running reports.
  std::vector<Bytes> strips = {{1}, {2}, {3}};
  const Bytes file = TiffBuilder().Picture(1, 3, {8}, 1).Strips(strips, 1).Build();
  struct Run {
    int stopAt;  // index of the report answered with stop; -1 none
    std::vector<TFPImgProgressStage> stages;
    int32_t width;
    TFPColor last;
  };
  using S = TFPImgProgressStage;
  // Stopping at report 0 leaves the 4 x 4 image as it was and sends no ending report. Stopping at
  // report 3, the third running one, still sends the ending report but leaves the third row empty,
  // so a strip's report comes before its pixels are stored.
  const Run runs[] = {
      {-1, {S::psStarting, S::psRunning, S::psRunning, S::psRunning, S::psEnding}, 1, Grey(3 * 257)},
      {0, {S::psStarting}, 4, TFPColor{}},  // untouched
      {3, {S::psStarting, S::psRunning, S::psRunning, S::psRunning, S::psEnding}, 1, TFPColor{}},
  };
  for (const Run& run : runs)
    for (bool palette : {false, true}) {
      TFPReaderTiff reader;
      std::vector<S> seen;
      reader.ProgressEvent = [&](const void*, S stage, uint8_t, bool, const TRect&, const std::string&, bool& go) {
        // The size before the push is the index of the current report, so the comparison has to
        // come first.
        if (static_cast<int>(seen.size()) == run.stopAt) go = false;
        seen.push_back(stage);
      };
      TFPMemoryImage image(4, 4);
      image.SetPaletteMode(palette);
      Decode(file, image, reader);
      EXPECT_EQ(seen, run.stages) << run.stopAt;
      EXPECT_EQ(image.Width(), run.width);
      // A stop after the first strip leaves the others transparent black,
      // in palette mode too. (A palette-mode image stopped before the
      // decode keeps indexes into the palette ReadImage emptied.)
      if (!(palette && run.stopAt == 0)) {
        // Looks at the last row: row 2 of the decoded 1 x 3 picture, or row 3 of the 4 x 4 image
        // that wasn't resized.
        EXPECT_EQ(image.GetPixelColor(0, run.width == 1 ? 2 : 3), run.last) << run.stopAt << palette;
      }
    }
}

TEST(ReaderTiff, DataNotAtTheStreamStart) {
  const Bytes tiff = OneStrip(1, 1, {8}, 1, {0x40});
  Bytes stream = {'x', 'y', 'z'};
  bytebuild::Append(stream, tiff);
  TMemoryStream s{Bytes(stream)};
  // The offsets inside the TIFF were built for a file starting at 0. Here they are 3 too small, so
  // the reader has to add the position at which it was started.
  s.SetPosition(3);
  TFPReaderTiff reader;
  TFPMemoryImage image(1, 1);
  ASSERT_NO_THROW(reader.ReadImage(&s, image));
  EXPECT_EQ(image.GetPixelColor(0, 0), Grey(0x4040));
  EXPECT_EQ(reader.StartPos(), 3);

  Bytes bad = {'x', 'y', 'z'};
  bytebuild::Append(bad, TiffBuilder().Picture(1, 1, {8}, 1).Short(274, 9).Strips({{0}}, 1).Build());
  TMemoryStream t{Bytes(bad)};
  t.SetPosition(3);
  // Uses the same reader a second time, so nothing left from the first decode may disturb this
  // one.
  const std::string message = MessageOf([&] { reader.ReadImage(&t, image); });
  // " (TiffPosition=3)" is 17 characters long and is cut off before the usual position suffix. A
  // message shorter than that would make the substr of the next check throw.
  EXPECT_EQ(WithoutPosition(message.substr(0, message.size() - 17)), "expected Orientation, but found 9");
  EXPECT_EQ(message.substr(message.size() - 17), " (TiffPosition=3)");
}

TEST(ReaderTiff, RoundTripWithOurEncoder) {
  for (bool sixteen : {false, true})
    for (bool alpha : {false, true}) {
      SCOPED_TRACE(std::to_string(sixteen) + std::to_string(alpha));
      TFPMemoryImage source(6, 4);
      for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x)
          source.SetPixelColor(x, y, MakeFPColor(static_cast<uint16_t>(x * 9000 + 257), static_cast<uint16_t>(y * 15000),
                                                 static_cast<uint16_t>(0x1234 * (x + y)),
                                                 static_cast<uint16_t>(alpha ? 65535 - x * 1000 : 65535)));
      TFPWriterTiff writer;
      writer.SixteenBit = sixteen;
      TMemoryStream stream;
      SaveStreamWith(source, stream, writer);
      // Writing leaves the stream at its end, and the reader starts at the current position, so it
      // must be rewound first.
      stream.SetPosition(0);
      TFPMemoryImage image(1, 1);
      TFPReaderTiff reader;
      ASSERT_NO_THROW(reader.ReadImage(&stream, image));
      ASSERT_EQ(image.Width(), 6);
      ASSERT_EQ(image.Height(), 4);
      for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x) {
          TFPColor want = source.GetPixelColor(x, y);
          // With 8 bits the low byte is lost. Red at x = 1 is 9257, its high byte is 36, and 36 *
          // 257 = 9252 is expected back. Opaque alpha survives, as 255 * 257 = 65535.
          if (!sixteen) {
            // The encoder keeps each channel's high byte; we widen by 257.
            for (uint16_t* c : {&want.Red, &want.Green, &want.Blue, &want.Alpha})
              *c = static_cast<uint16_t>((*c >> 8) * 257);
          }
          ASSERT_EQ(image.GetPixelColor(x, y), want) << x << "," << y;
        }
    }
}

// Passes neither a reader nor a file name, so the TIFF reader has to be found from the stream
// alone.
TEST(ReaderTiff, LoadFileByExtension) {
  TFPMemoryImage image(1, 1);
  TMemoryStream stream{OneStrip(2, 1, {8}, 1, {0, 255})};
  LoadStream(image, stream);
  EXPECT_EQ(image.Width(), 2);
  EXPECT_EQ(image.GetPixelColor(1, 0), Grey(65535));
}
