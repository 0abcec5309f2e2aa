// Writes the seed corpora of the fuzz targets: fuzz_seeds DIR makes
// DIR/<target>/ with small inputs made by our own encoders, by tiny byte
// builders (PNG chunks, BMP headers and RLE, TIFF directories, GIF LZW,
// Netpbm text) and by libwebp's and libheif's encoders, so each decoder
// starts from valid files of every layout it knows. Nothing here reads a
// file; a failure ends the program with status 1.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>
#include <zlib.h>

#include "app/collectionfold.h"
#include "image/fpimage.h"
#include "imagefiles/fpimgformats.h"
#include "imagefiles/common/fpstreams.h"
#include "imagefiles/bmp/fpwritebmp.h"
#include "imagefiles/jpeg/fpwritejpeg.h"
#include "imagefiles/png/fpwritepng.h"
#include "imagefiles/pnm/fpwritepnm.h"
#include "imagefiles/tiff/fpwritetiff.h"

#include "builders/bmpbuilder.h"
#include "builders/bytes.h"
#include "builders/gifbuilder.h"
#include "builders/pngbuilder.h"
#include "builders/tiffbuilder.h"

#if TINTMILL_PHOTO_FORMATS
#include "builders/heifbuilder.h"
#include "builders/webpbuilder.h"

// Sanitizer builds: see CodecLeakSuppressions.
extern "C" const char* __lsan_default_suppressions() { return bytebuild::CodecLeakSuppressions; }
#endif

