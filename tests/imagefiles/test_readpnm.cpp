// Netpbm decoder: header tokens (blanks, comments, seven-character limit),
// plain and raw rows of every subtype, scaling by the maximum, the format's
// refusals, round trips with our Netpbm encoders, and the place of the
// decoder in content detection.
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "image/graphicscolor.h"
#include "imagefiles/pnm/fpreadpnm.h"
#include "imagefiles/pnm/fpwritepnm.h"
#include "testutil.h"
#include "testutil_files.h"

namespace {

// Takes the length from the string, not from a terminating zero, so binary rows with zero bytes
// come through whole.
std::vector<uint8_t> B(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

void Decode(const std::string& bytes, TFPCustomImage& image) {
  TMemoryStream stream{B(bytes)};
  TFPReaderPNM reader;
  reader.ReadImage(&stream, image);
}

constexpr TFPColor Black = MakeFPColor(0, 0, 0);
constexpr TFPColor White = MakeFPColor(0xFFFF, 0xFFFF, 0xFFFF);
constexpr TFPColor Grey(uint16_t v) { return MakeFPColor(v, v, v); }

struct DecodeCase {
  const char* name;
  // Where the data holds zero bytes, the literal is given with its length; a plain literal would
  // end at the first zero.
  std::string bytes;
  int32_t width, height;
  std::vector<TFPColor> pixels;  // row-major
};

}  // namespace

TEST(ReaderPNM, DecodesEverySubtype) {
  // P4 packs the pixels from the high bit: 0xA5 0xC0 = 10100101 11000000 gives ten pixels, 1 for
  // black, and the last six bits are padding. A maximum of 15 gives 7 x 65535 / 15 = 30583. Above
  // 255 a raw sample takes two bytes, so in the P6 case 0x01F4 is 500. The first row of the P5
  // case with width 10 ends in 0x0A, the code of a line feed, which must count as a sample and not
  // as a blank.
  const DecodeCase cases[] = {
      {"P1 plain bitmap, 1 is black", "P1\n3 2\n1 0 1\n0 1 0\n", 3, 2,
       {Black, White, Black, White, Black, White}},
      {"P4 bits from the most significant, rows padded to bytes",
       std::string("P4\n10 2\n\xA5\xC0\x5A\x40", 12), 10, 2,
       {Black, White, Black, White, White, Black, White, Black, Black, Black,
        White, Black, White, Black, Black, White, Black, White, White, Black}},
      {"P2 maximum 255 widens by 257", "P2 3 1 255 0 128 255", 3, 1,
       {Grey(0), Grey(128 * 257), Grey(0xFFFF)}},
      {"P2 maximum 65535 unchanged", "P2 2 1 65535 1 65534\n", 2, 1, {Grey(1), Grey(65534)}},
      {"P2 maximum 15 scales down", "P2 2 1 15 7 15\n", 2, 1, {Grey(7 * 65535 / 15), Grey(0xFFFF)}},
      {"P3 plain colour", "P3\n2 1\n255\n255 0 0 0 128 255\n", 2, 1,
       {MakeFPColor(0xFFFF, 0, 0), MakeFPColor(0, 128 * 257, 0xFFFF)}},
      {"P5 width 10 reads 10 bytes a row",
       std::string("P5 10 2 255\n") + std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A", 10) +
           std::string("\xF1\xF2\xF3\xF4\xF5\xF6\xF7\xF8\xF9\xFA", 10),
       10, 2,
       {Grey(1 * 257), Grey(2 * 257), Grey(3 * 257), Grey(4 * 257), Grey(5 * 257), Grey(6 * 257),
        Grey(7 * 257), Grey(8 * 257), Grey(9 * 257), Grey(10 * 257), Grey(0xF1 * 257),
        Grey(0xF2 * 257), Grey(0xF3 * 257), Grey(0xF4 * 257), Grey(0xF5 * 257), Grey(0xF6 * 257),
        Grey(0xF7 * 257), Grey(0xF8 * 257), Grey(0xF9 * 257), Grey(0xFA * 257)}},
      {"P5 16-bit samples are big-endian", std::string("P5 2 1 65535\n\x12\x34\xFF\x00", 17), 2, 1,
       {Grey(0x1234), Grey(0xFF00)}},
      // 500 x 65535 div 1000 = 32767 (rounded down).
      {"P6 maximum 1000", std::string("P6 1 1 1000\n\x01\xF4\x03\xE8\x00\x00", 18), 1, 1,
       {MakeFPColor(32767, 65535, 0)}},
      {"P6 8-bit", std::string("P6 2 1 255\n\x01\x02\x03\xFD\xFE\xFF", 17), 2, 1,
       {MakeFPColor(257, 514, 771), MakeFPColor(0xFDFD, 0xFEFE, 0xFFFF)}},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TFPMemoryImage image(1, 1);
    Decode(c.bytes, image);
    // The size has to match before the loop runs, as the index into pixels is built from c.width
    // and c.height.
    ASSERT_EQ(image.Width(), c.width);
    ASSERT_EQ(image.Height(), c.height);
    for (int32_t y = 0; y < c.height; ++y)
      for (int32_t x = 0; x < c.width; ++x)
        EXPECT_EQ(image.GetPixelColor(x, y), c.pixels[static_cast<size_t>(y * c.width + x)])
            << x << "," << y;
  }
}

TEST(ReaderPNM, HeaderTokens) {
  // A comment may follow the subtype directly, as in P2#kind, but not a number: 255#c is refused
  // in the Refusals test. The dropped digit of 00000021 is not read as the height either; that is
  // the 1 that follows. In the clamp case 0xC8 = 200 exceeds 100 and becomes 65535, while 0x32 =
  // 50 gives 50 x 65535 / 100 = 32767.
  const DecodeCase cases[] = {
      {"comments, tabs and CR LF between tokens",
       "P2#kind\r\n# size follows\r\n\t2 # width\n1\n#max\n255\n9 10\n", 2, 1,
       {Grey(9 * 257), Grey(10 * 257)}},
      // Seven characters make a token; the eighth is dropped unseen, so
      // "00000021" is a width of 2 and a dropped 1.
      {"seven characters at most", "P2 00000021 1 255 3 4", 2, 1, {Grey(3 * 257), Grey(4 * 257)}},
      {"the end of the stream ends the last value", "P2 1 1 255 200", 1, 1, {Grey(200 * 257)}},
      {"a sign is allowed", "P2 +2 1 +255 +1 2\n", 2, 1, {Grey(257), Grey(514)}},
      // A sample above the maximum would scale past 65535 and wrap: it
      // counts as the maximum; a negative plain sample counts as 0.
      {"samples clamp to the maximum", std::string("P5 2 1 100\n\xC8\x32", 13), 2, 1,
       {Grey(0xFFFF), Grey(50 * 65535 / 100)}},
      {"negative plain samples clamp to 0", "P3 1 1 255 -1 300 7\n", 1, 1,
       {MakeFPColor(0, 0xFFFF, 7 * 257)}},
      {"plain bitmap values other than 0 are black", "P1 2 1 2 0", 2, 1, {Black, White}},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TFPMemoryImage image(1, 1);
    Decode(c.bytes, image);
    ASSERT_EQ(image.Width(), c.width);
    ASSERT_EQ(image.Height(), c.height);
    // The images of this table are one row high, so row 0 is all there is to compare.
    for (int32_t x = 0; x < c.width; ++x) EXPECT_EQ(image.GetPixelColor(x, 0), c.pixels[static_cast<size_t>(x)]);
  }
}

TEST(ReaderPNM, Refusals) {
  // The format's texts are plain runtime_errors; a token that is no number
  // raises the conversion error, a shortage the stream's read error.
  const std::type_info& format = typeid(std::runtime_error);
  const std::type_info& convert = typeid(EConvertError);
  const std::type_info& stream = typeid(StreamException);
  const struct {
    const char* name;
    std::string bytes;
    std::string message;
    // A reference, because std::type_info cannot be copied.
    const std::type_info& type;
  } cases[] = {
      {"no P", "Q6 1 1 255\n...", "Not a valid PNM image.", format},
      {"empty stream", "", "Not a valid PNM image.", format},
      {"PAM", "P7\nWIDTH 1\n", "Unknown PNM subtype : 7", format},
      {"subtype letter", "Px 1 1", "Unknown PNM subtype : x", format},
      {"width 0", "P5 0 1 255\n", "Invalid PNM header data", format},
      {"negative height", "P5 1 -1 255\n", "Invalid PNM header data", format},
      {"maximum 0", "P5 1 1 0\n\x00", "Invalid PNM header data", format},
      {"not a number", "P2 2 1 abc 1 2", "\"abc\" is an invalid integer", convert},
      {"comment glued to a token", "P2 2 1 255#c\n1 2", "\"255#c\" is an invalid integer", convert},
      {"plain sample not a number", "P2 2 1 255 1 x2", "\"x2\" is an invalid integer", convert},
      // Each plain bitmap value is its own token: "0101" is one value.
      {"plain bitmap values need blanks", "P1 4 1 0101\n", "Stream read error", stream},
      {"header cut short", "P6 2", "Stream read error", stream},
      {"raw rows cut short", "P6 2 1 255\n\x01\x02\x03\x04\x05", "Stream read error", stream},
      {"16-bit raw rows cut short", std::string("P5 2 1 1000\n\x01\x02\x03", 14), "Stream read error",
       stream},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      TFPMemoryImage image(1, 1);
      Decode(c.bytes, image);
      ADD_FAILURE() << "decoded";
    } catch (const std::exception& e) {
      EXPECT_EQ(e.what(), c.message);
      // typeid of a reference to a polymorphic object gives its dynamic type, so this is an exact
      // match: a class derived from std::runtime_error would not pass for the plain one.
      EXPECT_EQ(typeid(e), c.type);
    }
  }
}

