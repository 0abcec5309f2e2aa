// PackBits decoding. The output grows with what the data yields, never
// past the limit, so a short chunk never costs its declared size.
#include "imagefiles/common/fppackbits.h"

#include <algorithm>

std::vector<uint8_t> UnpackBits(const uint8_t* data, size_t length, size_t limit) {
  std::vector<uint8_t> out;
  out.reserve(std::min(limit, length * 2 + 16));
  size_t at = 0;
  while (at < length && out.size() < limit) {
    const auto n = static_cast<int8_t>(data[at++]);
    if (n >= 0) {
      // n + 1 literal bytes (fewer if the data ends early).
      const size_t count = std::min({static_cast<size_t>(n) + 1, length - at, limit - out.size()});
      out.insert(out.end(), data + at, data + at + count);
      at += static_cast<size_t>(n) + 1;
    } else if (n != -128) {
      if (at >= length) break;
      const size_t count = std::min(static_cast<size_t>(1 - n), limit - out.size());
      out.insert(out.end(), count, data[at++]);
    }
  }
  return out;
}
