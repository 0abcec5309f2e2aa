// Median-cut quantizer: the worked palettes, the exact sorting procedures
// (against a literal transcription), the averaging and its fallbacks, the
// progress protocol, and a whole-run comparison with a plain reference.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "quantize/fpmediancut.h"
#include "testutil.h"

namespace {

// Alpha defaults to opaque, so a three-value initialiser such as {10, 0, 0} describes a solid
// colour.
struct Rgba {
  uint8_t r, g, b, a = 255;
};

// Expanding through the key doubles each byte, so 10 becomes $0A0A, the form in which the
// quantizer returns its palette entries.
TFPColor C8(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  return KeyToFPColor(TFPColorKey{r, g, b, a});
}

// Pixels are taken row by row, and `px` must hold at least w x h of them.
std::unique_ptr<TFPMemoryImage> ImageOf(int32_t w, int32_t h, const std::vector<Rgba>& px) {
  auto img = std::make_unique<TFPMemoryImage>(w, h);
  for (int32_t i = 0; i < w * h; ++i) {
    const Rgba& c = px[static_cast<size_t>(i)];
    img->SetPixelColor(i % w, i / w, C8(c.r, c.g, c.b, c.a));
  }
  return img;
}

std::vector<TFPColor> Entries(const TFPPalette& p) {
  std::vector<TFPColor> v;
  for (int32_t i = 0; i < p.EntryCount(); ++i) v.push_back(p.GetEntry(i));
  return v;
}

// A smooth, photo-like picture with a few hundred mode-2 colours.
std::unique_ptr<TFPMemoryImage> Photo(int32_t size, unsigned seed) {
  // The standard fixes the sequence of this generator, so a given size and seed ask for the same
  // noise on each run, which the exact event counts below rely on.
  std::mt19937 rng(seed);
  auto img = std::make_unique<TFPMemoryImage>(size, size);
  const int ox = static_cast<int>(rng() % 64), oy = static_cast<int>(rng() % 64);
  for (int32_t y = 0; y < size; ++y) {
    for (int32_t x = 0; x < size; ++x) {
      const double fx = (x + ox) / 40.0, fy = (y + oy) / 55.0;
      const int noise = static_cast<int>(rng() % 9);
      const int r = std::clamp(static_cast<int>(128 + 100 * std::sin(fx) + noise), 0, 255);
      const int g = std::clamp(static_cast<int>(110 + 90 * std::cos(fy + fx / 3) + noise), 0, 255);
      const int b = std::clamp(static_cast<int>(90 + 80 * std::sin(fx * fy / 4)), 0, 255);
      // Red carries the noise in its low byte too. Red is at most 128 + 100 + 8 = 236, so adding
      // up to 8 more never carries into the high byte.
      img->SetPixelColor(x, y,
                         MakeFPColor(static_cast<uint16_t>(r * 257 + noise),
                                     static_cast<uint16_t>(g * 257), static_cast<uint16_t>(b * 257)));
    }
  }
  return img;
}

std::string Message(const std::function<void()>& f) { return MessageOf<std::runtime_error>(f); }

// ---------------------------------------------------------------------------
// Settings and pixel reduction

TEST(MedianCut, DefaultsAndModeValidation) {
  TFPMedianCutQuantizer q;
  EXPECT_TRUE(q.KeepsAlpha());
  EXPECT_EQ(q.Mode(), 1);
  EXPECT_EQ(q.ColorCount(), 256u);
  // The mode is a byte, so the message has to print it as a number and not as a character. The
  // refused value must also leave the previous mode in force, which the check after these calls
  // shows.
  EXPECT_EQ(Message([&] { q.SetMode(3); }), "Invalid quantizer mode: 3");
  EXPECT_EQ(Message([&] { q.SetMode(255); }), "Invalid quantizer mode: 255");
  EXPECT_EQ(q.Mode(), 1);
  EXPECT_THROW(q.SetMode(3), FPQuantizerException);
  q.SetMode(0);
  EXPECT_EQ(q.Mode(), 0);
  q.SetMode(2);
  EXPECT_EQ(q.Mode(), 2);
}

TEST(MedianCut, ReduceColorMasksPerMode) {
  const TFPColor in = MakeFPColor(0xFFFF, 0xFFFF, 0xFFFF, 0x1234);
  // Mode 0 changes nothing, mode 1 clears the low two bits of green and blue, and mode 2 the low
  // three bits of all colours. The mask applies to both bytes of a channel, and alpha passes
  // through untouched in each mode.
  const TFPColor want[3] = {in, MakeFPColor(0xFFFF, 0xFCFC, 0xFCFC, 0x1234),
                            MakeFPColor(0xF8F8, 0xF8F8, 0xF8F8, 0x1234)};
  TFPMedianCutQuantizer q;
  for (uint8_t m = 0; m < 3; ++m) {
    q.SetMode(m);
    EXPECT_EQ(q.ReduceColor(in), want[m]) << "mode " << int{m};
  }
}

TEST(MedianCut, WhiteImagePerMode) {
  // One colour means one box and no split, so the entry is the reduced white itself: it is not
  // stretched back to full white in modes 1 and 2.
  const auto img = ImageOf(3, 2, std::vector<Rgba>(6, Rgba{255, 255, 255}));
  const TFPColor want[3] = {MakeFPColor(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF),
                            MakeFPColor(0xFFFF, 0xFCFC, 0xFCFC, 0xFFFF),
                            MakeFPColor(0xF8F8, 0xF8F8, 0xF8F8, 0xFFFF)};
  for (uint8_t m = 0; m < 3; ++m) {
    TFPMedianCutQuantizer q;
    q.SetMode(m);
    q.AddImage(img.get());
    const auto p = q.Quantize();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Entries(*p), std::vector<TFPColor>{want[m]}) << "mode " << int{m};
  }
}

