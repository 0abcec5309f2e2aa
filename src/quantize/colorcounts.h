// What the two quantizers of the palette run keep of the pixels, as state
// that a picture is folded into and dropped: the median cut's counts of
// reduced colours, and the octree's leaves in the order they were made.
// Both add up exactly, so pictures can be counted in pieces and the pieces
// merged; each gives exactly the palette its quantizer gives for all the
// pictures at once. Memory is bounded by the key space, whatever the
// number of pictures.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "image/fpimage.h"
#include "quantize/fpcolhash.h"

// A zero-filled array whose chunks of 2^ChunkBits elements are allocated
// when first written: memory follows the keys that occur, and no single
// allocation is large. Chunks come from calloc, which hands a large block
// over as untouched zero pages: a chunk costs memory, and zeroing time,
// only in the pages written (a picture with many alpha values opens many
// sparse planes of the median cut's counts).
template <class T, unsigned ChunkBits>
class TLazyArray {
  static_assert(std::is_trivial_v<T>, "chunks are zero bytes, not constructed");

 public:
  static constexpr size_t ChunkSize = size_t{1} << ChunkBits;

  explicit TLazyArray(size_t count) : FChunks(((count + ChunkSize - 1) >> ChunkBits)) {}

  T& operator[](size_t i) {
    TChunk& chunk = FChunks[i >> ChunkBits];
    if (!chunk) {
      void* block = std::calloc(ChunkSize, sizeof(T));
      if (!block) throw std::bad_alloc();
      chunk.reset(static_cast<T*>(block));
    }
    return chunk.get()[i & (ChunkSize - 1)];
  }
  // Zero for an element never written.
  T Get(size_t i) const {
    const TChunk& chunk = FChunks[i >> ChunkBits];
    return chunk ? chunk.get()[i & (ChunkSize - 1)] : T{};
  }
  size_t ChunkCount() const { return FChunks.size(); }
  // Chunk k, or null when nothing in it was written.
  const T* Chunk(size_t k) const { return FChunks[k].get(); }
  void Clear() {
    FChunks.clear();
    FChunks.shrink_to_fit();
  }

 private:
  struct TFree {
    void operator()(T* p) const { std::free(p); }
  };
  using TChunk = std::unique_ptr<T, TFree>;
  std::vector<TChunk> FChunks;
};

// Pixel counts of the median cut in its mode 2 (red, green and blue cut to
// 5 bits, alpha kept at 8): one 64-bit counter per reduced colour, 2^23 of
// them, in planes of one alpha value made when first used (256 KiB each:
// an opaque collection needs one, any collection at most 64 MiB).
class TMedianCutCounts {
 public:
  static constexpr size_t KeyCount = size_t{1} << 23;

  // Counts one pixel as the mode-2 median cut does.
  void AddPixel(const TFPColor& color) {
    const size_t cell = (size_t{static_cast<uint8_t>(color.Alpha >> 8)} << 15) |
                        (size_t{static_cast<uint8_t>(color.Red >> 11)} << 10) |
                        (size_t{static_cast<uint8_t>(color.Green >> 11)} << 5) |
                        size_t{static_cast<uint8_t>(color.Blue >> 11)};
    ++FCounts[cell];
  }
  // Adds `count` pixels of a reduced colour (low three bits of red, green
  // and blue zero: see IsReducedKey).
  void AddCount(TFPColorKey key, uint64_t count);
  static bool IsReducedKey(TFPColorKey key) {
    return ((key.Red | key.Green | key.Blue) & 7) == 0;
  }
  // Adds the other's counts (the order of pictures does not matter here).
  void Merge(const TMedianCutCounts& other);

  // Every counted colour in ascending key order (alpha, red, green, blue),
  // as visit(key, count).
  template <class F>
  void ForEach(F&& visit) const {
    for (size_t a = 0; a < 256; ++a) {
      const uint64_t* plane = FCounts.Chunk(a);
      if (!plane) continue;
      // Eight cells at a time: most of a plane is zero.
      for (size_t i = 0; i < size_t{1} << 15; i += 8) {
        uint64_t any = 0;
        for (size_t j = 0; j < 8; ++j) any |= plane[i + j];
        if (any == 0) continue;
        for (size_t j = i; j < i + 8; ++j)
          if (plane[j] != 0) visit(KeyOfCell((a << 15) | j), plane[j]);
      }
    }
  }
  // The counted colours as the colour hash table enumerates them, ready
  // for TFPMedianCutQuantizer::QuantizeColorList.
  TFPColorWeightArray ToWeightArray() const;
  // Releases the counters.
  void Clear();

