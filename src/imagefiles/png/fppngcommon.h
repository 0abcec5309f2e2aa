// What the PNG encoder and decoder share: the exception class, the file
// signature, the table of chunk names the decoder looks types up in, the
// CRC-32 of a chunk (type and data, as the PNG standard defines it); the
// big-endian helpers for chunk fields come with it from fpbytes.h. Nothing here reads untrusted bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "imagefiles/common/fpbytes.h"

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
