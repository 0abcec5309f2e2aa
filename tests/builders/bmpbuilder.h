// BMP files from recipes: file and info headers (12 to 124 bytes), colour
// tables, bit-field masks (after the header or inside a V2-V5 header), a gap
// before the pixels, and pixel bytes given or filled in.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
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
  Bytes table = {};        // colour table bytes (4 per entry); empty: `colors` filler entries
  int64_t colorsUsed = -1;  // the colours-used field; -1: the number of entries written
  Bytes headerMasks = {};  // written into the header from byte 40 on
  uint32_t gap = 0;        // filler bytes between the colour table and the pixels
};

// Bytes of the 32-bit little-endian words given.
inline Bytes Words(std::initializer_list<uint32_t> words) {
  Bytes b;
  for (uint32_t w : words) Le32(b, w);
  return b;
}

inline BmpRecipe Bmp(int32_t w, int32_t h, uint16_t bits, uint32_t compression = 0, uint32_t headerSize = 40,
            int colors = 0, Bytes masks = {}, Bytes pixels = {}) {
  BmpRecipe r;
  r.width = w;
  r.height = h;
  r.bits = bits;
  r.compression = compression;
  r.headerSize = headerSize;
  r.colors = colors;
  r.masks = std::move(masks);
  r.pixels = std::move(pixels);
  return r;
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
  const size_t tableBytes = s.table.empty() ? entrySize * static_cast<size_t>(s.colors) : s.table.size();
  const uint32_t offset = static_cast<uint32_t>(14 + s.headerSize + s.masks.size() + tableBytes + s.gap);
  const uint32_t colorsUsed =
      static_cast<uint32_t>(s.colorsUsed >= 0 ? s.colorsUsed : static_cast<int64_t>(tableBytes / entrySize));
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
    Le32(b, colorsUsed);
    Le32(b, 0);
    Append(b, s.headerMasks);
    b.resize(14 + s.headerSize, 0);  // V4/V5 tails stay zero
  }
  Append(b, s.masks);
  if (!s.table.empty()) {
    Append(b, s.table);
  } else {
    for (int i = 0; i < s.colors; ++i) {
      Append(b, rng.Take(3));
      if (entrySize == 4) b.push_back(0);
    }
  }
  Append(b, rng.Take(s.gap));
  Append(b, pixels);
  return b;
}

}  // namespace bytebuild