namespace {

namespace fs = std::filesystem;
using namespace bytebuild;

// Set once by main before the first seed function runs. PutOne reads it, and until then it is an
// empty path.
fs::path gRoot;

// Creates the target directory when it is absent and replaces a file of the same name. Names must
// therefore be unique within a target, or the later seed silently takes the earlier one's place.
void PutOne(const std::string& target, const std::string& name, const Bytes& bytes) {
  const fs::path dir = gRoot / target;
  fs::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A stream that could not be opened is already in a failed state, so this one test covers the
  // open as well as the write. The exception ends up in main.
  if (!out) throw std::runtime_error("cannot write " + (dir / name).string());
}

// Every file for content detection also seeds the whole-run target.
void Put(const std::string& target, const std::string& name, const Bytes& bytes) {
  PutOne(target, name, bytes);
  // Calls PutOne, not Put, so a seed is written here once. Callers that name fuzz_decode must not
  // also write to fuzz_run themselves.
  if (target == "fuzz_decode") PutOne("fuzz_run", name, bytes);
}

// Takes a std::string with its length, so zero bytes inside the text are written too, provided the
// caller built the string with an explicit size.
void PutText(const std::string& target, const std::string& name, const std::string& text) {
  Put(target, name, Bytes(text.begin(), text.end()));
}

// A picture with a gradient, a few flat areas and, when asked, varying alpha.
std::unique_ptr<TFPMemoryImage> Picture(int32_t w, int32_t h, bool alpha, bool grey = false) {
  auto image = std::make_unique<TFPMemoryImage>(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // The divisor w - 1 makes the last column reach 65535, and max() avoids dividing by zero for
      // the one-pixel picture. With w = 13, x = 6 gives 393210 / 12 = 32767. The product is a
      // 32-bit int, which holds for x up to 32768.
      const auto r = static_cast<uint16_t>((x * 65535) / std::max(1, w - 1));
      const auto g = static_cast<uint16_t>((y * 65535) / std::max(1, h - 1));
      // Neighbouring pixels alternate like a chessboard. The high and low bytes of both values
      // differ, so neither is an 8-bit sample widened by 257, and a 16-bit path that loses its low
      // byte gives a different result.
      const auto b = static_cast<uint16_t>(((x + y) & 1) ? 0x1234 : 0xFEDC);
      // Columns 0 to 3 get alpha 0, 21845, 43690 and 65535; column 4 wraps to 87380 - 65536 =
      // 21844. Pictures at least four wide thus hold transparent, partly transparent and opaque
      // pixels.
      const auto a = static_cast<uint16_t>(alpha ? (x * 21845) % 65536 : 65535);
      // Grey pictures repeat the horizontal ramp in all three channels, so their rows are
      // identical and g and b go unused.
      image->SetPixelColor(x, y, grey ? MakeFPColor(r, r, r, a) : MakeFPColor(r, g, b, a));
    }
  return image;
}

// Runs one of our writers into memory. Options must be set on the writer before the call; the
// bytes are returned by value and outlive the local stream.
Bytes Encode(TFPCustomImageWriter& writer, TFPCustomImage& image) {
  TMemoryStream stream;
  SaveStreamWith(image, stream, writer);
  return stream.Bytes();
}

// --- JPEG through libjpeg directly, for layouts our encoder does not write
// (CMYK, arithmetic coding, restart markers, other sampling factors).

struct JpegRecipe {
  // The defaults describe a small baseline YCbCr file with halved chroma. components counts the
  // input samples per pixel and has to agree with in: 3 for JCS_RGB, 4 for JCS_CMYK.
  int width = 9, height = 7, components = 3;
  J_COLOR_SPACE in = JCS_RGB, out = JCS_YCbCr;
  bool arithmetic = false, progressive = false, optimize = false;
  // restart counts MCUs between markers, with 0 for none. The sampling factors apply to the first
  // component only; the others keep what libjpeg assigns for the output colour space.
  int restart = 0, hSample = 2, vSample = 2, quality = 80;
};

// Compresses a synthetic picture with exactly the recipe's settings. The libjpeg calls depend on
// their order: defaults first, then colour space, then the single overrides, then the scan script.
Bytes LibJpeg(const JpegRecipe& s) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  // The error manager must be in place before jpeg_create_compress, which can already report
  // errors. The default handler calls exit, so such a failure does not pass through the catch in
  // main.
  c.err = jpeg_std_error(&err);  // default exit: this tool just stops
  jpeg_create_compress(&c);
  // Starting from a null buffer makes libjpeg allocate the output itself and enlarge it as needed.
  // The pointer and size are final only after jpeg_finish_compress.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = static_cast<JDIMENSION>(s.width);
  c.image_height = static_cast<JDIMENSION>(s.height);
  c.input_components = s.components;
  c.in_color_space = s.in;
  // Needs in_color_space to be set already, and resets the other parameters, so every override has
  // to follow it.
  jpeg_set_defaults(&c);
  // Rebuilds comp_info with the sampling factors usual for the chosen space. Setting h_samp_factor
  // and v_samp_factor before this call would lose them.
  jpeg_set_colorspace(&c, s.out);
  // TRUE limits quantizer steps to 255, the most a baseline file's 8-bit tables can hold.
  jpeg_set_quality(&c, s.quality, TRUE);
  c.arith_code = s.arithmetic ? TRUE : FALSE;
  c.optimize_coding = s.optimize ? TRUE : FALSE;
  c.restart_interval = static_cast<unsigned>(s.restart);
  // For CMYK the other three components stay at 1 x 1, so 2 x 2 here stores the first one at twice
  // their resolution in both directions.
  c.comp_info[0].h_samp_factor = s.hSample;
  c.comp_info[0].v_samp_factor = s.vSample;
  // Derives the scan script from the component count and colour space, so it has to come after
  // jpeg_set_colorspace.
  if (s.progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  // A fixed seed, created anew for each file, so a recipe's samples do not depend on which recipes
  // ran before it.
  Lcg rng{7};
  Bytes row(static_cast<size_t>(s.width * s.components));
  for (int y = 0; y < s.height; ++y) {
    // A ramp over the samples of the row, not its pixels, plus noise of 0 to 15. In a 27-byte row
    // the last ramp value is 26 * 255 / 27 = 245; with noise 15 the sum 260 wraps to 4 in the
    // cast.
    for (int i = 0; i < static_cast<int>(row.size()); ++i)
      row[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 255 / row.size() + (rng.Next() & 15));
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  // Flushes the last data and stores the final pointer and length in buffer and size, so the copy
  // below cannot be made earlier.
  jpeg_finish_compress(&c);
  Bytes out(buffer, buffer + size);
  jpeg_destroy_compress(&c);
  // jpeg_destroy_compress releases libjpeg's own memory but not the jpeg_mem_dest buffer, which
  // belongs to the caller and came from malloc.
  std::free(buffer);
  return out;
}

void JpegSeeds() {
  struct Case {
    const char* name;
    int w, h;
    bool grey, progressive;
    uint8_t quality;
  };
  const Case cases[] = {
      {"baseline.jpg", 13, 9, false, false, 75}, {"grey.jpg", 8, 8, true, false, 90},
      {"progressive.jpg", 17, 11, false, true, 60}, {"grey-progressive.jpg", 9, 16, true, true, 40},
      {"one-pixel.jpg", 1, 1, false, false, 98},  {"wide.jpg", 40, 2, false, false, 5},
  };
  for (const Case& c : cases) {
    auto image = Picture(c.w, c.h, false, c.grey);
    TFPWriterJPEG writer;
    writer.GreyOutput = c.grey;
    writer.Progressive = c.progressive;
    writer.Quality = c.quality;
    // Encoded once and written under both targets, so the JPEG target and the content-detecting
    // one start from identical bytes.
    const Bytes bytes = Encode(writer, *image);
    Put("fuzz_jpeg", c.name, bytes);
    Put("fuzz_decode", c.name, bytes);
  }
  JpegRecipe cmyk;
  cmyk.components = 4;
  cmyk.in = JCS_CMYK;
  cmyk.out = JCS_CMYK;
  // Copied after cmyk is complete, so it inherits four components and CMYK input; only the stored
  // colour space changes. libjpeg converts CMYK to YCCK itself.
  JpegRecipe ycck = cmyk;
  ycck.out = JCS_YCCK;
  JpegRecipe arith;
  arith.arithmetic = true;
  // A copy of arith, so both recipes use arithmetic coding and differ only in their scans.
  JpegRecipe arithProgressive = arith;
  arithProgressive.progressive = true;
  JpegRecipe restart;
  restart.restart = 1;
  restart.optimize = true;
  JpegRecipe h1v1;
  h1v1.hSample = h1v1.vSample = 1;
  JpegRecipe h2v1;
  // Sampling 2 x 1 makes an MCU 16 x 8 pixels. Width 31 needs two of them per row, and the second
  // is one column short, so the decoder has to crop padding.
  h2v1.vSample = 1;
  h2v1.width = 31;
  JpegRecipe rgb;  // stored as RGB, without the YCbCr transform
  rgb.out = JCS_RGB;
  // Without this, red alone would get the default 2 x 2 factors and green and blue would be stored
  // at half its resolution.
  rgb.hSample = rgb.vSample = 1;
  const std::pair<const char*, JpegRecipe> recipes[] = {
      {"cmyk.jpg", cmyk}, {"ycck.jpg", ycck}, {"arithmetic.jpg", arith},
      {"arithmetic-progressive.jpg", arithProgressive}, {"restart.jpg", restart},
      {"h1v1.jpg", h1v1}, {"h2v1.jpg", h2v1}, {"rgb.jpg", rgb},
  };
  for (const auto& [name, recipe] : recipes) {
    const Bytes bytes = LibJpeg(recipe);
    Put("fuzz_jpeg", name, bytes);
    Put("fuzz_decode", name, bytes);
  }
}

// --- PNG: our encoder's forms, plus a chunk builder for what it never
// writes (interlacing, every filter type, low bit depths, PLTE with tRNS).

void PngSeeds() {
  struct Case {
    const char* name;
    bool sixteen, palette, alpha, grey;
    // alpha switches the writer's KeepAlpha while this one decides whether the picture has varying
    // alpha. The two agree in every row of the table.
    bool withAlpha;
  };
  const Case cases[] = {
      {"enc-rgb16.png", true, false, false, false, false},
      {"enc-rgb8.png", false, false, false, false, false},
      {"enc-rgba16.png", true, false, true, false, true},
      {"enc-grey8.png", false, false, false, true, false},
      {"enc-greyalpha8.png", false, false, true, true, true},
      {"enc-palette.png", false, true, false, false, false},
  };
  for (const Case& c : cases) {
    // Each pixel of the 6 x 5 palette picture has its own colour, 30 in all, which fits the 256
    // entries a PNG palette may hold.
    auto image = Picture(c.palette ? 6 : 11, 5, c.withAlpha, c.grey);
    TFPWriterPNG writer;
    writer.SixteenBit = c.sixteen;
    writer.PaletteOutput = c.palette;
    writer.KeepAlpha = c.alpha;
    writer.GreyOutput = c.grey;
    const Bytes bytes = Encode(writer, *image);
    Put("fuzz_decode", c.name, bytes);
    Put("fuzz_png", c.name, bytes);
  }
  // tRNS bytes mean different things by colour type. For grey and RGB they are 16-bit big-endian
  // samples, so {0, 1} marks grey level 1 even at 2 bits. For palettes each byte is the alpha of
  // one entry: {0, 128, 255} covers entries 0 to 2. Width 17 at 1 bit leaves 7 spare bits in the
  // third byte, and a 5 x 3 Adam7 image has an empty third pass, as that pass begins at row 4.
  const std::pair<const char*, PngRecipe> recipes[] = {
      {"adam7-rgb8.png", Png(9, 10, 8, 2, 1)},
      {"adam7-grey16-alpha.png", Png(5, 3, 16, 4, 1)},
      {"filters-rgba8.png", Png(7, 6, 8, 6, 0, 0, {}, 3)},
      {"grey1.png", Png(17, 4, 1, 0, 0)},
      {"grey2-trns.png", Png(9, 3, 2, 0, 0, 0, {0, 1})},
      {"grey4-adam7.png", Png(11, 11, 4, 0, 1)},
      {"palette1.png", Png(13, 2, 1, 3, 0, 2)},
      {"palette4-trns.png", Png(5, 5, 4, 3, 0, 16, {0, 128, 255})},
      {"palette8-adam7.png", Png(10, 9, 8, 3, 1, 200, {10, 20})},
      {"rgb16-trns.png", Png(4, 4, 16, 2, 0, 0, {0, 1, 0, 2, 0, 3})},
  };
  for (const auto& [name, recipe] : recipes) {
    const Bytes bytes = BuildPng(recipe);
    Put("fuzz_decode", name, bytes);
    Put("fuzz_png", name, bytes);
  }
  // What the recipes never write: chunks the decoder skips or refuses, a
  // tRNS before PLTE, data after the rows, many small IDAT chunks.
  const Bytes rows = PngRows({{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}});
  // The added chunk names all start with a lower-case letter, which in PNG marks a chunk as
  // ancillary: a decoder that does not know it may skip it.
  Put("fuzz_png", "ancillary.png",
      PngBuilder().Ihdr(2, 2, 8, 2).Chunk("gAMA", {0, 0, 0xB1, 0x8F}).Chunk("prVt", {1})
          .Chunk("tEXt", {'k', 0, 'v'}).Idat(rows).Chunk("tIME", Bytes(7, 1)).Iend().bytes);
  Put("fuzz_png", "trns-before-plte.png",
      PngBuilder().Ihdr(2, 1, 8, 3).Trns({7}).Plte({1, 2, 3}).Idat(PngRows({{0, 0}})).Iend().bytes);
  Put("fuzz_png", "small-idats.png", PngBuilder().Ihdr(2, 2, 8, 2).Idat(rows, 9).Iend().bytes);
  Put("fuzz_png", "second-ihdr.png",
      PngBuilder().Ihdr(2, 2, 8, 2).Ihdr(2, 2, 8, 2).Idat(rows).Iend().bytes);
  // The upper-case first letter marks the chunk as critical. A PNG decoder that does not know such
  // a chunk must refuse the image, even when the chunk is empty as here.
  Put("fuzz_png", "critical-unknown.png",
      PngBuilder().Ihdr(2, 2, 8, 2).Chunk("ZZZZ", {}).Idat(rows).Iend().bytes);
  // A row of six 16-bit grey pixels takes 12 bytes. Take runs once and the vector constructor
  // repeats its result, so all five rows are equal.
  Put("fuzz_png", "grey16-adam7-trns.png",
      PngBuilder().Ihdr(6, 5, 16, 0, 1).Trns({0, 9})
          .Idat(PngImageData(PngPixels{6, 5, 16, std::vector<Bytes>(5, Lcg{5}.Take(12))}, true)).Iend().bytes);
}

// --- BMP: our encoder's 24-bit form and a header builder for palettes,
// bit fields (after the header and inside V5 headers), RLE with deltas and
// absolute runs, top-down rows, a gap before the pixels and the old 12-byte
// header.

void BmpSeeds() {
  auto put = [](const std::string& name, const Bytes& bytes) {
    Put("fuzz_decode", name, bytes);
    Put("fuzz_bmp", name, bytes);
  };
  for (bool alpha : {false, true}) {
    auto image = Picture(7, 5, alpha);
    TFPWriterBMP writer;
    put(alpha ? "enc-24-from-alpha.bmp" : "enc-24.bmp", Encode(writer, *image));
  }
  // Masks in the order red, green, blue: 5, 6 and 5 bits of a 16-bit pixel.
  const Bytes masks565 = Words({0xF800, 0x07E0, 0x001F});
  const Bytes masks8888 = Words({0x00FF0000, 0x0000FF00, 0x000000FF});
  // RLE8: a run, a literal run, a delta, end of line, end of bitmap.
  const Bytes rle8 = {3, 1, 0, 3, 2, 0, 1, 0, 0, 2, 1, 1, 0, 0, 4, 2, 0, 1};
  // Traced: a run of four pixels 1, 2, 1, 2; three literal pixels 3, 4, 5, whose two data bytes
  // already end on a 16-bit boundary; end of line; two pixels of 7; a delta one to the right and
  // none up; end of bitmap.
  const Bytes rle4 = {4, 0x12, 0, 3, 0x34, 0x50, 0, 0, 2, 0x77, 0, 2, 1, 0, 0, 1};
  // A delta two rows on, then runs to the ends of their rows.
  const Bytes rle8Jump = {2, 5, 0, 2, 1, 2, 3, 6, 0, 0, 6, 7, 0, 0, 0, 1};
  // Compression 3 means bit fields. With a 124-byte header the masks are part of the header, so
  // they go into headerMasks; the 40-byte recipes pass them as an argument, to follow the header.
  BmpRecipe v5masks = Bmp(6, 3, 16, 3, 124);
  v5masks.headerMasks = masks565;
  BmpRecipe v4masks32 = Bmp(3, -2, 32, 3, 108);
  // Red sits in the top byte here, one byte higher than in masks8888. A reader that ignores the
  // masks and assumes the usual layout gets wrong colours.
  v4masks32.headerMasks = Words({0xFF000000, 0x00FF0000, 0x0000FF00});
  BmpRecipe gap = Bmp(5, 2, 8, 0, 40, 4);
  // Ten bytes between the palette and the pixels, so the rows are found only through the pixel
  // offset in the file header.
  gap.gap = 10;
  // Compression is 0 for plain rows, 1 for RLE8, 2 for RLE4 and 3 for bit fields. A negative
  // height stores the top row first. Rows are padded to 4 bytes: 13 pixels at 1 bit fill two bytes
  // and need two more.
  const std::pair<const char*, BmpRecipe> recipes[] = {
      {"mono.bmp", Bmp(13, 3, 1, 0, 40, 2)},
      {"pal4.bmp", Bmp(9, 4, 4, 0, 40, 16)},
      {"pal8.bmp", Bmp(6, 5, 8, 0, 40, 20)},
      {"pal8-topdown.bmp", Bmp(5, -4, 8, 0, 40, 256)},
      {"pal8-gap.bmp", gap},
      {"rle8.bmp", Bmp(6, 4, 8, 1, 40, 8, {}, rle8)},
      {"rle8-jump.bmp", Bmp(8, 4, 8, 1, 40, 8, {}, rle8Jump)},
      {"rle4.bmp", Bmp(8, 3, 4, 2, 40, 16, {}, rle4)},
      {"rgb555.bmp", Bmp(5, 3, 16)},
      {"rgb565-bitfields.bmp", Bmp(5, 3, 16, 3, 40, 0, masks565)},
      {"rgb565-v5.bmp", v5masks},
      {"rgb32.bmp", Bmp(4, 4, 32)},
      {"rgb32-bitfields.bmp", Bmp(4, 2, 32, 3, 40, 0, masks8888)},
      {"rgb32-v4-topdown.bmp", v4masks32},
      {"v5-24.bmp", Bmp(3, 3, 24, 0, 124)},
      {"core-pal8.bmp", Bmp(4, 4, 8, 0, 12, 4)},
  };
  for (const auto& [name, recipe] : recipes) put(name, BuildBmp(recipe));
}

// --- TIFF: our encoder's strips and a directory builder for other
// photometrics, sample sizes, byte orders, compressions, tiles, planes,
// orientations and directory chains.

void TiffSeeds() {
  auto put = [](const std::string& name, const Bytes& bytes) {
    Put("fuzz_decode", name, bytes);
    Put("fuzz_tiff", name, bytes);
  };
  for (bool sixteen : {false, true})
    for (bool alpha : {false, true}) {
      auto image = Picture(5, 4, alpha);
      TFPWriterTiff writer;
      writer.SixteenBit = sixteen;
      // The flags build the name, giving enc-8.tif, enc-8-alpha.tif, enc-16.tif and
      // enc-16-alpha.tif.
      put(std::string("enc-") + (sixteen ? "16" : "8") + (alpha ? "-alpha" : "") + ".tif",
          Encode(writer, *image));
    }
  TiffRecipe lzw;
  lzw.compression = 5;
  TiffRecipe deflate;
  deflate.compression = 8;
  deflate.bigEndian = true;
  TiffRecipe packbits;
  // The TIFF code for PackBits; 5 above is LZW and 8 is Deflate.
  packbits.compression = 32773;
  packbits.photometric = 1;
  packbits.samples = 1;
  TiffRecipe bilevel;
  bilevel.bits = 1;
  bilevel.samples = 1;
  // Photometric 0 is WhiteIsZero, so set bits are black, the opposite of the PackBits recipe's 1.
  bilevel.photometric = 0;
  // 19 pixels at 1 bit take three bytes per row, and the last 5 bits are padding that must not
  // become pixels.
  bilevel.width = 19;
  TiffRecipe palette;
  palette.bits = 4;
  palette.samples = 1;
  palette.photometric = 3;
  TiffRecipe rgba16;
  rgba16.bits = 16;
  rgba16.samples = 4;
  // ExtraSamples 2 declares the fourth sample to be unassociated alpha, that is, colours not
  // multiplied by it.
  rgba16.extraSamples = 2;
  rgba16.bigEndian = true;
  const std::pair<const char*, TiffRecipe> recipes[] = {
      {"lzw.tif", lzw},       {"deflate-mm.tif", deflate}, {"packbits-grey.tif", packbits},
      {"bilevel.tif", bilevel}, {"palette4.tif", palette}, {"rgba16-mm.tif", rgba16},
  };
  for (const auto& [name, recipe] : recipes) put(name, BuildTiff(recipe));

  // One generator feeds all the files below in turn, so adding or moving a Take changes the
  // contents of every later one.
  Lcg rng{11};
  // Tiles of 4 x 4 over 6 x 5 (cut edge tiles), LZW with predictor 2.
  std::vector<Bytes> tiles;
  // Two tiles across and two down cover 6 x 5. Edge tiles are stored whole, so each one holds 4 *
  // 4 * 3 = 48 bytes before compression, including pixels outside the image.
  for (int i = 0; i < 4; ++i) tiles.push_back(TiffLzw(rng.Take(4 * 4 * 3)));
  // Tag 259 is the compression and 317 the predictor. The random bytes are never differenced
  // first; the decoder's running sums turn them into other samples, and any byte values are valid
  // input for that.
  put("tiles-lzw-pred2.tif",
      TiffBuilder().Picture(6, 5, {8, 8, 8}, 2).Short(259, 5).Short(317, 2).Tiles(tiles, 4, 4).Build());
  // One plane per sample, Deflate, big-endian 16-bit.
  std::vector<Bytes> planes;
  // A plane has 3 x 2 samples of two bytes, 12 in all, before compression.
  for (int i = 0; i < 3; ++i) planes.push_back(Deflate(rng.Take(3 * 2 * 2)));
  // 32946 is the older code for Deflate. Tag 284 with value 2 selects separate planes, so the
  // three strips are the red, green and blue planes, not successive rows.
  put("planar16-zip-mm.tif", TiffBuilder(true)
                                 .Picture(3, 2, {16, 16, 16}, 2)
                                 .Short(259, 32946)
                                 .Short(284, 2)
                                 .Strips(planes, 2)
                                 .Build());
  // CMYK with alpha, rotated; WhiteIsZero grey with text tags; two pages.
  put("cmyk-alpha-orient6.tif", TiffBuilder()
                                    .Picture(3, 2, {8, 8, 8, 8, 8}, 5)
                                    .Short(274, 6)
                                    .Short(338, 2)
                                    .Strips({PackBits(rng.Take(3 * 2 * 5))}, 2)
                                    .Build());
  TiffBuilder pages;
  pages.Dir()
      .Picture(4, 2, {8}, 0)
      .Text(305, "fuzz")
      .Tag(282, 5, {72, 1})
      .Tag(297, 3, {2, 1})
      .Strips({rng.Take(4), rng.Take(4)}, 1);
  // Tag 254 with value 1 marks a reduced-size version. This directory has 2 pixels against 8 in
  // the first, so a decoder that takes the largest directory, as the TIFF target expects, picks
  // the first.
  pages.Dir().Long(254, 1).Picture(2, 1, {16}, 1).Strips({rng.Take(4)}, 1);
  put("two-pages.tif", pages.Build());
}

// --- GIF: a builder whose LZW data holds only literal codes, with a clear
// code before the code width would grow, and one that compresses chosen
// indices for real (growing widths, full tables, interlacing, frames).

void GifSeeds() {
  const std::pair<const char*, Bytes> literal[] = {
      {"mono87.gif", BuildGif("87a", 9, 3, 1, false, false, -1, 1)},
      {"pal16-interlaced.gif", BuildGif("89a", 7, 11, 4, true, false, 3, 0)},
      {"pal256-local.gif", BuildGif("89a", 20, 4, 8, false, true, -1, 0)},
      {"pal4-background.gif", BuildGif("87a", 5, 5, 2, false, false, -1, 3)},
  };
  for (const auto& [name, bytes] : literal) {
    Put("fuzz_decode", name, bytes);
    Put("fuzz_gif", name, bytes);
  }
  Lcg rng{5};
  // With runs, each index repeats seven times: positions 0 to 6 give 0, 7 to 13 give 1, wrapping
  // at colours. Otherwise the indices are noise below colours. Only noise draws from rng.
  auto indices = [&rng](size_t n, int colours, bool runs) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
      v[i] = static_cast<uint8_t>(runs ? (i / 7) % static_cast<size_t>(colours) : rng.Next() % colours);
    return v;
  };
  GifRecipe runs;
  runs.screenWidth = runs.screenHeight = 40;
  runs.globalTable = rng.Take(3 * 16);
  runs.frames.push_back(GifFrame(0, 0, 40, 40, indices(1600, 16, true)));
  // Copied once runs has its frame, because the lines below edit frames[0].
  GifRecipe interlaced = runs;
  interlaced.frames[0].interlace = true;
  interlaced.frames[0].graphicsControl = true;
  // Bit 0 of the packed byte says that the transparent index counts; without it the 2 set below
  // would have no effect.
  interlaced.frames[0].gcePacked = 1;
  interlaced.frames[0].transparent = 2;
  GifRecipe fullTable;
  fullTable.screenWidth = 96;
  fullTable.screenHeight = 64;
  fullTable.globalTable = rng.Take(3 * 256);
  // 96 * 64 = 6,144 pixels against the 4,096 codes a GIF table can hold. Noise matches only short
  // strings, whereas runs would collapse into long ones and add entries more slowly.
  fullTable.frames.push_back(GifFrame(0, 0, 96, 64, indices(96 * 64, 256, false)));
  GifRecipe frames;
  frames.screenWidth = frames.screenHeight = 8;
  frames.globalTable = rng.Take(3 * 4);
  // An application extension: an 11-byte identifier, then a 3-byte sub-block whose last two bytes
  // are the loop count 0, meaning repeat without end, then a terminator.
  frames.beforeFrames = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0',
                         3, 1, 0, 0, 0};
  // Placed at (2, 1), the 5 x 6 frame stays within the 8 x 8 screen. Its indices run to 7, so it
  // needs its own 8-colour table; the global one has four. The run indices draw nothing from rng,
  // so the order in which the arguments are evaluated does not matter.
  const GifFrameRecipe first = GifFrame(2, 1, 5, 6, indices(30, 8, true), rng.Take(3 * 8));
  const GifFrameRecipe second = GifFrame(0, 0, 8, 8, indices(64, 4, false));
  frames.frames = {first, second};
  const std::pair<const char*, GifRecipe> recipes[] = {
      {"lzw-runs.gif", runs}, {"lzw-interlaced-transparent.gif", interlaced},
      {"lzw-full-table.gif", fullTable}, {"frames-local-table.gif", frames},
  };
  for (const auto& [name, recipe] : recipes) Put("fuzz_gif", name, BuildGifFile(recipe));
  // The LZW target: a minimum code size byte (size - 1), a limit byte, then the codes.
  auto lzw = [](uint8_t sizeByte, Bytes codes) {
    codes.insert(codes.begin(), {sizeByte, 255});
    return codes;
  };
  // Indices are bytes, so the colour count stops at 256 for code sizes 9 and 11. Sizes 2 and 5 get
  // noise and the larger ones runs.
  for (int bits : {2, 5, 8, 9, 11})
    Put("fuzz_lzw", "gif" + std::to_string(bits),
        lzw(static_cast<uint8_t>(bits - 1), GifLzw(bits, indices(3000, 1 << std::min(bits, 8), bits > 5))));
  Put("fuzz_lzw", "tiff", lzw(7, TiffLzw(indices(1000, 256, true))));
}

