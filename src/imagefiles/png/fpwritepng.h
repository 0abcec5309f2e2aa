// PNG encoder: non-interlaced PNG with one IDAT holding one zlib stream,
// every row filtered with type 0. Writes RGB or grey (8 or 16 bits, with an
// alpha channel or a tRNS colour when transparency is kept) or an indexed
// image of at most 256 colours. No ancillary chunks besides tRNS. Nothing
// reaches the target stream until the whole file has been encoded.
#pragma once

#include <cstdint>

#include "imagefiles/fpimgformats.h"
#include "imagefiles/png/fppngcommon.h"

// zlib effort: none 0, fastest 1, default -1 (zlib's own default), max 9.
enum class TDeflateLevel : uint8_t { dlNone = 0, dlFastest = 1, dlDefault = 2, dlMax = 3 };

int DeflateLevelToZlib(TDeflateLevel level);

class TFPWriterPNG : public TFPCustomImageWriter {
 public:
  TFPWriterPNG() = default;

  bool SixteenBit = true;      // false: 8-bit samples (the channels' high bytes)
  bool PaletteOutput = false;  // colour type 3
  bool KeepAlpha = false;      // write transparency (tRNS or an alpha channel)
  bool GreyOutput = false;     // colour types 0 and 4
  TDeflateLevel DeflateLevel = TDeflateLevel::dlDefault;

  void InternalWrite(TStream& stream, TFPCustomImage& image) override;
};
