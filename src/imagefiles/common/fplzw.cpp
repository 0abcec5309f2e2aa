// TIFF's LZW variant. Every table entry is a previous entry plus one byte,
// so a code's string is found by walking back through the prefixes; the
// walk is bounded by the table size.
#include "imagefiles/common/fplzw.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace {

constexpr uint32_t ClearCode = 256;
constexpr uint32_t EndCode = 257;
constexpr uint32_t FirstFreeCode = 258;
constexpr uint32_t TableSize = 4096;
constexpr int MaxCodeWidth = 12;

// Codes from the input, most significant bit first.
class CodeReader {
 public:
  CodeReader(const uint8_t* data, size_t length) : FData(data), FLength(length) {}

  // False when fewer than `width` bits are left.
  bool Next(int width, uint32_t& code) {
    while (FBits < width) {
      if (FPos >= FLength) return false;
      FAcc = (FAcc << 8) | FData[FPos++];
      FBits += 8;
    }
    FBits -= width;
    code = static_cast<uint32_t>(FAcc >> FBits) & ((1u << width) - 1);
    return true;
  }

 private:
  const uint8_t* FData;
  size_t FLength;
  size_t FPos = 0;
  uint64_t FAcc = 0;
  int FBits = 0;
};

}  // namespace

std::vector<uint8_t> TiffLzwDecode(const uint8_t* data, size_t length, size_t limit) {
  std::array<uint16_t, TableSize> prefix{};
  std::array<uint8_t, TableSize> suffix{};
  std::array<uint16_t, TableSize> strLength{};
  for (uint32_t i = 0; i < 256; ++i) {
    suffix[i] = static_cast<uint8_t>(i);
    strLength[i] = 1;
  }
  std::array<uint8_t, TableSize> text{};

  std::vector<uint8_t> out;
  // Grows with the output, never past the limit.
  out.reserve(std::min(limit, length * 4 + 16));
  CodeReader reader(data, length);
  uint32_t nextCode = FirstFreeCode;
  int width = 9;
  int64_t previous = -1;  // no previous code right after a clear

  while (out.size() < limit) {
    uint32_t code = 0;
    if (!reader.Next(width, code)) throw std::runtime_error(SLzwStreamOverrun);
    if (code == EndCode) break;
    if (code == ClearCode) {
      nextCode = FirstFreeCode;
      width = 9;
      previous = -1;
      continue;
    }
    if (code > nextCode || (previous < 0 && code >= FirstFreeCode))
      throw std::runtime_error(SLzwCodeOutOfBounds);

    // The string of `code`; for code == nextCode (not yet in the table) it
    // is the previous string plus that string's first byte.
    uint32_t walk = code == nextCode ? static_cast<uint32_t>(previous) : code;
    const uint16_t n = strLength[walk];
    for (int i = n - 1; i >= 0; --i) {
      text[static_cast<size_t>(i)] = suffix[walk];
      walk = prefix[walk];
    }
    size_t total = n;
    if (code == nextCode) text[total++] = text[0];

    if (previous >= 0) {
      if (nextCode >= TableSize) throw std::runtime_error(SLzwTooManyCodes);
      prefix[nextCode] = static_cast<uint16_t>(previous);
      suffix[nextCode] = text[0];
      strLength[nextCode] = static_cast<uint16_t>(strLength[previous] + 1);
      ++nextCode;
      // The width switches one code early: the encoder widens as soon as the
      // next code it will assign needs the extra bit.
      if (nextCode + 1 >= (1u << width) && width < MaxCodeWidth) ++width;
    }
    const size_t take = std::min(total, limit - out.size());
    out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(take));
    previous = code;
  }
  return out;
}
