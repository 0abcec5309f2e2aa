// BMP decoder. Reads the info header (longer headers are skipped after
// their masks), the colour description, then the rows one at a time through
// the bounded stream reader; RLE data is read once and decoded from memory
// with every run, absolute block and delta checked against the picture.
#include "imagefiles/bmp/fpreadbmp.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <new>

#include "image/rowaccess.h"
#include "imagefiles/common/fpbytes.h"
#include "imagefiles/common/fpsizes.h"

namespace {

constexpr uint16_t BMPSignature = 19778;  // "BM" little-endian
constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_RLE8 = 1;
constexpr uint32_t BI_RLE4 = 2;
constexpr uint32_t BI_BITFIELDS = 3;
constexpr uint32_t FileHeaderSize = 14;
constexpr uint32_t InfoHeaderSize = 40;
// From BITMAPV2INFOHEADER on the red, green and blue masks are part of the
// header (bytes 40 to 51); shorter headers are followed by them.
constexpr uint32_t HeaderWithMasksSize = 52;

// Moves the top bit of the mask to bit 7: trailing zeros + set bits - 8.
// An empty mask gives a channel of 0 whatever the shift.
int8_t MaskShift(uint32_t mask) {
  if (mask == 0) return 0;
  return static_cast<int8_t>(std::countr_zero(mask) + std::popcount(mask) - 8);
}

// Shifted, not rescaled: a 5-bit channel's full value is 248, not 255.
uint16_t MaskedChannel(uint32_t value, uint32_t mask, int8_t shift) {
  const uint32_t bits = value & mask;
  const uint32_t moved = shift >= 0 ? bits >> shift : bits << -shift;
  return static_cast<uint16_t>((moved & 0xFF) * 257);
}

// Row buffers are sized by the picture; a refused allocation is reported
// as the decoder's own failure.
template <class T>
void Allocate(std::vector<T>& buffer, int64_t count) {
  try {
    buffer.assign(fpsizes::ToSize(count), T{});
  } catch (const std::bad_alloc&) {
    throw FPImageException(SOutOfMemory);
  }
}

std::string Hex16(int64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

bool TFPReaderBMP::Detect(TStream& stream) {
  TStreamReader in(stream);
  FFileStart = in.Position();
  uint8_t h[FileHeaderSize];
  in.ReadExact(h, FileHeaderSize);
  FFileHeader.bfType = GetU16LE(h);
  FFileHeader.bfSize = GetU32LE(h + 2);
  FFileHeader.bfReserved1 = GetU16LE(h + 6);
  FFileHeader.bfReserved2 = GetU16LE(h + 8);
  FFileHeader.bfOffBits = GetU32LE(h + 10);
  return FFileHeader.bfType == BMPSignature;
}

void TFPReaderBMP::DecodeBody(TStream& stream, TFPCustomImage& image) {
  bool continueRunning = true;
  ReportProgress(TFPImgProgressStage::psStarting, 0, false, TRect{}, std::string(),
                 continueRunning);
  if (!continueRunning) return;

  TStreamReader in(stream);
  const int64_t infoStart = in.Position();
  uint8_t h[HeaderWithMasksSize];
  in.ReadExact(h, 4);
  FInfo.biSize = GetU32LE(h);
  // The 12-byte OS/2 header has 16-bit sizes and 3-byte colour entries;
  // reading it as the 40-byte form would take pixels for header fields.
  if (FInfo.biSize < InfoHeaderSize)
    throw FPImageException("BMP info header of " + std::to_string(FInfo.biSize) +
                           " bytes is not supported (40 or more needed)");
  in.ReadExact(h + 4, InfoHeaderSize - 4);
  FInfo.biWidth = static_cast<int32_t>(GetU32LE(h + 4));
  FInfo.biHeight = static_cast<int32_t>(GetU32LE(h + 8));
  FInfo.biPlanes = GetU16LE(h + 12);
  FInfo.biBitCount = GetU16LE(h + 14);
  FInfo.biCompression = GetU32LE(h + 16);
  FInfo.biSizeImage = GetU32LE(h + 20);
  FInfo.biXPelsPerMeter = static_cast<int32_t>(GetU32LE(h + 24));
  FInfo.biYPelsPerMeter = static_cast<int32_t>(GetU32LE(h + 28));
  FInfo.biClrUsed = GetU32LE(h + 32);
  FInfo.biClrImportant = GetU32LE(h + 36);
  const uint32_t compression = FInfo.biCompression;
  const uint16_t bits = FInfo.biBitCount;
  // V2 to V5 headers carry the bit-field masks themselves; taking three
  // words after such a header would take pixel bytes for masks.
  const bool masksInHeader = FInfo.biSize >= HeaderWithMasksSize;
  if (masksInHeader && compression == BI_BITFIELDS)
    in.ReadExact(h + InfoHeaderSize, HeaderWithMasksSize - InfoHeaderSize);
  in.Seek(infoStart + FInfo.biSize);

  bool compressionFits = false;
  switch (compression) {
    case BI_RGB: compressionFits = true; break;
    case BI_RLE8: compressionFits = bits == 8; break;
    case BI_RLE4: compressionFits = bits == 4; break;
    case BI_BITFIELDS: compressionFits = bits == 16 || bits == 32; break;
    default: break;
  }
  if (!compressionFits) throw FPImageException(SBMPBadCompression);
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    throw FPImageException("BMP bit count " + std::to_string(bits) + " is not supported");

  // In 64 bits: the height -2147483648 has no 32-bit absolute value.
  int64_t height = FInfo.biHeight;
  FTopDown = height < 0;
  if (FTopDown) height = -height;
  if (FTopDown && compression != BI_RGB && compression != BI_BITFIELDS)
    throw FPImageException(SBMPTopDownCompressed);
  CheckImageSize(FInfo.biWidth, height);
  FWidth = FInfo.biWidth;
  FHeight = static_cast<int32_t>(height);

  image.Resize(0, 0);
  const bool indexed = bits <= 8;
  image.SetPaletteMode(indexed);
  if (indexed) image.Palette()->ClearEntries();

  FColorTable.clear();
  FPaletteCount = 0;
  if (bits == 16 && compression == BI_RGB) {
    FRedMask = 0x7C00;  // 5-5-5
    FGreenMask = 0x03E0;
    FBlueMask = 0x001F;
  } else if (compression == BI_BITFIELDS) {
    if (masksInHeader) {
      FRedMask = GetU32LE(h + 40);
      FGreenMask = GetU32LE(h + 44);
      FBlueMask = GetU32LE(h + 48);
    } else {
      FRedMask = in.U32LE();
      FGreenMask = in.U32LE();
      FBlueMask = in.U32LE();
    }
  } else if (indexed) {
    const uint32_t tableSize = 1u << bits;
    if (FInfo.biClrUsed > tableSize)
      throw FPImageException("BMP colour table of " + std::to_string(FInfo.biClrUsed) +
                             " entries is too large for " + std::to_string(bits) +
                             " bits per pixel (at most " + std::to_string(tableSize) + ")");
    FPaletteCount = static_cast<int32_t>(FInfo.biClrUsed > 0 ? FInfo.biClrUsed : tableSize);
    const std::vector<uint8_t> table = in.ReadBytes(int64_t{FPaletteCount} * 4);
    FColorTable.reserve(static_cast<size_t>(FPaletteCount));
    for (int32_t i = 0; i < FPaletteCount; ++i) {
      const uint8_t* e = &table[static_cast<size_t>(i) * 4];  // blue, green, red, fourth
      FColorTable.push_back(MakeFPColor(static_cast<uint16_t>(e[2] * 257),
                                        static_cast<uint16_t>(e[1] * 257),
                                        static_cast<uint16_t>(e[0] * 257),
                                        static_cast<uint16_t>((255 - e[3]) * 257)));
    }
  } else if (FInfo.biClrUsed > 0) {
    in.Skip(fpsizes::CheckedMul(FInfo.biClrUsed, 4));
  }
  FRedShift = MaskShift(FRedMask);
  FGreenShift = MaskShift(FGreenMask);
  FBlueShift = MaskShift(FBlueMask);

  // Rows start where the file header says when that lies beyond the colour
  // description and inside the file (writers may leave a gap); otherwise
  // they follow the colour description directly.
  const int64_t pixelStart = FFileStart + int64_t{FFileHeader.bfOffBits};
  if (pixelStart > in.Position() && pixelStart < in.Size()) in.Seek(pixelStart);

  FBytesPerRow = (fpsizes::CheckedMul(FWidth, bits) + 31) / 32 * 4;
  const bool rle = compression == BI_RLE8 || compression == BI_RLE4;
  // A truncated file is refused before the picture is allocated.
  if (!rle && fpsizes::CheckedMul(FBytesPerRow, FHeight) > in.Remaining())
    throw StreamException(SStreamReadError);

  if (indexed) {
    TFPPalette& palette = *image.Palette();
    palette.SetEntryCount(FPaletteCount);
    for (int32_t i = 0; i < FPaletteCount; ++i) palette.SetEntry(i, FColorTable[static_cast<size_t>(i)]);
    // An RLE row is as long as a stored row with its padding (two pixels a
    // byte for RLE4): encoders that fill the padding by runs are read, and
    // only the first `width` pixels are kept.
    if (rle)
      Allocate(FIndexes, compression == BI_RLE4 ? FBytesPerRow * 2 : FBytesPerRow);
    else
      Allocate(FIndexes, FWidth);
  } else {
    Allocate(FColors, FWidth);
  }
  if (rle) {
    FRLEStart = in.Position();
    try {
      FRLEData = in.ReadBytes(in.Remaining());
    } catch (const std::bad_alloc&) {
      throw FPImageException(SOutOfMemory);
    }
    FRLEPos = 0;
    FRLEEnded = false;
    FDeltaRow = -1;
    FDeltaCol = -1;
  } else {
    Allocate(FRow, FBytesPerRow);
  }

  image.Resize(FWidth, FHeight);
  uint8_t reported = 0;
  for (int32_t i = 0; i < FHeight; ++i) {
    const int32_t y = FTopDown ? i : FHeight - 1 - i;
    ReadRow(in, y, i, image);
    const auto percent = static_cast<uint8_t>(int64_t{i + 1} * 100 / FHeight);
    if (percent != reported) {
      reported = percent;
      ReportProgress(TFPImgProgressStage::psRunning, percent, false, TRect{}, std::string(),
                     continueRunning);
      if (!continueRunning) break;
    }
  }
  FRLEData.clear();
  ReportProgress(TFPImgProgressStage::psEnding, 100, false, TRect{}, std::string(),
                 continueRunning);
}

void TFPReaderBMP::ReadRow(TStreamReader& in, int32_t y, int32_t rowIndex,
                           TFPCustomImage& image) {
  const uint16_t bits = FInfo.biBitCount;
  if (FInfo.biCompression == BI_RLE8 || FInfo.biCompression == BI_RLE4) {
    ReadRLERow(y, rowIndex);
    StoreIndexRow(y, image);
    return;
  }
  in.ReadExact(FRow.data(), FBytesPerRow);
  const uint8_t* row = FRow.data();
  const auto n = static_cast<size_t>(FWidth);
  switch (bits) {
    case 1:
      for (size_t x = 0; x < n; ++x) FIndexes[x] = (row[x / 8] >> (7 - x % 8)) & 1;
      break;
    case 4:
      for (size_t x = 0; x < n; ++x)
        FIndexes[x] = (x % 2 == 0) ? row[x / 2] >> 4 : row[x / 2] & 0x0F;
      break;
    case 8:
      std::copy(row, row + n, FIndexes.begin());
      break;
    case 16:
      for (size_t x = 0; x < n; ++x) {
        const uint32_t v = GetU16LE(row + 2 * x);
        FColors[x] = MakeFPColor(MaskedChannel(v, FRedMask, FRedShift),
                                 MaskedChannel(v, FGreenMask, FGreenShift),
                                 MaskedChannel(v, FBlueMask, FBlueShift));
      }
      break;
    case 24:
      for (size_t x = 0; x < n; ++x) {
        const uint8_t* p = row + 3 * x;
        FColors[x] = MakeFPColor(static_cast<uint16_t>(p[2] * 257), static_cast<uint16_t>(p[1] * 257),
                                 static_cast<uint16_t>(p[0] * 257));
      }
      break;
    default:  // 32
      for (size_t x = 0; x < n; ++x) {
        const uint8_t* p = row + 4 * x;
        if (FInfo.biCompression == BI_BITFIELDS) {
          const uint32_t v = GetU32LE(p);
          FColors[x] = MakeFPColor(MaskedChannel(v, FRedMask, FRedShift),
                                   MaskedChannel(v, FGreenMask, FGreenShift),
                                   MaskedChannel(v, FBlueMask, FBlueShift));
        } else {
          // The fourth byte counts as transparency: 0 is opaque.
          FColors[x] = MakeFPColor(static_cast<uint16_t>(p[2] * 257), static_cast<uint16_t>(p[1] * 257),
                                   static_cast<uint16_t>(p[0] * 257),
                                   static_cast<uint16_t>((255 - p[3]) * 257));
        }
      }
      break;
  }
  if (bits <= 8)
    StoreIndexRow(y, image);
  else
    StoreColorRow(y, image);
}

void TFPReaderBMP::StoreIndexRow(int32_t y, TFPCustomImage& image) {
  for (int32_t x = 0; x < FWidth; ++x) {
    const int32_t index = FIndexes[static_cast<size_t>(x)];
    // A short colour table leaves some indexes without a colour; storing
    // them would leave pixels that cannot be read back, so the image's own
    // palette-index check refuses them here.
    if (index >= FPaletteCount) throw FPImageException::CreateFmt(StrInvalidIndex, StrPalette, index);
    image.StoreIndex(x, y, index);
  }
}

void TFPReaderBMP::StoreColorRow(int32_t y, TFPCustomImage& image) {
  fprows::StoreRow(image, y, FColors.data(), FWidth);
}

uint8_t TFPReaderBMP::NextRLEByte() {
  if (FRLEPos >= FRLEData.size()) throw StreamException(SStreamReadError);
  return FRLEData[FRLEPos++];
}

void TFPReaderBMP::RaiseRLEChunk(int32_t y, int64_t column) const {
  throw FPImageException("Bad BMP RLE chunk at row " + std::to_string(y) + ", col " +
                         std::to_string(column) + ", file offset $" +
                         Hex16(FRLEStart + static_cast<int64_t>(FRLEPos)));
}

// One row of RLE8 or RLE4 into FIndexes, bounded by the padded row. Pixels
// no run reaches (skipped by a delta, left after an end of row, or after
// the end of the bitmap) keep index 0. A delta may move the column past the
// row's end; the next run or absolute block then fails at that column.
void TFPReaderBMP::ReadRLERow(int32_t y, int32_t rowIndex) {
  std::fill(FIndexes.begin(), FIndexes.end(), uint8_t{0});
  if (FRLEEnded) return;
  int64_t col = 0;
  if (FDeltaRow >= 0) {
    if (FDeltaRow > rowIndex) return;  // a delta jumps over this whole row
    col = FDeltaCol;
    FDeltaRow = -1;
    FDeltaCol = -1;
  }
  const bool nibbles = FInfo.biCompression == BI_RLE4;
  const auto rowPixels = static_cast<int64_t>(FIndexes.size());
  auto pixelOf = [nibbles](uint8_t byte, int64_t k) -> uint8_t {
    if (!nibbles) return byte;
    return (k % 2 == 0) ? byte >> 4 : byte & 0x0F;
  };
  for (;;) {
    const uint8_t count = NextRLEByte();
    const uint8_t value = NextRLEByte();
    if (count > 0) {
      if (col + count > rowPixels) RaiseRLEChunk(y, col);
      for (int64_t k = 0; k < count; ++k) FIndexes[static_cast<size_t>(col + k)] = pixelOf(value, k);
      col += count;
      continue;
    }
    switch (value) {
      case 0:  // end of row
        return;
      case 1:  // end of bitmap
        FRLEEnded = true;
        return;
      case 2: {  // delta: dx to the right, dy rows on in file order
        const uint8_t dx = NextRLEByte();
        const uint8_t dy = NextRLEByte();
        // A column past the row's end is only wrong once a run is placed
        // there (an end of row may follow); no row lies below the last.
        if (int64_t{rowIndex} + dy >= FHeight) RaiseRLEChunk(y, col);
        if (dy == 0) {
          col += dx;
          break;
        }
        FDeltaRow = rowIndex + dy;
        FDeltaCol = col + dx;
        return;
      }
      default: {  // absolute block of `value` pixels, padded to whole words
        const int64_t n = value;
        if (col + n > rowPixels) RaiseRLEChunk(y, col);
        const int64_t bytes = nibbles ? (n + 1) / 2 : n;
        if (FRLEData.size() - FRLEPos < static_cast<size_t>(bytes)) throw StreamException(SStreamReadError);
        const uint8_t* data = &FRLEData[FRLEPos];
        for (int64_t k = 0; k < n; ++k)
          FIndexes[static_cast<size_t>(col + k)] = pixelOf(data[nibbles ? k / 2 : k], k);
        FRLEPos += static_cast<size_t>(bytes);
        if (bytes % 2 != 0) NextRLEByte();
        col += n;
        break;
      }
    }
  }
}
