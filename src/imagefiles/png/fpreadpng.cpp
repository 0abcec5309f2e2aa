// PNG decoder. Chunks are read one at a time through the bounded reader,
// each checked against what the stream holds before its buffer grows; IDAT
// data goes straight into one inflater and every row is unfiltered and
// stored as soon as it is complete, so the compressed data is never
// gathered and nothing beyond the declared rows is inflated.
#include "imagefiles/png/fpreadpng.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "image/rowaccess.h"
#include "imagefiles/common/fpsizes.h"
#include "imagefiles/common/fpzlib.h"

namespace {

bool IsValidDepth(uint8_t colorType, uint8_t depth) {
  switch (colorType) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6: return depth == 8 || depth == 16;
    default: return false;
  }
}

int SamplesOf(uint8_t colorType) {
  switch (colorType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
  }
}

// With p = a + b - c: p - a = b - c, p - b = a - c, p - c = (b - c) + (a - c).
// Written as selections so that the compiler can avoid branches.
inline uint8_t Paeth(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(b - c + a - c);
  const int bc = pb <= pc ? b : c;
  return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : bc);
}

// Releases what a decode holds, however it ends.
template <class F>
struct OnExit {
  F f;
  ~OnExit() { f(); }
};
template <class F>
OnExit(F) -> OnExit<F>;

}  // namespace

TFPReaderPNG::TFPReaderPNG() = default;
TFPReaderPNG::~TFPReaderPNG() = default;

void TFPReaderPNG::ReadChunk(TStreamReader& reader) {
  FChunkLength = reader.U32BE();
  reader.ReadExact(FChunkType.data(), 4);
  FChunkIndex = ChunkTypeIndex(FChunkType);
  if (FChunkLength > 0x7FFFFFFFu) throw PNGImageException("Invalid chunklength");
  // Checked before the buffer grows, so a forged length allocates nothing.
  if (FChunkLength > reader.Remaining())
    throw PNGImageException("Chunk length exceeds stream length");
  if (FChunkData.size() < FChunkLength) FChunkData.resize(FChunkLength);
  reader.ReadExact(FChunkData.data(), FChunkLength);
  const uint32_t crc = reader.U32BE();
  if (crc != ChunkCRC(FChunkType, FChunkData.data(), FChunkLength))
    throw PNGImageException("CRC check failed");
}

bool TFPReaderPNG::Detect(TStream& stream) {
  try {
    TStreamReader reader(stream);
    std::array<uint8_t, 8> signature{};
    reader.ReadExact(signature.data(), 8);
    if (signature != PNGSignature) throw PNGImageException("This is not PNG-data");
    ReadChunk(reader);
    // A header that is not all there is not one we can take.
    if (FChunkLength < 13) return false;
    const uint8_t* d = FChunkData.data();
    FHeader.Width = GetU32BE(d);
    FHeader.Height = GetU32BE(d + 4);
    FHeader.BitDepth = d[8];
    FHeader.ColorType = d[9];
    FHeader.Compression = d[10];
    FHeader.Filter = d[11];
    FHeader.Interlace = d[12];
  } catch (const std::exception&) {
    return false;
  }
  return FHeader.Width != 0 && FHeader.Height != 0 && FHeader.Compression == 0 &&
         FHeader.Filter == 0 && (FHeader.Interlace == 0 || FHeader.Interlace == 1);
}

