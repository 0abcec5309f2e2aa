// HEIF decoder over libheif: HEIC (HEVC) and AVIF (AV1) files, the primary
// image with its rotation, mirroring and cropping applied as a viewer shows
// it, alpha kept (premultiplied colours made straight). 8-bit samples widen
// by 257; deeper samples v (10 or 12 bits, maximum m) become v x 65535 div m. A damaged or truncated file raises
// FPImageException "HEIF error: " with libheif's own message; the declared
// size passes the size gate before anything is decoded, and so does every
// picture libheif would make for it (grid canvas, coded pictures): one
// larger than its image (beyond the codec's block padding) raises "HEIF
// error: " with the sizes.
#pragma once

#include <cstdint>

#include "imagefiles/fpimgformats.h"

class TFPReaderHEIF : public TFPCustomImageReader {
 public:
  // Longest "ftyp" box Detect looks into (a few dozen brands at most in
  // real files).
  static constexpr int64_t MaxFileTypeBoxBytes = 1024;

  TFPReaderHEIF() = default;

  // From the primary image of the last decode.
  int32_t ImageWidth() const { return FWidth; }
  int32_t ImageHeight() const { return FHeight; }
  bool HasAlpha() const { return FHasAlpha; }
  int BitDepth() const { return FBitDepth; }

  // A leading "ftyp" box whose major or a compatible brand is one of HEIF's
  // or AVIF's image brands; leaves the stream where it was.
  bool Detect(TStream& stream) override;
  // Decodes everything from the stream's position to its end.
  void DecodeBody(TStream& stream, TFPCustomImage& image) override;

 private:
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  bool FHasAlpha = false;
  int FBitDepth = 0;
};

inline constexpr const char* SHEIFErrorPrefix = "HEIF error: ";