TEST(ReaderPNM, ShortOrHugeFilesFailBeforeTheImageIsSized) {
  // Both sizes lie below the pixel limit, 16000 x 16000 = 256000000 against 268435456, so the size
  // gate lets them through. The raw file would need 4000 x 4000 x 3 = 48000000 bytes and has 3,
  // the plain one has three values: the shortage has to be found while the image is still 1 x 1.
  for (const std::string& bytes : {std::string("P6 4000 4000 255\n\x01\x02\x03", 20),
                                  std::string("P1 16000 16000\n1 0 1")}) {
    TFPMemoryImage image(1, 1);
    EXPECT_EQ(MessageOf([&] { Decode(bytes, image); }), "Stream read error");
    EXPECT_EQ(image.Width(), 1);
    EXPECT_EQ(image.Height(), 1);
  }
  // Beyond the registry's pixel limit: the size gate.
  TFPMemoryImage image(1, 1);
  // Seven digits are the most a header token can hold, so this is the largest size a header can
  // state.
  EXPECT_EQ(MessageOf<FPImageException>([&] { Decode("P5 9999999 9999999 255\n", image); }),
            "Image size 9999999 x 9999999 is not supported (limit 268435456 pixels)");
}

TEST(ReaderPNM, PaletteImageGetsColoursThroughItsPalette) {
  TFPMemoryImage image(1, 1);
  image.SetPaletteMode(true);
  Decode("P3 3 1 255 1 2 3 4 5 6 1 2 3\n", image);
  ASSERT_EQ(image.Palette()->EntryCount(), 2);
  // The indices are compared with each other, as the order of the palette's entries is not fixed
  // here.
  EXPECT_EQ(image.GetPixelIndex(0, 0), image.GetPixelIndex(2, 0));
  EXPECT_EQ(image.GetPixelColor(1, 0), MakeFPColor(4 * 257, 5 * 257, 6 * 257));
}

