// HEIF decoder: HEIC (HEVC) and AVIF (AV1) stills made by libheif's own
// encoders at test time, 8-bit and 10-bit, with and without alpha, in
// direct and palette-mode images; the primary image's orientation applied;
// refusals of damaged and truncated files, the size gate, the content test
// and progress. Lossy pictures are compared with libheif's own decode of
// the same bytes, and loosely with what was encoded. A format whose encoder
// this libheif lacks is skipped with a message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <libheif/heif.h>

#include "builders/heifbuilder.h"
#include "imagefiles/photo/heifprecheck.h"
#include "imagefiles/photo/fpreadheif.h"
#include "testutil.h"
#include "testutil_files.h"
#include "testutil_photo.h"

// Sanitizer builds: see CodecLeakSuppressions.
extern "C" const char* __lsan_default_suppressions() { return bytebuild::CodecLeakSuppressions; }

namespace {

using namespace bytebuild;

struct Format {
  const char* name;
  heif_compression_format format;
};
constexpr Format Formats[] = {{"HEIC", heif_compression_HEVC}, {"AVIF", heif_compression_AV1}};

#define SKIP_WITHOUT_ENCODER(f)                                                         \
  if (!HeifEncoderAvailable((f).format)) {                                              \
    std::printf("[  SKIPPED ] no %s encoder in this libheif\n", (f).name);              \
    continue;                                                                           \
  }

// Interleaved samples of a smooth picture (maximum = (1 << bits) - 1);
// alpha a slow ramp.
std::vector<uint16_t> Samples(int w, int h, bool alpha, int bits) {
  const int maximum = (1 << bits) - 1;
  std::vector<uint16_t> s;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      s.push_back(static_cast<uint16_t>(x * maximum / std::max(1, w - 1)));
      s.push_back(static_cast<uint16_t>(y * maximum / std::max(1, h - 1)));
      s.push_back(static_cast<uint16_t>(maximum / 2));
      if (alpha) s.push_back(static_cast<uint16_t>((x + y) * maximum / std::max(1, w + h - 2)));
    }
  return s;
}

// libheif's own decode of the primary image as interleaved samples of the
// given depth (transformations applied, as by our decoder).
std::vector<uint16_t> LibheifDecode(const Bytes& file, bool alpha, bool deep, int& w, int& h,
                                    int& bits) {
  std::unique_ptr<heif_context, void (*)(heif_context*)> ctx(heif_context_alloc(), heif_context_free);
  EXPECT_EQ(heif_context_read_from_memory_without_copy(ctx.get(), file.data(), file.size(), nullptr).code,
            heif_error_Ok);
  heif_image_handle* handle = nullptr;
  EXPECT_EQ(heif_context_get_primary_image_handle(ctx.get(), &handle).code, heif_error_Ok);
  heif_image* image = nullptr;
  const heif_chroma chroma =
      deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
           : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
  EXPECT_EQ(heif_decode_image(handle, &image, heif_colorspace_RGB, chroma, nullptr).code, heif_error_Ok);
  heif_image_handle_release(handle);
  std::vector<uint16_t> out;
  if (!image) return out;
  w = heif_image_get_width(image, heif_channel_interleaved);
  h = heif_image_get_height(image, heif_channel_interleaved);
  bits = heif_image_get_bits_per_pixel_range(image, heif_channel_interleaved);
  int stride = 0;
  const uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
  const int n = (alpha ? 4 : 3) * w;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = plane + static_cast<size_t>(y) * static_cast<size_t>(stride);
    for (int i = 0; i < n; ++i)
      out.push_back(deep ? static_cast<uint16_t>(row[2 * i] | (row[2 * i + 1] << 8)) : row[i]);
  }
  heif_image_release(image);
  return out;
}

std::unique_ptr<TFPMemoryImage> Decode(const Bytes& file, TFPReaderHEIF& reader,
                                       bool paletteMode = false) {
  return testutil::DecodePhoto(file, reader, paletteMode);
}

// An 8-bit w x h picture of Samples() in the format.
Bytes Encode(heif_compression_format format, int w, int h, bool alpha = false) {
  HeifRecipe recipe;
  recipe.Format = format;
  recipe.Width = w;
  recipe.Height = h;
  recipe.Alpha = alpha;
  return HeifEncode(recipe, Samples(w, h, alpha, 8));
}

