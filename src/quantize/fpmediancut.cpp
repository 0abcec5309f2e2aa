// Median-cut quantizer. Weighted sums are kept in 64 bits so that boxes of
// any pixel count average exactly; the quicksort keeps its exact exchange
// order but bounds its recursion depth, so crafted pictures whose boxes hold
// long runs of equal channel values cannot exhaust the stack.
#include "quantize/fpmediancut.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace {

const std::string kNoMessage;

// The partition-exchange sort both sorts use. Cmp(a, b) answers -1, 0 or 1
// for the wanted order. The exchanges are exactly those of the plain
// recursive procedure (first element as pivot, scan from both ends); only
// the bookkeeping differs: the smaller side is sorted first by recursion and
// the larger one by looping, which bounds the depth by log2 of the range.
// The two sides are disjoint, so the order in which they are done does not
// change the result. A range already in order is skipped: the partition
// would leave every element in place anyway, but would peel off one
// element per level on a long run of equal keys.
template <class T, class Cmp>
void ExactQuickSort(T* a, int64_t L, int64_t R, const Cmp& cmp) {
  while (L < R) {
    int64_t k = L;
    while (k < R && cmp(a[k], a[k + 1]) <= 0) ++k;
    if (k == R) return;

    const T p = a[L];
    int64_t i = L + 1;
    int64_t j = R;
    do {
      while (i <= R && cmp(a[i], p) <= 0) ++i;
      // Stops at the latest at L, which holds the pivot.
      while (cmp(a[j], p) == 1) --j;
      if (i < j) std::swap(a[i], a[j]);
    } while (i <= j);
    if (cmp(a[j], p) != 0) {
      a[L] = a[j];
      a[j] = p;
    }
    if (j - 1 - L < R - i) {
      ExactQuickSort(a, L, j - 1, cmp);
      L = i;
    } else {
      ExactQuickSort(a, i, R, cmp);
      R = j - 1;
    }
  }
}

inline int Sign(int v) { return (v > 0) - (v < 0); }

inline uint8_t Channel(const TFPColorKey& k, uint32_t d) {
  switch (d) {
    case 0: return k.Alpha;
    case 1: return k.Red;
    case 2: return k.Green;
    default: return k.Blue;
  }
}

}  // namespace

TFPMedianCutQuantizer::TFPMedianCutQuantizer() { SetKeepsAlpha(true); }

void TFPMedianCutQuantizer::SetMode(uint8_t Value) {
  if (Value >= 3) {
    throw FPQuantizerException("Invalid quantizer mode: " + std::to_string(Value));
  }
  FMode = Value;
}

TFPColor TFPMedianCutQuantizer::ReduceColor(const TFPColor& Col) const {
  switch (FMode) {
    case 1:
      return TFPColor{Col.Red, static_cast<uint16_t>(Col.Green & 0xFCFC),
                      static_cast<uint16_t>(Col.Blue & 0xFCFC), Col.Alpha};
    case 2:
      return TFPColor{static_cast<uint16_t>(Col.Red & 0xF8F8),
                      static_cast<uint16_t>(Col.Green & 0xF8F8),
                      static_cast<uint16_t>(Col.Blue & 0xF8F8), Col.Alpha};
    default:
      return Col;
  }
}

int TFPMedianCutQuantizer::CompareOnDimension(uint32_t D, const TFPColorKey& A,
                                              const TFPColorKey& B) {
  if (D > 3) throw FPQuantizerException("Invalid dimension: " + std::to_string(D));
  return Sign(int{Channel(A, D)} - int{Channel(B, D)});
}

uint32_t TFPMedianCutQuantizer::LargestDimension(const TFPColorWeightArray& List,
                                                 const TMCBox& Box) {
  int lo[4] = {255, 255, 255, 255};
  int hi[4] = {0, 0, 0, 0};
  for (int32_t i = Box.First; i <= Box.Last; ++i) {
    const TFPColorKey& k = List[static_cast<size_t>(i)].Key;
    for (uint32_t d = 0; d < 4; ++d) {
      const int v = Channel(k, d);
      lo[d] = std::min(lo[d], v);
      hi[d] = std::max(hi[d], v);
    }
  }
  int range[4];
  for (int d = 0; d < 4; ++d) range[d] = hi[d] - lo[d];
  // Strict comparisons: without a strictly widest channel the answer is blue.
  for (uint32_t d = 0; d < 3; ++d) {
    bool widest = true;
    for (uint32_t e = 0; e < 4; ++e) {
      if (e != d && !(range[d] > range[e])) widest = false;
    }
    if (widest) return d;
  }
  return 3;
}