TEST(MedianCut, ModeOneMergesTheLowGreenBits) {
  // Greens $40 and $43 differ only in the two lowest bits of the high byte.
  const auto img = ImageOf(2, 1, {{10, 0x40, 0}, {10, 0x43, 0}});
  // Mode 1 clears the low two bits, so $43 becomes $40 and one entry remains; mode 0 keeps both.
  // The default of 256 colours rules out any merging by the boxes.
  const std::pair<uint8_t, size_t> cases[] = {{1, 1}, {0, 2}};
  for (auto [mode, entries] : cases) {
    TFPMedianCutQuantizer q;
    q.SetMode(mode);
    q.AddImage(img.get());
    EXPECT_EQ(q.Quantize()->EntryCount(), static_cast<int32_t>(entries)) << "mode " << int{mode};
  }
}

// ---------------------------------------------------------------------------
// Whole runs with known palettes

// Three of red 0, one each of red 10, 200 and 210 (opaque, mode 0). The
// table lists red 0, 210, 200, 10; the first split sorts on red.
std::unique_ptr<TFPMemoryImage> FourReds() {
  // The listing order follows the low nibble of red first: 0 is $00, 210 is $D2, 200 is $C8 and 10
  // is $0A, giving low nibbles 0, 2, 8 and 10.
  return ImageOf(6, 1, {{0, 0, 0}, {200, 0, 0}, {0, 0, 0}, {10, 0, 0}, {210, 0, 0}, {0, 0, 0}});
}

TEST(MedianCut, WorkedPalettesForTwoAndThreeColours) {
  const auto img = FourReds();
  struct Case {
    uint32_t colorCount;
    std::vector<TFPColor> want;
  };
  // Sorted on red the list is 0, 10, 200, 210 and splits after 10; the upper half averages 205,
  // which is $CD. For three colours the lower box splits again and the remaining pair sorts to the
  // front. For four that pair splits too: 200 keeps its place and 210 goes to the end.
  const Case cases[] = {
      // Red mean of the lower box is 10 / 4 = 2.5: half to even gives 2.
      {2, {MakeFPColor(0x0202, 0, 0), MakeFPColor(0xCDCD, 0, 0)}},
      // The box of two colours comes first.
      {3, {MakeFPColor(0xCDCD, 0, 0), MakeFPColor(0, 0, 0), MakeFPColor(0x0A0A, 0, 0)}},
      // No more colours than asked: one entry each, in the order the
      // splits and the box sort left them.
      {4, {C8(200, 0, 0), C8(0, 0, 0), C8(10, 0, 0), C8(210, 0, 0)}},
      {100, {C8(200, 0, 0), C8(0, 0, 0), C8(10, 0, 0), C8(210, 0, 0)}},
  };
  for (const Case& c : cases) {
    TFPMedianCutQuantizer q;
    q.SetMode(0);
    q.SetColorCount(c.colorCount);
    q.AddImage(img.get());
    const auto p = q.Quantize();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Entries(*p), c.want) << "ColorCount " << c.colorCount;
  }
}

TEST(MedianCut, FewColoursGiveOneEntryEachIncludingAlpha) {
  const auto img = ImageOf(5, 1, {{1, 2, 3, 4}, {1, 2, 3, 200}, {90, 80, 70}, {1, 2, 3, 4}, {5, 5, 5}});
  TFPMedianCutQuantizer q;
  q.SetMode(0);
  q.SetColorCount(4);
  q.AddImage(img.get());
  auto got = Entries(*q.Quantize());
  std::vector<TFPColor> want = {C8(1, 2, 3, 4), C8(1, 2, 3, 200), C8(90, 80, 70), C8(5, 5, 5)};
  // Only the set of colours matters here, so both lists are sorted by packed key before they are
  // compared.
  auto less = [](const TFPColor& a, const TFPColor& b) {
    return FPColorToKey(a).AsUInt32() < FPColorToKey(b).AsUInt32();
  };
  std::sort(got.begin(), got.end(), less);
  std::sort(want.begin(), want.end(), less);
  EXPECT_EQ(got, want);
}

TEST(MedianCut, BoxOfThreeSplitsIntoTwoAndOne) {
  const auto img = ImageOf(3, 1, {{40, 0, 0}, {20, 0, 0}, {0, 0, 0}});
  TFPMedianCutQuantizer q;
  q.SetMode(0);
  q.SetColorCount(2);
  q.AddImage(img.get());
  // The table lists 0, 20, 40 and the middle index is (0 + 2) / 2 = 1, which belongs to the lower
  // half. That box averages 0 and 20 to 10, leaving 40 alone.
  EXPECT_EQ(Entries(*q.Quantize()), (std::vector<TFPColor>{C8(10, 0, 0), C8(40, 0, 0)}));
}

