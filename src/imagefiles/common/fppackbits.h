// PackBits run-length decoding as the TIFF standard defines it: a header
// byte n of 0..127 takes n + 1 literal bytes, -1..-127 repeats the next byte
// 1 - n times, -128 is passed over. Output stops at the caller's limit; data
// that ends inside a literal run or before a repeated byte ends the output
// there, never read past.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Decodes data[0 .. length) into at most `limit` bytes.
std::vector<uint8_t> UnpackBits(const uint8_t* data, size_t length, size_t limit);