// --- Netpbm: our encoders' raw forms and the plain (text) forms.

void PnmSeeds() {
  auto colour = Picture(6, 3, false);
  auto grey = Picture(6, 3, false, true);
  TFPWriterPBM pbm;
  TFPWriterPGM pgm;
  TFPWriterPPM ppm;
  TFPWriterPPM ppm16;
  ppm16.SixteenBit = true;
  TFPWriterPGM pgm16;
  pgm16.SixteenBit = true;
  const std::pair<const char*, Bytes> encoded[] = {
      {"enc.pbm", Encode(pbm, *grey)},       {"enc.pgm", Encode(pgm, *grey)},
      {"enc.ppm", Encode(ppm, *colour)},     {"enc16.ppm", Encode(ppm16, *colour)},
      {"enc16.pgm", Encode(pgm16, *grey)},
  };
  // Tokens are split by spaces, tabs, CRLF and comments in turn. raw-max1000.ppm gives its length,
  // 12 header bytes and 6 sample bytes, because its zero bytes would otherwise end the string; its
  // samples are 500, 1000 and 0 out of 1000. In raw-odd.pbm ten pixels take two bytes per row.
  const std::pair<const char*, std::string> plain[] = {
      {"plain.pbm", "P1\n# bits\n4 2\n1 0 1 0\n0 1 0 1\n"},
      {"plain.pgm", "P2 3 2 1000\n0 500 1000\n\t999 1 2\n"},
      {"plain.ppm", "P3\r\n2 1\r\n255 # max\r\n255 0 0 0 128 255\r\n"},
      {"raw-max1000.ppm", std::string("P6 1 1 1000\n\x01\xF4\x03\xE8\x00\x00", 18)},
      {"raw-max15.pgm", "P5\n#c\n3 1\n15\n\x00\x0F\x07"},
      {"raw-odd.pbm", "P4 10 2\n\xA5\xC0\x5A\x40"},
  };
  for (const char* target : {"fuzz_decode", "fuzz_pnm"}) {
    for (const auto& [name, bytes] : encoded) Put(target, name, bytes);
    for (const auto& [name, text] : plain) PutText(target, name, text);
  }
}