TEST(ReaderPNM, RoundTripsWithOurEncoders) {
  TFPMemoryImage source(5, 3);
  // The channels stay within 16 bits: the largest are 52017, 60005 and 42000. The added 17 and 5
  // keep red and green off the multiples of 257, so 8-bit output really loses their low byte.
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x)
      source.SetPixelColor(x, y, MakeFPColor(static_cast<uint16_t>(x * 13000 + 17),
                                             static_cast<uint16_t>(y * 30000 + 5),
                                             static_cast<uint16_t>((x + y) * 7000)));
  TFPWriterPPM ppm;
  TFPWriterPPM ppm16;
  ppm16.SixteenBit = true;
  TFPWriterPGM pgm;
  TFPWriterPGM pgm16;
  pgm16.SixteenBit = true;
  TFPWriterPBM pbm;
  const struct {
    const char* name;
    TFPWriterPNM* writer;
  } cases[] = {{"ppm", &ppm}, {"ppm 16-bit", &ppm16}, {"pgm", &pgm}, {"pgm 16-bit", &pgm16}, {"pbm", &pbm}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream stream;
    SaveStreamWith(source, stream, *c.writer);
    // Saving and loading share the stream, so it must go back to the first byte before the reader
    // starts.
    stream.SetPosition(0);
    TFPMemoryImage decoded(1, 1);
    TFPReaderPNM reader;
    LoadStreamWith(decoded, stream, reader);
    ASSERT_EQ(decoded.Width(), 5);
    ASSERT_EQ(decoded.Height(), 3);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 5; ++x) {
        const TFPColor in = source.GetPixelColor(x, y);
        const TFPColor out = decoded.GetPixelColor(x, y);
        EXPECT_EQ(out.Alpha, 0xFFFF);
        // The checks follow what each format keeps. 16-bit colour returns exactly. 8-bit colour
        // keeps the high byte, so red 13017 (0x32D9) comes back as 50 x 257 = 12850. The grey
        // forms have to give equal channels, the 8-bit one multiples of 257 and the bitmap only 0
        // or 65535.
        if (c.writer == &ppm16) {
          EXPECT_EQ(out, in);
        } else if (c.writer == &ppm) {
          EXPECT_EQ(out, MakeFPColor(static_cast<uint16_t>((in.Red >> 8) * 257),
                                     static_cast<uint16_t>((in.Green >> 8) * 257),
                                     static_cast<uint16_t>((in.Blue >> 8) * 257)));
        } else {
          EXPECT_EQ(out.Red, out.Green);
          EXPECT_EQ(out.Green, out.Blue);
          if (c.writer == &pbm) {
            EXPECT_TRUE(out.Red == 0 || out.Red == 0xFFFF);
          }
          if (c.writer == &pgm) {
            EXPECT_EQ(out.Red % 257, 0);
          }
        }
      }
    // Re-encoding the decoded image gives the same file.
    TMemoryStream again;
    // What the first encoding rounded off is gone from the decoded image, so a second pass must
    // lose nothing more; a difference points to values that drift between reader and writer.
    SaveStreamWith(decoded, again, *c.writer);
    EXPECT_EQ(again.Bytes(), stream.Bytes());
  }
}

