// The LZW decoder shared by the GIF and TIFF readers, on hand-packed codes:
// both bit orders, the code width growing at the next code (GIF) or one
// code early (TIFF), clear codes, a code defined by its own use (KwKwK),
// damage that stops (GIF) or raises (TIFF), full tables, the output limit,
// roots wider than a byte and minimum code sizes out of range.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "builders/bytes.h"
#include "imagefiles/common/fplzw.h"

namespace {

using bytebuild::Bytes;

// Codes of chosen widths, packed in either bit order.
class Codes {
 public:
  Codes& Put(uint32_t code, int width, int times = 1) {
    for (int i = 0; i < times; ++i) FCodes.push_back({code, width});
    return *this;
  }
  // A clear code, then `count` literals `value`, each as wide as an encoder
  // with the given rule writes it; the decoder's table grows by one entry
  // for every literal after the first.
  Codes& ClearThenLiterals(int minCodeSize, bool earlyChange, uint32_t value, int count) {
    int width = minCodeSize + 1;
    uint32_t next = (1u << minCodeSize) + 2;
    Put(1u << minCodeSize, width);
    for (int i = 0; i < count; ++i) {
      Put(value, width);
      if (i == 0 || next >= 4096) continue;
      ++next;
      if (next + (earlyChange ? 1 : 0) >= (1u << width) && width < 12) ++width;
    }
    return *this;
  }
  Bytes Lsb() const {
    Bytes out;
    uint64_t acc = 0;
    int bits = 0;
    for (const auto& [code, width] : FCodes) {
      acc |= uint64_t{code} << bits;
      for (bits += width; bits >= 8; bits -= 8, acc >>= 8) out.push_back(static_cast<uint8_t>(acc));
    }
    if (bits > 0) out.push_back(static_cast<uint8_t>(acc));
    return out;
  }
  Bytes Msb() const {
    Bytes out;
    uint64_t acc = 0;
    int bits = 0;
    for (const auto& [code, width] : FCodes) {
      acc = (acc << width) | code;
      for (bits += width; bits >= 8; bits -= 8) out.push_back(static_cast<uint8_t>(acc >> (bits - 8)));
    }
    if (bits > 0) out.push_back(static_cast<uint8_t>(acc << (8 - bits)));
    return out;
  }

