// WebP decoder over libwebp: lossy and lossless stills, with or without
// alpha, and the first frame of an animation as a viewer shows it (drawn on
// the transparent canvas). Samples are 8-bit, widened by 257. A damaged or
// truncated file raises FPImageException "WebP error: " with what libwebp
// reported; the canvas size passes the size gate before anything is decoded.
#pragma once

#include <cstdint>

#include "imagefiles/fpimgformats.h"

class TFPReaderWebP : public TFPCustomImageReader {
 public:
  TFPReaderWebP() = default;

  // From the headers of the last decode.
  int32_t ImageWidth() const { return FWidth; }
  int32_t ImageHeight() const { return FHeight; }
  bool HasAlpha() const { return FHasAlpha; }
  bool IsAnimation() const { return FAnimation; }

  // "RIFF", a length, "WEBP"; leaves the stream where it was.
  bool Detect(TStream& stream) override;
  // Decodes everything from the stream's position to its end.
  void DecodeBody(TStream& stream, TFPCustomImage& image) override;

 private:
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  bool FHasAlpha = false;
  bool FAnimation = false;
};

inline constexpr const char* SWebPErrorPrefix = "WebP error: ";
