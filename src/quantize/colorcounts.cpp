// Folded quantizer state: the median cut's reduced-colour counts and the
// octree's leaf list, their merging, and the palettes made from them. The
// octree's palette is worked out from the leaf list without building the
// tree: which nodes the merging reaches follows from the order in which
// each level's nodes were made, and the depth-first order of the leaves is
// the order of their paths.
#include "quantize/colorcounts.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>

// ---------------------------------------------------------------------------
// Median cut

void TMedianCutCounts::AddCount(TFPColorKey key, uint64_t count) {
  if (!IsReducedKey(key)) throw std::invalid_argument("Colour key is not reduced");
  FCounts[CellOfKey(key)] += count;
}

void TMedianCutCounts::Merge(const TMedianCutCounts& other) {
  other.ForEach([this](TFPColorKey key, uint64_t count) {
    FCounts[CellOfKey(key)] += count;
  });
}

TFPColorWeightArray TMedianCutCounts::ToWeightArray() const {
  // In the colour hash table's order, so the median cut sees the colours
  // exactly as it does when they are counted there. Sorted as numbers:
  // the rank above, the colour's place in ascending key order below.
  TFPColorWeightArray ascending;
  std::vector<uint64_t> order;
  ForEach([&](TFPColorKey key, uint64_t count) {
    order.push_back((uint64_t{ColorHashEnumerationRank(key)} << 32) | ascending.size());
    ascending.push_back(TFPColorWeight{key, count});
  });
  std::sort(order.begin(), order.end());
  TFPColorWeightArray list;
  list.reserve(ascending.size());
  for (uint64_t entry : order) list.push_back(ascending[static_cast<uint32_t>(entry)]);
  return list;
}

void TMedianCutCounts::Clear() { FCounts.Clear(); }

// ---------------------------------------------------------------------------
// Octree

namespace {

// Levels of interior nodes (the root is level 0, leaves are level 7).
constexpr int kLevels = 7;

// The prefix of `path` naming its ancestor at `level`.
constexpr uint32_t PrefixAt(uint32_t path, int level) { return path >> (3 * (kLevels - level)); }

}  // namespace

uint32_t TOctreeLeaves::NewLeaf(uint32_t path) {
  const size_t i = FPaths.size();
  if ((i >> kChunkBits) == FChunks.size())
    FChunks.push_back(std::make_unique<TOctreeLeafSums[]>(size_t{1} << kChunkBits));
  FPaths.push_back(path);
  return static_cast<uint32_t>(i + 1);
}

bool TOctreeLeaves::AddLeaf(uint32_t path, const TOctreeLeafSums& sums) {
  if (path >= PathCount) throw std::invalid_argument("Octree leaf path out of range");
  const bool isNew = FIndex.Get(path) == 0;
  TOctreeLeafSums& leaf = Leaf(path);
  leaf.PixelCount += sums.PixelCount;
  leaf.RedSum += sums.RedSum;
  leaf.GreenSum += sums.GreenSum;
  leaf.BlueSum += sums.BlueSum;
  return isNew;
}

void TOctreeLeaves::Merge(const TOctreeLeaves& other) {
  for (size_t i = 0; i < other.LeafCount(); ++i) AddLeaf(other.PathAt(i), other.SumsAt(i));
}

void TOctreeLeaves::Clear() {
  FIndex.Clear();
  FPaths.clear();
  FPaths.shrink_to_fit();
  FChunks.clear();
  FChunks.shrink_to_fit();
}