TEST(MedianCut, LaterBoxWithTheSameMeanTakesItsMiddleColour) {
  // Listed in table order (0,0,0), (16,16,0), (0,2,0), (8,6,0) with weights
  // 2, 1, 1, 2. Red and green spread equally, so the sort is on blue, which
  // is constant: the split is by table order. Both halves average (5,5,0).
  const auto img = ImageOf(6, 1, {{0, 0, 0}, {16, 16, 0}, {0, 2, 0}, {8, 6, 0}, {0, 0, 0}, {8, 6, 0}});
  TFPMedianCutQuantizer q;
  q.SetMode(0);
  q.SetColorCount(2);
  q.AddImage(img.get());
  // The first box has red and green 16 / 3 = 5.33, the second red 16 / 3 and green 14 / 3 = 4.67,
  // and all round to 5. The second box spans indices 2 to 3, so its middle is index 2, the colour
  // (0,2,0).
  EXPECT_EQ(Entries(*q.Quantize()), (std::vector<TFPColor>{C8(5, 5, 0), C8(0, 2, 0)}));
}

// ---------------------------------------------------------------------------
// Box analysis and averaging

TFPColorWeightArray ListOf(const std::vector<std::pair<Rgba, uint32_t>>& v) {
  // The list keeps the given order and weights, bypassing the hash table, so box functions can be
  // tested on arrangements and totals that no small picture would produce.
  TFPColorWeightArray a;
  for (auto [c, w] : v) a.push_back(TFPColorWeight{TFPColorKey{c.r, c.g, c.b, c.a}, w});
  return a;
}

TEST(MedianCut, LargestDimensionNeedsAStrictlyWidestChannel) {
  struct Case {
    const char* name;
    std::vector<std::pair<Rgba, uint32_t>> colours;
    uint32_t want;
  };
  const Case cases[] = {
      {"alpha widest", {{{0, 0, 0, 0}, 1}, {{9, 9, 9, 10}, 1}}, 0},
      {"red widest", {{{0, 0, 0}, 1}, {{10, 9, 9}, 1}}, 1},
      {"green widest", {{{0, 0, 0}, 1}, {{9, 10, 9}, 1}}, 2},
      {"blue widest", {{{0, 0, 0}, 1}, {{9, 9, 10}, 1}}, 3},
      {"red and green tie, no blue", {{{0, 0, 7}, 1}, {{10, 10, 7}, 1}}, 3},
      {"alpha and red tie over green", {{{0, 0, 0, 0}, 1}, {{10, 5, 0, 10}, 1}}, 3},
      {"single colour", {{{3, 4, 5}, 1}}, 3},
      {"weights do not count", {{{0, 0, 0}, 1000}, {{1, 0, 0}, 1}, {{0, 2, 0}, 1}}, 2},
  };
  for (const Case& c : cases) {
    const TFPColorWeightArray list = ListOf(c.colours);
    // A box holds its size, first index and last index, with the last one inclusive.
    const TMCBox box{static_cast<uint32_t>(list.size()), 0, static_cast<int32_t>(list.size()) - 1};
    // Answer 3 means blue but is also the result when no channel is strictly widest, so a tie
    // between red and green sorts on blue even if blue is constant.
    EXPECT_EQ(TFPMedianCutQuantizer::LargestDimension(list, box), c.want) << c.name;
  }
}

TEST(MedianCut, CompareOnDimensionGuardsTheDimension) {
  const TFPColorKey a{1, 2, 3, 4}, b{1, 3, 2, 4};
  // Dimensions 0 to 3 stand for alpha, red, green and blue. The keys differ only in green (2
  // against 3) and blue (3 against 2), hence the opposite signs.
  EXPECT_EQ(TFPMedianCutQuantizer::CompareOnDimension(0, a, b), 0);
  EXPECT_EQ(TFPMedianCutQuantizer::CompareOnDimension(1, a, b), 0);
  EXPECT_EQ(TFPMedianCutQuantizer::CompareOnDimension(2, a, b), -1);
  EXPECT_EQ(TFPMedianCutQuantizer::CompareOnDimension(3, a, b), 1);
  EXPECT_EQ(Message([&] { TFPMedianCutQuantizer::CompareOnDimension(4, a, b); }),
            "Invalid dimension: 4");
  // Two elements force at least one comparison, and it is the comparison that rejects dimension 7.
  TFPColorWeightArray list = ListOf({{{2, 0, 0}, 1}, {{1, 0, 0}, 1}});
  EXPECT_EQ(Message([&] { TFPMedianCutQuantizer::SortColors(list, 0, 1, 7); }),
            "Invalid dimension: 7");
  // A range of one element compares nothing.
  EXPECT_NO_THROW(TFPMedianCutQuantizer::SortColors(list, 1, 1, 7));
}

TEST(MedianCut, BoxColorAveragesAndFallsBack) {
  // Colours by red only; the box is the whole list.
  const TFPColorWeightArray list =
      ListOf({{{10, 0, 0}, 1}, {{20, 0, 0}, 1}, {{30, 0, 0}, 1}, {{40, 0, 0}, 1}, {{50, 0, 0}, 2}});
  const TMCBox box{5, 0, 4};  // mean red (10+20+30+40+100)/6 = 33.33
  struct Case {
    const char* name;
    std::vector<uint8_t> used;  // reds already handed out
    uint8_t want;
  };
  const Case cases[] = {
      {"mean free", {}, 33},
      {"mean taken: middle element", {33}, 30},
      {"mean and middle taken: first free", {33, 30}, 10},
      {"first free after taken ones", {33, 30, 10, 20}, 40},
      {"all taken: the last colour", {33, 10, 20, 30, 40, 50}, 50},
  };
  for (const Case& c : cases) {
    TFPColorHashTable used;
    // The table serves as a set of colours already given out: a colour is taken as soon as it has
    // an entry, whatever its count.
    for (uint8_t r : c.used) used.AddToCount(C8(r, 0, 0), 1);
    EXPECT_EQ(TFPMedianCutQuantizer::BoxColor(list, box, used), C8(c.want, 0, 0)) << c.name;
    // The answer is recorded as handed out.
    EXPECT_NE(used.GetValue(C8(c.want, 0, 0)), nullptr) << c.name;
  }
}

