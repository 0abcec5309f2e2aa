// The statistics list: line text, counting by index with repeated names,
// the comparison, and the sort by count under every pivot choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/palettestats.h"

namespace {

// The index goes into the name, so lines with equal counts stay distinct and a sorted line still
// tells where it started: {5, 9, 5} gives "$00000000=5", "$00000001=9", "$00000002=5".
TPaletteStats MakeList(const std::vector<int64_t>& counts) {
  TPaletteStats list;
  for (size_t i = 0; i < counts.size(); ++i) list.Append("$0000000" + std::to_string(i), counts[i]);
  return list;
}

std::vector<int64_t> CountsOf(const TPaletteStats& list) {
  std::vector<int64_t> counts;
  for (int32_t i = 0; i < list.LineCount(); ++i) counts.push_back(list.PixelCount(i));
  return counts;
}

// Pivot source that replays a fixed sequence of choices, each taken modulo
// the range, so every pivot position can be forced.
TPivotRandom Replay(std::vector<int32_t> picks) {
  // The position sits behind a shared pointer because a std::function may be copied: the copies
  // then advance one sequence instead of each starting again.
  auto next = std::make_shared<size_t>(0);
  return [picks = std::move(picks), next](int32_t range) {
    // Picks wrap at their end, so with {a, b, c} a fourth call gets a again; an empty list yields
    // 0. Picks must not be negative, since the remainder would be negative too.
    const int32_t v = picks.empty() ? 0 : picks[(*next)++ % picks.size()];
    return v % range;
  };
}

TEST(PaletteStats, LinesReadAsNameEqualsCount) {
  TPaletteStats list;
  list.Append("clBlack");
  list.Append("$00123456", 42);
  ASSERT_EQ(list.LineCount(), 2);
  EXPECT_EQ(list.Line(0), "clBlack=0");
  EXPECT_EQ(list.Name(1), "$00123456");
  EXPECT_EQ(list.Value(1), "42");
  EXPECT_EQ(list.Lines(), (std::vector<std::string>{"clBlack=0", "$00123456=42"}));

  list.AddOne(0);
  EXPECT_EQ(list.Line(0), "clBlack=1");
  EXPECT_EQ(list.Name(0), "clBlack");
}

TEST(PaletteStats, EqualNamesKeepSeparateCounts) {
  TPaletteStats list;
  list.Append("clRed");
  list.Append("clRed");
  // Both increments address the second entry by index. A lookup by name would stop at the first
  // "clRed" and give 2 and 0.
  list.AddOne(1);
  list.AddOne(1);
  EXPECT_EQ(list.Lines(), (std::vector<std::string>{"clRed=0", "clRed=2"}));
}

TEST(PaletteStats, IndexOutsideTheListIsAnError) {
  TPaletteStats list;
  list.Append("clRed");
  EXPECT_THROW(list.AddOne(1), std::range_error);
  EXPECT_THROW(list.AddOne(-1), std::range_error);
  EXPECT_THROW(list.Name(1), std::range_error);
  // EXPECT_THROW checks only the type, so the message, which carries the offending index, needs a
  // catch of its own.
  try {
    list.PixelCount(7);
    ADD_FAILURE();
  } catch (const std::range_error& e) {
    EXPECT_STREQ(e.what(), "List index (7) out of bounds");
  }
}

TEST(CompareByCount, LargerCountComesFirst) {
  const TPaletteStats list = MakeList({5, 9, 5});
  EXPECT_EQ(CompareByCount(list, 0, 1), 1);
  EXPECT_EQ(CompareByCount(list, 1, 0), -1);
  EXPECT_EQ(CompareByCount(list, 0, 2), 0);
}

TEST(SortByCount, ShortListsStayAsTheyAre) {
  TPaletteStats empty;
  empty.SortByCount(Replay({}));
  EXPECT_EQ(empty.LineCount(), 0);

  TPaletteStats one = MakeList({3});
  // The pivot source throws when asked, so passing shows that a single line is handled without
  // drawing a pivot.
  one.SortByCount([](int32_t) -> int32_t { throw std::runtime_error("no pivot needed"); });
  EXPECT_EQ(one.Lines(), (std::vector<std::string>{"$00000000=3"}));
}

TEST(SortByCount, FiveNineNineZeroUnderEveryPivotChoice) {
  // Three levels of recursion at most, each with up to three pivot choices.
  for (int32_t a = 0; a < 3; ++a)
    for (int32_t b = 0; b < 3; ++b)
      for (int32_t c = 0; c < 3; ++c) {
        TPaletteStats list;
        list.Append("five", 5);
        list.Append("nineA", 9);
        list.Append("nineB", 9);
        list.Append("zero", 0);
        list.SortByCount(Replay({a, b, c}));
        EXPECT_EQ(CountsOf(list), (std::vector<int64_t>{9, 9, 5, 0}))
            << "picks " << a << b << c;
        EXPECT_EQ(list.Name(2), "five");
        EXPECT_EQ(list.Name(3), "zero");
        // The two nines may end in either order, depending on the pivots, so their names are
        // compared as a sorted pair.
        std::vector<std::string> nines = {list.Name(0), list.Name(1)};
        std::sort(nines.begin(), nines.end());
        EXPECT_EQ(nines, (std::vector<std::string>{"nineA", "nineB"}));
      }
}

TEST(SortByCount, AnyPivotSequenceGivesDescendingCountsOfTheSameLines) {
  // With a fixed seed the lists are the same on each run, so the trial number in a failure message
  // is enough to find the case again.
  std::mt19937 rng(12345);
  for (int trial = 0; trial < 500; ++trial) {
    const int n = 2 + static_cast<int>(rng() % 100);
    // Small count ranges make many ties; wide ones make none.
    const int64_t spread = (trial % 3 == 0) ? 3 : (trial % 3 == 1) ? 20 : 1000000;
    std::vector<int64_t> counts(n);
    TPaletteStats list;
    for (int i = 0; i < n; ++i) {
      counts[i] = static_cast<int64_t>(rng() % spread);
      list.Append("line" + std::to_string(i), counts[i]);
    }
    // Names are unique here, so equal sorted lines show that no line was lost, doubled or parted
    // from its count; descending counts alone would not show that.
    std::vector<std::string> before = list.Lines();

    std::mt19937 pivots(trial);
    list.SortByCount([&pivots](int32_t range) {
      return std::uniform_int_distribution<int32_t>(0, range - 1)(pivots);
    });

    const std::vector<int64_t> after = CountsOf(list);
    ASSERT_TRUE(std::is_sorted(after.begin(), after.end(), std::greater<>()))
        << "trial " << trial;
    std::vector<std::string> lines = list.Lines();
    std::sort(before.begin(), before.end());
    std::sort(lines.begin(), lines.end());
    ASSERT_EQ(lines, before) << "trial " << trial;
  }
}

TEST(SortByCount, DefaultGeneratorSorts) {
  // 65536 needs more than 16 bits: a count cut to 16 bits would become 0 and land at the end
  // instead of first.
  TPaletteStats list = MakeList({1, 7, 3, 7, 0, 65536, 2});
  list.SortByCount();
  EXPECT_EQ(CountsOf(list), (std::vector<int64_t>{65536, 7, 7, 3, 2, 1, 0}));
}

TEST(SortByCount, PivotSourceOutsideItsRangeIsAnError) {
  TPaletteStats list = MakeList({1, 2, 3});
  // Valid picks run from 0 to range - 1, so range is the nearest value too large and -1 the
  // nearest too small.
  EXPECT_THROW(list.SortByCount([](int32_t range) { return range; }), std::range_error);
  EXPECT_THROW(list.SortByCount([](int32_t) { return -1; }), std::range_error);
}

}  // namespace
