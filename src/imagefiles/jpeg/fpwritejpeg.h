// JPEG encoder over libjpeg: baseline (or libjpeg's simple progressive
// script), JFIF, colour or grey, from the high byte of each 16-bit channel;
// alpha is dropped. libjpeg writes into memory and the target stream gets
// the bytes only after compression has finished, so a failure ("JPEG error")
// writes nothing.
#pragma once

#include <cstdint>

#include "imagefiles/fpimgformats.h"

class TFPWriterJPEG : public TFPCustomImageWriter {
 public:
  TFPWriterJPEG() = default;

  bool GreyOutput = false;   // a one-component (greyscale) JPEG
  bool Progressive = false;  // libjpeg's simple progression script
  uint8_t Quality = 75;      // libjpeg's 0..100 scale; baseline tables forced

  void InternalWrite(TStream& stream, TFPCustomImage& image) override;
};