TEST(MedianCut, BoxColorRoundsHalfToEvenWithWideSums) {
  struct Case {
    const char* name;
    std::vector<std::pair<Rgba, uint32_t>> colours;
    TFPColor want;
  };
  // The third case is 5005 / 2000 = 2.5025, which must go up although an exact 2.5 goes down. In
  // the wide case 255 x (2^32 - 1) / (2^33 - 2) is exactly 127.5 and rounds to the even 128.
  const Case cases[] = {
      {"2.5 down", {{{0, 0, 0}, 1}, {{5, 0, 0}, 1}}, C8(2, 0, 0)},
      {"3.5 up", {{{0, 0, 0}, 1}, {{7, 0, 0}, 1}}, C8(4, 0, 0)},
      {"just above half", {{{0, 0, 0}, 999}, {{5, 0, 0}, 1001}}, C8(3, 0, 0)},
      {"alpha too", {{{0, 0, 0, 1}, 1}, {{0, 0, 0, 2}, 1}}, C8(0, 0, 0, 2)},
      // Sums far beyond 32 bits: 255 x (2^32 - 1) and a total of 2^33 - 2.
      {"wide sums",
       {{{255, 0, 255, 255}, 4294967295u}, {{0, 255, 255, 255}, 4294967295u}},
       C8(128, 128, 255, 255)},
      {"one heavy colour", {{{200, 100, 50, 255}, 4294967295u}, {{0, 0, 0, 255}, 1}},
       C8(200, 100, 50, 255)},
  };
  for (const Case& c : cases) {
    const TFPColorWeightArray list = ListOf(c.colours);
    // A fresh table for each case keeps the mean free, so the fallbacks cannot hide a rounding
    // error.
    TFPColorHashTable used;
    const TMCBox box{static_cast<uint32_t>(list.size()), 0, static_cast<int32_t>(list.size()) - 1};
    EXPECT_EQ(TFPMedianCutQuantizer::BoxColor(list, box, used), c.want) << c.name;
  }
}

// ---------------------------------------------------------------------------
// The sorting procedures against a literal, fully recursive transcription.

void LiteralSortColors(TFPColorWeightArray& list, int32_t L, int32_t R, uint32_t D) {
  if (L >= R) return;
  // The first element is the pivot. It is copied because its slot is overwritten before the pivot
  // is written to its new place.
  const TFPColorWeight P = list[L];
  int32_t I = L + 1, J = R;
  auto cmp = [D](const TFPColorWeight& a, const TFPColorWeight& b) {
    return TFPMedianCutQuantizer::CompareOnDimension(D, a.Key, b.Key);
  };
  do {
    while (I <= R && cmp(list[I], P) <= 0) ++I;
    while (cmp(list[J], P) == 1) --J;
    if (I < J) std::swap(list[I], list[J]);
  } while (!(I > J));
  // An element equal to the pivot on this channel is not exchanged with it. Dropping this test
  // would still sort correctly but would change the order of equal keys, and with it which colours
  // fall into which box.
  if (cmp(list[J], P) != 0) {
    list[L] = list[J];
    list[J] = P;
  }
  // Position J is final, so both calls leave it out. With all keys equal the left range shrinks by
  // just one element per call, hence a depth equal to the length.
  LiteralSortColors(list, L, J - 1, D);
  LiteralSortColors(list, I, R, D);
}

void LiteralSortBoxes(std::vector<TMCBox>& boxes, int32_t L, int32_t R) {
  if (L >= R) return;
  const TMCBox P = boxes[L];
  int32_t I = L + 1, J = R;
  // The same partition with the comparisons turned round, so boxes end up in descending order of
  // size. Sizes 1, 2 become 2, 1, while equal sizes keep their places.
  do {
    while (I <= R && boxes[I].Size >= P.Size) ++I;
    while (boxes[J].Size < P.Size) --J;
    if (I < J) std::swap(boxes[I], boxes[J]);
  } while (!(I > J));
  if (boxes[J].Size != P.Size) {
    boxes[L] = boxes[J];
    boxes[J] = P;
  }
  LiteralSortBoxes(boxes, L, J - 1);
  LiteralSortBoxes(boxes, I, R);
}

