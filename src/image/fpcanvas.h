// The abstract canvas and its drawing attributes: brush, pen and font
// helpers with their style enumerations, rectangle filling (both corners
// inclusive, corners normalised; bsSolid paints, bsClear paints nothing) and
// scaled drawing of an image through a resampler. Only pixel access, the
// brush and rectangle filling exist; the other drawing operations are not
// part of this system.
#pragma once

#include <cstdint>
#include <memory>

#include "image/fpimage.h"

class TFPCustomCanvas;
class TFPCustomInterpolation;

enum TFPBrushStyle {
  bsSolid,
  bsClear,
  bsHorizontal,
  bsVertical,
  bsFDiagonal,
  bsBDiagonal,
  bsCross,
  bsDiagCross,
  bsImage,
  bsPattern
};

enum TFPPenStyle {
  psSolid,
  psDash,
  psDot,
  psDashDot,
  psDashDotDot,
  psinsideFrame,
  psPattern,
  psClear
};

enum TFPPenMode {
  pmBlack,
  pmWhite,
  pmNop,
  pmNot,
  pmCopy,
  pmNotCopy,
  pmMergePenNot,
  pmMaskPenNot,
  pmMergeNotPen,
  pmMaskNotPen,
  pmMerge,
  pmNotMerge,
  pmMask,
  pmNotMask,
  pmXor,
  pmNotXor
};

// Base of every drawing attribute: a colour and the canvas it belongs to.
class TFPCanvasHelper {
 public:
  virtual ~TFPCanvasHelper() = default;
  TFPCanvasHelper(const TFPCanvasHelper&) = delete;
  TFPCanvasHelper& operator=(const TFPCanvasHelper&) = delete;

  const TFPColor& Color() const { return FColor; }
  void SetColor(const TFPColor& color) { FColor = color; }

  // The canvas this helper is attached to, or null.
  TFPCustomCanvas* Canvas() const { return FCanvas; }

 protected:
  TFPCanvasHelper() = default;

 private:
  friend class TFPCustomCanvas;
  TFPColor FColor = TransparentBlack;
  TFPCustomCanvas* FCanvas = nullptr;
};

class TFPCustomBrush : public TFPCanvasHelper {
 public:
  TFPBrushStyle Style() const { return FStyle; }
  void SetStyle(TFPBrushStyle style) { FStyle = style; }

 private:
  TFPBrushStyle FStyle = bsSolid;
};

class TFPCustomPen : public TFPCanvasHelper {
 public:
  TFPPenStyle Style() const { return FStyle; }
  void SetStyle(TFPPenStyle style) { FStyle = style; }
  int32_t Width() const { return FWidth; }
  // A pen is never thinner than one pixel.
  void SetWidth(int32_t width) { FWidth = width < 1 ? 1 : width; }
  TFPPenMode Mode() const { return FMode; }
  void SetMode(TFPPenMode mode) { FMode = mode; }
  uint32_t Pattern() const { return FPattern; }
  void SetPattern(uint32_t pattern) { FPattern = pattern; }

 private:
  TFPPenStyle FStyle = psSolid;
  int32_t FWidth = 1;
  TFPPenMode FMode = pmCopy;
  uint32_t FPattern = 0;
};

class TFPCustomFont : public TFPCanvasHelper {};

// The plain attributes a pixel canvas creates as its defaults.
class TFPEmptyBrush : public TFPCustomBrush {};
class TFPEmptyPen : public TFPCustomPen {};
class TFPEmptyFont : public TFPCustomFont {};

// A brush that paints a filled rectangle itself instead of leaving it to
// the canvas.
class TFPCustomDrawBrush : public TFPCustomBrush {
 public:
  virtual void DrawFillRectangle(const TRect& rect) = 0;
};

class TFPCustomCanvas {
 public:
  virtual ~TFPCustomCanvas() = default;
  TFPCustomCanvas(const TFPCustomCanvas&) = delete;
  TFPCustomCanvas& operator=(const TFPCustomCanvas&) = delete;

  // The default helpers, created by the concrete canvas on first use (a
  // constructor could not reach a subclass's creator).
  TFPCustomBrush& Brush();
  TFPCustomPen& Pen();
  TFPCustomFont& Font();

  // Scaling filter for DrawScaled; not owned. Null means a Mitchell filter
  // made for each call.
  TFPCustomInterpolation* Resampler() const { return FResampler; }
  void SetResampler(TFPCustomInterpolation* resampler) { FResampler = resampler; }

  virtual void SetPixelColor(int32_t x, int32_t y, const TFPColor& color) = 0;
  virtual TFPColor GetPixelColor(int32_t x, int32_t y) const = 0;

  int32_t Width() const { return GetWidth(); }
  void SetWidth(int32_t width) { DoSetWidth(width); }
  int32_t Height() const { return GetHeight(); }
  void SetHeight(int32_t height) { DoSetHeight(height); }

  // Paints every pixel from (Left, Top) to (Right, Bottom), both corners
  // inclusive, with the brush.
  virtual void FillRectangle(const TRect& rect);
  void FillRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    FillRectangle(TRect{x1, y1, x2, y2});
  }

  // Draws the whole source scaled into the width x height rectangle whose
  // top-left corner is (x, y).
  void DrawScaled(int32_t x, int32_t y, int32_t width, int32_t height,
                  const TFPCustomImage& source);

 protected:
  TFPCustomCanvas() = default;

  virtual std::unique_ptr<TFPCustomFont> DoCreateDefaultFont() const = 0;
  virtual std::unique_ptr<TFPCustomPen> DoCreateDefaultPen() const = 0;
  virtual std::unique_ptr<TFPCustomBrush> DoCreateDefaultBrush() const = 0;

  virtual void DoSetHeight(int32_t height) = 0;
  virtual int32_t GetHeight() const = 0;
  virtual void DoSetWidth(int32_t width) = 0;
  virtual int32_t GetWidth() const = 0;

  // Fills a rectangle with the brush's colour and style.
  virtual void DoRectangleFill(const TRect& rect) = 0;

 private:
  TFPCustomInterpolation* FResampler = nullptr;
  // Creates the helper on first use and attaches it to this canvas.
  template <typename THelper, typename TCreate>
  THelper& Default(std::unique_ptr<THelper>& helper, TCreate create) {
    if (!helper) {
      helper = create();
      helper->FCanvas = this;
    }
    return *helper;
  }

  std::unique_ptr<TFPCustomFont> FDefaultFont;
  std::unique_ptr<TFPCustomBrush> FDefaultBrush;
  std::unique_ptr<TFPCustomPen> FDefaultPen;
};
