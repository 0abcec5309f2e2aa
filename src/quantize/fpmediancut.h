// Median-cut quantizer: counts the distinct colours of all pixels after a
// mode-dependent precision cut, repeatedly splits the box holding the most
// distinct colours at the middle of its colours sorted on its widest
// channel, and gives each box the pixel-weighted mean of its colours, never
// handing out one palette colour twice while the box has another to offer.
// Images without any pixel give no palette.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "quantize/fpcolhash.h"
#include "quantize/fpquantizer.h"

// A box: the contiguous range First .. Last (inclusive) of the colour list.
struct TMCBox {
  uint32_t Size = 0;  // Last - First + 1
  int32_t First = 0;
  int32_t Last = 0;
  friend constexpr bool operator==(const TMCBox&, const TMCBox&) = default;
};

class TFPMedianCutQuantizer : public TFPColorQuantizer {
 public:
  TFPMedianCutQuantizer();

  // 0: 8 bits per channel; 1: green and blue cut to 6 bits; 2: red, green
  // and blue cut to 5 bits. Raises "Invalid quantizer mode: <Value>" for 3
  // or more and keeps the old mode.
  uint8_t Mode() const { return FMode; }
  void SetMode(uint8_t Value);

  // The pixel as it is counted under the current mode.
  TFPColor ReduceColor(const TFPColor& Col) const;

  // Channels as dimensions: 0 alpha, 1 red, 2 green, 3 blue.
  // Sign of A's channel D minus B's; raises "Invalid dimension: <D>" above 3.
  static int CompareOnDimension(uint32_t D, const TFPColorKey& A, const TFPColorKey& B);
  // The channel with the strictly largest (unweighted) range over the box's
  // colours, trying alpha, red, green in turn; blue otherwise.
  static uint32_t LargestDimension(const TFPColorWeightArray& List, const TMCBox& Box);
  // The quicksort that decides which of several colours with equal values
  // on D fall on each side of a split: the order of equal keys is part of
  // the result, so this is not interchangeable with std::sort.
  static void SortColors(TFPColorWeightArray& List, int32_t L, int32_t R, uint32_t D);
  // The same procedure, descending on Size.
  static void SortBoxes(std::vector<TMCBox>& Boxes, int32_t L, int32_t R);
  // The box's pixel-weighted mean colour, or, when UsedTable already holds
  // it, the box's middle colour, else its first colour not yet handed out.
  // The answer is recorded in UsedTable.
  static TFPColor BoxColor(const TFPColorWeightArray& List, const TMCBox& Box,
                           TFPColorHashTable& UsedTable);

 // The run from counts made elsewhere: `ColorList` holds the distinct
  // colours as the count table enumerates them (reduced under Mode), with
  // their pixel counts, and `Pixels` their total (it paces the progress
  // events only). Gives exactly the palette QuantizeImages gives for
  // images with those counts.
  std::unique_ptr<TFPPalette> QuantizeColorList(TFPColorWeightArray ColorList, uint64_t Pixels);

 protected:
  std::unique_ptr<TFPPalette> QuantizeImages() override;

 private:
  void BeginProgress(uint64_t Pixels);
  // Splits the counted colours into boxes and builds the palette.
  std::unique_ptr<TFPPalette> SplitColors(TFPColorWeightArray& colorList, uint32_t pixels);
  // Ends the run without a palette when the handler asked to stop.
  bool Step(uint32_t Units);
  std::unique_ptr<TFPPalette> BuildPalette(const TFPColorWeightArray& ColorList,
                                           const std::vector<TMCBox>& Boxes, int32_t BoxCount);

  uint8_t FProgressPercent = 0;
  uint32_t FProgressStep = 0;
  uint32_t FProgressCounter = 0;
  bool FContinueFlag = true;
  uint8_t FMode = 1;
};
