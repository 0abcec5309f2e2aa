// Photo-like test pictures for the benchmarks: smooth gradients, a few soft
// shapes and sensor-like noise, 8-bit values widened by 257. At 256 x 256
// (the default) they stand for the palette run's scaled copies.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "image/fpimage.h"

// Smooth gradients with a few soft shapes and sensor-like noise.
inline std::unique_ptr<TFPMemoryImage> PhotoLike(unsigned seed, int width = 256, int height = 256) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::normal_distribution<double> noise(0.0, 3.0);
  auto img = std::make_unique<TFPMemoryImage>(width, height);
  const double base[3] = {u(rng) * 200, u(rng) * 200, u(rng) * 200};
  const double grad[3][2] = {{u(rng) - 0.5, u(rng) - 0.5},
                             {u(rng) - 0.5, u(rng) - 0.5},
                             {u(rng) - 0.5, u(rng) - 0.5}};
  struct Blob {
    double x, y, r, c[3];
  };
  std::vector<Blob> blobs;
  for (int i = 0; i < 6; ++i) {
    blobs.push_back({u(rng) * width, u(rng) * height, (20 + u(rng) * 60) * width / 256,
                     {u(rng) * 255, u(rng) * 255, u(rng) * 255}});
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double c[3];
      for (int k = 0; k < 3; ++k) c[k] = base[k] + (grad[k][0] * x + grad[k][1] * y) * 256 / width;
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
