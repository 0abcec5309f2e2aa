// The registered encoders the window does not use: BMP (24-bit), TIFF
// (one uncompressed strip, RGB or RGBA, 8 or 16 bits) and the binary
// Netpbm forms; exact bytes, round trips through our decoders where those
// exist, and every encoder's place in the format registry.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "imagefiles/tiff/fptiffcommon.h"
#include "imagefiles/bmp/fpwritebmp.h"
#include "imagefiles/jpeg/fpwritejpeg.h"
#include "imagefiles/png/fpwritepng.h"
#include "imagefiles/pnm/fpwritepnm.h"
#include "imagefiles/tiff/fpwritetiff.h"
#include "testutil_enc.h"


using namespace encutil;

namespace {

// The round trips go through the registry, so they run once the format's
// decoder is registered and are reported as skipped until then.
std::unique_ptr<TFPCustomImage> RoundTrip(TFPCustomImageWriter& writer, TFPCustomImage& image,
                                          const TFPCustomImageReaderClass& readerClass) {
  TMemoryStream stream;
  SaveStreamWith(image, stream, writer);
  // Encoding leaves the position behind the written bytes; without the rewind the decoder would
  // start at the end.
  stream.SetPosition(0);
  // The image starts as 1 x 1, so the size checks in the callers prove that the decoder resized
  // it.
  auto decoded = std::make_unique<TFPMemoryImage>(1, 1);
  LoadStreamWith(*decoded, stream, *readerClass());
  return decoded;
}

}  // namespace

namespace {

// High and low bytes differ in each channel, so swapped channels, swapped bytes or a wrong choice
// of byte all show in the output.
const TFPColor C1 = MakeFPColor(0x1122, 0x3344, 0x5566);
const TFPColor C2 = MakeFPColor(0xFFEE, 0xDDCC, 0xBBAA);
// The one colour here that is not opaque; its alpha high byte is 0x07.
const TFPColor C3 = MakeFPColor(0x0102, 0x0304, 0x0506, 0x0708);

// 3 x 2: a row length that BMP must pad.
std::unique_ptr<TFPMemoryImage> SmallImage() {
  // Indexed row first: the bottom row is C2, C3, C1, which puts C3 at (1, 1).
  const TFPColor pixels[2][3] = {{C1, C2, OpaqueBlack}, {C2, C3, C1}};
  return MakeImage(3, 2, [&pixels](int32_t x, int32_t y) { return pixels[y][x]; });
}

// Expects the given encoder, with its default settings, to throw FPImageException for the image.
// The size check proves that the refusal comes before any header byte reaches the stream.
template <class Writer>
void ExpectRefusedWithoutOutput(TFPCustomImage& image) {
  Writer writer;
  TMemoryStream stream;
  EXPECT_THROW(SaveStreamWith(image, stream, writer), FPImageException);
  EXPECT_EQ(stream.Size(), 0);
}

// ---------------------------------------------------------------- BMP

TEST(WriteBmp, HeadersAndBottomUpPaddedRows) {
  auto image = SmallImage();
  TFPWriterBMP writer;
  const Bytes file = Encode(writer, *image);
  // A row is 3 pixels of 3 bytes, 9 in all, padded to a multiple of 4, which gives 12. Two rows
  // and the two headers make 78 bytes.
  ASSERT_EQ(file.size(), 14u + 40u + 2 * 12u);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  EXPECT_EQ(GetU32LE(&file[2]), file.size());
  // The pixel data starts right after the 14-byte and 40-byte headers.
  EXPECT_EQ(GetU32LE(&file[10]), 54u);
  EXPECT_EQ(GetU32LE(&file[14]), 40u);
  EXPECT_EQ(GetU32LE(&file[18]), 3u);
  // The height is positive, which in BMP means that the bottom row is stored first.
  EXPECT_EQ(GetU32LE(&file[22]), 2u);
  EXPECT_EQ(GetU16LE(&file[26]), 1);
  EXPECT_EQ(GetU16LE(&file[28]), 24);
  EXPECT_EQ(GetU32LE(&file[30]), 0u);
  // The image size counts the padding: 2 rows of 12 bytes.
  EXPECT_EQ(GetU32LE(&file[34]), 24u);
  // The bottom row comes first, each pixel as blue, green, red high bytes: C2 gives BB DD FF.
  // Three zero bytes close each row.
  const Bytes rows(file.begin() + 54, file.end());
  EXPECT_EQ(rows, (Bytes{0xBB, 0xDD, 0xFF, 0x05, 0x03, 0x01, 0x55, 0x33, 0x11, 0, 0, 0,
                         0x55, 0x33, 0x11, 0xBB, 0xDD, 0xFF, 0x00, 0x00, 0x00, 0, 0, 0}));
}

TEST(WriteBmp, EmptyImageIsRefused) {
  // One zero dimension is enough for a refusal, even with a height of 3.
  TFPMemoryImage empty(0, 3);
  ExpectRefusedWithoutOutput<TFPWriterBMP>(empty);
}

TEST(WriteBmp, RoundTripThroughOurDecoder) {
  const TFPCustomImageReaderClass readerClass = FormatRegistry().ReaderOf("BMP Format");
  // An assertion, so that a missing decoder ends the test before RoundTrip calls an empty factory.
  ASSERT_TRUE(readerClass) << "no decoder registered for " << "BMP Format";
  auto image = SmallImage();
  TFPWriterBMP writer;
  const std::unique_ptr<TFPCustomImage> decoded = RoundTrip(writer, *image, readerClass);
  ASSERT_EQ(decoded->Width(), 3);
  ASSERT_EQ(decoded->Height(), 2);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) {
      // For example 0x1122 is stored as 0x11 and read back as 0x1111. C3 comes back opaque,
      // because the three-argument MakeFPColor sets full alpha.
      const TFPColor c = image->GetPixelColor(x, y);
      // 8 bits widen by 257; alpha is not stored.
      EXPECT_EQ(decoded->GetPixelColor(x, y),
                MakeFPColor(static_cast<uint16_t>((c.Red >> 8) * 257),
                            static_cast<uint16_t>((c.Green >> 8) * 257),
                            static_cast<uint16_t>((c.Blue >> 8) * 257)))
          << x << "," << y;
    }
}

