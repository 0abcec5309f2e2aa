// Colour hash table: maps colours cut to 8 bits per channel (alpha included)
// to a value, mostly a pixel count. A fixed six-level 16-way trie over 4-bit
// pieces of the packed key with short sorted chains at the bottom; its
// enumeration order decides the order in which the median cut sees colours.
// Allocation failures raise TFPColorHashException("Out of memory").
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/fpimage.h"

// A colour packed to 8 bits per channel. As one 32-bit number: red in bits
// 0-7, green 8-15, blue 16-23, alpha 24-31.
struct TFPColorKey {
  uint8_t Red = 0;
  uint8_t Green = 0;
  uint8_t Blue = 0;
  uint8_t Alpha = 0;

  constexpr uint32_t AsUInt32() const {
    return uint32_t{Red} | (uint32_t{Green} << 8) | (uint32_t{Blue} << 16) |
           (uint32_t{Alpha} << 24);
  }
  static constexpr TFPColorKey FromUInt32(uint32_t v) {
    return TFPColorKey{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                       static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  }
  friend constexpr bool operator==(const TFPColorKey&, const TFPColorKey&) = default;
};
static_assert(sizeof(TFPColorKey) == 4);

// The high byte of each 16-bit channel; the low byte is dropped.
constexpr TFPColorKey FPColorToKey(const TFPColor& Col) {
  return TFPColorKey{static_cast<uint8_t>(Col.Red >> 8), static_cast<uint8_t>(Col.Green >> 8),
                     static_cast<uint8_t>(Col.Blue >> 8), static_cast<uint8_t>(Col.Alpha >> 8)};
}

// Each byte repeated in both halves of its channel (0 -> 0, 255 -> 65535).
constexpr TFPColor KeyToFPColor(const TFPColorKey& K) {
  return TFPColor{static_cast<uint16_t>(K.Red * 257), static_cast<uint16_t>(K.Green * 257),
                  static_cast<uint16_t>(K.Blue * 257), static_cast<uint16_t>(K.Alpha * 257)};
}

// The trie reads the packed key's nibbles in this order: six levels (alpha
// high, alpha low, red low, green low, blue low, red high), then the chains'
// byte (green high, blue high). The bit where each nibble starts.
inline constexpr unsigned ColorHashNibbleShift[8] = {28, 24, 0, 8, 16, 4, 12, 20};

// A key's place in the table's enumeration: its nibbles in the trie's
// order, the first most significant. Enumerated keys ascend by it.
constexpr uint32_t ColorHashEnumerationRank(TFPColorKey key) {
  const uint32_t k = key.AsUInt32();
  uint32_t rank = 0;
  for (unsigned shift : ColorHashNibbleShift) rank = (rank << 4) | ((k >> shift) & 15);
  return rank;
}

// A distinct colour with its pixel count (64-bit: a collection of pictures
// can hold one colour in more than 2^32 pixels).
struct TFPColorWeight {
  TFPColorKey Key;
  uint64_t Weight = 0;
  friend constexpr bool operator==(const TFPColorWeight&, const TFPColorWeight&) = default;
};
using PFPColorWeight = TFPColorWeight*;
// The array owns its records; a record is as small as two references, so
// sorting moves records.
using TFPColorWeightArray = std::vector<TFPColorWeight>;

class TFPColorHashException : public std::runtime_error {
 public:
  explicit TFPColorHashException(const std::string& message) : std::runtime_error(message) {}
};

template <int Level>
struct TColorHashNode;
struct TColorHashEntry;

class TFPColorHashTable {
 public:
  // A value block the table owns; it is released when the table is cleared.
  using TValue = std::shared_ptr<void>;

  TFPColorHashTable();
  ~TFPColorHashTable();
  TFPColorHashTable(const TFPColorHashTable&) = delete;
  TFPColorHashTable& operator=(const TFPColorHashTable&) = delete;

  // Stores Value in the entry of Col's key, creating the entry when needed.
  // A table that held such a value no longer converts to a weight array.
  void SetValue(const TFPColor& Col, TValue Value);
  // Adds N to the entry's integer, creating the entry and a zero integer
  // when needed. An entry given a value by SetValue must hold an int64_t.
  void AddToCount(const TFPColor& Col, int64_t N);
  // The entry's value, or null when the key has no entry; creates nothing.
  // A counted entry's value is its int64_t.
  void* GetValue(const TFPColor& Col) const;
  void Clear();
  // All entries in enumeration order (ascending ColorHashEnumerationRank).
  // Raises "Hashtable data is not made by integers." after a SetValue.
  TFPColorWeightArray ToWeightArray() const;

  int32_t Count() const { return FCount; }
  bool AllIntegers() const { return FAllIntegers; }

 private:
  TColorHashEntry* FindOrCreate(TFPColorKey Key);
  TColorHashEntry* FindOrCreateInTrie(uint32_t Key);

  // Entries never move and are only removed all together by Clear, so a
  // direct-mapped cache from key to entry stays valid; pictures repeat
  // colours, and the cache saves walking the trie and a chain per pixel.
  struct TCacheSlot {
    uint32_t Key = 0;
    TColorHashEntry* Entry = nullptr;
  };
  static constexpr unsigned kCacheBits = 14;
  std::unique_ptr<TCacheSlot[]> FCache;

  std::unique_ptr<TColorHashNode<0>> FRoot;
  bool FAllIntegers = true;
  int32_t FCount = 0;
};