// Keys on channel D given by `keys`; the other channels number the records
// so that the order of equal keys is visible.
TFPColorWeightArray Records(const std::vector<uint8_t>& keys, uint32_t D) {
  TFPColorWeightArray a;
  for (size_t i = 0; i < keys.size(); ++i) {
    // The multiplier is odd, so different indices give different 32-bit keys before channel D is
    // overwritten. The weight holds the index as well, which keeps every record distinct and
    // traceable.
    TFPColorKey k = TFPColorKey::FromUInt32(static_cast<uint32_t>(i * 2654435761u));
    (D == 0 ? k.Alpha : D == 1 ? k.Red : D == 2 ? k.Green : k.Blue) = keys[i];
    a.push_back(TFPColorWeight{k, static_cast<uint32_t>(i)});
  }
  return a;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> SortInputs(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::pair<std::string, std::vector<uint8_t>>> v;
  // Each generator result is cut to a byte. The order of these calls matters, as the random inputs
  // share one generator and a new input in between would change those after it.
  auto make = [&](const std::string& name, auto f) {
    std::vector<uint8_t> k(n);
    for (size_t i = 0; i < n; ++i) k[i] = static_cast<uint8_t>(f(i));
    v.emplace_back(name, k);
  };
  make("random", [&](size_t) { return rng(); });
  make("three values", [&](size_t) { return rng() % 3; });
  make("all equal", [](size_t) { return 7; });
  make("ascending", [n](size_t i) { return i * 256 / n; });
  make("descending", [n](size_t i) { return 255 - i * 256 / n; });
  make("ascending, smallest last", [n](size_t i) { return i + 1 == n ? 0 : 1 + i * 255 / n; });
  // The keys rise to the middle and fall again: for n = 5 they are 0, 102, 204, 102, 0.
  make("organ pipe", [n](size_t i) { return std::min(i, n - 1 - i) * 510 / n; });
  make("sawtooth", [](size_t i) { return i % 17; });
  make("equal runs then random", [&, n](size_t i) { return i < n / 2 ? 100 : rng() % 200; });
  return v;
}

TEST(MedianCut, SortColorsMatchesTheLiteralProcedure) {
  for (size_t n : {2u, 3u, 5u, 16u, 101u, 3000u}) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
      for (const auto& [name, keys] : SortInputs(n, seed)) {
        for (uint32_t D = 0; D < 4; ++D) {
          TFPColorWeightArray mine = Records(keys, D), literal = mine;
          // Sub-ranges as the splits use them, and the whole list.
          const int32_t L = n > 4 ? 1 : 0;
          // For n = 5 the range is 1 to 3, for n = 3 the whole list. Comparing the entire list
          // afterwards also shows that the records outside the range were left alone.
          const int32_t R = static_cast<int32_t>(n) - (n > 4 ? 2 : 1);
          TFPMedianCutQuantizer::SortColors(mine, L, R, D);
          LiteralSortColors(literal, L, R, D);
          ASSERT_EQ(mine, literal) << name << " n=" << n << " D=" << D << " seed=" << seed;
          // The second sort starts from the partly sorted list, so it sees ordered stretches as a
          // box split earlier would.
          TFPMedianCutQuantizer::SortColors(mine, 0, static_cast<int32_t>(n) - 1, D);
          LiteralSortColors(literal, 0, static_cast<int32_t>(n) - 1, D);
          ASSERT_EQ(mine, literal) << name << " n=" << n << " D=" << D << " whole";
        }
      }
    }
  }
}

TEST(MedianCut, SortBoxesMatchesTheLiteralProcedure) {
  std::mt19937 rng(99);
  for (size_t n : {2u, 3u, 7u, 100u, 2000u}) {
    for (uint32_t spread : {1u, 3u, 50u, 4000000000u}) {
      std::vector<TMCBox> mine;
      for (size_t i = 0; i < n; ++i) {
        // The indices record where each box started, so the order of equal sizes is visible. A
        // spread of 1 makes all sizes 0, and the largest spread passes 2^31, where a signed
        // comparison would give another order.
        mine.push_back(TMCBox{static_cast<uint32_t>(rng() % spread + (spread > 100 ? rng() % 2 : 0)),
                              static_cast<int32_t>(i), static_cast<int32_t>(i)});
      }
      std::vector<TMCBox> literal = mine;
      TFPMedianCutQuantizer::SortBoxes(mine, 0, static_cast<int32_t>(n) - 1);
      LiteralSortBoxes(literal, 0, static_cast<int32_t>(n) - 1);
      ASSERT_EQ(mine, literal) << "n=" << n << " spread=" << spread;
    }
  }
}

// Runs f on a thread with a small stack: the literal procedure recurses once
// per element on these inputs and would overflow it.
void OnSmallStack(const std::function<void()>& f) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 128 * 1024);
  pthread_t t;
  // A lambda without captures converts to the plain function pointer that pthread_create takes, so
  // `f` travels through the void pointer. It stays valid because the thread is joined before the
  // function returns.
  auto call = [](void* p) -> void* {
    (*static_cast<const std::function<void()>*>(p))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&t, &attr, call, const_cast<std::function<void()>*>(&f)), 0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(MedianCut, SortColorsRecursionStaysShallow) {
  const size_t n = 20000;
  for (const auto& [name, keys] : SortInputs(n, 5)) {
    if (name == "descending" || name == "organ pipe") continue;  // quadratic time, shallow anyway
    TFPColorWeightArray mine = Records(keys, 2), literal = mine;
    // The literal sort runs on the ordinary stack; only the procedure under test has to fit in the
    // small one.
    LiteralSortColors(literal, 0, static_cast<int32_t>(n) - 1, 2);
    OnSmallStack([&] { TFPMedianCutQuantizer::SortColors(mine, 0, static_cast<int32_t>(n) - 1, 2); });
    EXPECT_EQ(mine, literal) << name;
  }
  // A box two million colours long, constant on the sort channel.
  TFPColorWeightArray big = Records(std::vector<uint8_t>(2000000, 42), 3);
  // Equal keys are never moved, so the expected result is the input itself. The literal procedure
  // would need two million nested calls and quadratic time here.
  const TFPColorWeightArray before = big;
  OnSmallStack([&] { TFPMedianCutQuantizer::SortColors(big, 0, 1999999, 3); });
  EXPECT_EQ(big, before);
}