// ---------------------------------------------------------------- TIFF

struct TiffEntry {
  uint16_t Type = 0;
  // The number of values, not of bytes.
  uint32_t Count = 0;
  uint32_t Value = 0;  // SHORT values from the low half
};

// Reads the single directory of a little-endian TIFF into a map by tag, checking the header and
// the tag order on the way. Callers look tags up with operator[], so an absent tag reads as a zero
// entry and shows as a wrong value.
std::map<uint16_t, TiffEntry> ReadTiffDirectory(const Bytes& file) {
  std::map<uint16_t, TiffEntry> tags;
  EXPECT_EQ(file[0], 'I');
  EXPECT_EQ(file[1], 'I');
  EXPECT_EQ(GetU16LE(&file[2]), 42);
  const uint32_t ifd = GetU32LE(&file[4]);
  const uint16_t count = GetU16LE(&file[ifd]);
  // Starting from 0 and comparing strictly also rejects a repeated tag.
  uint16_t previous = 0;
  for (uint16_t i = 0; i < count; ++i) {
    // Entries of 12 bytes follow the 2-byte count: tag at 0, type at 2, count at 4, value or
    // offset at 8.
    const uint8_t* e = &file[ifd + 2 + i * 12];
    const uint16_t tag = GetU16LE(e);
    EXPECT_GT(tag, previous) << "tags ascending";
    previous = tag;
    TiffEntry entry{GetU16LE(e + 2), GetU32LE(e + 4), 0};
    // A single SHORT fills only the first two bytes of the value field. Everything else is taken
    // as 32 bits, which is a file offset when the values need more than 4 bytes.
    entry.Value = entry.Type == TiffShort && entry.Count == 1 ? GetU16LE(e + 8) : GetU32LE(e + 8);
    tags[tag] = entry;
  }
  // The 4 bytes after the last entry hold the offset of the next directory; 0 ends the chain.
  EXPECT_EQ(GetU32LE(&file[ifd + 2 + count * 12]), 0u) << "one directory";
  return tags;
}

