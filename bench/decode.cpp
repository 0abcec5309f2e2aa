// Decoding source pictures from memory, per format, at the two sizes of the
// whole-pipeline sets: 768 x 512 (set S) and 4000 x 3000 (set L). The bare
// libjpeg-turbo decode of the same bytes runs beside ours as the floor.
// Formats whose decoders land later get a row in Formats() below. Our PNG
// decoder runs against libpng on the Kodak photos of set S as PNG (the test
// data's photos/kodim01..06.png, 768 x 512).
#include <benchmark/benchmark.h>

#include <csetjmp>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>
#if !defined(TINTMILL_NO_LIBPNG)
#include <png.h>
#endif

#include "imagefiles/jpeg/fpreadjpeg.h"
#include "imagefiles/png/fpreadpng.h"
#include "imagefiles/common/fpstreams.h"
#include "imagefiles/jpeg/fpwritejpeg.h"
#include "photolike.h"

namespace {

struct TFormat {
  const char* Name;
  // Encodes the picture in this format (as a photo would be stored).
  std::function<std::vector<uint8_t>(TFPMemoryImage&)> Encode;
  std::function<std::unique_ptr<TFPCustomImageReader>()> Reader;
};

std::vector<uint8_t> EncodeJpeg90(TFPMemoryImage& image) {
  TFPWriterJPEG writer;
  writer.Quality = 90;
  TMemoryStream stream;
  SaveStreamWith(image, stream, writer);
  return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.Size());
}

const std::vector<TFormat>& Formats() {
  static const std::vector<TFormat> formats = {
      {"JPEG", EncodeJpeg90, [] { return std::make_unique<TFPReaderJPEG>(); }},
      // PNG, BMP, TIFF, GIF, PNM: add {name, encoder, reader} rows here.
  };
  return formats;
}

const std::vector<uint8_t>& Encoded(size_t format, int width, int height) {
  static std::map<std::tuple<size_t, int, int>, std::vector<uint8_t>> cache;
  auto& bytes = cache[{format, width, height}];
  if (bytes.empty()) {
    const auto picture = PhotoLike(7, width, height);
    bytes = Formats()[format].Encode(*picture);
  }
  return bytes;
}

void BM_Decode(benchmark::State& state, size_t format, int width, int height) {
  const std::vector<uint8_t>& bytes = Encoded(format, width, height);
  // A new image per decode, as the palette run's first file gets.
  for (auto _ : state) {
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    TFPMemoryImage image(0, 0);
    auto reader = Formats()[format].Reader();
    LoadStreamWith(image, stream, *reader);
    benchmark::DoNotOptimize(image.ColorData());
  }
  state.SetItemsProcessed(state.iterations() * width * height);
}

// The run decodes file after file into one image whose block is reused.
void BM_DecodeReusingTheBlock(benchmark::State& state, size_t format, int width, int height) {
  const std::vector<uint8_t>& bytes = Encoded(format, width, height);
  TFPMemoryImage image(0, 0);
  for (auto _ : state) {
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    image.DiscardPixels();
    auto reader = Formats()[format].Reader();
    LoadStreamWith(image, stream, *reader);
    benchmark::DoNotOptimize(image.ColorData());
  }
  state.SetItemsProcessed(state.iterations() * width * height);
}

struct FloorError {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

void FloorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<FloorError*>(cinfo->err)->jump, 1); }