// Every pixel is libheif's sample v of `bits` bits as v x 65535 div the
// maximum (for 8 bits exactly v x 257).
void ExpectLibheifPixels(const TFPCustomImage& image, const Bytes& file, bool alpha, bool deep) {
  int w = 0, h = 0, bits = 0;
  const std::vector<uint16_t> reference = LibheifDecode(file, alpha, deep, w, h, bits);
  ASSERT_EQ(image.Width(), w);
  ASSERT_EQ(image.Height(), h);
  const uint32_t maximum = (1u << bits) - 1;
  const int n = alpha ? 4 : 3;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint16_t* s = &reference[static_cast<size_t>((y * w + x) * n)];
      const auto scale = [&](uint16_t v) { return static_cast<uint16_t>(v * 65535u / maximum); };
      const TFPColor expected = MakeFPColor(scale(s[0]), scale(s[1]), scale(s[2]),
                                            alpha ? scale(s[3]) : uint16_t{0xFFFF});
      ASSERT_EQ(image.GetPixelColor(x, y), expected) << "pixel " << x << ", " << y;
    }
}

TEST(ReaderHEIF, PixelsAreLibheifsDecodeWidened) {
  // Deep AVIF only as 4:2:2 without alpha: libheif 1.15 with aom 3.6 fails
  // (or aborts inside aom) on the other 10-bit layouts.
  const struct {
    const char* name;
    heif_compression_format format;
    bool alpha;
    int bits;
    const char* chroma;
  } cases[] = {
      {"HEIC 8-bit rgb", heif_compression_HEVC, false, 8, nullptr},
      {"HEIC 8-bit rgba", heif_compression_HEVC, true, 8, nullptr},
      {"HEIC 10-bit rgb", heif_compression_HEVC, false, 10, nullptr},
      {"HEIC 10-bit rgba", heif_compression_HEVC, true, 10, nullptr},
      {"HEIC 12-bit rgb", heif_compression_HEVC, false, 12, nullptr},
      {"AVIF 8-bit rgb", heif_compression_AV1, false, 8, nullptr},
      {"AVIF 8-bit rgba", heif_compression_AV1, true, 8, nullptr},
      {"AVIF 10-bit rgb", heif_compression_AV1, false, 10, "422"},
  };
  for (const auto& c : cases) {
    const Format f{c.name, c.format};
    SKIP_WITHOUT_ENCODER(f);
    {
      SCOPED_TRACE(c.name);
      const int w = 24, h = 16;
      const std::vector<uint16_t> samples = Samples(w, h, c.alpha, c.bits);
      HeifRecipe recipe;
      recipe.Format = f.format;
      recipe.Width = w;
      recipe.Height = h;
      recipe.Alpha = c.alpha;
      recipe.BitDepth = c.bits;
      recipe.Chroma = c.chroma;
      Bytes file;
      try {
        file = HeifEncode(recipe, samples);
      } catch (const std::exception& e) {
        std::printf("[  SKIPPED ] %s: the encoder refused (%s)\n", c.name, e.what());
        continue;
      }
      TFPReaderHEIF reader;
      const auto image = Decode(file, reader);
      EXPECT_EQ(reader.HasAlpha(), c.alpha);
      EXPECT_EQ(reader.BitDepth(), c.bits);
      ExpectLibheifPixels(*image, file, c.alpha, c.bits > 8);
      // The picture that was encoded, give or take the compression.
      const int n = c.alpha ? 4 : 3;
      const double maximum = (1 << c.bits) - 1;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const TFPColor got = image->GetPixelColor(x, y);
          const uint16_t* s = &samples[static_cast<size_t>((y * w + x) * n)];
          const uint16_t channels[] = {got.Red, got.Green, got.Blue, got.Alpha};
          for (int i = 0; i < n; ++i)
            ASSERT_NEAR(channels[i] / 65535.0, s[i] / maximum, 0.12) << x << ", " << y << " #" << i;
        }
      // A palette-mode image holds the same colours.
      TFPReaderHEIF again;
      const auto indexed = Decode(file, again, true);
      ASSERT_EQ(indexed->Width(), w);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          ASSERT_LT(indexed->GetPixelIndex(x, y), indexed->Palette()->EntryCount());
          ASSERT_EQ(indexed->GetPixelColor(x, y), image->GetPixelColor(x, y));
        }
    }
  }
}

