// BMP encoder: a Windows bitmap with BITMAPINFOHEADER, 24 bits per pixel,
// uncompressed, rows bottom-up and padded to four bytes, each channel's high
// byte; alpha is dropped. Images whose file would not fit the format's
// 32-bit sizes are refused before anything is written.
#pragma once

#include "imagefiles/fpimgformats.h"

class TFPWriterBMP : public TFPCustomImageWriter {
 public:
  TFPWriterBMP() = default;

  void InternalWrite(TStream& stream, TFPCustomImage& image) override;
};
