// Checked size arithmetic for numbers read from image files. Every decoder
// computes its row and buffer sizes here, in 64 bits, before it allocates:
// a product that overflows, or a negative factor, raises FPImageException
// naming the numbers instead of wrapping into a small allocation. Whether a
// picture is too large for the program is decided elsewhere, once, by the
// reader base's size gate.
#pragma once

#include <cstdint>
#include <string>

#include "image/fpimage.h"

namespace fpsizes {

[[noreturn]] inline void RaiseSizeOverflow(int64_t a, int64_t b) {
  throw FPImageException("Size " + std::to_string(a) + " x " + std::to_string(b) +
                         " is out of range");
}

// a x b, both non-negative; overflow past INT64_MAX raises.
inline int64_t CheckedMul(int64_t a, int64_t b) {
  int64_t product = 0;
  if (a < 0 || b < 0 || __builtin_mul_overflow(a, b, &product)) RaiseSizeOverflow(a, b);
  return product;
}

// Bytes of one row of `width` pixels of `bitsPerPixel` bits, rounded up to
// whole bytes (sub-byte pixels pack from the most significant bit).
inline int64_t RowBytes(int64_t width, int64_t bitsPerPixel) {
  const int64_t bits = CheckedMul(width, bitsPerPixel);
  return bits / 8 + (bits % 8 != 0 ? 1 : 0);
}

// width x height x bytesPerPixel.
inline int64_t ImageBytes(int64_t width, int64_t height, int64_t bytesPerPixel) {
  return CheckedMul(CheckedMul(width, height), bytesPerPixel);
}

// A size that is about to become a container size: refuses what does not fit
// size_t (only possible on 32-bit hosts) as an overflow.
inline size_t ToSize(int64_t bytes) {
  if (bytes < 0 || static_cast<uint64_t>(bytes) > SIZE_MAX) RaiseSizeOverflow(bytes, 1);
  return static_cast<size_t>(bytes);
}

}  // namespace fpsizes