// Stored premultiplied, shown straight: (200, 100, 50) at alpha 128 is
// stored as (100, 50, 25).
TEST(ReaderHEIF, PremultipliedColoursComeOutStraight) {
  for (const Format& f : Formats) {
    SKIP_WITHOUT_ENCODER(f);
    SCOPED_TRACE(f.name);
    HeifRecipe recipe;
    recipe.Format = f.format;
    recipe.Width = 16;
    recipe.Height = 16;
    recipe.Alpha = true;
    recipe.Premultiplied = true;
    recipe.Quality = 100;
    std::vector<uint16_t> samples;
    for (int i = 0; i < 16 * 16; ++i) samples.insert(samples.end(), {100, 50, 25, 128});
    TFPReaderHEIF reader;
    const auto image = Decode(HeifEncode(recipe, samples), reader);
    const TFPColor c = image->GetPixelColor(8, 8);
    EXPECT_NEAR(c.Alpha, 128 * 257, 3 * 257);
    EXPECT_NEAR(c.Red, 200 * 257, 8 * 257);
    EXPECT_NEAR(c.Green, 100 * 257, 8 * 257);
    EXPECT_NEAR(c.Blue, 50 * 257, 8 * 257);
  }
}

// Left half red, right half blue, 32 x 16, stored with an orientation.
TEST(ReaderHEIF, OrientationIsApplied) {
  const struct {
    const char* name;
    heif_orientation orientation;
    int w, h;
    int redX, redY, blueX, blueY;  // a pixel well inside each half
  } cases[] = {
      {"normal", heif_orientation_normal, 32, 16, 4, 8, 27, 8},
      {"mirrored", heif_orientation_flip_horizontally, 32, 16, 27, 8, 4, 8},
      {"turned 90 clockwise", heif_orientation_rotate_90_cw, 16, 32, 8, 4, 8, 27},
      {"turned 180", heif_orientation_rotate_180, 32, 16, 27, 8, 4, 8},
  };
  std::vector<uint16_t> samples;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) samples.insert(samples.end(), {uint16_t(x < 16 ? 230 : 20), 20, uint16_t(x < 16 ? 20 : 230)});
  for (const Format& f : Formats) {
    SKIP_WITHOUT_ENCODER(f);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(f.name) + " " + c.name);
      HeifRecipe recipe;
      recipe.Format = f.format;
      recipe.Width = 32;
      recipe.Height = 16;
      recipe.Orientation = c.orientation;
      const Bytes file = HeifEncode(recipe, samples);
      TFPReaderHEIF reader;
      const auto image = Decode(file, reader);
      ASSERT_EQ(image->Width(), c.w);
      ASSERT_EQ(image->Height(), c.h);
      const TFPColor red = image->GetPixelColor(c.redX, c.redY);
      const TFPColor blue = image->GetPixelColor(c.blueX, c.blueY);
      EXPECT_GT(red.Red, 50000) << red.Red;
      EXPECT_LT(red.Blue, 16000) << red.Blue;
      EXPECT_GT(blue.Blue, 50000) << blue.Blue;
      EXPECT_LT(blue.Red, 16000) << blue.Red;
      ExpectLibheifPixels(*image, file, false, false);
    }
  }
}

TEST(ReaderHEIF, DamagedAndTruncatedFilesRaiseHeifErrors) {
  for (const Format& f : Formats) {
    SKIP_WITHOUT_ENCODER(f);
    SCOPED_TRACE(f.name);
    const Bytes file = Encode(f.format, 16, 16, true);
    // Cut before the end of the file-type box, the content test refuses.
    EXPECT_EQ(MessageOf<FPImageException>([&] {
                TFPReaderHEIF reader;
                Decode(Bytes(file.begin(), file.begin() + 16), reader);
              }),
              "Wrong image format");
    for (const size_t keep : {size_t{40}, size_t{100}, file.size() / 3, file.size() / 2, file.size() - 1}) {
      SCOPED_TRACE("kept " + std::to_string(keep) + " of " + std::to_string(file.size()));
      const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(keep));
      TFPReaderHEIF reader;
      const std::string message = MessageOf<FPImageException>([&] { Decode(cut, reader); });
      EXPECT_EQ(message.rfind(SHEIFErrorPrefix, 0), 0u) << message;
    }
    testutil::ExpectDamageEndsCleanly<TFPReaderHEIF>(file, 8, 5);
  }
}

