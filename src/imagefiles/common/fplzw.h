// LZW decoding as TIFF writes it: codes packed most significant bit first,
// 9 to 12 bits wide, the width growing one code early, clear code 256 and
// end code 257, a fixed table of 4096 entries. Output stops at the caller's
// limit (what the strip or tile needs); a damaged stream raises one of the
// three TIFF LZW texts, never reads or writes outside its buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr const char* SLzwCodeOutOfBounds = "LZW code out of bounds";
inline constexpr const char* SLzwTooManyCodes = "LZW too many codes";
inline constexpr const char* SLzwStreamOverrun = "LZW stream overrun";

// Decodes data[0 .. length) into at most `limit` bytes. Stops at the end
// code or the limit; input that runs out before either raises "LZW stream
// overrun". Failures raise std::runtime_error with the bare text.
std::vector<uint8_t> TiffLzwDecode(const uint8_t* data, size_t length, size_t limit);
