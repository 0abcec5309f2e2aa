// Median cut as the palette run uses it: sixteen photo-like 256 x 256
// pictures, 100 colours, mode 2.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "quantize/fpmediancut.h"

namespace {

// Smooth gradients with a few soft shapes and sensor-like noise.
std::unique_ptr<TFPMemoryImage> PhotoLike(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::normal_distribution<double> noise(0.0, 3.0);
  auto img = std::make_unique<TFPMemoryImage>(256, 256);
  const double base[3] = {u(rng) * 200, u(rng) * 200, u(rng) * 200};
  const double grad[3][2] = {{u(rng) - 0.5, u(rng) - 0.5},
                             {u(rng) - 0.5, u(rng) - 0.5},
                             {u(rng) - 0.5, u(rng) - 0.5}};
  struct Blob {
    double x, y, r, c[3];
  };
  std::vector<Blob> blobs;
  for (int i = 0; i < 6; ++i) {
    blobs.push_back({u(rng) * 256, u(rng) * 256, 20 + u(rng) * 60,
                     {u(rng) * 255, u(rng) * 255, u(rng) * 255}});
  }
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      double c[3];
      for (int k = 0; k < 3; ++k) c[k] = base[k] + grad[k][0] * x + grad[k][1] * y;
      for (const Blob& b : blobs) {
        const double d = std::hypot(x - b.x, y - b.y) / b.r;
        const double w = std::exp(-d * d);
        for (int k = 0; k < 3; ++k) c[k] = c[k] * (1 - w) + b.c[k] * w;
      }
      uint16_t ch[3];
      for (int k = 0; k < 3; ++k) {
        ch[k] = static_cast<uint16_t>(std::clamp(c[k] + noise(rng), 0.0, 255.0) * 257);
      }
      img->SetPixelColor(x, y, MakeFPColor(ch[0], ch[1], ch[2]));
    }
  }
  return img;
}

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
