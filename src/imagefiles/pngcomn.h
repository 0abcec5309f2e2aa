// What the PNG encoder and decoder share: the exception class, the file
// signature, the table of chunk names the decoder looks types up in, the
// CRC-32 of a chunk (type and data, as the PNG standard defines it) and the
// big-endian helpers for chunk fields. Nothing here reads untrusted bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

class PNGImageException : public std::runtime_error {
 public:
  explicit PNGImageException(const std::string& message) : std::runtime_error(message) {}
};

inline constexpr std::array<uint8_t, 8> PNGSignature{137, 80, 78, 71, 13, 10, 26, 10};

// Chunk types in the decoder's lookup order; ctUnknown (20) for any other.
enum TChunkTypes : int {
  ctIHDR, ctcHRM, ctgAMA, ctsBIT, ctPLTE, ctbKGD, cthIST, cttRNS, ctoFFs, ctpHYs,
  ctIDAT, cttIME, ctsCAL, cttEXt, ctzTXt, ctIEND, ctsRGB, ctiCCP, ctiTXt, ctsPLT,
  ctUnknown
};

using TChunkCode = std::array<char, 4>;

// The four type letters of each entry of TChunkTypes (ctUnknown excluded).
extern const std::array<TChunkCode, ctUnknown> ChunkTypes;

// Index of a chunk type in ChunkTypes, or ctUnknown.
TChunkTypes ChunkTypeIndex(const TChunkCode& code);

// CRC-32 over the chunk's type followed by its data.
uint32_t ChunkCRC(const TChunkCode& code, const uint8_t* data, size_t length);

inline void PutU32BE(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

inline void PutU16BE(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

inline uint32_t GetU32BE(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

inline uint16_t GetU16BE(const uint8_t* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
