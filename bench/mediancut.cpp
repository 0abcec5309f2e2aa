// Median cut as the palette run uses it: sixteen photo-like 256 x 256
// pictures, 100 colours, mode 2.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "photolike.h"
#include "quantize/fpmediancut.h"

namespace {

void BM_MedianCut16Photos(benchmark::State& state) {
  std::vector<std::unique_ptr<TFPMemoryImage>> images;
  for (unsigned s = 0; s < 16; ++s) images.push_back(PhotoLike(s + 1));
  TFPMedianCutQuantizer q;
  q.SetMode(2);
  q.SetColorCount(100);
  for (const auto& img : images) q.AddImage(img.get());
  for (auto _ : state) {
    auto palette = q.Quantize();
    benchmark::DoNotOptimize(palette.get());
  }
  state.SetItemsProcessed(state.iterations() * 16 * 256 * 256);
}
BENCHMARK(BM_MedianCut16Photos)->Unit(benchmark::kMillisecond);

}  // namespace