// ---------------------------------------------------------------------------
// Progress protocol

struct Event {
  // Only stage and percent take part in the comparison; the sender, message and incoming continue
  // flag are checked as each event arrives.
  TQuantizeStage stage;
  int percent;
  friend bool operator==(const Event&, const Event&) = default;
};

// Records events; answers Continue = false at event number stopAt (0-based).
struct Recorder {
  std::vector<Event> events;
  // The event count is never negative, so -1 means the run is not stopped.
  int stopAt = -1;
  // The handler keeps a pointer to this recorder, which must therefore stay in place and outlive
  // the run.
  TQuantizeProgressEvent Handler(TFPColorQuantizer* expectedSender) {
    return [this, expectedSender](TFPColorQuantizer* sender, TQuantizeStage stage, uint8_t percent,
                                  const std::string& msg, bool& cont) {
      EXPECT_EQ(sender, expectedSender);
      EXPECT_TRUE(msg.empty());
      EXPECT_TRUE(cont);
      // Before the push, the size is the index of the current event. The event that stops the run
      // is still recorded, so a stop at 5 leaves six events.
      if (static_cast<int>(events.size()) == stopAt) cont = false;
      events.push_back(Event{stage, percent});
    };
  }
};

TEST(MedianCut, ProgressForOnePictureOfHundredColours) {
  // 65536 pixels, ColorCount 100: step 1311, 655 units per split. Counting
  // raises the percent to 49, the 99 splits to 99, the 100 entries add 100
  // units (below one step), and the end event says 100.
  const auto img = Photo(256, 1);
  TFPMedianCutQuantizer q;
  q.SetMode(2);
  q.SetColorCount(100);
  q.AddImage(img.get());
  Recorder rec;
  q.SetOnProgress(rec.Handler(&q));
  const auto p = q.Quantize();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->EntryCount(), 100);
  std::vector<Event> want{{qsBegin, 0}};
  // Counting makes 65536 / 1311 = 49 events and leaves 1297 units. The splits add 99 x 655 =
  // 64845, which makes 50 more steps and leaves 592, and 100 entries bring that only to 692.
  for (int i = 1; i <= 99; ++i) want.push_back({qsProgress, i});
  want.push_back({qsEnd, 100});
  EXPECT_EQ(rec.events, want);
}

TEST(MedianCut, ASplitMayRaiseThePercentBySeveralSteps) {
  // ColorCount 2: step (131072 + 2) div 100 = 1310, 32768 units per split.
  // Counting fires 50 events and leaves 36 units; the one split brings the
  // counter to 32804, which is 25 steps at once: a single event with 75.
  const auto img = Photo(256, 1);
  TFPMedianCutQuantizer q;
  q.SetMode(2);
  q.SetColorCount(2);
  q.AddImage(img.get());
  Recorder rec;
  q.SetOnProgress(rec.Handler(&q));
  const auto p = q.Quantize();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->EntryCount(), 2);
  std::vector<Event> want{{qsBegin, 0}};
  for (int i = 1; i <= 50; ++i) want.push_back({qsProgress, i});
  // The 25 steps use 32750 of the 32804 units. The 54 left over plus one unit for each of the two
  // entries stay below a step, so the end event follows directly.
  want.push_back({qsProgress, 75});
  want.push_back({qsEnd, 100});
  EXPECT_EQ(rec.events, want);
}

TEST(MedianCut, StopEndsTheRunWithoutFurtherEvents) {
  const auto img = Photo(256, 2);
  // Event 0 is qsBegin, 1-49 come from counting, 50-99 from splitting.
  for (int stopAt : {0, 1, 49, 50, 99}) {
    TFPMedianCutQuantizer q;
    q.SetMode(2);
    q.SetColorCount(100);
    q.AddImage(img.get());
    Recorder rec;
    rec.stopAt = stopAt;
    q.SetOnProgress(rec.Handler(&q));
    // A stopped run answers null and sends no end event, whichever phase it was in.
    EXPECT_EQ(q.Quantize(), nullptr) << stopAt;
    EXPECT_EQ(rec.events.size(), static_cast<size_t>(stopAt + 1)) << stopAt;
  }
}

