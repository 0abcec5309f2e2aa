// Bounds-tolerant pixel access of the image canvas; inside the image every
// access goes through the image's checked pixel operations.
#include "image/fpimgcanv.h"

TFPImageCanvas::TFPImageCanvas(TFPCustomImage& image) : FImage(&image) {}

void TFPImageCanvas::SetPixelColor(int32_t x, int32_t y, const TFPColor& color) {
  if (x >= 0 && x < FImage->Width() && y >= 0 && y < FImage->Height())
    FImage->SetPixelColor(x, y, color);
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
