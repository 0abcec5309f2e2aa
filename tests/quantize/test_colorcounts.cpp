// The quantizers' folded state against the quantizers themselves: the
// octree's leaf list gives the tree's palette for any colour count (merges
// reaching every level), also when built in pieces and merged; the median
// cut's counts list colours exactly as the colour hash enumerates them and
// give its palette.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "image/fpimage.h"
#include "quantize/fpcolhash.h"
#include "quantize/colorcounts.h"
#include "quantize/fpmediancut.h"
#include "quantize/fpoctree.h"

namespace {

// Entries stay in index order, so comparing two of these lists also checks the order of the
// palettes, not just their set of colours.
std::vector<TFPColor> Colors(const TFPPalette& p) {
  std::vector<TFPColor> c;
  for (int32_t i = 0; i < p.EntryCount(); ++i) c.push_back(p.GetEntry(i));
  return c;
}

// Pictures whose colours cluster at several scales, so that the tree has
// dense and sparse parts and merging stops at different levels.
std::vector<std::unique_ptr<TFPMemoryImage>> Pictures(uint32_t seed, int count, int side) {
  std::mt19937 rng(seed);
  std::vector<std::unique_ptr<TFPMemoryImage>> pictures;
  for (int n = 0; n < count; ++n) {
    auto img = std::make_unique<TFPMemoryImage>(side, side);
    // The spread doubles from 4 at n = 0 to 256 at n = 6 and then starts over, so nine pictures
    // cover every scale and repeat the two narrowest.
    const int spread = 1 << (2 + n % 7);
    const uint32_t base = rng();
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) {
        // The eight-bit value wraps within 0 to 255, then the last term disturbs the low byte, so
        // a channel is rarely an exact multiple of 257 and code that reads more than the high byte
        // would show a difference.
        const auto ch = [&](int shift) {
          return static_cast<uint16_t>(
              (((base >> shift) & 255) + static_cast<int>(rng() % static_cast<uint32_t>(spread))) % 256 * 257 +
              rng() % 257);
        };
        // Pictures 1, 4, 7 and so on draw one of four alphas, 0, $5555, $AAAA or $FFFF; the others
        // are opaque and draw no random number for it.
        const uint16_t alpha = n % 3 == 1 ? static_cast<uint16_t>(rng() % 4 * 0x5555) : 0xFFFF;
        img->SetPixelColor(x, y, MakeFPColor(ch(0), ch(8), ch(16), alpha));
      }
    pictures.push_back(std::move(img));
  }
  return pictures;
}

// Each pixel goes into `whole` and into one of two partial lists, pictures 0 to 3 in `first` and
// the rest in `second`. The partial lists must merge to the same leaves, and both results must
// give the palette of a quantizer fed with the images.
TEST(OctreeLeaves, PaletteIsTheTreesForEveryColourCount) {
  const auto pictures = Pictures(11, 9, 40);
  TOctreeLeaves whole, first, second;
  for (size_t n = 0; n < pictures.size(); ++n) {
    const TFPMemoryImage& img = *pictures[n];
    for (int y = 0; y < img.Height(); ++y)
      for (int x = 0; x < img.Width(); ++x) {
        const TFPColor c = img.GetPixelColor(x, y);
        const auto r = static_cast<uint8_t>(c.Red >> 8), g = static_cast<uint8_t>(c.Green >> 8),
                   b = static_cast<uint8_t>(c.Blue >> 8);
        whole.AddPixel(r, g, b);
        (n < 4 ? first : second).AddPixel(r, g, b);
      }
  }
  first.Merge(second);
  ASSERT_EQ(first.LeafCount(), whole.LeafCount());
  // The nine pictures hold 9 x 40 x 40 = 14400 pixels, so 100000 exceeds any possible number of
  // leaves, while 2 forces the heaviest merging.
  for (uint32_t colors : {2u, 3u, 5u, 8u, 9u, 17u, 64u, 100u, 256u, 1000u, 5000u, 100000u}) {
    TFPOctreeQuantizer quantizer;
    for (const auto& img : pictures) quantizer.AddImage(img.get());
    quantizer.SetColorCount(colors);
    const std::unique_ptr<TFPPalette> want = quantizer.Quantize();
    ASSERT_TRUE(want);
    const std::unique_ptr<TFPPalette> got = whole.Palette(colors);
    ASSERT_TRUE(got);
    EXPECT_EQ(Colors(*got), Colors(*want)) << colors << " colours";
    EXPECT_EQ(Colors(*first.Palette(colors)), Colors(*want)) << colors << " colours, merged";
  }
  // An empty leaf list answers a null palette, even though a colour count is asked for.
  EXPECT_FALSE(TOctreeLeaves().Palette(100));
}

