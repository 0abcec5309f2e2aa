// GIF decoder (GIF87a and GIF89a): the first image of the file only, in its
// own rectangle, with the global or local colour table, transparency from
// the graphic control extension (else from a non-zero background index),
// interlacing, and LZW codes of up to 12 bits (minimum code sizes 1 to 11).
// The image gets colours, not indices. LZW data that ends early, or breaks
// off at a code the table does not hold, leaves the remaining pixels at
// palette index 0; an index beyond the palette (a root above 255 included)
// raises the palette's index error.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "imagefiles/fpimgformats.h"

// The 13 bytes at the start of the file.
struct TGifHeader {
  char Signature[3] = {};
  char Version[3] = {};
  uint16_t ScreenWidth = 0;
  uint16_t ScreenHeight = 0;
  uint8_t Packed = 0;           // bit 7: global colour table; bits 0-2: its size
  uint8_t BackgroundColor = 0;  // palette index
  uint8_t AspectRatio = 0;
};

// The 9 bytes after the "," that starts an image.
struct TGifImageDescriptor {
  uint16_t Left = 0;
  uint16_t Top = 0;
  uint16_t Width = 0;
  uint16_t Height = 0;
  uint8_t Packed = 0;  // bit 7: local colour table; bit 6: interlaced; bits 0-2: table size
};

// The fields of a graphic control extension.
struct TGifGraphicsControl {
  uint8_t Packed = 0;  // bit 0: the transparent index is in use
  uint16_t DelayTime = 0;
  uint8_t TransparentColor = 0;
};

class TFPReaderGif;
// Called once the header is read, just before the image is sized.
using TGifCreateImageEvent = std::function<void(TFPReaderGif& sender, TFPCustomImage& image)>;

class TFPReaderGif : public TFPCustomImageReader {
 public:
  TFPReaderGif() = default;

  TGifCreateImageEvent OnCreateImage;

  bool Detect(TStream& stream) override;
  void DecodeBody(TStream& stream, TFPCustomImage& image) override;

  // What the last decode read.
  const TGifHeader& Header() const { return FHeader; }
  const TGifImageDescriptor& Descriptor() const { return FDescriptor; }
  bool HasGraphicsControl() const { return FHasGraphicsControl; }
  const TGifGraphicsControl& GraphicsControl() const { return FGraphicsControl; }
  bool Interlaced() const { return FInterlace; }
  bool TransparentInUse() const { return FTransparentInUse; }
  int32_t TransparentIndex() const { return FTransparentIndex; }
  // The colour table the image was written with (null before a decode).
  const TFPPalette* ColorTable() const { return FPalette.get(); }

 private:
  void ReadColorTable(TStreamReader& in, int32_t entries);
  void ReadExtension(TStreamReader& in);
  void ReadImageData(TStreamReader& in);
  void WritePixels(TFPCustomImage& image);

  TGifHeader FHeader;
  TGifImageDescriptor FDescriptor;
  TGifGraphicsControl FGraphicsControl;
  bool FHasGraphicsControl = false;
  std::unique_ptr<TFPPalette> FPalette;
  std::vector<uint8_t> FIndices;  // (height + 1) x width palette indices
  bool FInterlace = false;
  int32_t FTransparentIndex = 0;
  bool FTransparentInUse = false;
};

inline constexpr const char* SGifUnknownType = "Unknown/Unsupported GIF image type";
