// The palette image export: drawing the 3000 x 3000 palette-mode picture
// from a 100-line statistics list, and encoding it as PNG (16-bit, strongest
// deflate) and as JPEG (quality 98), each into a temporary file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/paletteimage.h"
#include "app/palettestats.h"
#include "image/graphicscolor.h"

namespace {

TPaletteStats HundredLines() {
  TPaletteStats stats;
  for (int32_t i = 0; i < 100; ++i) {
    const auto c = static_cast<uint16_t>(i * 655);
    stats.Append(GraphicsColorToText(FPColorToGraphicsColor(
                     MakeFPColor(c, static_cast<uint16_t>(65535 - c), static_cast<uint16_t>(c / 2)))),
                 1000 - i);
  }
  return stats;
}

void BM_DrawPaletteImage(benchmark::State& state) {
  const TPaletteStats stats = HundredLines();
  for (auto _ : state) {
    auto image = DrawPaletteImage(stats);
    benchmark::DoNotOptimize(image.get());
  }
}
BENCHMARK(BM_DrawPaletteImage)->Unit(benchmark::kMillisecond);

void BM_SavePaletteImage(benchmark::State& state) {
  const auto format = static_cast<TPaletteImageFormat>(state.range(0));
  const auto image = DrawPaletteImage(HundredLines());
  const std::string name =
      (std::filesystem::temp_directory_path() / ("tintmill_bench_palette_" +
                                                 std::to_string(state.range(0))))
          .string();
  for (auto _ : state) SavePaletteImage(*image, name, format);
  std::remove(name.c_str());
}
// 1: JPEG, 2: PNG (the save dialog's numbering).
BENCHMARK(BM_SavePaletteImage)->Arg(pifJPEG)->Arg(pifPNG)->Unit(benchmark::kMillisecond);

}  // namespace
