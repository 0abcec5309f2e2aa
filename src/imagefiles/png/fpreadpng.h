// PNG decoder: every colour type and bit depth of the PNG standard, both
// interlace methods and all five row filters; PLTE, and tRNS as palette
// alpha or as one transparent grey or RGB value. Other ancillary chunks are
// skipped, unknown critical chunks refused. Image data is inflated as its
// IDAT chunks arrive, only as far as the declared rows need. Malformed input
// (bad CRC, short or corrupt image data, invalid filter, index or header)
// ends in an exception; nothing is read or written outside a buffer.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "imagefiles/fpimgformats.h"
#include "imagefiles/png/fppngcommon.h"

class TInflater;

// The 13 bytes of IHDR.
struct TPNGHeader {
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint8_t BitDepth = 0;
  uint8_t ColorType = 0;
  uint8_t Compression = 0;
  uint8_t Filter = 0;
  uint8_t Interlace = 0;
};

class TFPReaderPNG : public TFPCustomImageReader {
 public:
  TFPReaderPNG();
  ~TFPReaderPNG() override;

  // The header of the last content test.
  const TPNGHeader& Header() const { return FHeader; }

  bool Detect(TStream& stream) override;
  void DecodeBody(TStream& stream, TFPCustomImage& image) override;

 private:
  // One pass of the image: all of it, or one of the seven Adam7 passes.
  struct TPass {
    int32_t StartX = 0, StartY = 0, StepX = 1, StepY = 1;
    int32_t Width = 0, Height = 0;  // pixels per row, rows
    size_t RowBytes = 0;            // without the filter byte
  };

  // Reads one chunk into FChunkData and checks its CRC.
  void ReadChunk(TStreamReader& reader);
  void HandlePLTE();
  void HandleTRNS();
  // Inflates the current IDAT chunk and decodes every row it completes.
  void HandleIDAT();
  // Prepares the first pass with rows, or marks the image complete.
  void StartPasses();
  void NextPass();
  void DecodeRow();
  void StoreRow(const uint8_t* row, int32_t y);
  TFPColor ColorOf(uint64_t raw) const;
  int64_t ImageDataBytes() const;

  TPNGHeader FHeader;
  uint32_t FChunkLength = 0;
  TChunkCode FChunkType{};
  TChunkTypes FChunkIndex = ctUnknown;
  std::vector<uint8_t> FChunkData;  // grown to the largest chunk, never shrunk

  TFPCustomImage* FTarget = nullptr;
  TFPPalette* FPalette = nullptr;  // the image's own, or FOwnPalette
  std::unique_ptr<TFPPalette> FOwnPalette;

  uint64_t FTransparentValue = 0;
  bool FUseTransparent = false;

  std::unique_ptr<TInflater> FInflater;
  int FPassIndex = 0;  // into FPasses; FPasses.size() once every row is stored
  std::vector<TPass> FPasses;
  int32_t FPassRow = 0;        // row being filled within the pass
  size_t FRowFill = 0;         // bytes of FRow filled (filter byte included)
  std::vector<uint8_t> FRow;   // filter byte + row of the current pass
  std::vector<uint8_t> FPrev;  // previous unfiltered row, zero at a pass start
  std::vector<TFPColor> FColors;
  std::vector<uint16_t> FSamples16;  // a 16-bit row's samples, for StoreRow16
  int64_t FInflated = 0;
  int FBytesPerPixel = 1;  // for the filters; 1 below 8 bits
  int FBitsPerPixel = 8;
  bool FEndOfImage = false;
};