TEST(MedianCut, StopWhileBuildingThePalette) {
  // One pixel per colour, 300 colours, ColorCount 256: step (600 + 256) div
  // 100 = 8 and one unit per split.
  std::vector<Rgba> px;
  // Red wraps after 255, but green tells the repeats apart: pixel 0 is (0, 0, 9) and pixel 256 is
  // (0, 85, 9). Mode 0 is needed below so that the reduction does not merge neighbours.
  for (int i = 0; i < 300; ++i) px.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(i / 3), 9});
  const auto img = ImageOf(300, 1, px);
  TFPMedianCutQuantizer q;
  q.SetMode(0);
  q.AddImage(img.get());
  Recorder all;
  q.SetOnProgress(all.Handler(&q));
  ASSERT_NE(q.Quantize(), nullptr);
  // 300 pixels: 37 events, 4 units left; 255 splits: 32 events, 3 left;
  // 256 entries: 32 events, passing 100 percent; then the end event.
  ASSERT_EQ(all.events.size(), 1u + 37 + 32 + 32 + 1);
  // The running percent is not capped: 37 + 32 + 32 = 101 steps make the last running event report
  // 101, and only the end event returns to 100.
  EXPECT_EQ(all.events[101], (Event{qsProgress, 101}));
  EXPECT_EQ(all.events[102], (Event{qsEnd, 100}));

  Recorder rec;
  // The begin event, 37 counting events and 32 split events take indices 0 to 69, so the palette
  // phase starts at index 70 and its fifth event is 74.
  rec.stopAt = 69 + 5;  // the fifth event of the palette phase
  q.SetOnProgress(rec.Handler(&q));
  EXPECT_EQ(q.Quantize(), nullptr);
  EXPECT_EQ(rec.events.size(), 75u);
}

TEST(MedianCut, StopOnEndEventKeepsThePalette) {
  const auto img = FourReds();
  TFPMedianCutQuantizer q;
  q.AddImage(img.get());
  // 6 pixels, ColorCount 2: step (12 + 2) div 100 = 0, so no running event.
  q.SetColorCount(2);
  Recorder rec;
  rec.stopAt = 1;  // the end event
  q.SetOnProgress(rec.Handler(&q));
  const auto p = q.Quantize();
  // By the time the end event is sent the palette is complete, so clearing the flag there no
  // longer discards it.
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(rec.events, (std::vector<Event>{{qsBegin, 0}, {qsEnd, 100}}));
}

TEST(MedianCut, NoPixelsGiveNoPalette) {
  TFPMemoryImage empty(0, 0), tall(0, 5);
  // No image at all, a null image, and a mix of null with images that have no pixels, one of which
  // has rows of width 0. Each still sends both the begin and the end event.
  const std::vector<std::vector<TFPCustomImage*>> cases = {{}, {nullptr}, {&empty, nullptr, &tall}};
  for (const auto& images : cases) {
    TFPMedianCutQuantizer q;
    for (TFPCustomImage* i : images) q.AddImage(i);
    Recorder rec;
    q.SetOnProgress(rec.Handler(&q));
    EXPECT_EQ(q.Quantize(), nullptr);
    EXPECT_EQ(rec.events, (std::vector<Event>{{qsBegin, 0}, {qsEnd, 100}}));
  }
}

TEST(MedianCut, RunsAreRepeatableAndSurviveAHandlerException) {
  const auto a = Photo(64, 3), b = Photo(48, 4);
  TFPMedianCutQuantizer q;
  q.SetMode(2);
  q.SetColorCount(40);
  q.AddImage(a.get());
  q.AddImage(b.get());
  q.AddImage(nullptr);
  const auto first = Entries(*q.Quantize());
  EXPECT_EQ(first.size(), 40u);

  q.SetOnProgress([](TFPColorQuantizer*, TQuantizeStage stage, uint8_t percent, const std::string&,
                     bool&) {
    // There are 64 x 64 + 48 x 48 = 6400 pixels and a step of 128, so counting ends exactly at 50.
    // Each split adds 160 units, and the eighth reaches 60, so the exception leaves from the
    // middle of the splitting.
    if (stage == qsProgress && percent == 60) throw std::runtime_error("handler gave up");
  });
  EXPECT_EQ(Message([&] { q.Quantize(); }), "handler gave up");

  q.SetOnProgress(nullptr);
  // The same object runs again after the exception and must give the first palette, so no colours,
  // boxes or used entries may carry over. The null image still counts as one of the three.
  EXPECT_EQ(Entries(*q.Quantize()), first);
  EXPECT_EQ(q.ImageCount(), 3);
}

// ---------------------------------------------------------------------------
// Whole runs against a plain reference: ordered map instead of the trie,
// the literal recursive sorts, 32-bit sums (exact at these sizes).

