// Octree quantizer on what a palette run feeds it: 16 photo-like 256 x 256
// pictures (smooth gradients, soft shapes and sensor-like noise) reduced
// together to 100 colours, with a progress handler attached.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "image/fpimage.h"
#include "quantize/fpoctree.h"

namespace {

// Times Quantize on one quantizer that holds all sixteen pictures, which are built and added once
// before the loop, so only the reduction itself is measured. The generator is seeded afresh here,
// so each call returns the same pictures, while its state runs on from one picture to the next.
std::vector<std::unique_ptr<TFPMemoryImage>> PhotoLikeImages() {
  std::vector<std::unique_ptr<TFPMemoryImage>> images;
  std::mt19937 rng(20240611);
  std::normal_distribution<double> noise(0.0, 3.0);
  // Clamping first keeps the cast from wrapping, as 255 * 257 = 65535 is the top of the range.
  // Rounding comes after the widening, so fractions survive: 100.5 becomes 25829.
  auto to16 = [](double v) {
    v = v < 0 ? 0 : v > 255 ? 255 : v;
    return static_cast<uint16_t>(std::lround(v * 257.0));
  };
  for (int n = 0; n < 16; ++n) {
    auto image = std::make_unique<TFPMemoryImage>(256, 256);
    const double hue = n * 0.39;
    const double cx = 60 + 9 * n, cy = 200 - 8 * n;
    for (int y = 0; y < 256; ++y) {
      for (int x = 0; x < 256; ++x) {
        // A sky-to-ground gradient, a lit round shape and some texture.
        const double d = std::hypot(x - cx, y - cy);
        const double spot = d < 70 ? 90 * (1 - d / 70) : 0;
        const double tex = 18 * std::sin(x * 0.11 + n) * std::cos(y * 0.07);
        const double r = 120 + 80 * std::sin(hue) - y * 0.25 + spot + tex + noise(rng);
        const double g = 110 + 70 * std::sin(hue + 2.1) + x * 0.15 + spot * 0.6 + noise(rng);
        const double b = 140 + 90 * std::sin(hue + 4.2) - y * 0.35 + tex + noise(rng);
        image->SetPixelColor(x, y, MakeFPColor(to16(r), to16(g), to16(b)));
      }
    }
    images.push_back(std::move(image));
  }
  return images;
}

void BM_Octree16Photos(benchmark::State& state) {
  // Declared before the quantizer, so the pictures outlive the bare pointers it is given.
  const auto images = PhotoLikeImages();
  TFPOctreeQuantizer q;
  for (const auto& image : images) q.AddImage(image.get());
  q.SetColorCount(100);
  int events = 0;
  // Only counts, leaving the bool& untouched; the count is read after the loop so the handler's
  // work stays observable.
  q.SetOnProgress([&events](TFPColorQuantizer*, TQuantizeStage, uint8_t, const std::string&,
                            bool&) { ++events; });
  for (auto _ : state) {
    std::unique_ptr<TFPPalette> palette = q.Quantize();
    benchmark::DoNotOptimize(palette);
  }
  state.SetItemsProcessed(state.iterations() * 16 * 256 * 256);
  benchmark::DoNotOptimize(events);
}
BENCHMARK(BM_Octree16Photos)->Unit(benchmark::kMillisecond);

}  // namespace