#if TINTMILL_PHOTO_FORMATS
// --- WebP and HEIF/AVIF: the libraries' own encoders (lossless, lossy,
// alpha, an animation; HEVC and AV1 at 8 and 10 bits, alpha, orientations).

// 8-bit RGBA of Picture(), for the WebP encoder.
Bytes Rgba8(const TFPCustomImage& image) {
  Bytes rgba;
  for (int32_t y = 0; y < image.Height(); ++y)
    for (int32_t x = 0; x < image.Width(); ++x) {
      const TFPColor c = image.GetPixelColor(x, y);
      // Keeps the high byte of each 16-bit channel, so 0x1234 becomes 0x12. Rows follow one
      // another without padding, four bytes per pixel.
      rgba.insert(rgba.end(), {uint8_t(c.Red >> 8), uint8_t(c.Green >> 8), uint8_t(c.Blue >> 8),
                               uint8_t(c.Alpha >> 8)});
    }
  return rgba;
}

void WebPSeeds() {
  // Both buffers are 13 x 7, the size repeated in every recipe below; a change here has to be made
  // there too.
  const Bytes opaque = Rgba8(*Picture(13, 7, false)), clear = Rgba8(*Picture(13, 7, true));
  Put("fuzz_webp", "lossless.webp", WebPStill({13, 7, true, 100}, opaque));
  Put("fuzz_webp", "lossless-alpha.webp", WebPStill({13, 7, true, 100}, clear));
  Put("fuzz_webp", "lossy.webp", WebPStill({13, 7, false, 75}, opaque));
  Put("fuzz_webp", "lossy-alpha.webp", WebPStill({13, 7, false, 75}, clear));
  Put("fuzz_webp", "animation.webp", WebPAnimation({13, 7, true, 100}, {clear, opaque, clear}));
  Put("fuzz_webp", "animation-lossy.webp", WebPAnimation({13, 7, false, 60}, {opaque, clear}));
}

