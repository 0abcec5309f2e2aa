// The LZW decoder. Every table entry is an earlier entry plus one byte, so
// a code's string is written back to front by walking its prefixes; the
// walk is bounded by the entry's length, which the table keeps. The bit
// order is a template parameter so that the code reader stays branch-free.
#include "imagefiles/common/fplzw.h"

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

constexpr uint32_t TableSize = 4096;
constexpr int MaxCodeWidth = 12;

template <TLzwBitOrder Order>
class CodeReader {
 public:
  CodeReader(const uint8_t* data, size_t length) : FData(data), FLength(length) {}

  // False when fewer than `width` bits are left.
  bool Next(int width, uint32_t& code) {
    while (FBits < width) {
      if (FPos >= FLength) return false;
      if constexpr (Order == TLzwBitOrder::LsbFirst)
        FAcc |= uint64_t{FData[FPos++]} << FBits;
      else
        FAcc = (FAcc << 8) | FData[FPos++];
      FBits += 8;
    }
    const uint32_t mask = (1u << width) - 1;
    FBits -= width;
    if constexpr (Order == TLzwBitOrder::LsbFirst) {
      code = static_cast<uint32_t>(FAcc) & mask;
      FAcc >>= width;
    } else {
      code = static_cast<uint32_t>(FAcc >> FBits) & mask;
    }
    return true;
  }

 private:
  const uint8_t* FData;
  size_t FLength;
  size_t FPos = 0;
  uint64_t FAcc = 0;
  int FBits = 0;
};

struct Table {
  std::array<uint16_t, TableSize> Prefix;
  std::array<uint16_t, TableSize> Length;
  std::array<uint8_t, TableSize> Suffix;
  std::array<uint8_t, TableSize> First;  // first byte of the string
};

template <TLzwBitOrder Order>
TLzwResult Decode(const TLzwOptions& options, const uint8_t* data, size_t length,
                  std::vector<uint8_t>& out, size_t limit) {
  const uint32_t clear = 1u << options.MinCodeSize;
  const uint32_t end = clear + 1;
  const uint32_t firstFree = clear + 2;
  const int firstWidth = options.MinCodeSize + 1;
  const uint32_t early = options.WidthChange == TLzwWidthChange::OneCodeEarly ? 1 : 0;
  const bool raise = options.Damage == TLzwDamage::Raise;

  // Only roots that fit a byte get entries; a wider root stops the decode
  // before anything reads its entry.
  const auto table = std::make_unique<Table>();
  auto& prefix = table->Prefix;
  auto& strLength = table->Length;
  auto& suffix = table->Suffix;
  auto& first = table->First;
  const uint32_t byteRoots = std::min(clear, 256u);
  for (uint32_t i = 0; i < byteRoots; ++i) {
    prefix[i] = 0;
    strLength[i] = 1;
    suffix[i] = first[i] = static_cast<uint8_t>(i);
  }

  CodeReader<Order> reader(data, length);
  size_t pos = 0;  // bytes decoded; out may be longer while it grows
  auto finish = [&](TLzwStop stop, uint32_t code) {
    out.resize(pos);
    return TLzwResult{stop, code};
  };
  auto damaged = [&](const char* text, TLzwStop stop, uint32_t code) {
    if (raise) throw std::runtime_error(text);
    return finish(stop, code);
  };

  uint32_t next = firstFree;
  int width = firstWidth;
  int64_t previous = -1;  // none right after a clear
  while (pos < limit) {
    uint32_t code = 0;
    if (!reader.Next(width, code)) return damaged(SLzwStreamOverrun, TLzwStop::DataEnd, 0);
    if (code == clear) {
      next = firstFree;
      width = firstWidth;
      previous = -1;
      continue;
    }
    if (code == end) return finish(TLzwStop::EndCode, code);
    // After a clear only the roots are defined; otherwise the next free
    // code is the one code beyond the table that can be read (KwKwK).
    if (code > next || (previous < 0 && code >= firstFree))
      return damaged(SLzwCodeOutOfBounds, TLzwStop::BadCode, code);
    if (code >= byteRoots && code < clear) return damaged(SLzwCodeOutOfBounds, TLzwStop::WideRoot, code);

    if (previous >= 0) {
      if (next < TableSize) {
        // A code not yet in the table (code == next) stands for the
        // previous string plus that string's first byte.
        const auto prev = static_cast<uint32_t>(previous);
        prefix[next] = static_cast<uint16_t>(prev);
        suffix[next] = code < next ? first[code] : first[prev];
        first[next] = first[prev];
        strLength[next] = static_cast<uint16_t>(strLength[prev] + 1);
        ++next;
        if (next + early >= (1u << width) && width < MaxCodeWidth) ++width;
      } else if (raise) {
        throw std::runtime_error(SLzwTooManyCodes);
      }
    }

    // The string of code, back to front, clipped to the limit.
    const size_t n = strLength[code];
    const size_t take = std::min(n, limit - pos);
    if (out.size() < pos + take)
      out.resize(std::min(limit, std::max({pos + take, out.size() * 2, size_t{4096}})));
    uint8_t* at = out.data() + pos;
    uint32_t walk = code;
    size_t k = n;
    // The part past the limit is walked over without being written.
    for (; k > take; --k) walk = prefix[walk];
    while (k-- > 0) {
      at[k] = suffix[walk];
      walk = prefix[walk];
    }
    pos += take;
    previous = code;
  }
  return finish(TLzwStop::Limit, 0);
}

}  // namespace

TLzwResult LzwDecode(const TLzwOptions& options, const uint8_t* data, size_t length,
                     std::vector<uint8_t>& out, size_t limit) {
  if (options.MinCodeSize < 1 || options.MinCodeSize > LzwMaxMinCodeSize)
    throw std::invalid_argument("LZW minimum code size " + std::to_string(options.MinCodeSize) +
                                " is out of range (1 to 11)");
  if (options.BitOrder == TLzwBitOrder::LsbFirst)
    return Decode<TLzwBitOrder::LsbFirst>(options, data, length, out, limit);
  return Decode<TLzwBitOrder::MsbFirst>(options, data, length, out, limit);
}
