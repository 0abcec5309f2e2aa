// GIF files from recipes: screen descriptor, colour tables, extensions and
// LZW data of literal codes with clear codes in time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "builders/bytes.h"

namespace bytebuild {

inline Bytes BuildGif(const char* version, uint16_t w, uint16_t h, int codeSize, bool interlace,
               bool localTable, int transparent, uint8_t background) {
  Lcg rng{w * 13u + h};
  Bytes b;
  Append(b, std::string("GIF") + version);
  Le16(b, w);
  Le16(b, h);
  const int tableBits = codeSize - 1;  // 2^codeSize entries
  b.push_back(static_cast<uint8_t>(localTable ? 0x70 : 0xF0 | tableBits));
  b.push_back(background);
  b.push_back(0);
  if (!localTable) Append(b, rng.Take(3u << codeSize));
  // A comment, then a graphic control extension.
  Append(b, Bytes{0x21, 0xFE, 3, 'f', 'u', 'z', 0});
  if (transparent >= 0) Append(b, Bytes{0x21, 0xF9, 4, 1, 0, 0, static_cast<uint8_t>(transparent), 0});
  b.push_back(0x2C);
  Le16(b, 0);
  Le16(b, 0);
  Le16(b, w);
  Le16(b, h);
  b.push_back(static_cast<uint8_t>((interlace ? 0x40 : 0) | (localTable ? 0x80 | tableBits : 0)));
  if (localTable) Append(b, rng.Take(3u << codeSize));
  const int minCode = std::max(2, codeSize);
  b.push_back(static_cast<uint8_t>(minCode));
  const uint32_t clear = 1u << minCode, width = static_cast<uint32_t>(minCode) + 1;
  const size_t perClear = (1u << minCode) - 2;
  Bytes data;
  uint32_t acc = 0;
  int nbits = 0;
  auto put = [&](uint32_t code) {
    acc |= code << nbits;
    nbits += static_cast<int>(width);
    while (nbits >= 8) {
      data.push_back(static_cast<uint8_t>(acc));
      acc >>= 8;
      nbits -= 8;
    }
  };
  const size_t pixels = static_cast<size_t>(w) * h;
  for (size_t i = 0; i < pixels; ++i) {
    if (i % perClear == 0) put(clear);
    put(rng.Next() & ((1u << codeSize) - 1));
  }
  put(clear + 1);
  if (nbits > 0) data.push_back(static_cast<uint8_t>(acc));
  for (size_t at = 0; at < data.size(); at += 255) {
    const size_t n = std::min<size_t>(255, data.size() - at);
    b.push_back(static_cast<uint8_t>(n));
    b.insert(b.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
             data.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  b.push_back(0);
  b.push_back(0x3B);
  return b;
}

}  // namespace bytebuild
