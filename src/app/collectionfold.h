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
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/colordistance.h"
#include "app/paletterun.h"
#include "quantize/colorcounts.h"

// The key of an 8-bit RGB colour in the counts below: its bits
// interleaved (bit 3i + 2 is bit i of red, 3i + 1 of green, 3i of blue),
// so that the colours of a small cube share a chunk of counters. Photos
// keep to small parts of the colour cube, and counters in key order would
// spread them over four times as many chunks.
constexpr std::array<uint32_t, 256> RGBSpreadTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t v = 0; v < 256; ++v)
    for (int i = 0; i < 8; ++i) table[v] |= ((v >> i) & 1u) << (3 * i);
  return table;
}
inline constexpr std::array<uint32_t, 256> RGBSpread = RGBSpreadTable();
inline uint32_t InterleavedRGBKey(const TRGB8& c) {
  return (RGBSpread[c.R8] << 2) | (RGBSpread[c.G8] << 1) | RGBSpread[c.B8];
}
// The RGBCell of an interleaved key.
uint32_t RGBCellOfInterleavedKey(uint32_t key);

// Pixel counts per key of the nearest-entry search in one colour-space
// mode: 8-bit RGB (2^24 keys, interleaved as above) or Y, U, V (YUVCell,
// 221 x 225 x 225 keys). A 32-bit counter per key, with the rare multiples
// of 2^32 kept aside, in chunks of 4 KiB made where keys occur: at most
// 64 MiB for RGB, 43 MiB for Y, U, V.
class TColorCellCounts {
 public:
  explicit TColorCellCounts(int32_t mode);

  // The key of a pixel in this mode.
  static uint32_t KeyOf(const TFPColor& color, int32_t mode) {
    return mode == csmRGB ? InterleavedRGBKey(ColorToRGB8(color)) : YUVCell(ColorToYUV(color));
  }
  // The nearest-entry search's cell of a key (TNearestPaletteSearch::NearestOfCell).
  static uint32_t CellOfKey(uint32_t key, int32_t mode) {
    return mode == csmRGB ? RGBCellOfInterleavedKey(key) : key;
  }

  int32_t Mode() const { return FMode; }
  uint32_t CellCount() const { return FCellCount; }

  void AddCell(uint32_t cell) {
    if (++FCounts[cell] == 0) FCarry[cell] += uint64_t{1} << 32;
  }
  // Adds `count` pixels to a key below CellCount.
  void AddCount(uint32_t cell, uint64_t count);
  void Merge(const TColorCellCounts& other);

  // Every counted key in ascending order, as visit(cell, count).
  template <class F>
  void ForEach(F&& visit) const {
    auto carry = FCarry.begin();
    for (size_t block = 0; block < FCounts.ChunkCount(); ++block) {
      const uint32_t* chunk = FCounts.Chunk(block);
      if (!chunk) continue;
      const auto first = static_cast<uint32_t>(block * TCounts::ChunkSize);
      const uint32_t end = std::min<uint32_t>(FCellCount, first + TCounts::ChunkSize);
      for (uint32_t cell = first; cell < end; ++cell) {
        uint64_t count = chunk[cell - first];
        while (carry != FCarry.end() && carry->first < cell) ++carry;
        if (carry != FCarry.end() && carry->first == cell) count += carry->second;
        if (count != 0) visit(cell, count);
      }
    }
  }
  void Clear();

 private:
  using TCounts = TLazyArray<uint32_t, 10>;

  int32_t FMode;
  uint32_t FCellCount;
  TCounts FCounts;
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
