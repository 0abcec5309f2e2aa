// Colour hash table: key packing, counting, the value rules and the
// enumeration order that the median cut depends on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "quantize/fpcolhash.h"

namespace {

TFPColor Rgba8(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  return KeyToFPColor(TFPColorKey{r, g, b, a});
}

// The enumeration order as a sortable number: alpha high, alpha
// low, red low, green low, blue low, red high, green high, blue high.
uint32_t EnumerationRank(const TFPColorKey& k) {
  auto hi = [](uint8_t v) { return uint32_t{static_cast<uint8_t>(v >> 4)}; };
  auto lo = [](uint8_t v) { return uint32_t{static_cast<uint8_t>(v & 15)}; };
  return hi(k.Alpha) << 28 | lo(k.Alpha) << 24 | lo(k.Red) << 20 | lo(k.Green) << 16 |
         lo(k.Blue) << 12 | hi(k.Red) << 8 | hi(k.Green) << 4 | hi(k.Blue);
}

TEST(ColorKey, PacksHighBytesAndExpandsBack) {
  const TFPColorKey k = FPColorToKey(MakeFPColor(0x12FF, 0x3400, 0x5678, 0x9ABC));
  EXPECT_EQ(k, (TFPColorKey{0x12, 0x34, 0x56, 0x9A}));
  EXPECT_EQ(k.AsUInt32(), 0x9A563412u);
  EXPECT_EQ(TFPColorKey::FromUInt32(0x9A563412u), k);
  EXPECT_EQ(KeyToFPColor(k), MakeFPColor(0x1212, 0x3434, 0x5656, 0x9A9A));
  EXPECT_EQ(KeyToFPColor(TFPColorKey{0, 255, 0, 255}), MakeFPColor(0, 0xFFFF, 0, 0xFFFF));
}

TEST(ColorHashTable, CountsPerEightBitColour) {
  TFPColorHashTable t;
  // The low bytes are dropped: both reds land in one entry.
  t.AddToCount(MakeFPColor(0x1200, 0, 0), 1);
  t.AddToCount(MakeFPColor(0x12FF, 0, 0), 1);
  t.AddToCount(MakeFPColor(0x1280, 0, 0), 1);
  EXPECT_EQ(t.Count(), 1);
  const TFPColorWeightArray a = t.ToWeightArray();
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].Key, (TFPColorKey{0x12, 0, 0, 0xFF}));
  EXPECT_EQ(a[0].Weight, 3u);
  // The table keeps its entries.
  EXPECT_EQ(t.Count(), 1);
  ASSERT_NE(t.GetValue(MakeFPColor(0x1234, 0, 0)), nullptr);
  EXPECT_EQ(*static_cast<int64_t*>(t.GetValue(MakeFPColor(0x1234, 0, 0))), 3);
}

TEST(ColorHashTable, AddToCountAddsAnyAmount) {
  TFPColorHashTable t;
  t.AddToCount(Rgba8(1, 2, 3), 5);
  t.AddToCount(Rgba8(1, 2, 3), -2);
  EXPECT_EQ(t.ToWeightArray()[0].Weight, 3u);
}

TEST(ColorHashTable, GetValueCreatesNothing) {
  TFPColorHashTable t;
  EXPECT_EQ(t.GetValue(Rgba8(1, 2, 3)), nullptr);
  t.AddToCount(Rgba8(1, 2, 3), 1);
  // Same trie path and chain, different chain byte; then a different path.
  EXPECT_EQ(t.GetValue(Rgba8(1, 0x12, 3)), nullptr);
  EXPECT_EQ(t.GetValue(Rgba8(1, 2, 3, 0)), nullptr);
  EXPECT_EQ(t.Count(), 1);
}

