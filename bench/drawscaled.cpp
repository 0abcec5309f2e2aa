// Scaling a 4000 x 3000 photo-sized image to 256 x 256 with DrawScaled, the
// step every source image takes in a palette run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "image/fpimgcanv.h"

namespace {

std::unique_ptr<TFPMemoryImage> MakeSource() {
  auto image = std::make_unique<TFPMemoryImage>(4000, 3000);
  TFPColor* p = image->ColorData();
  // A smooth gradient with some noise, opaque, so no term is trivially zero.
  uint32_t noise = 12345;
  for (int32_t y = 0; y < 3000; ++y)
    for (int32_t x = 0; x < 4000; ++x, ++p) {
      noise = noise * 1664525u + 1013904223u;
      p->Red = static_cast<uint16_t>(x * 16);
      p->Green = static_cast<uint16_t>(y * 21);
      p->Blue = static_cast<uint16_t>(noise >> 16);
      p->Alpha = 65535;
    }
  return image;
}

void BM_DrawScaled4000x3000To256(benchmark::State& state) {
  const auto source = MakeSource();
  for (auto _ : state) {
    TFPMemoryImage dest(256, 256);
    TFPImageCanvas canvas(dest);
    canvas.DrawScaled(0, 0, 256, 256, *source);
    benchmark::DoNotOptimize(dest.ColorData());
  }
}
BENCHMARK(BM_DrawScaled4000x3000To256)->Unit(benchmark::kMillisecond);

}  // namespace