std::vector<TFPColor> ReferenceMedianCut(const std::vector<const TFPCustomImage*>& images,
                                         uint8_t mode, uint32_t colorCount) {
  // Rearranges the nibbles of a packed key so that plain numeric order equals the table's
  // enumeration order. Red $21 ranks as $100200 and red $12 as $200100, so $21 comes first. No
  // bits are lost, so each colour has its own rank.
  auto rank = [](uint32_t k) {
    auto n = [k](int shift) { return (k >> shift) & 15u; };
    return n(28) << 28 | n(24) << 24 | n(0) << 20 | n(8) << 16 | n(16) << 12 | n(4) << 8 |
           n(12) << 4 | n(20);
  };
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> counts;  // rank -> key, count
  // The reduction is borrowed from the quantizer, so a wrong mask would not show in this
  // comparison; the mode tests above cover the masks.
  TFPMedianCutQuantizer reducer;
  reducer.SetMode(mode);
  for (const TFPCustomImage* img : images) {
    for (int32_t y = 0; y < img->Height(); ++y) {
      for (int32_t x = 0; x < img->Width(); ++x) {
        const uint32_t k = FPColorToKey(reducer.ReduceColor(img->GetPixelColor(x, y))).AsUInt32();
        auto& e = counts[rank(k)];
        e.first = k;
        ++e.second;
      }
    }
  }
  TFPColorWeightArray list;
  for (auto& [r, e] : counts) list.push_back({TFPColorKey::FromUInt32(e.first), e.second});
  const int32_t n = static_cast<int32_t>(list.size());
  // All boxes are allocated at once, so the reference taken in the loop stays valid while new
  // boxes are written. At least one colour must be asked for, since box 0 is filled
  // unconditionally.
  std::vector<TMCBox> boxes(colorCount);
  boxes[0] = {static_cast<uint32_t>(n), 0, n - 1};
  int32_t boxCount = 1;
  while (static_cast<uint32_t>(boxCount) < colorCount) {
    int32_t b = 0;
    while (b < boxCount && boxes[b].Size < 2) ++b;
    // Every box is down to a single colour, so fewer entries than asked for come out.
    if (b == boxCount) break;
    TMCBox& box = boxes[b];
    LiteralSortColors(list, box.First, box.Last, TFPMedianCutQuantizer::LargestDimension(list, box));
    const int32_t mid = (box.First + box.Last) >> 1;
    // The new box must be written before the old one is shortened, as it needs the old last index.
    // Indices 0 to 4 have the middle 2, giving a lower box of three and an upper box of two.
    boxes[boxCount] = {static_cast<uint32_t>(box.Last - mid), mid + 1, box.Last};
    box.Last = mid;
    box.Size = static_cast<uint32_t>(mid - box.First + 1);
    LiteralSortBoxes(boxes, 0, boxCount);
    ++boxCount;
  }
  std::vector<TFPColor> out;
  std::vector<uint32_t> used;
  auto isUsed = [&](const TFPColor& c) {
    return std::find(used.begin(), used.end(), FPColorToKey(c).AsUInt32()) != used.end();
  };
  for (int32_t i = 0; i < boxCount; ++i) {
    const TMCBox& box = boxes[i];
    // The photo set has the most pixels, 3 x 96 x 96 = 27648, so a sum is at most 27648 x 255,
    // about seven million, far inside 32 bits.
    uint32_t s[4] = {}, total = 0;
    for (int32_t j = box.First; j <= box.Last; ++j) {
      const TFPColorWeight& c = list[j];
      s[0] += c.Key.Red * c.Weight;
      s[1] += c.Key.Green * c.Weight;
      s[2] += c.Key.Blue * c.Weight;
      s[3] += c.Key.Alpha * c.Weight;
      total += c.Weight;
    }
    uint8_t m[4];
    for (int ch = 0; ch < 4; ++ch) {
      // In the default rounding mode nearbyint takes halves to the even neighbour, the same rule
      // as in the worked palettes.
      m[ch] = static_cast<uint8_t>(std::min(255.0L, std::nearbyint(static_cast<long double>(s[ch]) / total)));
    }
    TFPColor col = KeyToFPColor(TFPColorKey{m[0], m[1], m[2], m[3]});
    // The order is mean, middle colour, then the first free colour of the box. If none is free the
    // loop simply runs out, and the last colour is used a second time.
    if (isUsed(col)) {
      col = KeyToFPColor(list[(box.First + box.Last) >> 1].Key);
      if (isUsed(col)) {
        for (int32_t j = box.First; j <= box.Last; ++j) {
          col = KeyToFPColor(list[j].Key);
          if (!isUsed(col)) break;
        }
      }
    }
    used.push_back(FPColorToKey(col).AsUInt32());
    out.push_back(col);
  }
  return out;
}

TEST(MedianCut, WholeRunsMatchThePlainReference) {
  std::mt19937 rng(7);
  // Photo-like pictures, and small random ones with few values per channel
  // (many equal keys, translucent pixels, duplicate means).
  std::vector<std::unique_ptr<TFPMemoryImage>> photos;
  for (unsigned s = 10; s < 13; ++s) photos.push_back(Photo(96, s));
  std::vector<std::unique_ptr<TFPMemoryImage>> noisy;
  for (int s = 0; s < 3; ++s) {
    std::vector<Rgba> px;
    for (int i = 0; i < 40 * 30; ++i) {
      // These choices allow at most 4 x 3 x 5 x 2 = 120 colours, so a request for 256 exercises
      // the case of one entry per colour, while 2 and 7 force wide boxes with many equal keys.
      px.push_back({static_cast<uint8_t>(rng() % 4 * 40), static_cast<uint8_t>(rng() % 3 * 60),
                    static_cast<uint8_t>(rng() % 5 * 8), static_cast<uint8_t>(rng() % 8 == 0 ? 128 : 255)});
    }
    noisy.push_back(ImageOf(40, 30, px));
  }
  for (uint8_t mode = 0; mode < 3; ++mode) {
    for (uint32_t colorCount : {2u, 7u, 100u, 256u}) {
      for (int set = 0; set < 2; ++set) {
        const auto& imgs = set == 0 ? photos : noisy;
        TFPMedianCutQuantizer q;
        q.SetMode(mode);
        q.SetColorCount(colorCount);
        // Both sides read the same images in the same order; the pictures stay owned by the
        // vectors above, which outlive all runs.
        std::vector<const TFPCustomImage*> refImages;
        for (const auto& i : imgs) {
          q.AddImage(i.get());
          refImages.push_back(i.get());
        }
        EXPECT_EQ(Entries(*q.Quantize()), ReferenceMedianCut(refImages, mode, colorCount))
            << "mode " << int{mode} << " colours " << colorCount << " set " << set;
      }
    }
  }
}

}  // namespace