 private:
  std::vector<std::pair<uint32_t, int>> FCodes;
};

Bytes Repeat(uint8_t value, size_t n, Bytes tail = {}) {
  Bytes b(n, value);
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

const TLzwOptions Gif2 = GifLzwOptions(2);  // clear 4, end 5, first width 3
const TLzwOptions Gif8 = GifLzwOptions(8);
const TLzwOptions Tiff = TiffLzwOptions;    // clear 256, end 257, first width 9

}  // namespace

TEST(Lzw, DecodesEachVariant) {
  const struct {
    const char* name;
    TLzwOptions options;
    Bytes input;
    size_t limit;
    Bytes expected;
    std::string error;  // empty: no exception, else the text
    TLzwStop stop;
  } rows[] = {
      {"GIF: literals then the end code", Gif2, Codes().Put(4, 3).Put(1, 3).Put(2, 3).Put(3, 3).Put(5, 3).Lsb(),
       100, {1, 2, 3}, "", TLzwStop::EndCode},
      // Code 6 right after 1 is not yet in the table: it is 1 plus its own
      // first byte.
      {"GIF: KwKwK", Gif2, Codes().Put(4, 3).Put(1, 3).Put(6, 3).Put(5, 3).Lsb(), 100, {1, 1, 1}, "",
       TLzwStop::EndCode},
      // After 1 2 3 the next free code is 8 = 2^3: only then is the width 4.
      // A clear code goes back to 3 bits.
      {"GIF: width grows when the next code reaches 2^width; clear resets it", Gif2,
       Codes().Put(4, 3).Put(1, 3).Put(2, 3).Put(3, 3).Put(6, 4).Put(4, 4).Put(2, 3).Put(5, 3).Lsb(), 100,
       {1, 2, 3, 1, 2, 2}, "", TLzwStop::EndCode},
      {"GIF: at minimum code size 8 the width grows after 255 literals", Gif8,
       Codes().ClearThenLiterals(8, false, 1, 255).Put(2, 10).Put(257, 10).Lsb(), 1000,
       Repeat(1, 255, {2}), "", TLzwStop::EndCode},
      {"GIF: no clear code first, the table starts initialised", Gif2,
       Codes().Put(3, 3).Put(2, 3).Put(5, 3).Lsb(), 100, {3, 2}, "", TLzwStop::EndCode},
      {"GIF: minimum code size 1", GifLzwOptions(1), Codes().Put(2, 2).Put(1, 2).Put(0, 2).Put(3, 3).Lsb(), 100,
       {1, 0}, "", TLzwStop::EndCode},
      {"GIF: minimum code size 11", GifLzwOptions(11), Codes().Put(2048, 12).Put(255, 12).Put(0, 12).Put(2049, 12).Lsb(),
       100, {255, 0}, "", TLzwStop::EndCode},
      // After clear and 1 the next free code is 6: 7 is beyond the table.
      {"GIF: a code beyond the table stops", Gif2, Codes().Put(4, 3).Put(1, 3).Put(7, 3).Put(2, 3).Lsb(), 100,
       {1}, "", TLzwStop::BadCode},
      {"GIF: a string code right after a clear stops", Gif2,
       Codes().Put(4, 3).Put(1, 3).Put(4, 3).Put(6, 3).Put(2, 3).Lsb(), 100, {1}, "", TLzwStop::BadCode},
      {"GIF: data without an end code keeps what it gave", Gif2,
       Codes().Put(4, 3).Put(1, 3).Put(4, 3).Put(2, 3).Put(4, 3).Put(3, 3).Put(4, 3).Put(0, 3).Lsb(), 100,
       {1, 2, 3, 0}, "", TLzwStop::DataEnd},
      {"GIF: a root above 255 stops", GifLzwOptions(9), Codes().Put(512, 10).Put(7, 10).Put(300, 10).Put(513, 10).Lsb(),
       100, {7}, "", TLzwStop::WideRoot},
      // Every entry is "1 1"; once all 4096 are taken the table stays in use.
      {"GIF: a full table stays in use", Gif2,
       Codes().ClearThenLiterals(2, false, 1, 4091).Put(4095, 12).Put(5, 12).Lsb(), 100000,
       Repeat(1, 4093), "", TLzwStop::EndCode},
      {"GIF: output stops at the limit", Gif2, Codes().Put(4, 3).Put(1, 3).Put(6, 3).Put(5, 3).Lsb(), 2, {1, 1},
       "", TLzwStop::Limit},
      {"GIF: limit 0 reads nothing", Gif2, Codes().Put(7, 3).Lsb(), 0, {}, "", TLzwStop::Limit},

      {"TIFF: KwKwK", Tiff, Codes().Put(256, 9).Put(65, 9).Put(258, 9).Put(257, 9).Msb(), 100, {65, 65, 65}, "",
       TLzwStop::EndCode},
      {"TIFF: output stops at the limit", Tiff, Codes().Put(256, 9).Put(65, 9).Put(258, 9).Put(257, 9).Msb(), 2,
       {65, 65}, "", TLzwStop::Limit},
      // Early change: after 254 literals the next free code is 511, one
      // short of 2^9, and the codes are already 10 bits wide.
      {"TIFF: width grows one code early; clear resets it", Tiff,
       Codes().ClearThenLiterals(8, true, 1, 254).Put(2, 10).Put(256, 10).Put(3, 9).Put(257, 9).Msb(), 1000,
       Repeat(1, 254, {2, 3}), "", TLzwStop::EndCode},
      {"TIFF: a code beyond the table", Tiff, Codes().Put(256, 9).Put(65, 9).Put(300, 9).Put(257, 9).Msb(), 100,
       {}, SLzwCodeOutOfBounds, TLzwStop::BadCode},
      {"TIFF: a string code right after a clear", Tiff, Codes().Put(256, 9).Put(258, 9).Put(257, 9).Msb(), 100,
       {}, SLzwCodeOutOfBounds, TLzwStop::BadCode},
      {"TIFF: data without an end code", Tiff, Codes().Put(256, 9).Put(65, 9).Put(66, 9).Msb(), 100, {},
       SLzwStreamOverrun, TLzwStop::DataEnd},
      // 4001 literals without a clear: the table overflows.
      {"TIFF: too many codes", Tiff, Codes().ClearThenLiterals(8, true, 1, 4001).Put(257, 12).Msb(), 1 << 20,
       {}, SLzwTooManyCodes, TLzwStop::BadCode},
      {"minimum code size 0", GifLzwOptions(0), {0}, 100, {}, "LZW minimum code size 0 is out of range (1 to 11)",
       TLzwStop::Limit},
      {"minimum code size 12", GifLzwOptions(12), {0}, 100, {}, "LZW minimum code size 12 is out of range (1 to 11)",
       TLzwStop::Limit},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> out;
    TLzwResult result;
    std::string error;
    try {
      result = LzwDecode(row.options, row.input.data(), row.input.size(), out, row.limit);
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_EQ(error, row.error);
    if (!row.error.empty()) continue;
    EXPECT_EQ(out, row.expected);
    EXPECT_EQ(result.Stop, row.stop);
  }
}

TEST(Lzw, PresizedBufferIsOverwrittenFromItsStart) {
  // The GIF reader hands in its zero-filled index buffer: the decoded bytes
  // come first, and nothing is written at or past the limit.
  const Bytes input = Codes().Put(4, 3).Put(1, 3).Put(6, 3).Put(6, 3).Put(5, 3).Lsb();
  std::vector<uint8_t> out(10, 9);
  const TLzwResult result = LzwDecode(Gif2, input.data(), input.size(), out, 4);
  EXPECT_EQ(result.Stop, TLzwStop::Limit);
  EXPECT_EQ(out, (Bytes{1, 1, 1, 1}));
}