TEST(ColorHashTable, SetValueStopsWeightArrayUntilClear) {
  TFPColorHashTable t;
  EXPECT_TRUE(t.AllIntegers());
  auto block = std::make_shared<double>(1.5);
  t.SetValue(Rgba8(9, 9, 9), block);
  EXPECT_FALSE(t.AllIntegers());
  EXPECT_EQ(t.GetValue(Rgba8(9, 9, 9)), block.get());
  EXPECT_EQ(t.Count(), 1);
  try {
    (void)t.ToWeightArray();
    FAIL() << "no exception";
  } catch (const TFPColorHashException& e) {
    EXPECT_STREQ(e.what(), "Hashtable data is not made by integers.");
  }
  // Overwriting does not count a new entry; a null value answers null.
  t.SetValue(Rgba8(9, 9, 9), nullptr);
  EXPECT_EQ(t.GetValue(Rgba8(9, 9, 9)), nullptr);
  EXPECT_EQ(t.Count(), 1);
  EXPECT_THROW((void)t.ToWeightArray(), TFPColorHashException);

  t.Clear();
  EXPECT_TRUE(t.AllIntegers());
  EXPECT_EQ(t.Count(), 0);
  EXPECT_EQ(t.GetValue(Rgba8(9, 9, 9)), nullptr);
  EXPECT_TRUE(t.ToWeightArray().empty());
  // The table released its share of the block.
  EXPECT_EQ(block.use_count(), 1);
}

TEST(ColorHashTable, ClearOnEmptyTable) {
  TFPColorHashTable t;
  t.Clear();
  EXPECT_EQ(t.Count(), 0);
  EXPECT_TRUE(t.ToWeightArray().empty());
}

TEST(ColorHashTable, RedLowNibbleBeforeHighNibble) {
  TFPColorHashTable t;
  t.AddToCount(Rgba8(0x12, 0, 0), 1);
  t.AddToCount(Rgba8(0x21, 0, 0), 1);
  const TFPColorWeightArray a = t.ToWeightArray();
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].Key.Red, 0x21);
  EXPECT_EQ(a[1].Key.Red, 0x12);
}

// Random colours, inserted in random order and with clustered values so that
// chains get long and are inserted into at the head, middle and end: the
// array must list every distinct key once, with its count, in the
// enumeration order.
TEST(ColorHashTable, WeightArrayListsEveryKeyInEnumerationOrder) {
  std::mt19937 rng(12345);
  TFPColorHashTable t;
  std::vector<TFPColorKey> adds;
  for (int i = 0; i < 20000; ++i) {
    const uint32_t v = rng();
    // Few alphas and red values, so paths are shared and chains fill up.
    TFPColorKey k{static_cast<uint8_t>((v & 3) * 0x41), static_cast<uint8_t>(v >> 8),
                  static_cast<uint8_t>(v >> 16), static_cast<uint8_t>((v >> 30) ? 255 : 0x17)};
    adds.push_back(k);
    if (i % 3 == 0) adds.push_back(k);
  }
  std::shuffle(adds.begin(), adds.end(), rng);
  std::map<uint32_t, uint64_t> counts;
  for (const TFPColorKey& k : adds) {
    TFPColor c = KeyToFPColor(k);
    c.Green ^= 0x00FF;  // low bytes must not matter
    t.AddToCount(c, 1);
    ++counts[k.AsUInt32()];
  }
  std::vector<TFPColorWeight> want;
  for (auto [k, n] : counts) want.push_back(TFPColorWeight{TFPColorKey::FromUInt32(k), n});
  std::sort(want.begin(), want.end(), [](const TFPColorWeight& a, const TFPColorWeight& b) {
    return EnumerationRank(a.Key) < EnumerationRank(b.Key);
  });
  EXPECT_EQ(t.Count(), static_cast<int32_t>(want.size()));
  EXPECT_EQ(t.ToWeightArray(), want);
  // Lookups agree, and a value's address survives later insertions.
  const void* first = t.GetValue(KeyToFPColor(want[0].Key));
  for (const TFPColorWeight& w : want) {
    const void* v = t.GetValue(KeyToFPColor(w.Key));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(*static_cast<const int64_t*>(v), static_cast<int64_t>(w.Weight));
  }
  for (int i = 0; i < 256; ++i) t.AddToCount(MakeFPColor(0, 0, static_cast<uint16_t>(i << 8), 0x4000), 1);
  EXPECT_EQ(t.GetValue(KeyToFPColor(want[0].Key)), first);
}

}  // namespace
