// TIFF encoder: little-endian baseline TIFF with one directory and one
// uncompressed strip of interleaved RGB samples (8 or 16 bits), plus an
// unassociated alpha sample when any pixel is not opaque. Images whose data
// would not fit TIFF's 32-bit offsets are refused before anything is written.
#pragma once

#include "imagefiles/fpimgformats.h"

class TFPWriterTiff : public TFPCustomImageWriter {
 public:
  TFPWriterTiff() = default;

  bool SixteenBit = false;  // 16-bit samples; false: each channel's high byte

  void InternalWrite(TStream& stream, TFPCustomImage& image) override;
};
