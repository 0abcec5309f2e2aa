// PNG encoder. The header, palette, transparency and the whole compressed
// image are worked out before the first byte goes to the target stream, so
// an encoder error (too many colours, a zlib failure) writes nothing (the
// stream itself was emptied by WriteImage; SaveFileWith keeps the file).
// Transparency is written as tRNS only where that colour key reproduces the
// image's alpha exactly; otherwise an alpha channel is used.
#include "imagefiles/png/fpwritepng.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "image/rowaccess.h"
#include "imagefiles/common/fpgrey.h"
#include "imagefiles/common/fpzlib.h"

int DeflateLevelToZlib(TDeflateLevel level) {
  switch (level) {
    case TDeflateLevel::dlNone: return 0;
    case TDeflateLevel::dlFastest: return 1;
    case TDeflateLevel::dlDefault: return Z_DEFAULT_COMPRESSION;
    case TDeflateLevel::dlMax: return 9;
  }
  return Z_DEFAULT_COMPRESSION;
}

namespace {

constexpr const char* STooManyColors = "Too many colors to use indexed PNG color type";
constexpr const char* STRNSForbidden = "tRNS chunk forbidden for full alpha channels";

// A PNG chunk may hold at most 2^31 - 1 bytes.
constexpr size_t MaxChunkLength = 0x7FFFFFFF;

// What KeepAlpha finds: class 1 opaque, 2 one kind of transparency, 3 both
// kinds (fully and partly transparent colours); 0 when alpha is ignored.
struct TTransparency {
  int Class = 0;
  bool Full = false;
  bool Partial = false;
  TFPColor Color = MakeFPColor(0, 0, 0, 0xFFFF);  // the candidate tRNS colour
};

TTransparency FindTransparency(const TFPCustomImage& image) {
  TTransparency t;
  auto visit = [&t](const TFPColor& c) {
    if (c.Alpha == 0) {
      t.Full = true;
      t.Color = c;
    } else if (c.Alpha != 0xFFFF) {
      t.Partial = true;
      if (c.Alpha > t.Color.Alpha) t.Color = c;
    }
    return t.Full && t.Partial;
  };
  if (const TFPPalette* palette = image.Palette()) {
    for (int32_t i = palette->EntryCount() - 1; i >= 0; --i)
      if (visit(palette->GetEntry(i))) break;
  } else {
    bool done = false;
    for (int32_t y = image.Height() - 1; y >= 0 && !done; --y)
      for (int32_t x = image.Width() - 1; x >= 0 && !done; --x)
        done = visit(image.GetPixelColor(x, y));
  }
  t.Class = 1 + (t.Full ? 1 : 0) + (t.Partial ? 1 : 0);
  return t;
}

// The samples a pixel becomes in a grey or RGB file of the given depth,
// packed into one number for comparison.
uint64_t KeyOf(const TFPColor& c, bool grey, bool sixteen) {
  const int shift = sixteen ? 0 : 8;
  if (grey) return GreyOf(c) >> shift;
  return (uint64_t{static_cast<uint16_t>(c.Red >> shift)} << 32) |
         (uint64_t{static_cast<uint16_t>(c.Green >> shift)} << 16) |
         static_cast<uint16_t>(c.Blue >> shift);
}

// A tRNS colour makes every pixel of that colour transparent and every
// other one opaque. It stands for the image's alpha only when exactly the
// fully transparent pixels have the key colour: with several transparent
// colours, or an opaque pixel sharing the key, an alpha channel is needed.
bool KeyMatchesAlpha(const TFPCustomImage& image, const TFPColor& key, bool grey, bool sixteen) {
  const uint64_t k = KeyOf(key, grey, sixteen);
  for (int32_t y = 0; y < image.Height(); ++y)
    for (int32_t x = 0; x < image.Width(); ++x) {
      const TFPColor c = image.GetPixelColor(x, y);
      if ((c.Alpha == 0) != (KeyOf(c, grey, sixteen) == k)) return false;
    }
  return true;
}

// The image's distinct colours as the palette collects them (columns left
// to right, each from the top); a hash gives each pixel its index without a
// linear search. Fails at the 257th colour.
class TIndexedColors {
 public:
  explicit TIndexedColors(const TFPCustomImage& image) {
    if (!Palette.CollectColorsUpTo(image, 256)) throw PNGImageException(STooManyColors);
    for (int32_t i = 0; i < Palette.EntryCount(); ++i)
      FIndex.emplace(PackedColor(Palette.EntryUnchecked(i)), i);
  }
  uint8_t IndexOf(const TFPColor& c) const {
    return static_cast<uint8_t>(FIndex.find(PackedColor(c))->second);
  }

