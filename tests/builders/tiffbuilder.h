// TIFF files from recipes: either byte order, one directory of strips, with
// LZW and PackBits encoders for the strip data; and TiffBuilder, which
// writes any directories with chosen entries (in any order, with wrong
// types or counts), strips or tiles, and chains that loop.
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

// PackBits with replicate runs for repeated bytes (at least 3 alike),
// literal runs otherwise.
inline Bytes PackBits(const Bytes& data) {
  Bytes out;
  size_t at = 0;
  while (at < data.size()) {
    size_t run = 1;
    while (at + run < data.size() && run < 128 && data[at + run] == data[at]) ++run;
    if (run >= 3) {
      out.push_back(static_cast<uint8_t>(257 - run));
      out.push_back(data[at]);
      at += run;
      continue;
    }
    size_t n = 0;
    while (at + n < data.size() && n < 128 &&
           !(at + n + 2 < data.size() && data[at + n] == data[at + n + 1] &&
             data[at + n] == data[at + n + 2]))
      ++n;
    out.push_back(static_cast<uint8_t>(n - 1));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
               data.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  }
  return out;
}

// Directories entry by entry. Values are written inline when they fit the
// 4-byte field, else after the chunk data; rationals take two values
// (numerator, denominator) each. Strips or Tiles add the offset and byte
// count arrays. Entries are sorted by tag unless After() says otherwise.
class TiffBuilder {
 public:
  struct Entry {
    uint16_t tag, type;
    std::vector<uint32_t> values;
    std::string text;
    int64_t count = -1;  // -1: from the values
    uint32_t key = 0;    // written in this order; 0: 2 x tag
  };

  explicit TiffBuilder(bool bigEndian = false) : FBig(bigEndian) {}

