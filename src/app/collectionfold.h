// The palette run's state for collections of any size. Every step after
// scaling depends on the pictures only through counts that are bounded by
// their key spaces and add up exactly: the quantizer's folded state
// (quantize/colorcounts.h) and a count per key of the nearest-entry
// search. A scaled picture is folded in and dropped; folds of consecutive
// pieces of a file list merge, in list order, into the fold of the whole
// list; and finishing a fold gives, to the byte, the palette and sorted
// statistics the in-memory run gives for the same pictures in that order.
// A fold can be written to and read back from a partial result file
// (format in docs/PARTIALS.md).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/colordistance.h"
#include "app/paletterun.h"
#include "quantize/colorcounts.h"

// The key of three 8-bit components in the counts below: their bits
// interleaved (bit 3i + 2 is bit i of the first, 3i + 1 of the second, 3i
// of the third), so that the colours of a small cube share a page of
// counters. Photos keep to small parts of the colour space, and counters
// in plain cell order would spread them over many times as many pages.
constexpr std::array<uint32_t, 256> RGBSpreadTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t v = 0; v < 256; ++v)
    for (int i = 0; i < 8; ++i) table[v] |= ((v >> i) & 1u) << (3 * i);
  return table;
}
inline constexpr std::array<uint32_t, 256> RGBSpread = RGBSpreadTable();
inline uint32_t InterleavedKey(uint32_t a, uint32_t b, uint32_t c) {
  return (RGBSpread[a] << 2) | (RGBSpread[b] << 1) | RGBSpread[c];
}
inline uint32_t InterleavedRGBKey(const TRGB8& c) { return InterleavedKey(c.R8, c.G8, c.B8); }
// Y, U + 112 and V + 112 interleaved (each below 256).
inline uint32_t InterleavedYUVKey(const TYUV& c) {
  return InterleavedKey(static_cast<uint32_t>(c.Y), static_cast<uint32_t>(c.U + 112),
                        static_cast<uint32_t>(c.V + 112));
}
// The RGBCell of an interleaved key.
uint32_t RGBCellOfInterleavedKey(uint32_t key);
// The YUVCell of an interleaved key of Y, U, V.
uint32_t YUVCellOfInterleavedKey(uint32_t key);

// Pixel counts per key of the nearest-entry search in one colour-space
// mode, keyed by the interleaved components (8-bit RGB or Y, U, V: 2^24
// keys either way). One dense array of 16-bit counters, mapped from the
// kernel, which zeroes it and backs only the pages written (32 MiB of
// address space; a photo collection touches a fraction of it); the rare
// multiples of 2^16 kept aside; and a record of the pages written, so that
// walking the counts skips the rest.
//
// Outside, a key is named by its cell: for 8-bit RGB the interleaved key
// itself, for Y, U, V its YUVCell (the numbers of the partial result file).
class TColorCellCounts {
 public:
  static constexpr uint32_t KeyCount = uint32_t{1} << 24;

  explicit TColorCellCounts(int32_t mode);

  // The key of a pixel in this mode.
  static uint32_t KeyOf(const TFPColor& color, int32_t mode) {
    return mode == csmRGB ? InterleavedRGBKey(ColorToRGB8(color))
                          : InterleavedYUVKey(ColorToYUV(color));
  }
  // The nearest-entry search's cell of a key (TNearestPaletteSearch::NearestOfCell).
  static uint32_t SearchCellOfKey(uint32_t key, int32_t mode) {
    return mode == csmRGB ? RGBCellOfInterleavedKey(key) : YUVCellOfInterleavedKey(key);
  }

  int32_t Mode() const { return FMode; }
  // The number of cells (partial file numbers) of this mode.
  uint32_t CellCount() const { return FCellCount; }

  // Counts one pixel of key `key` (below KeyCount).
  void AddKey(uint32_t key) {
    FTouched[key >> kPageBits] = 1;
    if (++FCounts.get()[key] == 0) FCarry[key] += kCarry;
  }
  // Adds `count` pixels to a cell below CellCount (std::range_error otherwise).
  void AddCount(uint32_t cell, uint64_t count);
  void Merge(const TColorCellCounts& other);

