// A canvas bound to one image (not owned: destroying the canvas leaves the
// image alone). Pixel access tolerates any coordinate: writes outside the
// image are skipped silently and reads outside give TransparentBlack, so
// fills and scaled drawing never raise for a rectangle partly outside.
#pragma once

#include "image/fppixlcanv.h"

class TFPImageCanvas : public TFPPixelCanvas {
 public:
  explicit TFPImageCanvas(TFPCustomImage& image);

  TFPCustomImage& Image() const { return *FImage; }

  void SetPixelColor(int32_t x, int32_t y, const TFPColor& color) override;
  TFPColor GetPixelColor(int32_t x, int32_t y) const override;

 protected:
  // Fills a plain memory image row by row, with the same pixels (and the
  // same palette growth) as the pixel-by-pixel fill.
  void DoRectangleFill(const TRect& rect) override;
  void DoSetHeight(int32_t height) override;
  int32_t GetHeight() const override;
  void DoSetWidth(int32_t width) override;
  int32_t GetWidth() const override;

 private:
  TFPCustomImage* FImage;
};
