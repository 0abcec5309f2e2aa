// Netpbm decoder: P1-P3 (plain, text samples) and P4-P6 (raw) bitmaps, grey
// maps and pixel maps with any maximum up to 16 bits per sample (big-endian).
// Samples scale to 16 bits by the maximum; a sample above the maximum counts
// as the maximum. A damaged header raises the format's texts, a sample that
// is not a number the conversion error, and a file too short for its raw
// rows the stream's read error before any pixel is allocated.
#pragma once

#include <cstdint>
#include <vector>

#include "imagefiles/fpimgformats.h"

class TFPReaderPNM : public TFPCustomImageReader {
 public:
  TFPReaderPNM() = default;

  // Any stream passes: Netpbm has no signature worth testing beyond "P".
  bool Detect(TStream& stream) override;
  void DecodeBody(TStream& stream, TFPCustomImage& image) override;

  // From the header of the last decode.
  int32_t Subtype() const { return FSubtype; }
  int32_t ImageWidth() const { return FWidth; }
  int32_t ImageHeight() const { return FHeight; }
  int32_t MaxValue() const { return FMaxValue; }
  int32_t BitsPerPixel() const { return FBitsPerPixel; }

 private:
  void ReadHeader(TStream& stream);
  int32_t ReadToken(TStream& stream);
  void ReadRow(TStream& stream, int32_t y, TFPCustomImage& image);

  int32_t FSubtype = 0;
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  int32_t FMaxValue = 0;
  int32_t FBitsPerPixel = 0;
  std::vector<uint8_t> FRow;
  std::vector<TFPColor> FColors;
};

inline constexpr const char* SPNMNotValid = "Not a valid PNM image.";
inline constexpr const char* SPNMUnknownSubtype = "Unknown PNM subtype : %s";
inline constexpr const char* SPNMInvalidHeader = "Invalid PNM header data";
