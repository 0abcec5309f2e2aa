// Every decoder against hostile input: a header declaring a huge picture is
// refused by the size gate before anything is allocated for it, and a file
// cut short at any byte ends with an exception (or, for the two formats that
// keep what arrived of their pixel data, a picture of the declared size),
// never a hang.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "builders/bmpbuilder.h"
#include "builders/gifbuilder.h"
#include "builders/pngbuilder.h"
#include "builders/tiffbuilder.h"
#include "imagefiles/common/fpbytes.h"
#include "imagefiles/bmp/fpreadbmp.h"
#include "imagefiles/gif/fpreadgif.h"
#include "imagefiles/jpeg/fpreadjpeg.h"
#include "imagefiles/png/fpreadpng.h"
#include "imagefiles/pnm/fpreadpnm.h"
#include "imagefiles/tiff/fpreadtiff.h"
#include "imagefiles/bmp/fpwritebmp.h"
#include "imagefiles/jpeg/fpwritejpeg.h"
#include "imagefiles/png/fpwritepng.h"
#include "imagefiles/pnm/fpwritepnm.h"
#include "imagefiles/tiff/fpwritetiff.h"
#include "testutil.h"

namespace {

using namespace bytebuild;

struct Format {
  const char* name;
  std::unique_ptr<TFPCustomImageReader> (*reader)();
};

template <class Reader>
std::unique_ptr<TFPCustomImageReader> New() {
  return std::make_unique<Reader>();
}

// A small picture with some colour, in a format of our own encoders.
Bytes Encoded(TFPCustomImageWriter&& writer) {
  TFPMemoryImage image(9, 7);
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 9; ++x)
      image.SetPixelColor(x, y, MakeFPColor(static_cast<uint16_t>(x * 7000),
                                            static_cast<uint16_t>(y * 9000), 0x8080));
  TMemoryStream stream;
  SaveStreamWith(image, stream, writer);
  return stream.Bytes();
}

// Writes a 16- or 32-bit value into a file's bytes.
void PutBe16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}

// The TIFF builder's directory with ImageWidth and ImageLength replaced.
Bytes TiffDeclaring(uint32_t width, uint32_t height) {
  TiffRecipe recipe;
  Bytes b = BuildTiff(recipe);
  const uint32_t ifd = GetU32LE(b.data() + 4);
  const uint16_t entries = GetU16LE(b.data() + ifd);
  for (uint16_t i = 0; i < entries; ++i) {
    uint8_t* e = b.data() + ifd + 2 + 12 * i;
    const uint16_t tag = GetU16LE(e);
    if (tag != 256 && tag != 257) continue;
    e[2] = 4;  // LONG
    e[3] = 0;
    const uint32_t v = tag == 256 ? width : height;
    for (int k = 0; k < 4; ++k) e[8 + k] = static_cast<uint8_t>(v >> (8 * k));
  }
  return b;
}

// A JPEG of our encoder with the frame header's size replaced.
Bytes JpegDeclaring(uint16_t width, uint16_t height) {
  Bytes b = Encoded(TFPWriterJPEG());
  for (size_t i = 2; i + 9 < b.size(); ++i)
    if (b[i] == 0xFF && b[i + 1] == 0xC0) {
      PutBe16(b, i + 5, height);
      PutBe16(b, i + 7, width);
      return b;
    }
  ADD_FAILURE() << "no frame header";
  return b;
}

Bytes GifDeclaring(uint16_t width, uint16_t height) {
  Bytes b;
  Append(b, std::string("GIF89a"));
  Le16(b, 1);
  Le16(b, 1);
  b.insert(b.end(), {0x80, 0, 0});  // a global table of two entries
  b.insert(b.end(), {0, 0, 0, 255, 255, 255});
  b.push_back(',');
  Le16(b, 0);
  Le16(b, 0);
  Le16(b, width);
  Le16(b, height);
  b.push_back(0);
  b.push_back(2);  // LZW minimum code size
  Append(b, GifSubBlocks(GifLzw(2, {0, 1, 0, 1})));
  b.push_back(';');
  return b;
}

// A little-endian TIFF of one grey 8-bit tile (one byte of data) with the
// given image and tile sizes.
Bytes TiledTiff(uint32_t width, uint32_t height, uint32_t tileWidth, uint32_t tileLength) {
  const std::vector<std::pair<uint16_t, uint32_t>> tags = {
      {256, width}, {257, height}, {258, 8},          {259, 1},         {262, 1},
      {277, 1},     {322, tileWidth}, {323, tileLength}, {324, 8}, {325, 1}};
  Bytes b = {'I', 'I', 42, 0};
  Le32(b, 9);  // the directory follows the header and the tile's byte
  b.push_back(0x7F);
  Le16(b, static_cast<uint32_t>(tags.size()));
  for (const auto& [tag, value] : tags) {
    const bool shortValue = tag == 258 || tag == 259 || tag == 262 || tag == 277;
    Le16(b, tag);
    Le16(b, shortValue ? 3 : 4);  // SHORT or LONG
    Le32(b, 1);
    Le32(b, value);  // a SHORT in the field's first two bytes
  }
  Le32(b, 0);
  return b;
}

