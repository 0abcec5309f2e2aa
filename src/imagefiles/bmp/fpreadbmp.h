// BMP decoder: Windows bitmaps with an info header of 40 bytes or more
// (BITMAPINFOHEADER up to BITMAPV5HEADER), 1, 4, 8, 16, 24 and 32 bits per
// pixel, uncompressed, RLE8, RLE4 and bit fields, bottom-up or top-down.
// Up to 8 bits the image is filled in palette mode with the file's colour
// table. Malformed files end in an exception: unknown compressions and bit
// counts, the old 12-byte OS/2 header, colour tables larger than the bit
// count allows, pixel indexes beyond the colour table, RLE runs and blocks
// past a row's end, deltas below the last row, and rows the file cannot
// hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imagefiles/fpimgformats.h"

// BITMAPFILEHEADER.
struct TBitmapFileHeader {
  uint16_t bfType = 0;
  uint32_t bfSize = 0;
  uint16_t bfReserved1 = 0;
  uint16_t bfReserved2 = 0;
  uint32_t bfOffBits = 0;
};

// The BITMAPINFOHEADER part that every supported header starts with.
struct TBitmapInfoHeader {
  uint32_t biSize = 0;
  int32_t biWidth = 0;
  int32_t biHeight = 0;
  uint16_t biPlanes = 0;
  uint16_t biBitCount = 0;
  uint32_t biCompression = 0;
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
};

class TFPReaderBMP : public TFPCustomImageReader {
 public:
  TFPReaderBMP() = default;

  bool Detect(TStream& stream) override;
  void DecodeBody(TStream& stream, TFPCustomImage& image) override;

 private:
  // Reads (and converts) image row y, the rowIndex-th row in file order.
  void ReadRow(TStreamReader& in, int32_t y, int32_t rowIndex, TFPCustomImage& image);
  void ReadRLERow(int32_t y, int32_t rowIndex);
  uint8_t NextRLEByte();
  void StoreIndexRow(int32_t y, TFPCustomImage& image);
  void StoreColorRow(int32_t y, TFPCustomImage& image);
  [[noreturn]] void RaiseRLEChunk(int32_t y, int64_t column) const;

  TBitmapFileHeader FFileHeader;
  int64_t FFileStart = 0;  // stream position of the file header
  TBitmapInfoHeader FInfo;
  bool FTopDown = false;
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  uint32_t FRedMask = 0, FGreenMask = 0, FBlueMask = 0;
  int8_t FRedShift = 0, FGreenShift = 0, FBlueShift = 0;
  std::vector<TFPColor> FColorTable;
  int32_t FPaletteCount = 0;
  int64_t FBytesPerRow = 0;
  std::vector<uint8_t> FRow;        // one stored row of the file
  std::vector<uint8_t> FIndexes;    // one palette index per pixel (up to 8 bits)
  std::vector<TFPColor> FColors;    // one colour per pixel (above 8 bits)
  // RLE: the compressed data, how far it is read, and where it started.
  std::vector<uint8_t> FRLEData;
  size_t FRLEPos = 0;
  int64_t FRLEStart = 0;
  bool FRLEEnded = false;
  // The target of an RLE delta not reached yet (file-order row, column);
  // -1 when none.
  int32_t FDeltaRow = -1;
  int64_t FDeltaCol = -1;
};

inline constexpr const char* SBMPBadCompression = "Bad BMP compression mode";
inline constexpr const char* SBMPTopDownCompressed = "Top-down bitmaps cannot be compressed";
