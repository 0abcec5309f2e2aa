// Octree colour quantizer: sorts every pixel into an 8-way tree over the top
// seven bits of red, green and blue, merges the deepest nodes (newest first)
// until no more leaves remain than colours were asked for, and emits one
// opaque palette colour per leaf (the mean of its pixels) depth first.
// Alpha is ignored. Images without pixels give no palette; a node that
// cannot be allocated raises FPQuantizerException "Out of memory".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "quantize/fpquantizer.h"

// One node of the colour tree. Only leaves accumulate. The sums are 64-bit
// so that a leaf stays exact however many pixels land in it (32 bits would
// wrap beyond 16843009 pixels of value 255). The child references come first
// and fill one cache line by themselves: a pixel's descent reads nothing else
// of the interior nodes it passes.
struct alignas(64) TOctreeNode {
  TOctreeNode* Children[8] = {};
  bool IsLeaf = false;
  uint64_t PixelCount = 0;
  uint64_t RedSum = 0;
  uint64_t GreenSum = 0;
  uint64_t BlueSum = 0;
  TOctreeNode* NextReducible = nullptr;  // next node of the same level's reduce list
};

// Hands out zero-filled nodes from a few large blocks and releases them all
// at once. Nodes are never returned one by one: merging starts only after
// the last node has been created, so reusing freed nodes would save nothing.
class TOctreeNodePool {
 public:
  TOctreeNode* New();
  void Clear();

 private:
  std::vector<std::unique_ptr<TOctreeNode[]>> FBlocks;
  size_t FUsed = 0;      // nodes handed out from the last block
  size_t FBlockSize = 0; // size of the last block
};

class TFPOctreeQuantizer : public TFPColorQuantizer {
 public:
  TFPOctreeQuantizer() = default;

 protected:
  std::unique_ptr<TFPPalette> QuantizeImages() override;

 private:
  // Counts one unit of work and fires the running event once per step.
  // Returns ContinueFlag afterwards.
  bool ProgressUnit();
  void AddColorToTree(uint8_t R, uint8_t G, uint8_t B);
  TOctreeNode* NewNode(int Level);
  void MergeDeepestNode();
  void DeleteSubtree(TOctreeNode*& Slot);
  std::unique_ptr<TFPPalette> BuildPalette();
  void EmitLeaves(const TOctreeNode* Node, TFPPalette& Palette, int32_t& Index);
  // Drops the whole tree (the run's last step, whatever the outcome).
  void ReleaseTree();

  TOctreeNode* Root = nullptr;
  TOctreeNode* ReduceLists[8] = {};
  uint32_t LeafCount = 0;
  uint32_t MaxLeaves = 0;
  uint8_t ProgressPercent = 0;
  uint32_t ProgressStep = 0;
  uint32_t ProgressCounter = 0;
  bool ContinueFlag = true;
  TOctreeNodePool FNodes;
};