// Fuzz findings: how each must end.
TEST(ReaderHEIF, FuzzFindingsEndCleanly) {
  const struct {
    const char* file;
    const char* message;
    bool sizeVerdict = false;  // refused by the picture-size check, not a crash guard
  } cases[] = {
      // AV1 data the decoder refuses (dav1d leaked a block inside the
      // library on it).
      {"heif-dav1d-refused-av1-data.avif", "HEIF error: Decoder plugin generated an error: Unspecified"},
      // Crashed inside a dav1d worker thread, often under load (AV1 is
      // decoded by aom since); its AV1 sequence header describes 391 x 517
      // pixels for a 13 x 7 image, refused before any decoder sees it.
      {"heif-dav1d-thread-crash-once.avif",
       "HEIF error: coded picture of 391 x 517 pixels (item 1) exceeds the 13 x 7 of its image by more than "
       "128 pixels of block padding",
       true},
      // A 13 x 2311 image whose grid describes 26725 x 26979 pixels: refused
      // before libheif allocates the grid (it took minutes and gigabytes).
      {"heif-grid-larger-than-its-image.heic",
       "HEIF error: grid canvas of 26725 x 26979 pixels (item 2) exceeds the 13 x 2311 of its image", true},
      // Found while fuzzing the check of picture sizes: 61946 extents of no
      // bytes in the location table, each standing for the whole file,
      // which libheif would join into one block of 60 MB.
      {"heif-item-extents-beyond-file.heic",
       "HEIF error: data of item 1 in 61946 extents, more than the file's 972 bytes"},
      // A 1 x 25726 image whose grid describes 2305 x 15680 pixels: sides
      // within the image's, but 1,400 times its pixels (libheif took 220 MB
      // for a file of 1,205 bytes).
      {"heif-coded-size-bomb.heic",
       "HEIF error: grid canvas of 2305 x 15680 pixels (item 2) exceeds the 1 x 25726 of its image", true},
      // An identity-derived primary image over an item of an unknown type:
      // libheif 1.15 aborted the process on an assertion.
      {"heif-derived-input-not-a-picture.heic", "HEIF error: input item 1 of derived image 2 is not a picture"},
  };
  for (const auto& c : cases) {
    // Where libheif has limits of its own, it refuses these in its words.
    if (c.sizeVerdict && !fpheif::ChecksPictureSizes) continue;
    SCOPED_TRACE(c.file);
    const Bytes file = testutil::ReadFileBytes(std::string(TINTMILL_SOURCE_DIR) +
                                               "/tests/fixtures/crashers/" + c.file);
    TFPReaderHEIF reader;
    EXPECT_EQ(MessageOf<FPImageException>([&] { Decode(file, reader); }), c.message);
  }
}

TEST(ReaderHEIF, CodedPictureLargerThanItsImageIsRefusedBeforeDecoding) {
  // A 256 x 256 picture whose item declares 64 x 64: the declared size
  // passes the gate, the coded size (from the codec's configuration) is
  // refused, beyond the codec's padding to whole blocks.
  const struct {
    Format format;
    const char* message;
  } cases[] = {
      {Formats[0], "HEIF error: coded picture of 256 x 256 pixels (item 1) exceeds the 64 x 64 of its image "
                   "by more than 64 pixels of block padding"},
      {Formats[1], "HEIF error: coded picture of 256 x 256 pixels (item 1) exceeds the 64 x 64 of its image "
                   "by more than 128 pixels of block padding"},
  };
  if (!fpheif::ChecksPictureSizes) GTEST_SKIP() << "libheif holds coded pictures to its own limits";
  for (const auto& c : cases) {
    if (!HeifEncoderAvailable(c.format.format)) {
      std::printf("[  SKIPPED ] no %s encoder in this libheif\n", c.format.name);
      continue;
    }
    SCOPED_TRACE(c.format.name);
    Bytes file = Encode(c.format.format, 256, 256);
    const std::string ispe = "ispe";
    const auto at = std::search(file.begin(), file.end(), ispe.begin(), ispe.end());
    ASSERT_NE(at, file.end());
    const auto size = static_cast<size_t>(at - file.begin()) + 8;  // after type and version/flags
    for (size_t i = 0; i < 8; ++i) file[size + i] = i % 4 == 3 ? 64 : 0;
    TFPReaderHEIF reader;
    EXPECT_EQ(MessageOf<FPImageException>([&] { Decode(file, reader); }), c.message);
  }
}

