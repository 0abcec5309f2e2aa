// The statistics pass of the palette run: sixteen photo-like 256 x 256
// scaled copies counted against a 100-entry median-cut palette, with the
// per-mode lookup tables (as the run does, a fresh search per run) and with
// a full search per pixel for comparison.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "app/paletterun.h"
#include "photolike.h"
#include "quantize/fpmediancut.h"

namespace {

struct TStatsInput {
  std::vector<std::unique_ptr<TFPMemoryImage>> Images;
  std::unique_ptr<TFPPalette> Palette;
};

const TStatsInput& Input() {
  static const TStatsInput input = [] {
    TStatsInput in;
    TFPMedianCutQuantizer q;
    q.SetMode(2);
    q.SetColorCount(100);
    for (unsigned s = 0; s < 16; ++s) {
      in.Images.push_back(PhotoLike(s + 1));
      q.AddImage(in.Images.back().get());
    }
    in.Palette = q.Quantize();
    return in;
  }();
  return input;
}

void BM_StatisticsPass(benchmark::State& state) {
  const auto mode = static_cast<int32_t>(state.range(0));
  const TStatsInput& in = Input();
  for (auto _ : state) {
    TNearestPaletteSearch nearest(*in.Palette);
    TPaletteStats stats;
    for (int32_t j = 0; j < in.Palette->EntryCount(); ++j) stats.Append("x");
    for (const auto& image : in.Images) CountNearest(*image, nearest, mode, stats);
    benchmark::DoNotOptimize(stats.PixelCount(0));
  }
  state.SetItemsProcessed(state.iterations() * 16 * 65536);
}
BENCHMARK(BM_StatisticsPass)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_StatisticsFullSearch(benchmark::State& state) {
  const auto mode = static_cast<int32_t>(state.range(0));
  const TStatsInput& in = Input();
  const TNearestPaletteSearch nearest(*in.Palette);
  for (auto _ : state) {
    int64_t sum = 0;
    for (const auto& image : in.Images)
      for (int32_t i = 0; i < 65536; ++i) sum += nearest.NearestUncached(image->ColorData()[i], mode);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 16 * 65536);
}
BENCHMARK(BM_StatisticsFullSearch)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_ColorToYUV(benchmark::State& state) {
  const TStatsInput& in = Input();
  const TFPColor* pixels = in.Images[0]->ColorData();
  const bool extended = state.range(0) != 0;
  for (auto _ : state) {
    int32_t sum = 0;
    for (int32_t i = 0; i < 65536; ++i) {
      const TYUV c = extended ? ColorToYUVExtended(pixels[i]) : ColorToYUV(pixels[i]);
      sum += c.Y + c.U + c.V;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 65536);
}
// 0: double with the boundary fallback, 1: extended precision throughout.
BENCHMARK(BM_ColorToYUV)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
