// GIF files from recipes: screen descriptor, colour tables, extensions and
// LZW data of literal codes with clear codes in time (BuildGif), or real
// LZW compression of chosen pixel indices, frame by frame (BuildGifFile).
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "builders/bytes.h"

namespace bytebuild {

// Data as sub-blocks of at most 255 bytes, then the empty block.
inline Bytes GifSubBlocks(const Bytes& data) {
  Bytes b;
  for (size_t at = 0; at < data.size(); at += 255) {
    const size_t n = std::min<size_t>(255, data.size() - at);
    b.push_back(static_cast<uint8_t>(n));
    b.insert(b.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
             data.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  b.push_back(0);
  return b;
}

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
  Append(b, GifSubBlocks(data));
  b.push_back(0x3B);
  return b;
}

// GIF's LZW of a run of indices: clear code first, codes packed from the
// least significant bit, the width growing with the table, a clear code
// whenever the 4096-entry table is full (or, with clearWhenFull false, the
// full table kept in use), the end code last.
inline Bytes GifLzw(int minCodeSize, const std::vector<uint8_t>& indices, bool clearWhenFull = true) {
  const int clear = 1 << minCodeSize;
  int width = minCodeSize + 1;
  int next = clear + 2;
  std::map<std::pair<int, int>, int> table;
  Bytes out;
  uint32_t acc = 0;
  int nbits = 0;
  auto put = [&](int code) {
    acc |= static_cast<uint32_t>(code) << nbits;
    nbits += width;
    while (nbits >= 8) {
      out.push_back(static_cast<uint8_t>(acc));
      acc >>= 8;
      nbits -= 8;
    }
  };
  put(clear);
  if (!indices.empty()) {
    int prefix = indices[0];
    for (size_t i = 1; i < indices.size(); ++i) {
      const int k = indices[i];
      const auto found = table.find({prefix, k});
      if (found != table.end()) {
        prefix = found->second;
        continue;
      }
      put(prefix);
      if (next < 4096) {
        table[{prefix, k}] = next;
        if (next >= (1 << width) && width < 12) ++width;
        ++next;
      } else if (clearWhenFull) {
        put(clear);
        table.clear();
        next = clear + 2;
        width = minCodeSize + 1;
      }
      prefix = k;
    }
    put(prefix);
    // The decoder adds one more entry on reading that last code.
    if (next >= (1 << width) && width < 12) ++width;
  }
  put(clear + 1);
  if (nbits > 0) out.push_back(static_cast<uint8_t>(acc));
  return out;
}

struct GifFrameRecipe {
  uint16_t left = 0, top = 0, width = 1, height = 1;
  bool interlace = false;
  Bytes localTable;  // RGB triples; empty: none
  // Row-major indices in display order (reordered for interlacing).
  std::vector<uint8_t> indices;
  bool graphicsControl = false;
  uint8_t gcePacked = 0;  // bit 0: transparent index in use
  uint8_t transparent = 0;
  int minCodeSize = 0;  // 0: from the table size
  bool clearWhenFull = true;
  // Replaces the LZW data when set (before sub-blocking).
  bool rawData = false;
  Bytes data;
};

inline GifFrameRecipe GifFrame(uint16_t left, uint16_t top, uint16_t width, uint16_t height,
                               std::vector<uint8_t> indices, Bytes localTable = {}) {
  GifFrameRecipe f;
  f.left = left;
  f.top = top;
  f.width = width;
  f.height = height;
  f.indices = std::move(indices);
  f.localTable = std::move(localTable);
  return f;
}

struct GifRecipe {
  std::string version = "89a";
  uint16_t screenWidth = 1, screenHeight = 1;
  Bytes globalTable;  // RGB triples; empty: none
  uint8_t background = 0;
  Bytes beforeFrames;  // extension blocks, verbatim
  std::vector<GifFrameRecipe> frames;
  bool trailer = true;
};

// The table-size field for a table of n entries (rounded up to a power of
// two, at least 2).
inline int GifTableBits(size_t entries) {
  int bits = 0;
  while ((size_t{2} << bits) < entries) ++bits;
  return bits;
}

inline void AppendGifTable(Bytes& b, const Bytes& table) {
  Bytes padded = table;
  padded.resize(3 * (size_t{2} << GifTableBits(table.size() / 3)), 0);
  Append(b, padded);
}

inline Bytes BuildGifFile(const GifRecipe& r) {
  Bytes b;
  Append(b, "GIF" + r.version);
  Le16(b, r.screenWidth);
  Le16(b, r.screenHeight);
  b.push_back(static_cast<uint8_t>(r.globalTable.empty() ? 0 : 0x80 | GifTableBits(r.globalTable.size() / 3)));
  b.push_back(r.background);
  b.push_back(0);
  if (!r.globalTable.empty()) AppendGifTable(b, r.globalTable);
  Append(b, r.beforeFrames);
  for (const GifFrameRecipe& f : r.frames) {
    if (f.graphicsControl) Append(b, Bytes{0x21, 0xF9, 4, f.gcePacked, 0, 0, f.transparent, 0});
    b.push_back(0x2C);
    Le16(b, f.left);
    Le16(b, f.top);
    Le16(b, f.width);
    Le16(b, f.height);
    const bool local = !f.localTable.empty();
    b.push_back(static_cast<uint8_t>((f.interlace ? 0x40 : 0) |
                                     (local ? 0x80 | GifTableBits(f.localTable.size() / 3) : 0)));
    if (local) AppendGifTable(b, f.localTable);
    const Bytes& table = local ? f.localTable : r.globalTable;
    const int minCode = f.minCodeSize > 0 ? f.minCodeSize
                                          : std::max(2, GifTableBits(table.size() / 3) + 1);
    b.push_back(static_cast<uint8_t>(minCode));
    std::vector<uint8_t> stored = f.indices;
    if (f.interlace) {
      stored.clear();
      const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (int y = start[pass]; y < f.height; y += step[pass])
          stored.insert(stored.end(), f.indices.begin() + static_cast<std::ptrdiff_t>(y) * f.width,
                        f.indices.begin() + static_cast<std::ptrdiff_t>(y + 1) * f.width);
    }
    Append(b, GifSubBlocks(f.rawData ? f.data : GifLzw(minCode, stored, f.clearWhenFull)));
  }
  if (r.trailer) b.push_back(0x3B);
  return b;
}

}  // namespace bytebuild
