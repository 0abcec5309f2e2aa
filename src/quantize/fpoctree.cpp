// Octree colour quantizer: tree filling, deepest-first merging and the
// depth-first palette emission, with the shared progress/cancel protocol.
// The tree lives only inside one run and is dropped on every way out.
#include "quantize/fpoctree.h"

#include <algorithm>
#include <new>
#include <string>
#include <typeinfo>

#include "image/rowaccess.h"

namespace {

const std::string kNoMessage;

// Largest palette-mode / pixel spread the work estimate counts.
constexpr uint64_t kMaxSpread = 16777216;

}  // namespace

// ---------------------------------------------------------------------------
// Node pool

TOctreeNode* TOctreeNodePool::New() {
  if (FUsed == FBlockSize) {
    // Small first block for small runs, growing towards 64Ki nodes.
    size_t size = FBlockSize == 0 ? 256 : std::min<size_t>(FBlockSize * 2, 65536);
    FBlocks.push_back(std::make_unique_for_overwrite<TOctreeNode[]>(size));
    FBlockSize = size;
    FUsed = 0;
  }
  TOctreeNode* node = &FBlocks.back()[FUsed++];
  *node = TOctreeNode{};
  return node;
}

void TOctreeNodePool::Clear() {
  FBlocks.clear();
  FBlocks.shrink_to_fit();
  FUsed = 0;
  FBlockSize = 0;
}

// ---------------------------------------------------------------------------
// The run

std::unique_ptr<TFPPalette> TFPOctreeQuantizer::QuantizeImages() {
  Root = nullptr;
  std::fill(std::begin(ReduceLists), std::end(ReduceLists), nullptr);
  LeafCount = 0;
  MaxLeaves = ColorCount();

  // The tree goes whatever happens below: a stop, an exception from an
  // image, from the progress handler or from an allocation.
  struct TreeGuard {
    TFPOctreeQuantizer* Self;
    ~TreeGuard() { Self->ReleaseTree(); }
  } guard{this};

  // Work estimate: one unit per pixel read; the spread stands for the
  // merging and emitting work, which grows with the number of distinct
  // colours (a palette-mode image has no more than its palette holds).
  uint64_t pixels = 0;
  uint64_t spread = 0;
  for (TFPCustomImage* image : Images()) {
    if (!image) continue;
    uint64_t area = static_cast<uint64_t>(std::max(image->Width(), 0)) *
                    static_cast<uint64_t>(std::max(image->Height(), 0));
    pixels += area;
    spread += image->PaletteMode()
                  ? static_cast<uint64_t>(std::max(image->Palette()->EntryCount(), 0))
                  : area;
  }
  spread = std::min(spread, kMaxSpread);
  uint64_t step = (pixels + spread) / 100;
  ProgressStep = (step == 0 || step > 0xFFFFFFFFu) ? 0xFFFFFFFFu : static_cast<uint32_t>(step);
  ProgressPercent = 0;
  ProgressCounter = 0;
  ContinueFlag = true;

  NotifyProgress(this, qsBegin, 0, kNoMessage, ContinueFlag);
  if (!ContinueFlag) return nullptr;

  for (TFPCustomImage* image : Images()) {
    if (!image) continue;
    const int32_t width = image->Width();
    const int32_t height = image->Height();
    // A plain direct-mode memory image is read straight from its store; it
    // yields exactly what GetPixelColor would, without the per-pixel checks.
    const TFPColor* store = fprows::DirectStore(static_cast<const TFPCustomImage&>(*image));
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const TFPColor c = store ? store[static_cast<size_t>(y) * static_cast<size_t>(width) + x]
                                 : image->GetPixelColor(x, y);
        AddColorToTree(static_cast<uint8_t>(c.Red >> 8), static_cast<uint8_t>(c.Green >> 8),
                       static_cast<uint8_t>(c.Blue >> 8));
        if (!ProgressUnit()) return nullptr;
      }
    }
  }

  while (LeafCount > MaxLeaves) {
    MergeDeepestNode();
    if (!ProgressUnit()) return nullptr;
  }

  std::unique_ptr<TFPPalette> palette = BuildPalette();
  if (ContinueFlag) NotifyProgress(this, qsEnd, 100, kNoMessage, ContinueFlag);
  return palette;
}

bool TFPOctreeQuantizer::ProgressUnit() {
  ++ProgressCounter;
  if (ProgressCounter >= ProgressStep) {
    ProgressCounter -= ProgressStep;
    ++ProgressPercent;  // 8-bit on purpose: never clamped, wraps past 255
    NotifyProgress(this, qsProgress, ProgressPercent, kNoMessage, ContinueFlag);
  }
  return ContinueFlag;
}

