// PNG files from recipes: signature, chunks with their CRC, rows of every
// filter type, interlaced passes, palettes and transparency.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "builders/bytes.h"

namespace bytebuild {

inline Bytes PngChunk(const char* type, const Bytes& data) {
  Bytes b;
  Be32(b, static_cast<uint32_t>(data.size()));
  Bytes typed(type, type + 4);
  Append(typed, data);
  Append(b, typed);
  Be32(b, static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
  return b;
}

struct PngRecipe {
  uint32_t width, height;
  uint8_t depth, colorType, interlace;
  int paletteSize;  // PLTE entries (colour type 3)
  Bytes trns;
  int idatPieces;
};

inline PngRecipe Png(uint32_t w, uint32_t h, uint8_t depth, uint8_t colorType, uint8_t interlace,
            int paletteSize = 0, Bytes trns = {}, int idatPieces = 1) {
  return PngRecipe{w, h, depth, colorType, interlace, paletteSize, std::move(trns), idatPieces};
}

inline int PngChannels(uint8_t colorType) {
  switch (colorType) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    default: return 4;
  }
}

inline Bytes BuildPng(const PngRecipe& s) {
  Lcg rng{s.width * 31 + s.height + s.depth * 7 + s.colorType};
  const unsigned bitsPerPixel = s.depth * static_cast<unsigned>(PngChannels(s.colorType));
  Bytes raw;
  auto addRows = [&](uint32_t w, uint32_t h) {
    if (w == 0 || h == 0) return;
    const size_t rowBytes = (w * bitsPerPixel + 7) / 8;
    for (uint32_t y = 0; y < h; ++y) {
      raw.push_back(static_cast<uint8_t>(y % 5));  // every filter type in turn
      Bytes row = rng.Take(rowBytes);
      if (s.colorType == 3 && s.depth == 8)  // indexes inside the palette
        for (auto& v : row) v = static_cast<uint8_t>(v % s.paletteSize);
      Append(raw, row);
    }
  };
  if (s.interlace) {
    static const uint32_t x0[] = {0, 4, 0, 2, 0, 1, 0}, y0[] = {0, 0, 4, 0, 2, 0, 1};
    static const uint32_t dx[] = {8, 8, 4, 4, 2, 2, 1}, dy[] = {8, 8, 8, 4, 4, 2, 2};
    for (int p = 0; p < 7; ++p) {
      const uint32_t w = s.width > x0[p] ? (s.width - x0[p] + dx[p] - 1) / dx[p] : 0;
      const uint32_t h = s.height > y0[p] ? (s.height - y0[p] + dy[p] - 1) / dy[p] : 0;
      addRows(w, h);
    }
  } else {
    addRows(s.width, s.height);
  }
  Bytes png = {137, 80, 78, 71, 13, 10, 26, 10};
  Bytes ihdr;
  Be32(ihdr, s.width);
  Be32(ihdr, s.height);
  ihdr.insert(ihdr.end(), {s.depth, s.colorType, 0, 0, s.interlace});
  Append(png, PngChunk("IHDR", ihdr));
  if (s.paletteSize > 0) Append(png, PngChunk("PLTE", rng.Take(static_cast<size_t>(s.paletteSize) * 3)));
  if (!s.trns.empty()) Append(png, PngChunk("tRNS", s.trns));
  const Bytes z = Deflate(raw);
  const size_t piece = z.size() / static_cast<size_t>(s.idatPieces) + 1;
  for (size_t at = 0; at < z.size(); at += piece)
    Append(png, PngChunk("IDAT", Bytes(z.begin() + static_cast<std::ptrdiff_t>(at),
                                       z.begin() + static_cast<std::ptrdiff_t>(std::min(z.size(), at + piece)))));
  Append(png, PngChunk("IEND", {}));
  return png;
}

}  // namespace bytebuild