void HeifSeeds() {
  const struct {
    const char* name;
    heif_compression_format format;
    bool alpha;
    int bits;
    const char* chroma;
    heif_orientation orientation;
  } recipes[] = {
      {"rgb.heic", heif_compression_HEVC, false, 8, nullptr, heif_orientation_normal},
      {"alpha.heic", heif_compression_HEVC, true, 8, nullptr, heif_orientation_normal},
      {"10bit.heic", heif_compression_HEVC, false, 10, nullptr, heif_orientation_normal},
      {"turned.heic", heif_compression_HEVC, false, 8, nullptr, heif_orientation_rotate_90_cw},
      {"mirrored.heic", heif_compression_HEVC, true, 8, "444", heif_orientation_flip_vertically},
      {"rgb.avif", heif_compression_AV1, false, 8, nullptr, heif_orientation_normal},
      {"alpha.avif", heif_compression_AV1, true, 8, nullptr, heif_orientation_rotate_270_cw},
      {"10bit.avif", heif_compression_AV1, false, 10, "422", heif_orientation_normal},
  };
  for (const auto& r : recipes) {
    if (!HeifEncoderAvailable(r.format)) continue;  // seeds of what this libheif writes
    HeifRecipe recipe;
    recipe.Format = r.format;
    recipe.Width = 13;
    recipe.Height = 7;
    recipe.Alpha = r.alpha;
    recipe.BitDepth = r.bits;
    recipe.Chroma = r.chroma;
    recipe.Orientation = r.orientation;
    // The largest sample at this depth: 255 for 8 bits, 1023 for 10.
    const int maximum = (1 << r.bits) - 1;
    std::vector<uint16_t> samples;
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 13; ++x) {
        // The divisors 12 and 6 are width and height less one, so each ramp ends exactly at
        // maximum, and they must change with recipe.Width and recipe.Height. At 10 bits, x = 6
        // gives 6138 / 12 = 511.
        samples.insert(samples.end(), {uint16_t(x * maximum / 12), uint16_t(y * maximum / 6),
                                       uint16_t((x + y) % 2 ? maximum : 0)});
        // Alpha follows its pixel's three colour samples, so the samples are interleaved in groups
        // of four with alpha and three without.
        if (r.alpha) samples.push_back(uint16_t(x * maximum / 12));
      }
    Put("fuzz_heif", r.name, HeifEncode(recipe, samples));
  }
}
#endif  // TINTMILL_PHOTO_FORMATS