  // Starts the next directory.
  TiffBuilder& Dir() {
    FDirs.emplace_back();
    return *this;
  }
  TiffBuilder& Tag(uint16_t tag, uint16_t type, std::vector<uint32_t> values, int64_t count = -1) {
    Cur().entries.push_back({tag, type, std::move(values), {}, count});
    return *this;
  }
  TiffBuilder& Short(uint16_t tag, uint32_t value) { return Tag(tag, 3, {value}); }
  TiffBuilder& Long(uint16_t tag, uint32_t value) { return Tag(tag, 4, {value}); }
  TiffBuilder& Text(uint16_t tag, const std::string& text) {
    Cur().entries.push_back({tag, 2, {}, text, -1});
    return *this;
  }
  // Width, height, bits per sample (one value per sample), photometric and
  // samples per pixel in one call.
  TiffBuilder& Picture(uint32_t width, uint32_t height, std::vector<uint32_t> bits, uint32_t photometric) {
    Long(256, width).Long(257, height).Tag(258, 3, bits).Short(262, photometric);
    return Short(277, static_cast<uint32_t>(bits.size()));
  }
  TiffBuilder& Strips(std::vector<Bytes> chunks, uint32_t rowsPerStrip) {
    Long(278, rowsPerStrip);
    Cur().chunks = std::move(chunks);
    Cur().tiles = false;
    return *this;
  }
  TiffBuilder& Tiles(std::vector<Bytes> chunks, uint32_t tileWidth, uint32_t tileLength) {
    Long(322, tileWidth).Long(323, tileLength);
    Cur().chunks = std::move(chunks);
    Cur().tiles = true;
    return *this;
  }
  // The chunk data without the arrays that point to it (tests of missing
  // tags add their own).
  TiffBuilder& ChunksOnly(std::vector<Bytes> chunks) {
    Cur().chunks = std::move(chunks);
    Cur().noArrays = true;
    return *this;
  }
  // Writes the last entry right after the entry of tag `previous` (out of
  // order when previous is the larger tag).
  TiffBuilder& After(uint16_t previous) {
    Cur().entries.back().key = uint32_t{previous} * 2 + 1;
    return *this;
  }
  // The last directory's next offset points back to directory `index`.
  TiffBuilder& LoopTo(size_t index) {
    FLoop = static_cast<int64_t>(index);
    return *this;
  }
  // After Build: where directory i starts, and where its next offset lies.
  uint32_t DirOffset(size_t i) const { return FDirOffsets[i]; }
  size_t NextField(size_t i) const { return FNextFields[i]; }
  // Overwrites a 32-bit value of a built file in the file's byte order.
  void Patch(Bytes& b, size_t at, uint32_t v) const {
    Bytes x;
    U32(x, v);
    std::copy(x.begin(), x.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
  }

  Bytes Build() {
    Bytes b;
    Append(b, FBig ? std::string("MM") : std::string("II"));
    U16(b, 42);
    U32(b, 0);
    std::vector<size_t> nextFields;
    std::vector<uint32_t> dirOffsets;
    for (Dir_& d : FDirs) {
      d.offsets.clear();
      std::vector<uint32_t> counts;
      for (const Bytes& c : d.chunks) {
        Even(b);
        d.offsets.push_back(static_cast<uint32_t>(b.size()));
        counts.push_back(static_cast<uint32_t>(c.size()));
        Append(b, c);
      }
      std::vector<Entry> entries = d.entries;
      if (!d.chunks.empty() && !d.noArrays) {
        entries.push_back({static_cast<uint16_t>(d.tiles ? 324 : 273), 4, d.offsets, {}, -1});
        entries.push_back({static_cast<uint16_t>(d.tiles ? 325 : 279), 4, counts, {}, -1});
      }
      auto key = [](const Entry& e) { return e.key ? e.key : uint32_t{e.tag} * 2; };
      std::stable_sort(entries.begin(), entries.end(),
                       [&](const Entry& x, const Entry& y) { return key(x) < key(y); });
      std::vector<Bytes> fields;
      std::vector<int64_t> countsOut;
      for (const Entry& e : entries) {
        Bytes v;
        int64_t n = 0;
        if (e.type == 2) {
          Append(v, e.text);
          v.push_back(0);
          n = static_cast<int64_t>(v.size());
        } else {
          for (uint32_t x : e.values) Value(v, e.type, x);
          n = e.type == 5 || e.type == 10 ? static_cast<int64_t>(e.values.size() / 2)
                                           : static_cast<int64_t>(e.values.size());
        }
        countsOut.push_back(e.count >= 0 ? e.count : n);
        if (v.size() > 4) {
          Even(b);
          const auto at = static_cast<uint32_t>(b.size());
          Append(b, v);
          v.clear();
          U32(v, at);
        }
        v.resize(4, 0);
        fields.push_back(v);
      }
      Even(b);
      dirOffsets.push_back(static_cast<uint32_t>(b.size()));
      U16(b, static_cast<uint32_t>(entries.size()));
      for (size_t i = 0; i < entries.size(); ++i) {
        U16(b, entries[i].tag);
        U16(b, entries[i].type);
        U32(b, static_cast<uint32_t>(countsOut[i]));
        Append(b, fields[i]);
      }
      nextFields.push_back(b.size());
      U32(b, 0);
    }
    if (!dirOffsets.empty()) Patch(b, 4, dirOffsets[0]);
    for (size_t i = 0; i + 1 < dirOffsets.size(); ++i) Patch(b, nextFields[i], dirOffsets[i + 1]);
    if (FLoop >= 0 && !nextFields.empty())
      Patch(b, nextFields.back(), dirOffsets[static_cast<size_t>(FLoop)]);
    FDirOffsets = dirOffsets;
    FNextFields = nextFields;
    return b;
  }

 private:
  struct Dir_ {
    std::vector<Entry> entries;
    std::vector<Bytes> chunks;
    std::vector<uint32_t> offsets;
    bool tiles = false, noArrays = false;
  };
  Dir_& Cur() {
    if (FDirs.empty()) FDirs.emplace_back();
    return FDirs.back();
  }
  void U16(Bytes& b, uint32_t v) const { FBig ? Be16(b, v) : Le16(b, v); }
  void U32(Bytes& b, uint32_t v) const { FBig ? Be32(b, v) : Le32(b, v); }
  static void Even(Bytes& b) {
    if (b.size() % 2) b.push_back(0);
  }
  void Value(Bytes& b, uint16_t type, uint32_t v) const {
    switch (type) {
      case 1: case 2: case 6: case 7: b.push_back(static_cast<uint8_t>(v)); break;
      case 3: case 8: U16(b, v); break;
      default: U32(b, v); break;
    }
  }
  bool FBig;
  std::vector<uint32_t> FDirOffsets;
  std::vector<size_t> FNextFields;
  std::vector<Dir_> FDirs;
  int64_t FLoop = -1;
};

}  // namespace bytebuild