  TFPPalette Palette;

 private:
  std::unordered_map<uint64_t, int32_t> FIndex;
};

void WriteChunk(TStream& stream, TChunkTypes type, const uint8_t* data, size_t length) {
  const TChunkCode& code = ChunkTypes[type];
  uint8_t head[8];
  PutU32BE(head, static_cast<uint32_t>(length));
  std::copy(code.begin(), code.end(), head + 4);
  stream.WriteBuffer(head, 8);
  if (length > 0) stream.WriteBuffer(data, static_cast<int64_t>(length));
  uint8_t crc[4];
  PutU32BE(crc, ChunkCRC(code, data, length));
  stream.WriteBuffer(crc, 4);
}

}  // namespace

void TFPWriterPNG::InternalWrite(TStream& stream, TFPCustomImage& image) {
  const int32_t width = image.Width();
  const int32_t height = image.Height();
  // The PNG format has no empty image; refuse rather than write a file no
  // decoder accepts.
  if (width <= 0 || height <= 0)
    throw PNGImageException(UnwritableSizeText(image, "PNG"));

  // --- header decision
  TTransparency transparency;
  if (KeepAlpha) transparency = FindTransparency(image);
  const int t = transparency.Class;

  uint8_t colorType = 0;
  uint8_t bitDepth = 8;
  bool writeTRNS = false;
  const TFPPalette* palette = nullptr;
  std::unique_ptr<TIndexedColors> indexed;  // the encoder's own palette
  if (PaletteOutput) {
    if (image.PaletteMode()) {
      palette = image.Palette();
      if (palette->EntryCount() > 256) throw PNGImageException(STooManyColors);
    } else {
      indexed = std::make_unique<TIndexedColors>(image);
      palette = &indexed->Palette;
    }
    colorType = 3;
    writeTRNS = t == 2 || t == 3;
  } else {
    bool alphaChannel = t == 3;
    if (t == 2) {
      // Partial alpha alone has no colour key; a key must be exact.
      writeTRNS = transparency.Full &&
                  KeyMatchesAlpha(image, transparency.Color, GreyOutput, SixteenBit);
      alphaChannel = !writeTRNS;
    }
    colorType = alphaChannel ? 4 : 0;
    if (!GreyOutput) colorType += 2;
    bitDepth = SixteenBit ? 16 : 8;
  }
  const bool sixteen = bitDepth == 16;
  const int samples = colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
  const size_t bytesPerPixel = static_cast<size_t>(samples) * (sixteen ? 2 : 1);

  uint8_t ihdr[13] = {};
  PutU32BE(ihdr, static_cast<uint32_t>(width));
  PutU32BE(ihdr + 4, static_cast<uint32_t>(height));
  ihdr[8] = bitDepth;
  ihdr[9] = colorType;  // compression, filter and interlace methods stay 0

  // --- PLTE and tRNS
  std::vector<uint8_t> plte;
  std::vector<uint8_t> trns;
  if (colorType == 3) {
    for (int32_t i = 0; i < palette->EntryCount(); ++i) {
      const TFPColor c = palette->GetEntry(i);
      plte.push_back(static_cast<uint8_t>(c.Red >> 8));
      plte.push_back(static_cast<uint8_t>(c.Green >> 8));
      plte.push_back(static_cast<uint8_t>(c.Blue >> 8));
    }
  }
  if (writeTRNS) {
    const TFPColor& tc = transparency.Color;
    const int shift = sixteen ? 0 : 8;
    auto put16 = [&trns](uint16_t v) { AppendU16BE(trns, v); };
    switch (colorType) {
      case 0:
        put16(static_cast<uint16_t>(GreyOf(tc) >> shift));
        break;
      case 2:
        put16(static_cast<uint16_t>(tc.Red >> shift));
        put16(static_cast<uint16_t>(tc.Green >> shift));
        put16(static_cast<uint16_t>(tc.Blue >> shift));
        break;
      case 3: {
        int32_t last = -1;
        for (int32_t i = 0; i < palette->EntryCount(); ++i)
          if (palette->GetEntry(i).Alpha != 0xFFFF) last = i;
        for (int32_t i = 0; i <= last; ++i)
          trns.push_back(static_cast<uint8_t>(palette->GetEntry(i).Alpha >> 8));
        break;
      }
      default:
        throw PNGImageException(STRNSForbidden);
    }
  }

  // Reported like the JPEG encoder: told to stop, nothing is written.
  bool continueRunning = true;
  ReportProgress(TFPImgProgressStage::psStarting, 0, false, TRect{}, "", continueRunning);
  if (!continueRunning) return;

  // --- IDAT: every row as filter byte 0 and its samples, one zlib stream
  std::vector<uint8_t> idat;
  {
    TDeflater deflater(DeflateLevelToZlib(DeflateLevel), idat);
    std::vector<uint8_t> row(1 + static_cast<size_t>(width) * bytesPerPixel);
    row[0] = 0;
    const bool ownIndexes = colorType == 3 && image.PaletteMode();
    // Each row's colours are fetched in one go (the same colours the
    // checked getter gives, and the same error for an index that names no
    // palette entry).
    std::vector<TFPColor> colors(ownIndexes ? 0 : static_cast<size_t>(width));
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* p = row.data() + 1;
      if (!ownIndexes) fprows::FetchRow(image, y, colors.data(), width);
      if (colorType == 2 && sixteen) {
        // The program's palette image: red, green, blue, high byte first.
        for (const TFPColor& c : colors) {
          PutU16BE(p, c.Red);
          PutU16BE(p + 2, c.Green);
          PutU16BE(p + 4, c.Blue);
          p += 6;
        }
        deflater.Add(row.data(), row.size());
        continue;
      }
      for (int32_t x = 0; x < width; ++x) {
        if (ownIndexes) {
          *p++ = static_cast<uint8_t>(image.GetPixelIndex(x, y));
          continue;
        }
        const TFPColor& c = colors[static_cast<size_t>(x)];
        if (colorType == 3) {
          *p++ = indexed->IndexOf(c);
          continue;
        }
        auto put = [&p, sixteen](uint16_t v) {
          if (sixteen) {
            PutU16BE(p, v);
            p += 2;
          } else {
            *p++ = static_cast<uint8_t>(v >> 8);
          }
        };
        if (colorType == 0 || colorType == 4) {
          put(GreyOf(c));
        } else {
          put(c.Red);
          put(c.Green);
          put(c.Blue);
        }
        if (colorType == 4 || colorType == 6) put(c.Alpha);
      }
      deflater.Add(row.data(), row.size());
    }
    deflater.Finish();
  }

  // --- the file
  stream.WriteBuffer(PNGSignature.data(), PNGSignature.size());
  WriteChunk(stream, ctIHDR, ihdr, sizeof ihdr);
  if (colorType == 3) WriteChunk(stream, ctPLTE, plte.data(), plte.size());
  if (writeTRNS) WriteChunk(stream, cttRNS, trns.data(), trns.size());
  // One IDAT, unless the data outgrows the largest chunk PNG allows.
  size_t done = 0;
  do {
    const size_t piece = std::min(idat.size() - done, MaxChunkLength);
    WriteChunk(stream, ctIDAT, idat.data() + done, piece);
    done += piece;
  } while (done < idat.size());
  WriteChunk(stream, ctIEND, nullptr, 0);
  ReportProgress(TFPImgProgressStage::psEnding, 100, false, TRect{}, "", continueRunning);
}
