// PAM (Netpbm P7) encoder for tintmill-cli's decode command: every pixel as
// four 16-bit samples (RGB_ALPHA, MAXVAL 65535, most significant byte
// first), so a decode can be compared sample for sample with other tools.
// An image without pixels is refused rather than written as an empty PAM.
#pragma once

#include "imagefiles/fpimgformats.h"

class TPAMWriter : public TFPCustomImageWriter {
 public:
  TPAMWriter() = default;

  void InternalWrite(TStream& stream, TFPCustomImage& image) override;
};
