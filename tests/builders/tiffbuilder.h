// TIFF files from recipes: either byte order, one directory of strips, with
// LZW and PackBits encoders for the strip data.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "builders/bytes.h"

namespace bytebuild {

struct TiffRecipe {
  bool bigEndian = false;
  uint32_t width = 6, height = 4;
  uint16_t bits = 8, samples = 3, photometric = 2, compression = 1, extraSamples = 0;
  uint32_t rowsPerStrip = 2;
};

// LZW as TIFF writes it (most significant bit first, early change), only
// literals with a clear code well before the 9-bit codes run out.
inline Bytes TiffLzw(const Bytes& data) {
  Bytes out;
  uint32_t acc = 0;
  int nbits = 0;
  auto put = [&](uint32_t code) {
    acc = (acc << 9) | code;
    nbits += 9;
    while (nbits >= 8) {
      out.push_back(static_cast<uint8_t>(acc >> (nbits - 8)));
      nbits -= 8;
    }
  };
  for (size_t i = 0; i < data.size(); ++i) {
    if (i % 200 == 0) put(256);
    put(data[i]);
  }
  put(257);
  if (nbits > 0) out.push_back(static_cast<uint8_t>(acc << (8 - nbits)));
  return out;
}

inline Bytes PackBitsLiteral(const Bytes& data) {
  Bytes out;
  for (size_t at = 0; at < data.size(); at += 128) {
    const size_t n = std::min<size_t>(128, data.size() - at);
    out.push_back(static_cast<uint8_t>(n - 1));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
               data.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  out.push_back(0xFE);  // a replicate run of 3 (ends one strip past its rows: a decoder clips it)
  out.push_back(0x55);
  return out;
}

inline Bytes BuildTiff(const TiffRecipe& s) {
  Lcg rng{s.width + s.bits * 3u + s.compression};
  auto u16 = [&](Bytes& b, uint32_t v) { s.bigEndian ? Be16(b, v) : Le16(b, v); };
  auto u32 = [&](Bytes& b, uint32_t v) { s.bigEndian ? Be32(b, v) : Le32(b, v); };
  const size_t rowBytes = (static_cast<size_t>(s.width) * s.bits * s.samples + 7) / 8;
  std::vector<Bytes> strips;
  for (uint32_t y = 0; y < s.height; y += s.rowsPerStrip) {
    Bytes raw = rng.Take(rowBytes * std::min(s.rowsPerStrip, s.height - y));
    if (s.photometric == 3 && s.bits == 8)
      for (auto& v : raw) v &= 0x0F;
    if (s.compression == 5) raw = TiffLzw(raw);
    else if (s.compression == 8) raw = Deflate(raw);
    else if (s.compression == 32773) raw = PackBitsLiteral(raw);
    strips.push_back(raw);
  }
  struct Entry {
    uint16_t tag, type;
    std::vector<uint32_t> values;
  };
  std::vector<Entry> entries = {
      {256, 4, {s.width}}, {257, 4, {s.height}}, {258, 3, std::vector<uint32_t>(s.samples, s.bits)},
      {259, 3, {s.compression}}, {262, 3, {s.photometric}}, {273, 4, {}},
      {277, 3, {s.samples}}, {278, 4, {s.rowsPerStrip}}, {279, 4, {}}, {284, 3, {1}},
  };
  if (s.photometric == 3) {
    std::vector<uint32_t> map(3u << s.bits);
    for (auto& v : map) v = static_cast<uint32_t>(rng.Next()) * 257;
    entries.push_back({320, 3, map});
  }
  if (s.extraSamples) entries.push_back({338, 3, {s.extraSamples}});
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
  // Layout: header, strips, out-of-line values, directory.
  Bytes b;
  Append(b, s.bigEndian ? std::string("MM") : std::string("II"));
  u16(b, 42);
  u32(b, 0);  // patched below
  std::vector<uint32_t> offsets, counts;
  for (const Bytes& strip : strips) {
    offsets.push_back(static_cast<uint32_t>(b.size()));
    counts.push_back(static_cast<uint32_t>(strip.size()));
    Append(b, strip);
  }
  for (auto& e : entries) {
    if (e.tag == 273) e.values = offsets;
    if (e.tag == 279) e.values = counts;
  }
  std::vector<uint32_t> valueOffsets(entries.size(), 0);
  for (size_t i = 0; i < entries.size(); ++i) {
    const size_t unit = entries[i].type == 3 ? 2 : 4;
    if (entries[i].values.size() * unit <= 4) continue;
    if (b.size() % 2) b.push_back(0);
    valueOffsets[i] = static_cast<uint32_t>(b.size());
    for (uint32_t v : entries[i].values) unit == 2 ? u16(b, v) : u32(b, v);
  }
  if (b.size() % 2) b.push_back(0);
  const auto ifd = static_cast<uint32_t>(b.size());
  Bytes head;
  u32(head, ifd);
  std::copy(head.begin(), head.end(), b.begin() + 4);
  u16(b, static_cast<uint32_t>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    u16(b, e.tag);
    u16(b, e.type);
    u32(b, static_cast<uint32_t>(e.values.size()));
    if (valueOffsets[i]) {
      u32(b, valueOffsets[i]);
    } else if (e.type == 3) {
      u16(b, e.values.empty() ? 0 : e.values[0]);
      u16(b, e.values.size() > 1 ? e.values[1] : 0);
    } else {
      u32(b, e.values.empty() ? 0 : e.values[0]);
    }
  }
  u32(b, 0);
  return b;
}

}  // namespace bytebuild