// A box of the type with the body; a full box's version and flags are part
// of the body.
Bytes Box(const std::string& type, const Bytes& body) {
  Bytes b(8 + body.size());
  PutU32BE(b.data(), static_cast<uint32_t>(b.size()));
  std::copy_n(type.begin(), 4, b.begin() + 4);
  std::copy(body.begin(), body.end(), b.begin() + 8);
  return b;
}

// A HEIF file of a grid image (item 1, declared gridW x gridH, canvas
// canvasW x canvasH) of `tiles` references to one tile (item 2, declared
// tileW x tileH; no coded data, as only the boxes are read). The grid's
// descriptor is located by `extents` extents, each the whole descriptor.
Bytes GridFile(uint32_t gridW, uint32_t gridH, uint32_t canvasW, uint32_t canvasH, uint32_t tileW,
               uint32_t tileH, int rows, int columns, int tiles, int extents = 1) {
  const auto ispe = [](uint32_t w, uint32_t h) {
    Bytes body(4, 0);
    Be32(body, w);
    Be32(body, h);
    return Box("ispe", body);
  };
  Bytes grid = {0, 1, static_cast<uint8_t>(rows - 1), static_cast<uint8_t>(columns - 1)};
  Be32(grid, canvasW);
  Be32(grid, canvasH);
  Bytes iinf = {0, 0, 0, 0, 0, 2};
  Append(iinf, Box("infe", Bytes{2, 0, 0, 0, 0, 1, 0, 0, 'g', 'r', 'i', 'd'}));
  Append(iinf, Box("infe", Bytes{2, 0, 0, 0, 0, 2, 0, 0, 'h', 'v', 'c', '1'}));
  // Version 1: offsets and lengths of 4 bytes; the grid's descriptor in idat.
  Bytes iloc = {1, 0, 0, 0, 0x44, 0x00, 0, 1, 0, 1, 0, 1, 0, 0};
  Be16(iloc, static_cast<uint32_t>(extents));
  for (int i = 0; i < extents; ++i) {
    Be32(iloc, 0);
    Be32(iloc, static_cast<uint32_t>(grid.size()));
  }
  Bytes dimg;
  Be16(dimg, 1);
  Be16(dimg, static_cast<uint32_t>(tiles));
  for (int i = 0; i < tiles; ++i) Be16(dimg, 2);
  Bytes ipco = ispe(gridW, gridH);
  Append(ipco, ispe(tileW, tileH));
  const Bytes ipma = {0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 1, 0x81, 0, 2, 1, 0x82};
  Bytes iprp = Box("ipco", ipco);
  Append(iprp, Box("ipma", ipma));
  Bytes meta = {0, 0, 0, 0};
  Append(meta, Box("pitm", Bytes{0, 0, 0, 0, 0, 1}));
  Append(meta, Box("iinf", iinf));
  Append(meta, Box("iloc", iloc));
  Append(meta, Box("idat", grid));
  Bytes iref = {0, 0, 0, 0};
  Append(iref, Box("dimg", dimg));
  Append(meta, Box("iref", iref));
  Append(meta, Box("iprp", iprp));
  Bytes file = Box("ftyp", Bytes{'h', 'e', 'i', 'c', 0, 0, 0, 0, 'm', 'i', 'f', '1', 'h', 'e', 'i', 'c'});
  Append(file, Box("meta", meta));
  return file;
}

