// Chunk-name table and chunk CRC shared by the PNG encoder and decoder.
// The CRC is zlib's crc32, which is exactly the PNG standard's CRC-32.
#include "imagefiles/png/fppngcommon.h"

#include <zlib.h>

const std::array<TChunkCode, ctUnknown> ChunkTypes{{
    {'I', 'H', 'D', 'R'}, {'c', 'H', 'R', 'M'}, {'g', 'A', 'M', 'A'}, {'s', 'B', 'I', 'T'},
    {'P', 'L', 'T', 'E'}, {'b', 'K', 'G', 'D'}, {'h', 'I', 'S', 'T'}, {'t', 'R', 'N', 'S'},
    {'o', 'F', 'F', 's'}, {'p', 'H', 'Y', 's'}, {'I', 'D', 'A', 'T'}, {'t', 'I', 'M', 'E'},
    {'s', 'C', 'A', 'L'}, {'t', 'E', 'X', 't'}, {'z', 'T', 'X', 't'}, {'I', 'E', 'N', 'D'},
    {'s', 'R', 'G', 'B'}, {'i', 'C', 'C', 'P'}, {'i', 'T', 'X', 't'}, {'s', 'P', 'L', 'T'},
}};

TChunkTypes ChunkTypeIndex(const TChunkCode& code) {
  for (int i = 0; i < ctUnknown; ++i) {
    if (ChunkTypes[i] == code) return static_cast<TChunkTypes>(i);
  }
  return ctUnknown;
}

uint32_t ChunkCRC(const TChunkCode& code, const uint8_t* data, size_t length) {
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(code.data()), 4);
  // crc32 takes a uInt length: feed large chunks in pieces.
  while (length > 0) {
    const uInt piece = length > 0x40000000u ? 0x40000000u : static_cast<uInt>(length);
    crc = crc32(crc, data, piece);
    data += piece;
    length -= piece;
  }
  return static_cast<uint32_t>(crc);
}