// libjpeg-turbo alone, the same settings, scanlines thrown away.
bool DecodeFloor(const std::vector<uint8_t>& bytes, std::vector<JSAMPLE>& row) {
  jpeg_decompress_struct cinfo;
  FloorError err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = FloorExit;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.dct_method = JDCT_IFAST;
  jpeg_start_decompress(&cinfo);
  JSAMPROW line = row.data();
  while (cinfo.output_scanline < cinfo.output_height) jpeg_read_scanlines(&cinfo, &line, 1);
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

void BM_LibjpegFloor(benchmark::State& state, int width, int height) {
  const std::vector<uint8_t>& bytes = Encoded(0, width, height);
  std::vector<JSAMPLE> row(static_cast<size_t>(width) * 3);
  for (auto _ : state)
    if (!DecodeFloor(bytes, row)) state.SkipWithError("libjpeg failed");
  state.SetItemsProcessed(state.iterations() * width * height);
}

// --- PNG: the photos of set S as their PNG files.

const std::vector<std::vector<uint8_t>>& PhotoPngs() {
  static const std::vector<std::vector<uint8_t>> files = [] {
    std::vector<std::vector<uint8_t>> all;
    for (int k = 1; k <= 6; ++k) {
      const std::filesystem::path name = std::filesystem::path(TINTMILL_TESTDATA) / "photos" /
                                         ("kodim0" + std::to_string(k) + ".png");
      std::ifstream in(name, std::ios::binary);
      if (!in) return std::vector<std::vector<uint8_t>>{};
      all.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
  }();
  return files;
}

// The photos, or null after marking the benchmark skipped.
const std::vector<std::vector<uint8_t>>* PhotoPngsOrSkip(benchmark::State& state) {
  if (PhotoPngs().empty()) {
    state.SkipWithError("photos/kodim0*.png not found under TINTMILL_TESTDATA");
    return nullptr;
  }
  return &PhotoPngs();
}

// Our decoder, as the run uses it: one image whose block is reused.
void BM_DecodePngPhotos(benchmark::State& state) {
  const auto* files = PhotoPngsOrSkip(state);
  if (!files) return;
  TFPMemoryImage image(0, 0);
  int64_t pixels = 0;
  for (auto _ : state)
    for (const auto& bytes : *files) {
      TMemoryStream stream;
      stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
      stream.SetPosition(0);
      image.DiscardPixels();
      TFPReaderPNG reader;
      LoadStreamWith(image, stream, reader);
      benchmark::DoNotOptimize(image.ColorData());
      pixels += int64_t{image.Width()} * image.Height();
    }
  state.SetItemsProcessed(pixels);
}
BENCHMARK(BM_DecodePngPhotos)->Unit(benchmark::kMillisecond);

#if !defined(TINTMILL_NO_LIBPNG)
struct PngSource {
  const std::vector<uint8_t>* Bytes;
  size_t At;
};

void ReadPngBytes(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (source->At + length > source->Bytes->size()) png_error(png, "short");
  std::copy_n(source->Bytes->data() + source->At, length, out);
  source->At += length;
}

// libpng alone, rows decoded as stored (8-bit RGB here) and thrown away.
bool DecodeLibpng(const std::vector<uint8_t>& bytes, std::vector<png_byte>& row) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  PngSource source{&bytes, 0};
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &source, ReadPngBytes);
  png_read_info(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  row.resize(png_get_rowbytes(png, info));
  for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, row.data(), nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

void BM_LibpngPhotos(benchmark::State& state) {
  const auto* files = PhotoPngsOrSkip(state);
  if (!files) return;
  std::vector<png_byte> row;
  int64_t pixels = 0;
  for (auto _ : state)
    for (const auto& bytes : *files) {
      if (!DecodeLibpng(bytes, row)) state.SkipWithError("libpng failed");
      pixels += 768 * 512;
    }
  state.SetItemsProcessed(pixels);
}
BENCHMARK(BM_LibpngPhotos)->Unit(benchmark::kMillisecond);
#endif

const bool registered = [] {
  for (size_t f = 0; f < Formats().size(); ++f)
    for (const auto& size : {std::pair{768, 512}, std::pair{4000, 3000}}) {
      const std::string suffix = std::string(Formats()[f].Name) + "/" +
                                 std::to_string(size.first) + "x" + std::to_string(size.second);
      benchmark::RegisterBenchmark(("BM_Decode/" + suffix).c_str(), BM_Decode, f, size.first,
                                   size.second)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("BM_DecodeReusingTheBlock/" + suffix).c_str(),
                                   BM_DecodeReusingTheBlock, f, size.first, size.second)
          ->Unit(benchmark::kMillisecond);
    }
  for (const auto& size : {std::pair{768, 512}, std::pair{4000, 3000}})
    benchmark::RegisterBenchmark(("BM_LibjpegFloor/" + std::to_string(size.first) + "x" +
                                  std::to_string(size.second))
                                     .c_str(),
                                 BM_LibjpegFloor, size.first, size.second)
        ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
