// The palette statistics list: one line per palette entry, its colour text
// and the number of pixels nearest to it, sorted most frequent first by a
// quicksort with a random pivot. Counts are held as integers beside the
// name; a line reads as "name=count". Indices outside the list raise
// std::range_error.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Pivot source of the sort: returns an integer drawn uniformly from
// 0 to range - 1 (range >= 1).
using TPivotRandom = std::function<int32_t(int32_t range)>;

class TPaletteStats {
 public:
  int32_t LineCount() const { return static_cast<int32_t>(FLines.size()); }

  // Adds a line at the end; names may repeat and are never merged.
  void Append(const std::string& name, int64_t count = 0);

  // The colour text of line `index` (the part before "=").
  const std::string& Name(int32_t index) const;
  // The count of line `index` as decimal text (the part after "=").
  std::string Value(int32_t index) const;
  int64_t PixelCount(int32_t index) const;
  // "name=count".
  std::string Line(int32_t index) const;
  std::vector<std::string> Lines() const;

  // One more pixel for line `index`; the line keeps its place.
  void AddOne(int32_t index);
  // `count` more pixels for line `index`.
  void AddCount(int32_t index, int64_t count);
  void Exchange(int32_t index1, int32_t index2);

  // Orders the lines by count, largest first; lines of equal count end in
  // an order that depends on the pivots drawn. The first form draws them
  // from a generator that is never seeded, in its initial state at every
  // call: the same counts always sort to the same order, whether a run is
  // the first of its process or not.
  void SortByCount();
  void SortByCount(const TPivotRandom& random);

 private:
  struct TLine {
    std::string Name;
    int64_t Count = 0;
  };
  void CheckIndex(int32_t index) const;
  void QuickSort(int32_t l, int32_t r, const TPivotRandom& random);

  std::vector<TLine> FLines;
};

// -1 when line index1 has the larger count, 1 when the smaller, 0 when equal:
// the sort's order puts larger counts first.
int32_t CompareByCount(const TPaletteStats& list, int32_t index1, int32_t index2);
