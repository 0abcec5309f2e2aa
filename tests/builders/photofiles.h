// One small photo in each of today's formats this machine can encode
// (WebP always; HEIC and AVIF when libheif has the encoder), the same
// picture in each: for the tests that run a front end on them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "builders/heifbuilder.h"
#include "builders/webpbuilder.h"

namespace bytebuild {

// A 64 x 48 picture of soft gradients as "photo.webp", "photo.heic" and
// "photo.avif", each encoded by its format's own library; a format without
// an encoder here is left out with a skip line.
inline std::vector<std::pair<std::string, Bytes>> PhotoFiles() {
  const int w = 64, h = 48;
  Bytes rgba;
  std::vector<uint16_t> rgb;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const auto r = static_cast<uint8_t>(x * 4), g = static_cast<uint8_t>(y * 5),
                 b = static_cast<uint8_t>(255 - x * 2 - y);
      rgba.insert(rgba.end(), {r, g, b, 255});
      rgb.insert(rgb.end(), {r, g, b});
    }
  std::vector<std::pair<std::string, Bytes>> files;
  files.emplace_back("photo.webp", WebPStill({w, h, false, 85}, rgba));
  for (const auto& [name, format] : {std::pair{"photo.heic", heif_compression_HEVC},
                                     std::pair{"photo.avif", heif_compression_AV1}}) {
    if (!HeifEncoderAvailable(format)) {
      std::printf("[  SKIPPED ] %s: no encoder for it in this libheif\n", name);
      continue;
    }
    HeifRecipe recipe;
    recipe.Format = format;
    recipe.Width = w;
    recipe.Height = h;
    files.emplace_back(name, HeifEncode(recipe, rgb));
  }
  return files;
}

}  // namespace bytebuild
