// Netpbm encoders, binary forms: P4 bitmap, P5 grey map, P6 pixel map.
// TFPWriterPNM picks the smallest form that holds the image exactly (black
// and white, grey, colour); the PBM, PGM and PPM writers always write their
// own form, converting colours to grey or to black and white. Alpha is
// dropped. Samples are 8-bit (maximum 255) or 16-bit big-endian (65535).
#pragma once

#include "imagefiles/fpimgformats.h"

enum class TPNMColorDepth { pcdAuto, pcdBlackWhite, pcdGrayscale, pcdRGB };

class TFPWriterPNM : public TFPCustomImageWriter {
 public:
  TFPWriterPNM() = default;

  TPNMColorDepth ColorDepth = TPNMColorDepth::pcdAuto;
  bool SixteenBit = false;  // maximum 65535; false: each channel's high byte

  void InternalWrite(TStream& stream, TFPCustomImage& image) override;

 protected:
  explicit TFPWriterPNM(TPNMColorDepth depth) : ColorDepth(depth) {}
};

class TFPWriterPBM : public TFPWriterPNM {
 public:
  TFPWriterPBM() : TFPWriterPNM(TPNMColorDepth::pcdBlackWhite) {}
};

class TFPWriterPGM : public TFPWriterPNM {
 public:
  TFPWriterPGM() : TFPWriterPNM(TPNMColorDepth::pcdGrayscale) {}
};

class TFPWriterPPM : public TFPWriterPNM {
 public:
  TFPWriterPPM() : TFPWriterPNM(TPNMColorDepth::pcdRGB) {}
};