TOctreeNode* TFPOctreeQuantizer::NewNode(int Level) {
  TOctreeNode* node;
  try {
    node = FNodes.New();
  } catch (const std::bad_alloc&) {
    throw FPQuantizerException(SOutOfMemory);
  }
  if (Level == 7) {
    node->IsLeaf = true;
    ++LeafCount;
  } else {
    node->NextReducible = ReduceLists[Level];
    ReduceLists[Level] = node;
  }
  return node;
}

void TFPOctreeQuantizer::AddColorToTree(uint8_t R, uint8_t G, uint8_t B) {
  // The descent is taken straight from the colour bits: at level L the child
  // index is (red bit 7-L, green bit 7-L, blue bit 7-L); bit 0 is never used.
  // Nothing is merged while pixels are added, so the leaves are exactly the
  // nodes of level 7.
  TOctreeNode** slot = &Root;
  for (int level = 0; level < 7; ++level) {
    TOctreeNode* node = *slot;
    if (!node) {
      node = NewNode(level);
      *slot = node;
    }
    const int shift = 7 - level;
    const unsigned index = (((R >> shift) & 1u) << 2) | (((G >> shift) & 1u) << 1) |
                           ((B >> shift) & 1u);
    slot = &node->Children[index];
  }
  TOctreeNode* leaf = *slot;
  if (!leaf) {
    leaf = NewNode(7);
    *slot = leaf;
  }
  leaf->RedSum += R;
  leaf->GreenSum += G;
  leaf->BlueSum += B;
  leaf->PixelCount += 1;
}

void TFPOctreeQuantizer::MergeDeepestNode() {
  // Level 0 holds the root.
  int level = 6;
  while (level > 0 && ReduceLists[level] == nullptr) --level;
  TOctreeNode* node = ReduceLists[level];
  ReduceLists[level] = node->NextReducible;

  // All pixels are in the tree before the first merge and merging goes
  // deepest first, so every child here is a leaf.
  for (TOctreeNode*& child : node->Children) {
    if (!child) continue;
    node->PixelCount += child->PixelCount;
    node->RedSum += child->RedSum;
    node->GreenSum += child->GreenSum;
    node->BlueSum += child->BlueSum;
    DeleteSubtree(child);
    --LeafCount;
  }
  node->IsLeaf = true;
  ++LeafCount;
}

void TFPOctreeQuantizer::DeleteSubtree(TOctreeNode*& Slot) {
  // The pool owns the storage; unlinking is all that is left to do.
  if (!Slot) return;
  if (!Slot->IsLeaf) {
    for (TOctreeNode*& child : Slot->Children) DeleteSubtree(child);
  }
  Slot = nullptr;
}

std::unique_ptr<TFPPalette> TFPOctreeQuantizer::BuildPalette() {
  if (!Root) return nullptr;
  auto palette = std::make_unique<TFPPalette>(static_cast<int32_t>(LeafCount));
  int32_t index = 0;
  EmitLeaves(Root, *palette, index);
  if (!ContinueFlag) return nullptr;
  return palette;
}

void TFPOctreeQuantizer::EmitLeaves(const TOctreeNode* Node, TFPPalette& Palette,
                                    int32_t& Index) {
  // Tested on entry to every call: a stop takes effect at the next node.
  if (!ContinueFlag) return;
  if (Node->IsLeaf) {
    // Consistency guard: LeafCount always equals the number of leaves.
    if (static_cast<uint32_t>(Index) >= LeafCount)
      throw FPQuantizerException("Octree Quantizer internal error: palette index too high.");
    const uint64_t r = Node->RedSum / Node->PixelCount;
    const uint64_t g = Node->GreenSum / Node->PixelCount;
    const uint64_t b = Node->BlueSum / Node->PixelCount;
    Palette.SetEntry(Index, MakeFPColor(static_cast<uint16_t>(r * 257),
                                        static_cast<uint16_t>(g * 257),
                                        static_cast<uint16_t>(b * 257), 0xFFFF));
    ++Index;
    ProgressUnit();
    return;
  }
  for (const TOctreeNode* child : Node->Children) {
    if (child) EmitLeaves(child, Palette, Index);
  }
}

void TFPOctreeQuantizer::ReleaseTree() {
  // Dropping the pool frees every node at once.
  Root = nullptr;
  std::fill(std::begin(ReduceLists), std::end(ReduceLists), nullptr);
  FNodes.Clear();
}
