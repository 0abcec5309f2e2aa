// TIFF decoder: baseline files in either byte order, every directory of the
// chain read and the largest picture decoded; strips or tiles (edge tiles
// cut), interleaved or one plane per sample; no compression, LZW, Deflate
// and PackBits; predictor 2; 8- and 16-bit WhiteIsZero, BlackIsZero, RGB
// and CMYK samples (unsigned integers) with an optional alpha extra sample;
// all eight orientations. Anything else, and every malformed number, raises an
// exception naming it; offsets and counts are checked against the stream
// and decompression stops at what a strip or tile needs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imagefiles/fpimgformats.h"

// One image file directory: the tag values the decoder uses. Arrays and
// texts are kept as where they lie in the stream; only the chosen
// directory's are read.
struct TTiffIFD {
  struct TArray {
    bool Present = false;
    uint16_t Type = 0;    // TiffShort or TiffLong
    uint32_t Count = 0;
    int64_t Position = 0; // absolute stream position of the first value
  };
  struct TText {
    bool Present = false;
    uint32_t Count = 0;
    int64_t Position = 0;
  };
  struct TRational {
    uint32_t Numerator = 0;
    uint32_t Denominator = 0;
  };

  TArray BitsPerSample, StripOffsets, StripByteCounts, ColorMap, ExtraSamples, TileOffsets,
      TileByteCounts, SampleFormat;

  uint32_t ImageWidth = 0;
  uint32_t ImageHeight = 0;
  uint32_t Compression = 1;
  bool HasPhotometric = false;
  uint32_t PhotoMetricInterpretation = 0;
  uint32_t Threshholding = 0;
  uint32_t CellWidth = 0;
  uint32_t CellLength = 0;
  uint32_t FillOrder = 1;
  uint32_t Orientation = 0;  // 0: absent (treated as 1)
  uint32_t SamplesPerPixel = 1;
  bool HasRowsPerStrip = false;
  uint32_t RowsPerStrip = 0;
  uint32_t PlanarConfiguration = 1;
  uint32_t ResolutionUnit = 0;
  uint32_t Predictor = 1;
  bool HasTileWidth = false;
  uint32_t TileWidth = 0;
  bool HasTileLength = false;
  uint32_t TileLength = 0;
  uint32_t PageNumber = 0;
  uint32_t PageCount = 0;

  TRational XResolution, YResolution;

  TText Artist, Copyright, DocumentName, DateAndTime, HostComputer, ImageDescription, Make_ScannerManufacturer,
      Model_Scanner, Software, PageName;

  bool IsThumbnail = false;  // reduced resolution
  bool IsPage = false;
  bool IsMask = false;

  // Found by the sample check.
  uint32_t RedBits = 0, GreenBits = 0, BlueBits = 0, GrayBits = 0, AlphaBits = 0;
  uint32_t BytesPerPixel = 0;

  // The image being filled; only the chosen directory has one.
  TFPCustomImage* Img = nullptr;
};

class TFPReaderTiff : public TFPCustomImageReader {
 public:
  TFPReaderTiff() = default;

  // Out-of-order tags below 30000 are refused unless this is cleared.
  bool CheckIFDOrder = true;

  bool Detect(TStream& stream) override;
  void DecodeBody(TStream& stream, TFPCustomImage& image) override;

  // The directories of the last decode, in file order.
  const std::vector<TTiffIFD>& ImageList() const { return FIFDs; }
  // Stream position of the TIFF data of the last decode.
  int64_t StartPos() const { return FStartPos; }

 private:
  struct Entry;
  struct Sample;
  struct Plan;
  struct Chunk;

  // Header: true when valid and the first directory offset is not 0. In
  // quick mode a wrong signature or version gives false instead of raising.
  bool ReadHeader(bool quickTest, uint32_t& firstIFD);
  uint32_t ReadDirectory(uint32_t offset);
  void ReadTag(TTiffIFD& ifd, const Entry& e);
  // The chosen directory's picture, in the steps below.
  void LoadImageFromStream(size_t index);
  void CheckRequiredTags(Plan& plan);
  void CheckSamples(Plan& plan);
  void SetExtraData(Plan& plan);
  void DecodeChunks(Plan& plan);
  Chunk ChunkAt(const Plan& plan, int64_t k) const;
  int64_t ChunkLimit(const Plan& plan, const Chunk& chunk, int64_t bitsPerPixel) const;
  std::vector<uint8_t> ReadChunk(const Plan& plan, size_t i, int64_t limit);
  int64_t ChunkStride(const Plan& plan, size_t got, const Chunk& chunk, int64_t bitsPerPixel) const;
  void ConvertAndPlace(Plan& plan, const Chunk& chunk, const uint8_t* data, int64_t stride);
  void PlaceRow(const Plan& plan, std::vector<TFPColor>& colors, int64_t x0, int64_t y, int64_t count) const;
  void LeaveTransparent(Plan& plan, int64_t k);

  uint16_t ReadWord();
  uint32_t ReadDWord();
  uint32_t EntryUnsigned(const Entry& e);
  TTiffIFD::TRational EntryRational(const Entry& e);
  TTiffIFD::TText EntryText(const Entry& e);
  TTiffIFD::TArray EntryArray(const Entry& e, bool shortOnly);
  std::vector<uint32_t> ArrayValues(const TTiffIFD::TArray& array);
  std::string TextValue(const TTiffIFD::TText& text);
  int64_t ValuePosition(const Entry& e, int64_t bytes);

  [[noreturn]] void TiffError(const std::string& message) const;

  TStream* FInput = nullptr;
  int64_t FStartPos = 0;
  bool FBigEndian = false;
  uint32_t FFirstIFDStart = 0;
  std::vector<TTiffIFD> FIFDs;
  std::vector<uint32_t> FReachedOffsets;
};