void TFPMedianCutQuantizer::SortColors(TFPColorWeightArray& List, int32_t L, int32_t R,
                                       uint32_t D) {
  if (L >= R) return;
  if (D > 3) throw FPQuantizerException("Invalid dimension: " + std::to_string(D));
  ExactQuickSort(List.data(), L, R, [D](const TFPColorWeight& a, const TFPColorWeight& b) {
    return Sign(int{Channel(a.Key, D)} - int{Channel(b.Key, D)});
  });
}

void TFPMedianCutQuantizer::SortBoxes(std::vector<TMCBox>& Boxes, int32_t L, int32_t R) {
  // Descending: a larger box orders first.
  ExactQuickSort(Boxes.data(), L, R, [](const TMCBox& a, const TMCBox& b) {
    return a.Size > b.Size ? -1 : (a.Size < b.Size ? 1 : 0);
  });
}

TFPColor TFPMedianCutQuantizer::BoxColor(const TFPColorWeightArray& List, const TMCBox& Box,
                                         TFPColorHashTable& UsedTable) {
  // 64-bit sums: 32 bits would wrap beyond 16843009 pixels in one box.
  uint64_t sum[4] = {0, 0, 0, 0};
  uint64_t total = 0;
  for (int32_t i = Box.First; i <= Box.Last; ++i) {
    const TFPColorWeight& c = List[static_cast<size_t>(i)];
    sum[0] += uint64_t{c.Key.Red} * c.Weight;
    sum[1] += uint64_t{c.Key.Green} * c.Weight;
    sum[2] += uint64_t{c.Key.Blue} * c.Weight;
    sum[3] += uint64_t{c.Key.Alpha} * c.Weight;
    total += c.Weight;
  }
  // One correctly rounded extended division, then round half to even.
  const auto mean = [total](uint64_t s) -> uint8_t {
    const long long v =
        std::llrint(static_cast<long double>(s) / static_cast<long double>(total));
    return static_cast<uint8_t>(std::min(v, 255LL));
  };
  TFPColor col = KeyToFPColor(TFPColorKey{mean(sum[0]), mean(sum[1]), mean(sum[2]), mean(sum[3])});

  if (UsedTable.GetValue(col)) {
    col = KeyToFPColor(List[static_cast<size_t>((Box.First + Box.Last) >> 1)].Key);
    if (UsedTable.GetValue(col)) {
      for (int32_t i = Box.First; i <= Box.Last; ++i) {
        col = KeyToFPColor(List[static_cast<size_t>(i)].Key);
        if (!UsedTable.GetValue(col)) break;
      }
    }
  }
  UsedTable.AddToCount(col, 1);
  return col;
}

bool TFPMedianCutQuantizer::Step(uint32_t Units) {
  FProgressCounter += Units;
  if (FProgressCounter >= FProgressStep) {
    // One unit at a time this adds exactly 1.
    FProgressPercent = static_cast<uint8_t>(FProgressPercent + FProgressCounter / FProgressStep);
    FProgressCounter %= FProgressStep;
    NotifyProgress(this, qsProgress, FProgressPercent, kNoMessage, FContinueFlag);
  }
  return FContinueFlag;
}

std::unique_ptr<TFPPalette> TFPMedianCutQuantizer::BuildPalette(
    const TFPColorWeightArray& ColorList, const std::vector<TMCBox>& Boxes, int32_t BoxCount) {
  auto palette = std::make_unique<TFPPalette>(BoxCount);
  TFPColorHashTable usedTable;
  for (int32_t i = 0; i < BoxCount; ++i) {
    palette->SetEntry(i, BoxColor(ColorList, Boxes[static_cast<size_t>(i)], usedTable));
    if (!Step(1)) return nullptr;
  }
  return palette;
}

