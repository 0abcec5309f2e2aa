// Base of the colour quantizers: the source-image slots, the wanted number
// of colours, and the progress/cancel event every method reports through.
// A method reduces all pixels of all non-null images together to one palette.
// Bad settings (fewer than 2 colours, an image index out of range) raise
// FPQuantizerException and leave the quantizer unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/fpimage.h"

class TFPColorQuantizer;

// Raised for every quantizer error except those of the colour hash table.
class FPQuantizerException : public std::runtime_error {
 public:
  explicit FPQuantizerException(const std::string& message) : std::runtime_error(message) {}
};

enum TQuantizeStage : uint8_t { qsBegin = 0, qsProgress = 1, qsEnd = 2 };

// (Sender, Stage, Percent, Msg, Continue). Continue is true on entry; the
// handler sets it to false to stop the run.
using TQuantizeProgressEvent =
    std::function<void(TFPColorQuantizer* Sender, TQuantizeStage Stage, uint8_t Percent,
                       const std::string& Msg, bool& Continue)>;

class TFPColorQuantizer {
 public:
  TFPColorQuantizer() = default;
  virtual ~TFPColorQuantizer() = default;
  TFPColorQuantizer(const TFPColorQuantizer&) = delete;
  TFPColorQuantizer& operator=(const TFPColorQuantizer&) = delete;

  // The quantizer never owns the images: the caller keeps them alive until
  // Quantize has returned and frees them itself.
  // Stores the image in the first null slot, or appends a slot. Null is
  // accepted and occupies a slot.
  void AddImage(TFPCustomImage* Image);
  // Removes all slots; frees no image.
  void ClearImages();
  int32_t ImageCount() const { return static_cast<int32_t>(FImages.size()); }
  // Raises "Invalid image index: <Index>" outside 0 .. ImageCount - 1.
  TFPCustomImage* ImageAt(int32_t Index) const;

  uint32_t ColorCount() const { return FColorCount; }
  // Raises "Invalid color depth: <Value>" below 2 and keeps the old value.
  virtual void SetColorCount(uint32_t Value);

  bool KeepsAlpha() const { return FKeepsAlpha; }

  const TQuantizeProgressEvent& OnProgress() const { return FOnProgress; }
  void SetOnProgress(TQuantizeProgressEvent Handler) { FOnProgress = std::move(Handler); }

  // Calls OnProgress with exactly these arguments when it is assigned;
  // otherwise does nothing (Continue keeps its value).
  virtual void NotifyProgress(TFPColorQuantizer* Sender, TQuantizeStage Stage,
                              uint8_t Percent, const std::string& Msg, bool& Continue);

  // A new palette, or null when the run was stopped through Continue or had
  // no pixel to quantize. Each run releases its working structures before
  // returning, also when an exception passes.
  std::unique_ptr<TFPPalette> Quantize() { return QuantizeImages(); }

 protected:
  // The method-specific run: walk the slots in index order, skip null slots,
  // read pixels with GetPixelColor row by row (y outer, x inner).
  virtual std::unique_ptr<TFPPalette> QuantizeImages() = 0;

  // The slots, for the methods' pixel walk (may hold null references).
  const std::vector<TFPCustomImage*>& Images() const { return FImages; }

  // Set by the constructors of methods that carry alpha into the palette.
  void SetKeepsAlpha(bool Value) { FKeepsAlpha = Value; }

 private:
  TQuantizeProgressEvent FOnProgress;
  uint32_t FColorCount = 256;
  bool FKeepsAlpha = false;
  std::vector<TFPCustomImage*> FImages;
};