TEST(ReaderPNM, LastToFailInContentDetection) {
  testutil::TempDir dir;
  // The starts of genuine PCX, TGA and XPM files: no decoder reads them,
  // and the Netpbm decoder is the last one to fail.
  const std::pair<const char*, std::string> files[] = {
      // A PCX header is 128 bytes, image data follows.
      {"picture.pcx", std::string("\x0A\x05\x01\x08\x00\x00\x00\x00\x0F\x00\x0F\x00", 12) +
                          std::string(116, '\0') + std::string("\xC2\x07\x00", 3)},
      {"picture.tga", std::string("\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x02\x00\x18\x00", 18)},
      {"picture.xpm", "/* XPM */\nstatic char *x[] = {\n\"1 1 1 1\",\n\"a c #FF0000\",\n\"a\"};\n"},
  };
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    const std::string path = dir.File(name);
    testutil::WriteFileBytes(path, B(bytes));
    TFPMemoryImage image(1, 1);
    // The reader alone gives the bare message, as in Refusals; loading by file name puts its own
    // text in front.
    EXPECT_EQ(MessageOf<FPImageException>([&] { LoadFile(image, path); }),
              "Error while reading stream: Not a valid PNM image.");
  }
  // By extension, and by content under a foreign one.
  testutil::WriteFileBytes(dir.File("grey.PGM"), B("P2 1 1 255 7\n"));
  testutil::WriteFileBytes(dir.File("grey.dat"), B("P2 1 1 255 7\n"));
  // The same file must load under both names: grey.PGM also checks an upper-case extension,
  // grey.dat leaves only the content to go by.
  for (const char* name : {"grey.PGM", "grey.dat"}) {
    TFPMemoryImage image(1, 1);
    LoadFile(image, dir.File(name));
    EXPECT_EQ(image.GetPixelColor(0, 0), Grey(7 * 257)) << name;
  }
}