std::string Refusal(int64_t width, int64_t height) {
  return "Image size " + std::to_string(width) + " x " + std::to_string(height) +
         " is not supported (limit " + std::to_string(TImageHandlersManager::DefaultMaxImagePixels) +
         " pixels)";
}

}  // namespace

TEST(HostileInput, HugeDeclaredSizesAreRefusedBeforeThePictureIsMade) {
  // 60000 x 60000 pixels would take 28 GB; every decoder must stop at the
  // gate, so the 1 x 1 image is never resized.
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Append(png, PngChunk("IHDR", {0, 0, 0xEA, 0x60, 0, 0, 0xEA, 0x60, 8, 2, 0, 0, 0}));
  Append(png, PngChunk("IEND", {}));
  BmpRecipe bmp = Bmp(60000, -60000, 24);
  bmp.pixels = {0, 0, 0, 0};  // the header alone; a picture would be 10 GB
  const std::string pnm = "P6\n60000 60000\n255\n\x01\x02\x03";
  const struct {
    Format format;
    Bytes bytes;
    std::string message;
  } cases[] = {
      {{"PNG", &New<TFPReaderPNG>}, png, Refusal(60000, 60000)},
      {{"BMP", &New<TFPReaderBMP>}, BuildBmp(bmp), Refusal(60000, 60000)},
      {{"TIFF", &New<TFPReaderTiff>}, TiffDeclaring(60000, 60000), Refusal(60000, 60000)},
      // A small picture in one huge tile: every row of a tile is
      // decompressed, so the tile is held to the limit as well.
      {{"TIFF tile", &New<TFPReaderTiff>}, TiledTiff(1, 1, 65536, 65536),
       "TIFF tile of 65536 x 65536 pixels is beyond the limit of " +
           std::to_string(TImageHandlersManager::DefaultMaxImagePixels) + " pixels"},
      {{"GIF", &New<TFPReaderGif>}, GifDeclaring(65535, 65535), Refusal(65535, 65535)},
      {{"Netpbm", &New<TFPReaderPNM>}, Bytes(pnm.begin(), pnm.end()), Refusal(60000, 60000)},
      {{"JPEG", &New<TFPReaderJPEG>}, JpegDeclaring(60000, 60000), Refusal(60000, 60000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format.name);
    TFPMemoryImage image(1, 1);
    TMemoryStream stream(c.bytes);
    const std::unique_ptr<TFPCustomImageReader> reader = c.format.reader();
    EXPECT_EQ(MessageOf([&] { reader->ReadImage(&stream, image); }), c.message);
    EXPECT_LE(int64_t{image.Width()} * image.Height(), 1);
  }
  // A tile larger than its picture but within the limit is read as usual.
  TFPMemoryImage image(0, 0);
  TMemoryStream stream(TiledTiff(1, 1, 16, 16));
  TFPReaderTiff().ReadImage(&stream, image);
  ASSERT_EQ(image.Width(), 1);
  EXPECT_EQ(image.GetPixelColor(0, 0), MakeFPColor(0x7F7F, 0x7F7F, 0x7F7F));
}

TEST(HostileInput, FilesCutShortEndCleanly) {
  const struct {
    Format format;
    Bytes bytes;
    // Cut inside the pixel data, two formats still give a picture: libjpeg
    // fills what a short scan lacks and only warns (the decoder ignores its
    // warnings), and the GIF decoder keeps the pixels that arrived (the
    // others read as index 0).
    bool shortDataDecodes;
  } cases[] = {
      {{"PNG", &New<TFPReaderPNG>}, Encoded(TFPWriterPNG()), false},
      {{"BMP", &New<TFPReaderBMP>}, Encoded(TFPWriterBMP()), false},
      {{"TIFF", &New<TFPReaderTiff>}, Encoded(TFPWriterTiff()), false},
      {{"GIF", &New<TFPReaderGif>}, BuildGif("89a", 9, 7, 3, false, false, -1, 0), true},
      {{"Netpbm", &New<TFPReaderPNM>}, Encoded(TFPWriterPPM()), false},
      {{"JPEG", &New<TFPReaderJPEG>}, Encoded(TFPWriterJPEG()), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format.name);
    // The whole file decodes: the cuts below fail for being short.
    {
      TFPMemoryImage image(1, 1);
      TMemoryStream stream(c.bytes);
      c.format.reader()->ReadImage(&stream, image);
      ASSERT_EQ(image.Width(), 9);
      ASSERT_EQ(image.Height(), 7);
    }
    int decoded = 0;
    for (size_t cut = 0; cut < c.bytes.size(); ++cut) {
      TFPMemoryImage image(1, 1);
      TMemoryStream stream(Bytes(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
      try {
        c.format.reader()->ReadImage(&stream, image);
      } catch (const std::exception& e) {
        EXPECT_STRNE(e.what(), "") << "cut at " << cut;
        continue;
      }
      ++decoded;
      // Then to the declared size (an empty JPEG stream leaves the image
      // as it was).
      EXPECT_TRUE(c.shortDataDecodes) << "cut at " << cut << " decoded";
      if (cut > 0) {
        EXPECT_EQ(image.Width(), 9) << "cut at " << cut;
        EXPECT_EQ(image.Height(), 7) << "cut at " << cut;
      }
    }
    if (c.shortDataDecodes) {
      EXPECT_GT(decoded, 0);
    }
  }
}
