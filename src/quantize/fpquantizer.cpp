// Base of the colour quantizers: image slots, colour count validation and
// progress forwarding. The methods themselves live in their own modules.
#include "quantize/fpquantizer.h"

#include <algorithm>

void TFPColorQuantizer::AddImage(TFPCustomImage* Image) {
  // Reuse the first slot left null before growing.
  auto slot = std::find(FImages.begin(), FImages.end(), nullptr);
  if (slot != FImages.end()) {
    *slot = Image;
  } else {
    FImages.push_back(Image);
  }
}

void TFPColorQuantizer::ClearImages() { FImages.clear(); }

TFPCustomImage* TFPColorQuantizer::ImageAt(int32_t Index) const {
  if (Index < 0 || Index >= ImageCount()) {
    throw FPQuantizerException("Invalid image index: " + std::to_string(Index));
  }
  return FImages[static_cast<size_t>(Index)];
}

void TFPColorQuantizer::SetColorCount(uint32_t Value) {
  if (Value < 2) {
    throw FPQuantizerException("Invalid color depth: " + std::to_string(Value));
  }
  FColorCount = Value;
}

void TFPColorQuantizer::NotifyProgress(TFPColorQuantizer* Sender, TQuantizeStage Stage,
                                       uint8_t Percent, const std::string& Msg,
                                       bool& Continue) {
  if (FOnProgress) FOnProgress(Sender, Stage, Percent, Msg, Continue);
}
