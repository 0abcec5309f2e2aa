// Little byte helpers for test fixtures and fuzz seeds: a deterministic
// filler, little- and big-endian packers, and zlib compression of a buffer.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <zlib.h>

#include "imagefiles/common/fpbytes.h"

namespace bytebuild {

using Bytes = std::vector<uint8_t>;

// Deterministic filler bytes.
struct Lcg {
  uint32_t state;
  uint8_t Next() {
    state = state * 1103515245u + 12345u;
    return static_cast<uint8_t>(state >> 16);
  }
  Bytes Take(size_t n) {
    Bytes b(n);
    for (auto& v : b) v = Next();
    return b;
  }
};

// The core's packers; values wider than the field are cut to it.
inline void Le16(Bytes& b, uint32_t v) { AppendU16LE(b, static_cast<uint16_t>(v)); }
inline void Le32(Bytes& b, uint32_t v) { AppendU32LE(b, v); }
inline void Be16(Bytes& b, uint32_t v) { AppendU16BE(b, static_cast<uint16_t>(v)); }
inline void Be32(Bytes& b, uint32_t v) { AppendU32BE(b, v); }
inline void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
inline void Append(Bytes& b, const std::string& more) { b.insert(b.end(), more.begin(), more.end()); }

inline Bytes Deflate(const Bytes& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(size);
  if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK)
    throw std::runtime_error("zlib failed");
  out.resize(size);
  return out;
}

}  // namespace bytebuild