TEST(HeifPictureSizes, GridCanvasAndTilesAreHeldToTheImage) {
  const struct {
    const char* name;
    Bytes file;
    std::string verdict;
    bool sizeVerdict = true;  // false: a crash guard, in every build
  } cases[] = {
      {"2 x 2 tiles of 512 for 1000 x 900", GridFile(1000, 900, 1000, 900, 512, 512, 2, 2, 4), ""},
      {"one 512 tile for a small image", GridFile(300, 200, 300, 200, 512, 512, 1, 1, 1), ""},
      {"canvas either way round", GridFile(200, 300, 300, 200, 512, 512, 1, 1, 1), ""},
      {"canvas larger than the image", GridFile(1, 25726, 2305, 15680, 512, 512, 1, 1, 1),
       "grid canvas of 2305 x 15680 pixels (item 1) exceeds the 1 x 25726 of its image"},
      {"tile larger than canvas and common tile size", GridFile(600, 600, 600, 600, 4000, 600, 1, 1, 1),
       "grid tile of 4000 x 600 pixels (item 2) exceeds the 600 x 600 of its canvas (or the common tile size)"},
      {"tiles far beyond their canvas", GridFile(64, 64, 64, 64, 64, 64, 16, 16, 256),
       "grid tiles of more than 331776 pixels together (item 1) exceed what covers a canvas of 64 x 64"},
      {"descriptor's extents repeating its bytes", GridFile(64, 64, 64, 64, 64, 64, 1, 1, 1, 2),
       "data of item 1 in 2 extents comes to more than the 12 bytes it is taken from", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fpheif::OversizedPicture(c.file.data(), c.file.size()),
              c.sizeVerdict && !fpheif::ChecksPictureSizes ? "" : c.verdict)
        << c.name;
}

TEST(ReaderHEIF, SizeGateBeforeDecoding) {
  for (const Format& f : Formats) {
    SKIP_WITHOUT_ENCODER(f);
    SCOPED_TRACE(f.name);
    testutil::ExpectSizeGate<TFPReaderHEIF>(Encode(f.format, 20, 10), 20, 10);
  }
}

TEST(ReaderHEIF, ContentTestWantsAnImageBrandInTheFileTypeBox) {
  // A file-type box: size, "ftyp", major brand, minor version, brands.
  const auto ftyp = [](uint32_t size, const std::string& major, const std::string& brands) {
    Bytes b;
    Be32(b, size);
    Append(b, std::string("ftyp") + major);
    Be32(b, 0);
    Append(b, brands);
    return b;
  };
  const struct {
    const char* name;
    Bytes head;
    bool accepted;
  } cases[] = {
      {"heic major", ftyp(24, "heic", "mif1heic"), true},
      {"avif major", ftyp(24, "avif", "mif1avif"), true},
      {"avis", ftyp(16, "avis", ""), true},
      {"compatible mif1", ftyp(24, "isom", "mp41mif1"), true},
      {"compatible msf1", ftyp(20, "iso8", "msf1"), true},
      {"heix hevc hevx heim heis", ftyp(32, "heix", "hevchevxheimheis"), true},
      {"hevs as the last brand", ftyp(28, "isom", "mp41iso8hevs"), true},
      {"video only", ftyp(24, "isom", "iso2mp41"), false},
      {"brand beyond the box", ftyp(20, "isom", "mp41heic"), false},
      {"box shorter than its brands", ftyp(12, "heic", ""), false},
      {"box larger than the file", ftyp(64, "heic", "mif1"), false},
      {"box size not whole brands", ftyp(22, "heic", "mif1xx"), false},
      {"size 0", ftyp(0, "heic", "mif1"), false},
      {"size 1", ftyp(1, "heic", "mif1"), false},
      {"not ftyp", [&] { Bytes b = ftyp(16, "heic", ""); b[4] = 'm'; b[5] = b[6] = 'o'; b[7] = 'v'; return b; }(), false},
      {"short", Bytes{0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i'}, false},
      {"empty", Bytes{}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testutil::AcceptsAtPosition<TFPReaderHEIF>(c.head), c.accepted);
  }
}

TEST(ReaderHEIF, ReportsProgress) {
  for (const Format& f : Formats) {
    SKIP_WITHOUT_ENCODER(f);
    const Bytes file = Encode(f.format, 16, 8);
    std::vector<std::pair<TFPImgProgressStage, int>> reports;
    TFPReaderHEIF reader;
    reader.ProgressEvent = [&](const void*, TFPImgProgressStage stage, uint8_t percent, bool,
                               const TRect&, const std::string&, bool&) {
      reports.emplace_back(stage, percent);
    };
    Decode(file, reader);
    ASSERT_EQ(reports.size(), 10u);
    EXPECT_EQ(reports.front(), std::make_pair(TFPImgProgressStage::psStarting, 0));
    EXPECT_EQ(reports[1], std::make_pair(TFPImgProgressStage::psRunning, 12));
    EXPECT_EQ(reports[8], std::make_pair(TFPImgProgressStage::psRunning, 100));
    EXPECT_EQ(reports.back(), std::make_pair(TFPImgProgressStage::psEnding, 100));
  }
}

}  // namespace
