// Default helpers and pixel-by-pixel rectangle filling of the pixel canvas.
#include "image/fppixlcanv.h"

#include <algorithm>

std::unique_ptr<TFPCustomFont> TFPPixelCanvas::DoCreateDefaultFont() const {
  auto font = std::make_unique<TFPEmptyFont>();
  font->SetColor(OpaqueBlack);
  return font;
}

std::unique_ptr<TFPCustomPen> TFPPixelCanvas::DoCreateDefaultPen() const {
  auto pen = std::make_unique<TFPEmptyPen>();
  pen->SetColor(OpaqueBlack);
  pen->SetWidth(1);
  pen->SetPattern(0);
  pen->SetStyle(psSolid);
  pen->SetMode(pmCopy);
  return pen;
}

// The brush colour stays TransparentBlack until someone sets it.
std::unique_ptr<TFPCustomBrush> TFPPixelCanvas::DoCreateDefaultBrush() const {
  auto brush = std::make_unique<TFPEmptyBrush>();
  brush->SetStyle(bsSolid);
  return brush;
}

bool TFPPixelCanvas::ClipFill(const TRect& rect, int64_t& left, int64_t& top, int64_t& right,
                              int64_t& bottom) const {
  left = rect.Left, right = rect.Right, top = rect.Top, bottom = rect.Bottom;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  // Pixels outside 0..Width-1 x 0..Height-1 would be skipped by
  // SetPixelColor anyway; not visiting them keeps a huge rectangle cheap.
  // 64-bit bounds keep the loops finite at the ends of the 32-bit range.
  left = std::max<int64_t>(left, 0);
  top = std::max<int64_t>(top, 0);
  right = std::min<int64_t>(right, int64_t{Width()} - 1);
  bottom = std::min<int64_t>(bottom, int64_t{Height()} - 1);
  return left <= right && top <= bottom;
}

void TFPPixelCanvas::DoRectangleFill(const TRect& rect) {
  if (Brush().Style() != bsSolid) return;
  int64_t left, top, right, bottom;
  if (!ClipFill(rect, left, top, right, bottom)) return;
  const TFPColor color = Brush().Color();
  // Column by column, each column top to bottom.
  for (int64_t x = left; x <= right; ++x)
    for (int64_t y = top; y <= bottom; ++y)
      SetPixelColor(static_cast<int32_t>(x), static_cast<int32_t>(y), color);
}
