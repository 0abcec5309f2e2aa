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

// --- Explicit files: chosen chunks in a chosen order, image data from
// given unfiltered rows, filtered and (for Adam7) split into passes the
// way an encoder does it.

// Packed rows of a whole image: rows[y] holds width pixels of bitsPerPixel
// bits, most significant bits first, as a non-interlaced PNG row.
struct PngPixels {
  uint32_t width = 0, height = 0;
  unsigned bitsPerPixel = 8;
  std::vector<Bytes> rows;
};

inline uint32_t PngBitsAt(const Bytes& row, size_t bit, unsigned count) {
  uint32_t v = 0;
  for (unsigned i = 0; i < count; ++i, ++bit)
    v = (v << 1) | ((row[bit / 8] >> (7 - bit % 8)) & 1u);
  return v;
}

inline void PngPutBits(Bytes& row, size_t bit, unsigned count, uint32_t v) {
  for (unsigned i = 0; i < count; ++i, ++bit) {
    const unsigned b = (v >> (count - 1 - i)) & 1u;
    row[bit / 8] = static_cast<uint8_t>((row[bit / 8] & ~(0x80u >> (bit % 8))) | (b << (7 - bit % 8)));
  }
}

// The row filtered with filter type `type` (0..4) against the unfiltered
// previous row `prev` (empty for the first row of a pass).
inline Bytes PngFilterRow(uint8_t type, const Bytes& row, const Bytes& prev, size_t bpp) {
  Bytes out(row.size());
  for (size_t i = 0; i < row.size(); ++i) {
    const int a = i >= bpp ? row[i - bpp] : 0;
    const int b = prev.empty() ? 0 : prev[i];
    const int c = i >= bpp && !prev.empty() ? prev[i - bpp] : 0;
    int predictor = 0;
    switch (type) {
      case 1: predictor = a; break;
      case 2: predictor = b; break;
      case 3: predictor = (a + b) / 2; break;
      case 4: {
        const int p = a + b - c, pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p,
                  pc = p > c ? p - c : c - p;
        predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        break;
      }
      default: break;
    }
    out[i] = static_cast<uint8_t>(row[i] - predictor);
  }
  return out;
}

// The uncompressed image data (filter byte + filtered row per row) of
// `pixels`, interlaced with Adam7 when asked. Row r of a pass uses filter
// type filter(r) (default: every type in turn).
inline Bytes PngImageData(const PngPixels& px, bool adam7, int fixedFilter = -1) {
  Bytes raw;
  const size_t bpp = std::max<size_t>(1, px.bitsPerPixel / 8);
  auto pass = [&](uint32_t x0, uint32_t y0, uint32_t dx, uint32_t dy) {
    Bytes prev;
    for (uint32_t y = y0, r = 0; y < px.height; y += dy, ++r) {
      const uint32_t w = px.width > x0 ? (px.width - x0 + dx - 1) / dx : 0;
      if (w == 0) return;
      Bytes row((w * px.bitsPerPixel + 7) / 8, 0);
      for (uint32_t i = 0; i < w; ++i)
        for (unsigned done = 0; done < px.bitsPerPixel; done += 8) {
          const unsigned n = std::min(8u, px.bitsPerPixel - done);
          PngPutBits(row, size_t{i} * px.bitsPerPixel + done, n,
                     PngBitsAt(px.rows[y], size_t{x0 + i * dx} * px.bitsPerPixel + done, n));
        }
      const auto type = static_cast<uint8_t>(fixedFilter >= 0 ? fixedFilter : r % 5);
      raw.push_back(type);
      Append(raw, PngFilterRow(type, row, prev, bpp));
      prev = row;
    }
  };
  if (adam7) {
    static const uint32_t x0[] = {0, 4, 0, 2, 0, 1, 0}, y0[] = {0, 0, 4, 0, 2, 0, 1};
    static const uint32_t dx[] = {8, 8, 4, 4, 2, 2, 1}, dy[] = {8, 8, 8, 4, 4, 2, 2};
    for (int p = 0; p < 7; ++p) pass(x0[p], y0[p], dx[p], dy[p]);
  } else {
    pass(0, 0, 1, 1);
  }
  return raw;
}

// A PNG file chunk by chunk:
//   PngBuilder().Ihdr(2, 1, 8, 2).Idat(rows).Iend().bytes
struct PngBuilder {
  Bytes bytes = {137, 80, 78, 71, 13, 10, 26, 10};

  PngBuilder& Chunk(const char* type, const Bytes& data) {
    Append(bytes, PngChunk(type, data));
    return *this;
  }
  PngBuilder& Ihdr(uint32_t w, uint32_t h, uint8_t depth, uint8_t colorType, uint8_t interlace = 0) {
    Bytes d;
    Be32(d, w);
    Be32(d, h);
    d.insert(d.end(), {depth, colorType, 0, 0, interlace});
    return Chunk("IHDR", d);
  }
  // rgb: three bytes per entry.
  PngBuilder& Plte(const Bytes& rgb) { return Chunk("PLTE", rgb); }
  PngBuilder& Trns(const Bytes& data) { return Chunk("tRNS", data); }
  // Deflates the uncompressed image data and splits it over `pieces` IDAT
  // chunks.
  PngBuilder& Idat(const Bytes& raw, int pieces = 1) { return IdatZ(Deflate(raw), pieces); }
  // Already compressed data, as it is.
  PngBuilder& IdatZ(const Bytes& z, int pieces = 1) {
    const size_t piece = z.size() / static_cast<size_t>(pieces) + 1;
    for (size_t at = 0; at < z.size(); at += piece)
      Chunk("IDAT", Bytes(z.begin() + static_cast<std::ptrdiff_t>(at),
                          z.begin() + static_cast<std::ptrdiff_t>(std::min(z.size(), at + piece))));
    return *this;
  }
  PngBuilder& Iend() { return Chunk("IEND", {}); }
};

// Non-interlaced image data of rows given as bytes, filter type 0.
inline Bytes PngRows(const std::vector<Bytes>& rows) {
  Bytes raw;
  for (const Bytes& r : rows) {
    raw.push_back(0);
    Append(raw, r);
  }
  return raw;
}

}  // namespace bytebuild