TEST(WriteTiff, OneUncompressedStripOfRgbOrRgba) {
  const struct {
    const char* Name;
    bool SixteenBit;
    bool WithAlpha;
    // 16-bit samples are little-endian like the file: 0x1122 is stored as 22 11.
    Bytes FirstPixel;
  } cases[] = {
      {"8-bit RGB", false, false, {0x11, 0x33, 0x55}},
      {"16-bit RGB", true, false, {0x22, 0x11, 0x44, 0x33, 0x66, 0x55}},
      {"8-bit RGBA", false, true, {0x11, 0x33, 0x55, 0xFF}},
      {"16-bit RGBA", true, true, {0x22, 0x11, 0x44, 0x33, 0x66, 0x55, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto image = SmallImage();
    // The alpha channel is not switched on in the writer: the pixels decide. With C3 replaced the
    // picture is opaque and must come out as plain RGB.
    if (!c.WithAlpha) image->SetPixelColor(1, 1, C1);  // C3 is the only see-through pixel
    TFPWriterTiff writer;
    writer.SixteenBit = c.SixteenBit;
    const Bytes file = Encode(writer, *image);
    auto tags = ReadTiffDirectory(file);

    const uint32_t samples = c.WithAlpha ? 4 : 3;
    const uint32_t bits = c.SixteenBit ? 16 : 8;
    EXPECT_EQ(tags[TiffTagImageWidth].Value, 3u);
    EXPECT_EQ(tags[TiffTagImageLength].Value, 2u);
    EXPECT_EQ(tags[TiffTagCompression].Value, TiffCompressionNone);
    EXPECT_EQ(tags[TiffTagPhotometricInterpretation].Value, TiffPhotometricRGB);
    EXPECT_EQ(tags[TiffTagSamplesPerPixel].Value, samples);
    EXPECT_EQ(tags[TiffTagRowsPerStrip].Value, 2u);
    EXPECT_EQ(tags[TiffTagPlanarConfiguration].Value, 1u);
    // Uses count because operator[] would insert the tag it is asked about.
    EXPECT_EQ(tags.count(TiffTagExtraSamples), c.WithAlpha ? 1u : 0u);
    if (c.WithAlpha) {
      EXPECT_EQ(tags[TiffTagExtraSamples].Value, TiffExtraSampleUnassociatedAlpha);
    }

    const TiffEntry bps = tags[TiffTagBitsPerSample];
    // Must hold before the loop below, which reads one value for each sample.
    ASSERT_EQ(bps.Count, samples);
    // Three or four SHORTs take 6 or 8 bytes, too many for the value field, so Value is the offset
    // of the list.
    for (uint32_t i = 0; i < samples; ++i) EXPECT_EQ(GetU16LE(&file[bps.Value + 2 * i]), bits);
    const TiffEntry xres = tags[TiffTagXResolution];
    EXPECT_EQ(xres.Type, TiffRational);
    // A RATIONAL is two 32-bit numbers, numerator then denominator, stored outside the entry: 72 /
    // 1.
    EXPECT_EQ(GetU32LE(&file[xres.Value]), 72u);
    EXPECT_EQ(GetU32LE(&file[xres.Value + 4]), 1u);

    const uint32_t offset = tags[TiffTagStripOffsets].Value;
    const uint32_t length = tags[TiffTagStripByteCounts].Value;
    // Six pixels: 18 bytes for 8-bit RGB, 48 for 16-bit RGBA.
    EXPECT_EQ(length, 6 * samples * bits / 8);
    // The strip is the last thing in the file, so the directory and its value lists come before
    // it.
    EXPECT_EQ(offset + length, file.size());
    EXPECT_EQ(Bytes(file.begin() + offset, file.begin() + offset + c.FirstPixel.size()),
              c.FirstPixel);
    if (c.WithAlpha) {
      // C3 is pixel 1 * 3 + 1 = 4 and alpha is its sample 3. That is byte 19 of the strip at 8
      // bits and byte 38 at 16 bits.
      const size_t alphaOfC3 = offset + (4 * samples + 3) * (bits / 8);
      // In the 16-bit form the low byte comes first, so the high byte 0x07 is one further on.
      EXPECT_EQ(file[alphaOfC3 + (c.SixteenBit ? 1 : 0)], 0x07);
    }
  }
}

TEST(WriteTiff, EmptyImageIsRefused) {
  // Here the height is the zero dimension.
  TFPMemoryImage empty(4, 0);
  ExpectRefusedWithoutOutput<TFPWriterTiff>(empty);
}

TEST(WriteTiff, RoundTripThroughOurDecoder) {
  const TFPCustomImageReaderClass readerClass = FormatRegistry().ReaderOf("Tagged Image File Format");
  ASSERT_TRUE(readerClass) << "no decoder registered for " << "Tagged Image File Format";
  for (bool sixteen : {false, true}) {
    SCOPED_TRACE(sixteen);
    auto image = SmallImage();
    TFPWriterTiff writer;
    writer.SixteenBit = sixteen;
    const std::unique_ptr<TFPCustomImage> decoded = RoundTrip(writer, *image, readerClass);
    ASSERT_EQ(decoded->Width(), 3);
    ASSERT_EQ(decoded->Height(), 2);
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 3; ++x) {
        TFPColor c = image->GetPixelColor(x, y);
        // At 8 bits alpha is narrowed and widened like the colours, so 0x0708 comes back as
        // 0x0707. At 16 bits the pixels must match exactly.
        if (!sixteen)
          for (uint16_t* ch : {&c.Red, &c.Green, &c.Blue, &c.Alpha})
            *ch = static_cast<uint16_t>((*ch >> 8) * 257);
        EXPECT_EQ(decoded->GetPixelColor(x, y), c) << x << "," << y;
      }
  }
}

// ---------------------------------------------------------------- Netpbm

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(WritePnm, BinaryFormsExactBytes) {
  // Just above half, so it thresholds to white, and its unequal bytes tell 8-bit output (80) from
  // 16-bit output (80 81).
  const TFPColor grey = MakeFPColor(0x8081, 0x8081, 0x8081);
  const TFPColor white = MakeFPColor(0xFFFF, 0xFFFF, 0xFFFF);
  // 9 pixels: a bitmap row needs two bytes.
  auto bw = MakeImage(9, 1, [&](int32_t x, int32_t) { return x % 3 == 0 ? OpaqueBlack : white; });
  auto greys = MakeImage(2, 1, [&](int32_t x, int32_t) { return x == 0 ? grey : white; });
  // With weights 0.299, 0.587 and 0.114 the grey of C1 is about 11507, or 0x2CF3. That explains
  // the 2C in the grey map and the black first pixel in the bitmap.
  auto colour = MakeImage(2, 1, [&](int32_t x, int32_t) { return x == 0 ? C1 : C2; });

  // Left at its defaults, this writer picks the form from the image; the other classes force
  // theirs.
  TFPWriterPNM pnm;
  TFPWriterPBM pbm;
  TFPWriterPGM pgm;
  TFPWriterPPM ppm;
  TFPWriterPGM pgm16;
  pgm16.SixteenBit = true;
  TFPWriterPPM ppm16;
  ppm16.SixteenBit = true;
  const struct {
    const char* Name;
    TFPCustomImageWriter* Writer;
    TFPCustomImage* Image;
    // A 1 bit is black, leftmost pixel highest: black at x = 0, 3 and 6 gives 10010010, or 0x92,
    // and the ninth pixel starts a second byte. Strings holding a zero byte are built with a
    // length, since they would otherwise end there.
    std::string Expected;
  } cases[] = {
      {"pnm picks bitmap", &pnm, bw.get(), std::string("P4\n9 1\n\x92\x00", 9)},
      {"pnm picks grey", &pnm, greys.get(), "P5\n2 1\n255\n\x80\xFF"},
      {"pnm picks colour", &pnm, colour.get(), "P6\n2 1\n255\n\x11\x33\x55\xFF\xDD\xBB"},
      {"pbm thresholds grey at half", &pbm, greys.get(), std::string("P4\n2 1\n\x00", 8)},
      {"pbm of colours by their grey", &pbm, colour.get(), "P4\n2 1\n\x80"},
      {"pgm of colours", &pgm, colour.get(), "P5\n2 1\n255\n\x2C\xE4"},
      {"pgm 16-bit", &pgm16, greys.get(), "P5\n2 1\n65535\n\x80\x81\xFF\xFF"},
      {"ppm of greys", &ppm, greys.get(), "P6\n2 1\n255\n\x80\x80\x80\xFF\xFF\xFF"},
      {"ppm 16-bit", &ppm16, colour.get(),
       "P6\n2 1\n65535\n\x11\x22\x33\x44\x55\x66\xFF\xEE\xDD\xCC\xBB\xAA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Text(Encode(*c.Writer, *c.Image)), c.Expected);
  }
}

TEST(WritePnm, EmptyImageIsRefused) {
  TFPMemoryImage empty(0, 0);
  ExpectRefusedWithoutOutput<TFPWriterPPM>(empty);
}

TEST(WritePnm, RoundTripThroughOurDecoder) {
  const TFPCustomImageReaderClass readerClass = FormatRegistry().ReaderOf("Netpbm format");
  ASSERT_TRUE(readerClass) << "no decoder registered for " << "Netpbm format";
  auto image = SmallImage();
  TFPWriterPPM writer;
  // With 16 bits no channel loses its low byte, so colours can be compared exactly.
  writer.SixteenBit = true;
  const std::unique_ptr<TFPCustomImage> decoded = RoundTrip(writer, *image, readerClass);
  ASSERT_EQ(decoded->Width(), 3);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) {
      TFPColor c = image->GetPixelColor(x, y);
      // PPM stores no alpha, so C3 must come back opaque.
      c.Alpha = 0xFFFF;
      EXPECT_EQ(decoded->GetPixelColor(x, y), c) << x << "," << y;
    }
}

}  // namespace

