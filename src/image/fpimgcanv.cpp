// Bounds-tolerant pixel access of the image canvas; inside the image every
// access goes through the image's checked pixel operations.
#include "image/fpimgcanv.h"

#include <algorithm>
#include <typeinfo>

TFPImageCanvas::TFPImageCanvas(TFPCustomImage& image) : FImage(&image) {}

void TFPImageCanvas::SetPixelColor(int32_t x, int32_t y, const TFPColor& color) {
  if (x >= 0 && x < FImage->Width() && y >= 0 && y < FImage->Height())
    FImage->SetPixelColor(x, y, color);
}

void TFPImageCanvas::DoRectangleFill(const TRect& rect) {
  // Only this very class on a plain memory image: a subclass's own
  // SetPixelColor, or an image's own StoreColor, must see every pixel.
  TFPPalette* palette = FImage->Palette();
  if (typeid(*this) != typeid(TFPImageCanvas) || typeid(*FImage) != typeid(TFPMemoryImage) ||
      (palette && typeid(*palette) != typeid(TFPPalette)) || Brush().Style() != bsSolid) {
    TFPPixelCanvas::DoRectangleFill(rect);
    return;
  }
  int64_t left, top, right, bottom;
  if (!ClipFill(rect, left, top, right, bottom)) return;
  auto& image = static_cast<TFPMemoryImage&>(*FImage);
  const TFPColor color = Brush().Color();
  const size_t width = static_cast<size_t>(image.Width());
  const auto count = static_cast<size_t>(right - left + 1);
  if (palette) {
    // Every pixel's write looks the colour up with FindOrAppend; only the
    // first lookup can append, after which every one finds the same entry.
    const int32_t index = palette->FindOrAppend(color);
    for (int64_t y = top; y <= bottom; ++y)
      std::fill_n(image.IndexData() + static_cast<size_t>(y) * width + static_cast<size_t>(left),
                  count, index);
  } else {
    for (int64_t y = top; y <= bottom; ++y)
      std::fill_n(image.ColorData() + static_cast<size_t>(y) * width + static_cast<size_t>(left),
                  count, color);
  }
}

TFPColor TFPImageCanvas::GetPixelColor(int32_t x, int32_t y) const {
  if (x >= 0 && x < FImage->Width() && y >= 0 && y < FImage->Height())
    return FImage->GetPixelColor(x, y);
  return TransparentBlack;
}

void TFPImageCanvas::DoSetHeight(int32_t height) { FImage->SetHeight(height); }
int32_t TFPImageCanvas::GetHeight() const { return FImage->Height(); }
void TFPImageCanvas::DoSetWidth(int32_t width) { FImage->SetWidth(width); }
int32_t TFPImageCanvas::GetWidth() const { return FImage->Width(); }
