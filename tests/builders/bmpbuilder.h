// BMP files from recipes: file and info headers (12 to 124 bytes), colour
// tables, bit-field masks and pixel bytes given or filled in.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "builders/bytes.h"

namespace bytebuild {

struct BmpRecipe {
  int32_t width, height;
  uint16_t bits;
  uint32_t compression;
  uint32_t headerSize;
  int colors;    // colour table entries
  Bytes masks;   // bit-field masks after the header
  Bytes pixels;  // empty: filler rows of the right size
};

inline BmpRecipe Bmp(int32_t w, int32_t h, uint16_t bits, uint32_t compression = 0, uint32_t headerSize = 40,
            int colors = 0, Bytes masks = {}, Bytes pixels = {}) {
  return BmpRecipe{w, h, bits, compression, headerSize, colors, std::move(masks), std::move(pixels)};
}

inline Bytes BuildBmp(const BmpRecipe& s) {
  Lcg rng{static_cast<uint32_t>(s.width * 17 + s.bits)};
  Bytes pixels = s.pixels;
  if (pixels.empty()) {
    const size_t stride = ((static_cast<size_t>(s.width) * s.bits + 31) / 32) * 4;
    pixels = rng.Take(stride * static_cast<size_t>(s.height < 0 ? -s.height : s.height));
    if (s.colors > 0 && s.bits == 8)
      for (auto& v : pixels) v = static_cast<uint8_t>(v % s.colors);
  }
  const size_t entrySize = s.headerSize == 12 ? 3 : 4;
  const uint32_t offset =
      static_cast<uint32_t>(14 + s.headerSize + s.masks.size() + entrySize * static_cast<size_t>(s.colors));
  Bytes b = {'B', 'M'};
  Le32(b, offset + static_cast<uint32_t>(pixels.size()));
  Le32(b, 0);
  Le32(b, offset);
  Le32(b, s.headerSize);
  if (s.headerSize == 12) {
    Le16(b, static_cast<uint32_t>(s.width));
    Le16(b, static_cast<uint32_t>(s.height));
    Le16(b, 1);
    Le16(b, s.bits);
  } else {
    Le32(b, static_cast<uint32_t>(s.width));
    Le32(b, static_cast<uint32_t>(s.height));
    Le16(b, 1);
    Le16(b, s.bits);
    Le32(b, s.compression);
    Le32(b, static_cast<uint32_t>(pixels.size()));
    Le32(b, 2835);
    Le32(b, 2835);
    Le32(b, static_cast<uint32_t>(s.colors));
    Le32(b, 0);
    b.resize(14 + s.headerSize, 0);  // V4/V5 tails stay zero
  }
  Append(b, s.masks);
  for (int i = 0; i < s.colors; ++i) {
    Append(b, rng.Take(3));
    if (entrySize == 4) b.push_back(0);
  }
  Append(b, pixels);
  return b;
}

}  // namespace bytebuild