  // Every counted key in ascending key order, as visit(key, count).
  template <class F>
  void ForEachKey(F&& visit) const {
    if (!FCounts) return;
    const uint16_t* counts = FCounts.get();
    auto carry = FCarry.begin();
    for (uint32_t page = 0; page < kPageCount; ++page) {
      if (!FTouched[page]) continue;
      const uint32_t first = page << kPageBits;
      for (uint32_t key = first; key < first + kPageSize; key += 4) {
        uint64_t four;
        std::memcpy(&four, counts + key, sizeof four);
        // Carries sit only on keys whose counter wrapped or was given
        // one, all on pages written; a zero quartet may still hold one.
        if (four == 0 && (carry == FCarry.end() || carry->first >= key + 4)) continue;
        for (uint32_t k = key; k < key + 4; ++k) {
          uint64_t count = counts[k];
          while (carry != FCarry.end() && carry->first < k) ++carry;
          if (carry != FCarry.end() && carry->first == k) count += carry->second;
          if (count != 0) visit(k, count);
        }
      }
    }
  }
  // Every counted cell in ascending cell order, as visit(cell, count).
  template <class F>
  void ForEach(F&& visit) const {
    if (FMode == csmRGB) {
      ForEachKey(visit);
      return;
    }
    std::vector<std::pair<uint32_t, uint64_t>> cells;
    ForEachKey([&cells](uint32_t key, uint64_t count) {
      cells.emplace_back(YUVCellOfInterleavedKey(key), count);
    });
    std::sort(cells.begin(), cells.end());
    for (const auto& [cell, count] : cells) visit(cell, count);
  }
  void Clear();

 private:
  static constexpr unsigned kPageBits = 11;  // 4 KiB of 16-bit counters
  static constexpr uint32_t kPageSize = uint32_t{1} << kPageBits;
  static constexpr uint32_t kPageCount = KeyCount >> kPageBits;
  static constexpr uint64_t kCarry = uint64_t{1} << 16;

  struct TUnmap {
    void operator()(uint16_t* p) const;
  };
  void AddKeyCount(uint32_t key, uint64_t count);

  int32_t FMode;
  uint32_t FCellCount;
  std::unique_ptr<uint16_t, TUnmap> FCounts;
  std::vector<uint8_t> FTouched;
  std::map<uint32_t, uint64_t> FCarry;
};

// What decides a run besides its pictures.
struct TCollectionSettings {
  int32_t Method = DefaultQuantizeMethod;
  int32_t ColorSpace = DefaultColorSpaceMode;
  uint32_t ColorCount = PaletteRunColorCount;
  int32_t ScaledSize = PaletteRunScaledSize;
  friend bool operator==(const TCollectionSettings&, const TCollectionSettings&) = default;
};

// A damaged, truncated or foreign partial result; the message says what is
// wrong (the file's name is added by ReadPartialFile).
class TPartialError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The streamed run's statistics stage: one step for all pictures, which
// were counted as they were read.
inline constexpr const char* SGatheringCountedStatisticsStatus =
    "Gathering distribution statistics...";

// The most pixels one fold counts (2^55, about 8.4 million million 256 x
// 256 pictures): every sum of 8-bit channels then fits 64 bits exactly.
inline constexpr uint64_t MaxFoldPixels = uint64_t{1} << 55;

class TCollectionFold {
 public:
  // Raises std::range_error for an unknown method or colour space or a
  // side below 1, and the quantizer's "Invalid color depth: <n>" below 2.
  explicit TCollectionFold(const TCollectionSettings& settings);

  const TCollectionSettings& Settings() const { return FSettings; }
  uint64_t PictureCount() const { return FPictures; }
  uint64_t PixelCount() const { return FPixels; }

  // Folds one scaled copy (ScaledSize x ScaledSize, else
  // std::invalid_argument) after those folded before.
  void AddPicture(const TFPCustomImage& scaled);
  // Folds another fold's pictures after ours. Settings must be equal
  // (std::invalid_argument); raises std::overflow_error beyond
  // MaxFoldPixels.
  void Merge(const TCollectionFold& other);

  // Finishes the run: the palette, and the statistics sorted as the run
  // sorts them. `status` (when set) hears SQuantizingStatus,
  // SGatheringCountedStatisticsStatus and SSortingStatus as those stages
  // begin. Without any picture raises FPQuantizerException "No
  // source image to process.". Releases the counts on the way: the fold
  // is empty afterwards.
  TPaletteResult Finish(const std::function<void(const std::string&)>& status = {});

  // The partial result file of this fold.
  std::vector<uint8_t> Serialize() const;
  // A fold read back from a partial result file's bytes; raises
  // TPartialError when they are not one this program wrote intact.
  static TCollectionFold Deserialize(const uint8_t* data, size_t size);

 private:
  TCollectionSettings FSettings;
  uint64_t FPictures = 0;
  uint64_t FPixels = 0;
  std::unique_ptr<TMedianCutCounts> FMedianCut;  // median cut only
  std::unique_ptr<TOctreeLeaves> FOctree;        // octree only
  std::unique_ptr<TColorCellCounts> FCells;
};

// The first bytes of every partial result file.
inline constexpr char PartialFileMagic[8] = {'T', 'I', 'N', 'T', 'P', 'A', 'R', 'T'};

// Reads a partial result file. Every failure (unreadable, damaged,
// truncated, foreign) raises TPartialError "<name>: <what is wrong>".
TCollectionFold ReadPartialFile(const std::string& name);

// The method and colour-space names of the front ends, for messages.
std::string MethodName(int32_t method);
std::string ColorSpaceName(int32_t mode);