// ---------------------------------------------------------------- registry

namespace {

// True if the factory makes a T or a class derived from it. An empty factory, as for a format
// without an encoder, gives false instead of being called.
template <class T>
bool MakesA(const TFPCustomImageWriterClass& writerClass) {
  if (!writerClass) return false;
  auto writer = writerClass();
  return dynamic_cast<T*>(writer.get()) != nullptr;
}

TEST(WriterRegistry, EveryEncoderIsRegisteredUnderItsTypeName) {
  TImageHandlersManager& registry = FormatRegistry();
  EXPECT_TRUE(MakesA<TFPWriterBMP>(registry.WriterOf("BMP Format")));
  EXPECT_TRUE(MakesA<TFPWriterPNG>(registry.WriterOf("Portable Network Graphics")));
  EXPECT_TRUE(MakesA<TFPWriterTiff>(registry.WriterOf("Tagged Image File Format")));
  EXPECT_TRUE(MakesA<TFPWriterJPEG>(registry.WriterOf("JPEG Graphics")));
  // Each Netpbm encoder has its own record; the decoder's record has none.
  EXPECT_FALSE(registry.WriterOf("Netpbm format"));
  const struct {
    const char* Name;
    TPNMColorDepth Depth;
  } pnm[] = {{"Netpbm Portable aNyMap", TPNMColorDepth::pcdAuto},
             {"Netpbm Portable BitMap", TPNMColorDepth::pcdBlackWhite},
             {"Netpbm Portable GrayMap", TPNMColorDepth::pcdGrayscale},
             {"Netpbm Portable PixelMap", TPNMColorDepth::pcdRGB}};
  for (const auto& p : pnm) {
    SCOPED_TRACE(p.Name);
    ASSERT_TRUE(registry.WriterOf(p.Name));
    auto writer = registry.WriterOf(p.Name)();
    // All four encoders must be TFPWriterPNM or derived from it, so the colour depth is what tells
    // them apart.
    auto* netpbm = dynamic_cast<TFPWriterPNM*>(writer.get());
    ASSERT_NE(netpbm, nullptr);
    EXPECT_EQ(netpbm->ColorDepth, p.Depth);
    // These records carry an encoder only; reading goes through the "Netpbm format" record.
    EXPECT_FALSE(registry.ReaderOf(p.Name));
  }
  // The JPEG encoder, registered as "JPEG graphics", joined the decoder's
  // record instead of making one.
  int jpegRecords = 0;
  // Counts records by their extension list, which would find a second JPEG record even under
  // another spelling of the name.
  for (int32_t i = 0; i < registry.FormatCount(); ++i)
    if (registry.FormatAt(i)->ExtensionList == "jpg;jpeg") ++jpegRecords;
  EXPECT_EQ(jpegRecords, 1);
  // The lookup ignores case, and the record keeps the spelling "JPEG Graphics".
  EXPECT_EQ(registry.FindFormat("JPEG graphics")->FormatName, "JPEG Graphics");
}

}  // namespace
