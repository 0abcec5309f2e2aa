// The abstract canvas: default helpers, brush-driven rectangle filling and
// scaled drawing through the canvas's resampler or a one-call Mitchell
// filter.
#include "image/fpcanvas.h"

#include "image/fpinterpolation.h"

TFPCustomBrush& TFPCustomCanvas::Brush() {
  return Default(FDefaultBrush, [this] { return DoCreateDefaultBrush(); });
}

TFPCustomPen& TFPCustomCanvas::Pen() {
  return Default(FDefaultPen, [this] { return DoCreateDefaultPen(); });
}

TFPCustomFont& TFPCustomCanvas::Font() {
  return Default(FDefaultFont, [this] { return DoCreateDefaultFont(); });
}

void TFPCustomCanvas::FillRectangle(const TRect& rect) {
  TFPCustomBrush& brush = Brush();
  if (brush.Style() == bsClear) return;
  if (auto* drawing = dynamic_cast<TFPCustomDrawBrush*>(&brush)) {
    drawing->DrawFillRectangle(rect);
    return;
  }
  DoRectangleFill(rect);
}

void TFPCustomCanvas::DrawScaled(int32_t x, int32_t y, int32_t width, int32_t height,
                                 const TFPCustomImage& source) {
  // The filter made here lives for this call only, also when Execute throws.
  std::unique_ptr<TFPCustomInterpolation> own;
  TFPCustomInterpolation* resampler = FResampler;
  if (!resampler) {
    own = std::make_unique<TMitchelInterpolation>();
    resampler = own.get();
  }
  resampler->Attach(source, *this);
  resampler->Execute(x, y, width, height);
}