std::unique_ptr<TFPPalette> TOctreeLeaves::Palette(uint32_t maxLeaves) const {
  const size_t leafCount = LeafCount();
  if (leafCount == 0) return nullptr;

  // Each level's nodes in the order they were made (the first leaf below a
  // node makes it), and how many children each has.
  std::vector<uint32_t> order[kLevels];
  std::vector<uint8_t> children[kLevels];
  for (int level = 0; level < kLevels; ++level)
    children[level].assign(size_t{1} << (3 * level), 0);
  for (size_t i = 0; i < leafCount; ++i) {
    const uint32_t path = FPaths[i];
    for (int level = kLevels - 1; level >= 0; --level) {
      // A node is new exactly when its child on this path is new: count
      // the child, and stop where the node already existed.
      const uint32_t node = PrefixAt(path, level);
      const bool nodeIsNew = children[level][node] == 0;
      ++children[level][node];
      if (!nodeIsNew) break;
    }
  }
  // The walk above sees every leaf's new ancestors deepest first; the
  // creation order within a level is the order of first leaves, so redo it
  // top down from the counts, which are now known.
  {
    std::vector<uint8_t> seen[kLevels];
    for (int level = 0; level < kLevels; ++level) {
      seen[level].assign(size_t{1} << (3 * level), 0);
      order[level].reserve(static_cast<size_t>(std::count_if(
          children[level].begin(), children[level].end(), [](uint8_t c) { return c != 0; })));
    }
    for (size_t i = 0; i < leafCount; ++i) {
      for (int level = 0; level < kLevels; ++level) {
        const uint32_t node = PrefixAt(FPaths[i], level);
        if (seen[level][node]) continue;
        seen[level][node] = 1;
        order[level].push_back(node);
      }
    }
  }

  // Merging takes the deepest level that still has nodes, newest node
  // first; a merged node turns its children (all leaves by then) into one.
  std::vector<uint8_t> merged[kLevels];
  for (int level = 0; level < kLevels; ++level) merged[level].assign(size_t{1} << (3 * level), 0);
  uint64_t leaves = leafCount;
  for (int level = kLevels - 1; level >= 0 && leaves > maxLeaves; --level) {
    for (auto it = order[level].rbegin(); it != order[level].rend() && leaves > maxLeaves; ++it) {
      merged[level][*it] = 1;
      leaves -= children[level][*it] - 1u;
    }
  }

  // Every leaf goes to its shallowest merged ancestor, or stays. The final
  // leaves do not nest, so the first path under each orders them as the
  // depth-first walk does.
  struct TFinal {
    uint32_t Start;
    uint32_t Leaf;
  };
  std::vector<TFinal> finals(leafCount);
  for (size_t i = 0; i < leafCount; ++i) {
    const uint32_t path = FPaths[i];
    uint32_t start = path;
    for (int level = 0; level < kLevels; ++level) {
      if (merged[level][PrefixAt(path, level)]) {
        const int shift = 3 * (kLevels - level);
        start = (path >> shift) << shift;
        break;
      }
    }
    finals[i] = TFinal{start, static_cast<uint32_t>(i)};
  }
  std::sort(finals.begin(), finals.end(),
            [](const TFinal& a, const TFinal& b) { return a.Start < b.Start; });

  std::vector<TFPColor> colors;
  colors.reserve(static_cast<size_t>(leaves));
  for (size_t i = 0; i < finals.size();) {
    TOctreeLeafSums sum;
    size_t j = i;
    for (; j < finals.size() && finals[j].Start == finals[i].Start; ++j) {
      const TOctreeLeafSums& s = Record(finals[j].Leaf);
      sum.PixelCount += s.PixelCount;
      sum.RedSum += s.RedSum;
      sum.GreenSum += s.GreenSum;
      sum.BlueSum += s.BlueSum;
    }
    const uint64_t r = sum.RedSum / sum.PixelCount;
    const uint64_t g = sum.GreenSum / sum.PixelCount;
    const uint64_t b = sum.BlueSum / sum.PixelCount;
    colors.push_back(MakeFPColor(static_cast<uint16_t>(r * 257), static_cast<uint16_t>(g * 257),
                                 static_cast<uint16_t>(b * 257), 0xFFFF));
    i = j;
  }
  auto palette = std::make_unique<TFPPalette>(static_cast<int32_t>(colors.size()));
  for (size_t i = 0; i < colors.size(); ++i)
    palette->SetEntry(static_cast<int32_t>(i), colors[i]);
  return palette;
}