TEST(OctreeLeaves, PathsFollowTheTreesChildIndices) {
  // Level 0 takes bit 7 of red, green, blue as (4, 2, 1); level 6 bit 1.
  EXPECT_EQ(TOctreeLeaves::PathOf(0x80, 0, 0), 4u << 18);
  // Seven levels of three bits make a 21-bit path with level 0 on top. Green 2 plus blue 1 gives 3
  // there; bit 0 of each channel takes no part, which is why (1, 1, 1) maps to path 0.
  EXPECT_EQ(TOctreeLeaves::PathOf(0, 0x80, 0x80), 3u << 18);
  EXPECT_EQ(TOctreeLeaves::PathOf(0x02, 0, 0x02), 5u);
  EXPECT_EQ(TOctreeLeaves::PathOf(0x01, 0x01, 0x01), 0u);
  EXPECT_EQ(TOctreeLeaves::PathOf(0xFF, 0xFF, 0xFF), TOctreeLeaves::PathCount - 1);
}

TEST(MedianCutCounts, ListsColoursAsTheHashTableAndGivesItsPalette) {
  const auto pictures = Pictures(5, 6, 48);
  TFPMedianCutQuantizer reducer;
  reducer.SetMode(2);
  TFPColorHashTable table;
  TMedianCutCounts counts, first, second;
  uint64_t pixels = 0;
  for (size_t n = 0; n < pictures.size(); ++n) {
    const TFPMemoryImage& img = *pictures[n];
    for (int y = 0; y < img.Height(); ++y)
      for (int x = 0; x < img.Width(); ++x) {
        const TFPColor c = img.GetPixelColor(x, y);
        // The hash table counts what it is given, so the colour is reduced first; the counts take
        // the raw pixel and must do the mode 2 reduction themselves.
        table.AddToCount(reducer.ReduceColor(c), 1);
        counts.AddPixel(c);
        (n % 2 ? first : second).AddPixel(c);
        ++pixels;
      }
  }
  first.Merge(second);
  EXPECT_EQ(counts.ToWeightArray(), table.ToWeightArray());
  EXPECT_EQ(first.ToWeightArray(), table.ToWeightArray());

  for (uint32_t colors : {2u, 7u, 100u, 256u}) {
    TFPMedianCutQuantizer quantizer;
    quantizer.SetMode(2);
    quantizer.SetColorCount(colors);
    for (const auto& img : pictures) quantizer.AddImage(img.get());
    const std::unique_ptr<TFPPalette> want = quantizer.Quantize();
    ASSERT_TRUE(want);
    // No image is added here: the colour list replaces the counting pass, and the pixel total is
    // handed over separately.
    TFPMedianCutQuantizer fromCounts;
    fromCounts.SetMode(2);
    fromCounts.SetColorCount(colors);
    const std::unique_ptr<TFPPalette> got =
        fromCounts.QuantizeColorList(counts.ToWeightArray(), pixels);
    ASSERT_TRUE(got);
    EXPECT_EQ(Colors(*got), Colors(*want)) << colors << " colours";
  }
}

TEST(MedianCutCounts, CountsBeyondThirtyTwoBitsStayExact) {
  // One colour in more pixels than 32 bits hold, beside a small one.
  TMedianCutCounts counts;
  const TFPColorKey big{0xF8, 0x08, 0x10, 0xFF}, small{0x00, 0x00, 0x08, 0xFF};
  counts.AddCount(big, (uint64_t{1} << 32) + 5);
  counts.AddCount(big, uint64_t{1} << 33);
  counts.AddCount(small, 3);
  const TFPColorWeightArray list = counts.ToWeightArray();
  ASSERT_EQ(list.size(), 2u);
  // Alphas agree, so the low nibble of red decides: 0 for the small colour against 8 for the big
  // one, which therefore comes second.
  EXPECT_EQ(list[0], (TFPColorWeight{small, 3}));
  EXPECT_EQ(list[1], (TFPColorWeight{big, (uint64_t{3} << 32) + 5}));
  // Mode 2 clears the low three bits of red, green and blue, so a key with red 1 can never come
  // out of the reduction and is refused.
  EXPECT_THROW(counts.AddCount(TFPColorKey{1, 0, 0, 0}, 1), std::invalid_argument);

  TFPColorHashTable table;
  table.AddToCount(KeyToFPColor(big), int64_t{1} << 32);
  table.AddToCount(KeyToFPColor(big), 7);
  EXPECT_EQ(table.ToWeightArray()[0].Weight, (uint64_t{1} << 32) + 7);
}

}  // namespace
