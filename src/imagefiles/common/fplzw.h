// LZW decoding for the GIF and TIFF readers: one decoder with a fixed table
// of 4096 entries and codes of at most 12 bits, its variants chosen by
// options (bit order, when the code width grows, the minimum code size, and
// whether damage stops the output quietly or raises one of the three LZW
// texts). Output stops at the caller's limit; the decoder never reads or
// writes outside its buffers, whatever the codes say.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr const char* SLzwCodeOutOfBounds = "LZW code out of bounds";
inline constexpr const char* SLzwTooManyCodes = "LZW too many codes";
inline constexpr const char* SLzwStreamOverrun = "LZW stream overrun";

enum class TLzwBitOrder {
  LsbFirst,  // GIF: codes packed from the least significant bit of each byte
  MsbFirst,  // TIFF: codes packed from the most significant bit
};

enum class TLzwWidthChange {
  AtNextCode,    // GIF: the width grows when the next free code reaches 2^width
  OneCodeEarly,  // TIFF: the width grows one code before that
};

enum class TLzwDamage {
  // GIF: a code the table does not hold, and data that runs out, end the
  // output there; a full table stays in use until the next clear code.
  Stop,
  // TIFF: a code the table does not hold raises "LZW code out of bounds", a
  // code after the table has filled without a clear "LZW too many codes",
  // data that runs out before the end code or the limit "LZW stream overrun".
  Raise,
};

struct TLzwOptions {
  TLzwBitOrder BitOrder = TLzwBitOrder::LsbFirst;
  TLzwWidthChange WidthChange = TLzwWidthChange::AtNextCode;
  // Roots are 0 .. 2^MinCodeSize - 1, the clear code 2^MinCodeSize, the end
  // code one more; codes start MinCodeSize + 1 bits wide. 1 to 11.
  int MinCodeSize = 8;
  TLzwDamage Damage = TLzwDamage::Stop;
};

inline constexpr int LzwMaxMinCodeSize = 11;

inline constexpr TLzwOptions GifLzwOptions(int minCodeSize) {
  return {TLzwBitOrder::LsbFirst, TLzwWidthChange::AtNextCode, minCodeSize, TLzwDamage::Stop};
}
inline constexpr TLzwOptions TiffLzwOptions = {TLzwBitOrder::MsbFirst, TLzwWidthChange::OneCodeEarly, 8,
                                               TLzwDamage::Raise};

// Why the output ended.
enum class TLzwStop {
  Limit,     // the caller's limit was reached
  EndCode,
  DataEnd,   // the data ran out (Stop only)
  BadCode,   // a code the table does not hold (Stop only)
  WideRoot,  // a root above 255, which no output byte can hold (Stop only)
};

struct TLzwResult {
  TLzwStop Stop = TLzwStop::Limit;
  uint32_t Code = 0;  // the code that ended it, for BadCode and WideRoot
};

// Decodes data[0 .. length) into out, from its start: on return out holds
// the decoded bytes, at most `limit`. A buffer the caller sized beforehand
// is used as it is; otherwise out grows with the output, never past the
// limit. A minimum code size outside 1 to 11 raises std::invalid_argument;
// with TLzwDamage::Raise damage raises std::runtime_error with the bare text.
TLzwResult LzwDecode(const TLzwOptions& options, const uint8_t* data, size_t length,
                     std::vector<uint8_t>& out, size_t limit);
