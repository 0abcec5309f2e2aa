// Decoding source pictures from memory, per format, at the two sizes of the
// whole-pipeline sets: 768 x 512 (set S) and 4000 x 3000 (set L). The bare
// libjpeg-turbo decode of the same bytes runs beside ours as the floor.
// Formats whose decoders land later get a row in Formats() below.
#include <benchmark/benchmark.h>

#include <csetjmp>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "imagefiles/fpreadjpeg.h"
#include "imagefiles/fpstreams.h"
#include "imagefiles/fpwritejpeg.h"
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