void TFPReaderPNG::DecodeBody(TStream& stream, TFPCustomImage& image) {
  if (!IsValidDepth(FHeader.ColorType, FHeader.BitDepth))
    throw FPImageException("PNG colour type " + std::to_string(FHeader.ColorType) +
                           " with bit depth " + std::to_string(FHeader.BitDepth) +
                           " is not defined");
  CheckImageSize(FHeader.Width, FHeader.Height);

  OnExit release{[this] {
    FInflater.reset();
    FPasses.clear();
    FOwnPalette.reset();
    FPalette = nullptr;
    FTarget = nullptr;
  }};
  FTarget = &image;
  if (image.PaletteMode()) {
    FPalette = image.Palette();
  } else {
    FOwnPalette = std::make_unique<TFPPalette>(0);
    FPalette = FOwnPalette.get();
  }
  // A reader may decode several files: nothing of the last one carries over.
  FUseTransparent = false;
  FTransparentValue = 0;
  FBitsPerPixel = FHeader.BitDepth * SamplesOf(FHeader.ColorType);
  FBytesPerPixel = std::max(1, FBitsPerPixel / 8);
  FInflater = std::make_unique<TInflater>();
  FInflated = 0;

  image.Resize(static_cast<int32_t>(FHeader.Width), static_cast<int32_t>(FHeader.Height));
  StartPasses();

  TStreamReader reader(stream);
  FEndOfImage = false;
  while (!FEndOfImage) {
    ReadChunk(reader);
    switch (FChunkIndex) {
      case ctIHDR: throw PNGImageException("Second IHDR chunk found");
      case ctPLTE: HandlePLTE(); break;
      case cttRNS: HandleTRNS(); break;
      case ctIDAT: HandleIDAT(); break;
      case ctIEND: FEndOfImage = true; break;
      default:
        if (FChunkType[0] >= 'A' && FChunkType[0] <= 'Z')
          throw PNGImageException("Critical chunk " + std::string(FChunkType.begin(), FChunkType.end()) +
                                  " not recognized");
        break;
    }
  }
  if (FPassIndex < static_cast<int>(FPasses.size()))
    throw FPImageException("PNG image data ends after " + std::to_string(FInflated) + " of " +
                           std::to_string(ImageDataBytes()) + " bytes");
}

void TFPReaderPNG::HandlePLTE() {
  if (FChunkLength % 3 != 0) throw PNGImageException("Impossible length for PLTE-chunk");
  FPalette->ClearEntries();
  for (uint32_t i = 0; i < FChunkLength; i += 3)
    FPalette->Append(MakeFPColor(static_cast<uint16_t>(FChunkData[i] * 257),
                                 static_cast<uint16_t>(FChunkData[i + 1] * 257),
                                 static_cast<uint16_t>(FChunkData[i + 2] * 257)));
}

void TFPReaderPNG::HandleTRNS() {
  const uint8_t* d = FChunkData.data();
  switch (FHeader.ColorType) {
    case 0:
      // Too short to hold the value: no transparency rather than a read past the chunk.
      if (FChunkLength < 2) return;
      FTransparentValue = GetU16BE(d);
      FUseTransparent = true;
      break;
    case 2: {
      if (FChunkLength < 6) return;
      const int depth = FHeader.BitDepth;
      FTransparentValue = uint64_t{GetU16BE(d)} + (uint64_t{GetU16BE(d + 2)} << depth) +
                          (uint64_t{GetU16BE(d + 4)} << (2 * depth));
      FUseTransparent = true;
      break;
    }
    case 3: {
      // Counted against the palette read so far: before any PLTE that is
      // none.
      if (FChunkLength > static_cast<uint32_t>(FPalette->EntryCount()))
        throw PNGImageException("To much alpha values for palette");
      for (uint32_t i = 0; i < FChunkLength; ++i) {
        TFPColor c = FPalette->GetEntry(static_cast<int32_t>(i));
        c.Alpha = static_cast<uint16_t>(d[i] * 257);
        FPalette->SetEntry(static_cast<int32_t>(i), c);
      }
      break;
    }
    default: break;
  }
}

