// The palette statistics list and its sort by count. The quicksort follows
// the string list's classic algorithm (random pivot below R, exchange even
// when both ends meet) so that its behaviour on ties is the familiar one.
// Bad indices, and a pivot source answering outside its range, raise
// std::range_error.
#include "app/palettestats.h"

#include <random>
#include <stdexcept>
#include <utility>

void TPaletteStats::Append(const std::string& name, int64_t count) {
  FLines.push_back(TLine{name, count});
}

void TPaletteStats::CheckIndex(int32_t index) const {
  if (index < 0 || index >= LineCount())
    throw std::range_error("List index (" + std::to_string(index) + ") out of bounds");
}

const std::string& TPaletteStats::Name(int32_t index) const {
  CheckIndex(index);
  return FLines[index].Name;
}

std::string TPaletteStats::Value(int32_t index) const {
  CheckIndex(index);
  return std::to_string(FLines[index].Count);
}

int64_t TPaletteStats::PixelCount(int32_t index) const {
  CheckIndex(index);
  return FLines[index].Count;
}

std::string TPaletteStats::Line(int32_t index) const {
  CheckIndex(index);
  return FLines[index].Name + "=" + std::to_string(FLines[index].Count);
}

std::vector<std::string> TPaletteStats::Lines() const {
  std::vector<std::string> lines;
  lines.reserve(FLines.size());
  for (int32_t i = 0; i < LineCount(); ++i) lines.push_back(Line(i));
  return lines;
}

void TPaletteStats::AddOne(int32_t index) {
  CheckIndex(index);
  ++FLines[index].Count;
}

void TPaletteStats::AddCount(int32_t index, int64_t count) {
  CheckIndex(index);
  FLines[index].Count += count;
}

void TPaletteStats::Exchange(int32_t index1, int32_t index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  std::swap(FLines[index1], FLines[index2]);
}

int32_t CompareByCount(const TPaletteStats& list, int32_t index1, int32_t index2) {
  const int64_t c1 = list.PixelCount(index1);
  const int64_t c2 = list.PixelCount(index2);
  if (c1 > c2) return -1;
  if (c1 < c2) return 1;
  return 0;
}

void TPaletteStats::SortByCount() {
  // Never seeded, and fresh for every sort: the order of equal counts then
  // depends on the lines alone, so a run counted in pieces, in parallel
  // or in another process gives the same list to the byte.
  std::mt19937 generator;
  SortByCount([&generator](int32_t range) {
    return std::uniform_int_distribution<int32_t>(0, range - 1)(generator);
  });
}

void TPaletteStats::SortByCount(const TPivotRandom& random) {
  if (LineCount() < 2) return;
  QuickSort(0, LineCount() - 1, random);
}

void TPaletteStats::QuickSort(int32_t l, int32_t r, const TPivotRandom& random) {
  if (r - l <= 1) {
    if (l < r && CompareByCount(*this, l, r) > 0) Exchange(l, r);
    return;
  }
  const int32_t offset = random(r - l);
  // A pivot outside L..R-1 would index past the range being sorted.
  if (offset < 0 || offset >= r - l)
    throw std::range_error("Pivot offset " + std::to_string(offset) + " outside 0.." +
                           std::to_string(r - l - 1));
  int32_t pivot = l + offset;
  int32_t vl = l;
  int32_t vr = r;
  while (vl < vr) {
    while (vl < pivot && CompareByCount(*this, vl, pivot) <= 0) ++vl;
    while (vr > pivot && CompareByCount(*this, vr, pivot) > 0) --vr;
    Exchange(vl, vr);
    // The pivot index follows the pivot line.
    if (pivot == vl)
      pivot = vr;
    else if (pivot == vr)
      pivot = vl;
  }
  if (pivot - 1 >= l) QuickSort(l, pivot - 1, random);
  if (pivot + 1 <= r) QuickSort(pivot + 1, r, random);
}