// --- Colour text.

void ColorTextSeeds() {
  // Several entries straddle limits: 2147483648 is one past the largest signed 32-bit value and
  // $100000000 one past 32 bits. 66051, 0x10203 and $00010203 are the same number in different
  // notations.
  const char* texts[] = {
      "clRed", "CLBTNFACE", "clactivehighlightedtext", " clRed", "$00010203", "66051",
      "0x10203", "0X7fffffff", "x1", "%101", "&777", "-2147483648", "2147483648",
      "$FFFFFFFF", "$100000000", "-$1", "+0012", " \t 42", "$00FFAA1 ", "", "0", "-",
      "$", "0x", "00000000000000000000001", "4294967295", "%11111111111111111111111111111111",
  };
  // Files are numbered by position, so an entry inserted in the middle shifts the names of all
  // later ones.
  int i = 0;
  for (const char* t : texts) PutText("fuzz_colortext", "text" + std::to_string(i++), t);
}

// --- Quantizer inputs in the target's layout: colour count (16-bit little
// endian), width, height, stop event, flags, then 8 bytes per pixel.

void QuantizeSeeds() {
  // Builds the six bytes before the pixels. Callers append w * h * 8 bytes to match the size given
  // here.
  auto header = [](uint16_t colors, uint8_t w, uint8_t h, uint8_t stop, uint8_t flags) {
    Bytes b;
    Le16(b, colors);
    b.insert(b.end(), {w, h, stop, flags});
    return b;
  };
  auto pixel = [](Bytes& b, uint8_t r, uint8_t g, uint8_t bl, uint8_t a) {
    // Multiplying by 257 repeats the byte in both halves: 10 becomes 0x0A0A and 255 becomes
    // 0xFFFF, so the full 16-bit range is reached.
    for (uint8_t v : {r, g, bl, a}) Le16(b, v * 257u);
  };
  // The worked median-cut example: three black, then reds 10, 200, 210.
  for (uint16_t colors : {2, 3}) {
    Bytes b = header(colors, 6, 1, 0, 0);
    for (int i = 0; i < 3; ++i) pixel(b, 0, 0, 0, 255);
    pixel(b, 10, 0, 0, 255);
    pixel(b, 200, 0, 0, 255);
    pixel(b, 210, 0, 0, 255);
    Put("fuzz_quantize", "mediancut-example-" + std::to_string(colors), b);
  }
  // The worked octree example: (0,0,0), (0,0,2), white with two colours.
  Bytes octree = header(2, 3, 1, 0, 0);
  pixel(octree, 0, 0, 0, 255);
  pixel(octree, 0, 0, 2, 255);
  pixel(octree, 255, 255, 255, 255);
  Put("fuzz_quantize", "octree-example", octree);
  Lcg rng{99};
  // 121 pixels of noise are more than the 100 colours asked for.
  Bytes noisy = header(100, 11, 11, 0, 1);
  Append(noisy, rng.Take(11 * 11 * 8));
  Put("fuzz_quantize", "noise-100", noisy);
  Bytes stopped = header(4, 8, 8, 3, 2);
  Append(stopped, rng.Take(8 * 8 * 8));
  Put("fuzz_quantize", "stop-third-event", stopped);
  // Width 0 means no pixels, so the six header bytes are the whole input.
  Put("fuzz_quantize", "empty-images", header(256, 0, 5, 0, 3));
  Put("fuzz_quantize", "too-few-colours", header(1, 2, 2, 0, 0));
}