void TFPReaderPNG::StartPasses() {
  static constexpr int32_t Adam7[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                          {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  const auto w = static_cast<int32_t>(FHeader.Width), h = static_cast<int32_t>(FHeader.Height);
  FPasses.clear();
  auto add = [&](int32_t x0, int32_t y0, int32_t dx, int32_t dy) {
    TPass p;
    p.StartX = x0;
    p.StartY = y0;
    p.StepX = dx;
    p.StepY = dy;
    p.Width = w > x0 ? (w - x0 + dx - 1) / dx : 0;
    p.Height = h > y0 ? (h - y0 + dy - 1) / dy : 0;
    p.RowBytes = fpsizes::ToSize(fpsizes::RowBytes(p.Width, FBitsPerPixel));
    // Passes without pixels have no rows in the data either.
    if (p.Width > 0 && p.Height > 0) FPasses.push_back(p);
  };
  if (FHeader.Interlace == 1)
    for (const auto& a : Adam7) add(a[0], a[1], a[2], a[3]);
  else
    add(0, 0, 1, 1);
  FPassIndex = -1;
  NextPass();
}

void TFPReaderPNG::NextPass() {
  ++FPassIndex;
  FPassRow = 0;
  FRowFill = 0;
  if (FPassIndex >= static_cast<int>(FPasses.size())) return;
  const TPass& p = FPasses[FPassIndex];
  FRow.assign(p.RowBytes + 1, 0);
  FPrev.assign(p.RowBytes, 0);
  FColors.resize(static_cast<size_t>(p.Width));
  if (FHeader.BitDepth == 16) FSamples16.resize(static_cast<size_t>(p.Width) * 4);
}

int64_t TFPReaderPNG::ImageDataBytes() const {
  int64_t total = 0;
  for (const TPass& p : FPasses)
    total += fpsizes::CheckedMul(static_cast<int64_t>(p.RowBytes) + 1, p.Height);
  return total;
}

void TFPReaderPNG::HandleIDAT() {
  // Once every row is stored the rest of the data is not inflated at all.
  if (FPassIndex >= static_cast<int>(FPasses.size())) return;
  FInflater->SetInput(FChunkData.data(), FChunkLength);
  while (FPassIndex < static_cast<int>(FPasses.size())) {
    const size_t want = FRow.size() - FRowFill;
    const size_t got = FInflater->Read(FRow.data() + FRowFill, want);
    FRowFill += got;
    FInflated += static_cast<int64_t>(got);
    if (got < want) break;  // this chunk is used up, or the stream ended
    DecodeRow();
  }
}

void TFPReaderPNG::DecodeRow() {
  const TPass& p = FPasses[FPassIndex];
  uint8_t* row = FRow.data() + 1;
  const uint8_t* prev = FPrev.data();
  const size_t n = p.RowBytes;
  const size_t bpp = static_cast<size_t>(FBytesPerPixel);
  const int32_t y = p.StartY + FPassRow * p.StepY;
  switch (FRow[0]) {
    case 0: break;
    case 1:
      for (size_t i = bpp; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
      break;
    case 2:
      for (size_t i = 0; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + prev[i]);
      break;
    // Average and Paeth: the first pixel has no left neighbour (0); the
    // rest of the row runs without that test.
    case 3: {
      const size_t first = std::min(bpp, n);
      for (size_t i = 0; i < first; ++i) row[i] = static_cast<uint8_t>(row[i] + (prev[i] >> 1));
      for (size_t i = first; i < n; ++i)
        row[i] = static_cast<uint8_t>(row[i] + ((row[i - bpp] + prev[i]) >> 1));
      break;
    }
    case 4: {
      const size_t first = std::min(bpp, n);
      for (size_t i = 0; i < first; ++i) row[i] = static_cast<uint8_t>(row[i] + Paeth(0, prev[i], 0));
      for (size_t i = first; i < n; ++i)
        row[i] = static_cast<uint8_t>(row[i] + Paeth(row[i - bpp], prev[i], prev[i - bpp]));
      break;
    }
    default:
      // The standard defines no others; guessing would give wrong pixels.
      throw FPImageException("Invalid PNG filter type " + std::to_string(FRow[0]) +
                             " in image row " + std::to_string(y));
  }
  StoreRow(row, y);
  std::copy(row, row + n, FPrev.begin());
  FRowFill = 0;
  if (++FPassRow == p.Height) NextPass();
}

TFPColor TFPReaderPNG::ColorOf(uint64_t raw) const {
  const int depth = FHeader.BitDepth;
  const uint64_t mask = depth == 16 ? 0xFFFF : 0xFF;
  auto sample = [&](int k) {
    const uint64_t v = (raw >> (k * (depth == 16 ? 16 : 8))) & mask;
    return static_cast<uint16_t>(depth == 16 ? v : v * 257);
  };
  TFPColor c;
  switch (FHeader.ColorType) {
    case 0: {
      // 1, 2, 4, 8 and 16 bits scale by 65535, 21845, 4369, 257 and 1.
      const auto grey = static_cast<uint16_t>(raw * (65535u / ((1u << depth) - 1)));
      c = MakeFPColor(grey, grey, grey);
      break;
    }
    case 2: c = MakeFPColor(sample(0), sample(1), sample(2)); break;
    case 3: return FPalette->GetEntry(static_cast<int32_t>(raw));
    case 4: c = MakeFPColor(sample(0), sample(0), sample(0), sample(1)); break;
    default: c = MakeFPColor(sample(0), sample(1), sample(2), sample(3)); break;
  }
  if (FUseTransparent && raw == FTransparentValue) c.Alpha = 0;
  return c;
}

void TFPReaderPNG::StoreRow(const uint8_t* row, int32_t y) {
  const TPass& p = FPasses[FPassIndex];
  const int depth = FHeader.BitDepth;
  auto rawAt = [&](int32_t i) -> uint64_t {
    if (depth < 8) {
      const size_t bit = static_cast<size_t>(i) * static_cast<size_t>(depth);
      const int shift = 8 - depth - static_cast<int>(bit & 7);
      return (row[bit >> 3] >> shift) & ((1u << depth) - 1);
    }
    const uint8_t* px = row + static_cast<size_t>(i) * static_cast<size_t>(FBytesPerPixel);
    uint64_t raw = 0;
    if (depth == 8) {
      for (int k = 0; k < FBytesPerPixel; ++k) raw |= uint64_t{px[k]} << (8 * k);
    } else {
      for (int k = 0; k < FBytesPerPixel / 2; ++k) raw |= uint64_t{GetU16BE(px + 2 * k)} << (16 * k);
    }
    return raw;
  };

  if (FHeader.ColorType == 3 && FTarget->PaletteMode()) {
    // The checked setter refuses an index beyond the palette.
    for (int32_t i = 0; i < p.Width; ++i)
      FTarget->SetPixelIndex(p.StartX + i * p.StepX, y, static_cast<int32_t>(rawAt(i)));
    return;
  }
  if (p.StepX == 1 && p.StartX == 0 && !FUseTransparent && FHeader.ColorType != 3 && depth >= 8) {
    // Whole samples without a transparent key: the row helpers widen them
    // (8 bits times 257, 16 bits as they are) as ColorOf does.
    const auto layout = FHeader.ColorType == 0   ? fprows::TSampleLayout::Grey
                        : FHeader.ColorType == 4 ? fprows::TSampleLayout::GreyAlpha
                        : FHeader.ColorType == 2 ? fprows::TSampleLayout::RGB
                                                 : fprows::TSampleLayout::RGBA;
    if (depth == 8) {
      fprows::StoreRow8(*FTarget, y, layout, row, p.Width);
    } else {
      const size_t samples = static_cast<size_t>(p.Width) * fprows::SamplesPerPixel(layout);
      for (size_t i = 0; i < samples; ++i) FSamples16[i] = GetU16BE(row + 2 * i);
      fprows::StoreRow16(*FTarget, y, layout, FSamples16.data(), p.Width);
    }
    return;
  }
  for (int32_t i = 0; i < p.Width; ++i) FColors[static_cast<size_t>(i)] = ColorOf(rawAt(i));
  if (p.StepX == 1) {
    fprows::StoreRow(*FTarget, y, FColors.data(), p.Width, p.StartX);
    return;
  }
  TFPColor* direct = fprows::DirectRow(*FTarget, y);
  for (int32_t i = 0; i < p.Width; ++i) {
    const int32_t x = p.StartX + i * p.StepX;
    if (direct)
      direct[x] = FColors[static_cast<size_t>(i)];
    else
      FTarget->StoreColor(x, y, FColors[static_cast<size_t>(i)]);
  }
}
