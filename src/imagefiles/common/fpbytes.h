// 16- and 32-bit values in either byte order: the one set of packers for
// encoders writing headers, the bounded reader and the test builders.
// Callers index only buffers whose length they have checked; decoders read
// untrusted files through TStreamReader instead.
#pragma once

#include <cstdint>
#include <vector>

inline void PutU16BE(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void PutU32BE(uint8_t* p, uint32_t v) {
  PutU16BE(p, static_cast<uint16_t>(v >> 16));
  PutU16BE(p + 2, static_cast<uint16_t>(v));
}
inline void PutU16LE(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32LE(uint8_t* p, uint32_t v) {
  PutU16LE(p, static_cast<uint16_t>(v));
  PutU16LE(p + 2, static_cast<uint16_t>(v >> 16));
}

inline uint16_t GetU16BE(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t GetU32BE(const uint8_t* p) {
  return (uint32_t{GetU16BE(p)} << 16) | GetU16BE(p + 2);
}
inline uint16_t GetU16LE(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetU32LE(const uint8_t* p) {
  return uint32_t{GetU16LE(p)} | (uint32_t{GetU16LE(p + 2)} << 16);
}

// Appending to a growing byte buffer.
template <void (*Put)(uint8_t*, uint16_t)>
inline void AppendU16(std::vector<uint8_t>& out, uint16_t v) {
  uint8_t b[2];
  Put(b, v);
  // Byte by byte: g++ 12 misreads a range insert into an empty vector as an
  // overflow (-Wstringop-overflow).
  for (uint8_t byte : b) out.push_back(byte);
}
template <void (*Put)(uint8_t*, uint32_t)>
inline void AppendU32(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t b[4];
  Put(b, v);
  for (uint8_t byte : b) out.push_back(byte);
}
inline void AppendU16BE(std::vector<uint8_t>& out, uint16_t v) { AppendU16<PutU16BE>(out, v); }
inline void AppendU32BE(std::vector<uint8_t>& out, uint32_t v) { AppendU32<PutU32BE>(out, v); }
inline void AppendU16LE(std::vector<uint8_t>& out, uint16_t v) { AppendU16<PutU16LE>(out, v); }
inline void AppendU32LE(std::vector<uint8_t>& out, uint32_t v) { AppendU32<PutU32LE>(out, v); }