// --- Partial results: a flag byte (bit 0: fix the checksum), then a
// partial of each method and of several colour spaces and sizes.

void PartialSeeds() {
  struct Seed {
    int32_t method, space, size;
    // With 0 the fold is serialized without any picture added, which gives a partial of an empty
    // collection.
    int pictures;
  };
  const Seed seeds[] = {{0, 2, 16, 2}, {1, 0, 16, 2}, {0, 0, 20, 1}, {1, 3, 16, 3}, {1, 1, 16, 0}};
  for (const Seed& seed : seeds) {
    TCollectionFold fold(TCollectionSettings{seed.method, seed.space, 8, seed.size});
    // The pictures are square at the fold's own size, and only the second has varying alpha, so a
    // seed with one picture is fully opaque.
    for (int n = 0; n < seed.pictures; ++n) fold.AddPicture(*Picture(seed.size, seed.size, n == 1));
    Bytes b = {1};
    const std::vector<uint8_t> partial = fold.Serialize();
    b.insert(b.end(), partial.begin(), partial.end());
    // All four varying fields go into the name, so no two seeds of the table overwrite each other.
    Put("fuzz_partial",
        "partial-" + std::to_string(seed.method) + "-" + std::to_string(seed.space) + "-" +
            std::to_string(seed.size) + "-" + std::to_string(seed.pictures),
        b);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Wrong usage returns 2, to tell it apart from a failed run, which returns 1.
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
    return 2;
  }
  try {
    // Must come before the seed functions, which all write below this path. They share no other
    // state, so their order is free.
    gRoot = argv[1];
    JpegSeeds();
    PngSeeds();
    BmpSeeds();
    TiffSeeds();
    GifSeeds();
    PnmSeeds();
#if TINTMILL_PHOTO_FORMATS
    WebPSeeds();
    HeifSeeds();
#endif
    ColorTextSeeds();
    QuantizeSeeds();
    PartialSeeds();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fuzz_seeds: %s\n", e.what());
    return 1;
  }
  return 0;
}