void TFPMedianCutQuantizer::BeginProgress(uint64_t Pixels) {
  // Unsigned 32-bit like the progress counters they feed.
  const auto pixels = static_cast<uint32_t>(Pixels);
  FProgressStep = (2 * pixels + ColorCount()) / 100;
  if (FProgressStep == 0) FProgressStep = 0xFFFFFFFFu;
  FProgressPercent = 0;
  FProgressCounter = 0;
  FContinueFlag = true;
}

std::unique_ptr<TFPPalette> TFPMedianCutQuantizer::QuantizeImages() {
  // Every working structure is local, so each way out releases it.
  TFPColorHashTable countTable;

  uint64_t pixels = 0;
  for (const TFPCustomImage* img : Images()) {
    if (img) pixels += static_cast<uint64_t>(img->Width()) * static_cast<uint64_t>(img->Height());
  }
  BeginProgress(pixels);

  NotifyProgress(this, qsBegin, 0, kNoMessage, FContinueFlag);
  if (!FContinueFlag) return nullptr;

  for (const TFPCustomImage* img : Images()) {
    if (!img) continue;
    const int32_t w = img->Width();
    const int32_t h = img->Height();
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        countTable.AddToCount(ReduceColor(img->GetPixelColor(x, y)), 1);
        if (!Step(1)) return nullptr;
      }
    }
  }

  TFPColorWeightArray colorList = countTable.ToWeightArray();
  countTable.Clear();
  return SplitColors(colorList, static_cast<uint32_t>(pixels));
}

std::unique_ptr<TFPPalette> TFPMedianCutQuantizer::QuantizeColorList(TFPColorWeightArray ColorList,
                                                                     uint64_t Pixels) {
  BeginProgress(Pixels);
  NotifyProgress(this, qsBegin, 0, kNoMessage, FContinueFlag);
  if (!FContinueFlag) return nullptr;
  return SplitColors(ColorList, static_cast<uint32_t>(Pixels));
}

std::unique_ptr<TFPPalette> TFPMedianCutQuantizer::SplitColors(TFPColorWeightArray& colorList,
                                                               uint32_t pixels) {
  const uint32_t colorCount = ColorCount();
  const uint32_t perSplit = pixels / colorCount;
  const int32_t n = static_cast<int32_t>(colorList.size());

  std::unique_ptr<TFPPalette> palette;
  // Without any colour there is nothing to average: no palette.
  if (n > 0) {
    // Every box holds at least one colour, so there are never more boxes
    // than colours; this bounds the array for huge colour counts.
    std::vector<TMCBox> boxes(std::min<uint64_t>(colorCount, static_cast<uint64_t>(n)));
    boxes[0] = TMCBox{static_cast<uint32_t>(n), 0, n - 1};
    int32_t boxCount = 1;
    while (static_cast<uint32_t>(boxCount) < colorCount) {
      // Boxes are kept in descending Size, so this is nearly always box 0.
      int32_t b = 0;
      while (b < boxCount && boxes[static_cast<size_t>(b)].Size < 2) ++b;
      if (b == boxCount) break;
      TMCBox& box = boxes[static_cast<size_t>(b)];
      SortColors(colorList, box.First, box.Last, LargestDimension(colorList, box));
      const int32_t mid = (box.First + box.Last) >> 1;
      boxes[static_cast<size_t>(boxCount)] =
          TMCBox{static_cast<uint32_t>(box.Last - mid), mid + 1, box.Last};
      box.Last = mid;
      box.Size = static_cast<uint32_t>(mid - box.First + 1);
      SortBoxes(boxes, 0, boxCount);
      ++boxCount;
      if (!Step(perSplit)) return nullptr;
    }
    palette = BuildPalette(colorList, boxes, boxCount);
    if (!palette) return nullptr;
  }

  if (FContinueFlag) NotifyProgress(this, qsEnd, 100, kNoMessage, FContinueFlag);
  return palette;
}
