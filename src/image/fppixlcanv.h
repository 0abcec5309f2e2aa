// A canvas of pixels: creates the plain default brush, pen and font and
// fills rectangles pixel by pixel through the canvas's own SetPixelColor.
// Rectangles are normalised (corners swapped when reversed) and painted
// with both corners inclusive; only bsSolid paints (bsClear is handled by
// the base canvas, the hatched, image and pattern styles are not built).
#pragma once

#include "image/fpcanvas.h"

class TFPPixelCanvas : public TFPCustomCanvas {
 public:
  // Line distance of the hatched brush styles; kept for them, unused here.
  uint16_t HatchSpacing() const { return FHatchSpacing; }
  void SetHatchSpacing(uint16_t spacing) { FHatchSpacing = spacing; }

 protected:
  TFPPixelCanvas() = default;

  std::unique_ptr<TFPCustomFont> DoCreateDefaultFont() const override;
  std::unique_ptr<TFPCustomPen> DoCreateDefaultPen() const override;
  std::unique_ptr<TFPCustomBrush> DoCreateDefaultBrush() const override;

  void DoRectangleFill(const TRect& rect) override;
  // The part of a fill rectangle inside the canvas, corners inclusive and
  // normalised; false when nothing is left to paint.
  bool ClipFill(const TRect& rect, int64_t& left, int64_t& top, int64_t& right,
                int64_t& bottom) const;

 private:
  uint16_t FHatchSpacing = 15;
};