 private:
  static TFPColorKey KeyOfCell(size_t cell) {
    return TFPColorKey{static_cast<uint8_t>(((cell >> 10) & 31) << 3),
                       static_cast<uint8_t>(((cell >> 5) & 31) << 3),
                       static_cast<uint8_t>((cell & 31) << 3), static_cast<uint8_t>(cell >> 15)};
  }
  static size_t CellOfKey(TFPColorKey key) {
    return (size_t{key.Alpha} << 15) | (size_t{key.Red} >> 3 << 10) |
           (size_t{key.Green} >> 3 << 5) | (size_t{key.Blue} >> 3);
  }
  TLazyArray<uint64_t, 15> FCounts{KeyCount};
};

constexpr std::array<uint32_t, 128> OctreeSpreadTable() {
  std::array<uint32_t, 128> table{};
  for (uint32_t v = 0; v < 128; ++v)
    for (int i = 0; i < 7; ++i) table[v] |= ((v >> i) & 1u) << (3 * i);
  return table;
}

// One leaf of the octree with the sums of its pixels' 8-bit channels.
struct TOctreeLeafSums {
  uint64_t PixelCount = 0;
  uint64_t RedSum = 0;
  uint64_t GreenSum = 0;
  uint64_t BlueSum = 0;
};

// The octree's leaves in the order they were first made, with their sums.
// A leaf is named by its path: the seven 3-bit child indices from the root
// down, the root's first (bits 20-18), each (red, green, blue) bits 7..1 of
// the colour. Interior nodes are made exactly when the first leaf below
// them is, so this list decides the tree and its merges. Memory: an index
// of 4 bytes per path in chunks of 4 KiB made where leaves lie (at most
// 8 MiB) and 36 bytes per leaf, at most 2^21 leaves (72 MiB).
class TOctreeLeaves {
 public:
  static constexpr uint32_t PathCount = uint32_t{1} << 21;

  static uint32_t PathOf(uint8_t r, uint8_t g, uint8_t b) {
    return (kSpread[r >> 1] << 2) | (kSpread[g >> 1] << 1) | kSpread[b >> 1];
  }
  // Counts one pixel as the octree quantizer does (alpha is ignored).
  void AddPixel(uint8_t r, uint8_t g, uint8_t b) {
    TOctreeLeafSums& leaf = Leaf(PathOf(r, g, b));
    leaf.PixelCount += 1;
    leaf.RedSum += r;
    leaf.GreenSum += g;
    leaf.BlueSum += b;
  }
  // Adds sums to the leaf of `path` (< PathCount), making it after all
  // existing leaves when it is new; true when it was new.
  bool AddLeaf(uint32_t path, const TOctreeLeafSums& sums);
  // Appends the other's leaves after ours: the result is the state of our
  // pictures followed by the other's.
  void Merge(const TOctreeLeaves& other);

  size_t LeafCount() const { return FPaths.size(); }
  uint32_t PathAt(size_t i) const { return FPaths[i]; }
  const TOctreeLeafSums& SumsAt(size_t i) const { return Record(i); }

  // The palette the octree quantizer gives for these pixels with
  // `maxLeaves` colours; null without any leaf. Merges the deepest nodes,
  // newest first, until no more than maxLeaves leaves remain, and lists
  // the leaves' means depth first, as the tree does.
  std::unique_ptr<TFPPalette> Palette(uint32_t maxLeaves) const;
  void Clear();

 private:
  // kSpread[v]: bits 0..6 of v moved to bits 0, 3, ..., 18.
  static constexpr std::array<uint32_t, 128> kSpread = OctreeSpreadTable();
  static constexpr size_t kChunkBits = 12;

  TOctreeLeafSums& Leaf(uint32_t path) {
    uint32_t& slot = FIndex[path];
    if (slot == 0) slot = NewLeaf(path);
    return Record(slot - 1);
  }
  uint32_t NewLeaf(uint32_t path);
  TOctreeLeafSums& Record(size_t i) const {
    return FChunks[i >> kChunkBits][i & ((size_t{1} << kChunkBits) - 1)];
  }

  // Leaf number + 1 by path, 0 where there is no leaf.
  TLazyArray<uint32_t, 10> FIndex{PathCount};
  std::vector<uint32_t> FPaths;
  // The records in fixed chunks: growing never copies them.
  std::vector<std::unique_ptr<TOctreeLeafSums[]>> FChunks;
};
