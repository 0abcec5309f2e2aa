// Fuzz target: the PNG decoder on any bytes, into a direct and into a
// palette-mode image. A failure must be one of the decoder's exception
// classes; a decoded image must have the header's size, a palette-mode
// image only indices below its palette's count, and a PNG that decoded
// must re-encode losslessly (16-bit RGBA) and decode to the same pixels.
#include <cstdint>
#include <vector>

#include "imagefiles/png/fpreadpng.h"
#include "imagefiles/png/fpwritepng.h"
#include "imagefiles/common/fpzlib.h"
#include "fuzzcheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LimitDecodedPixels();
  return 0;
}

namespace {

// Decodes; false when the decoder refused the bytes cleanly.
bool Decode(const uint8_t* data, size_t size, TFPReaderPNG& reader, TFPMemoryImage& image) {
  TMemoryStream stream{std::vector<uint8_t>(data, data + size)};
  try {
    reader.ReadImage(&stream, image);
  } catch (const PNGImageException&) {
    return false;
  } catch (const ZlibException&) {
    return false;
  } catch (const FPImageException&) {
    return false;
  } catch (const StreamException&) {
    return false;
  }
  return true;
}

void CheckSize(const TFPReaderPNG& reader, const TFPMemoryImage& image) {
  Check(static_cast<uint32_t>(image.Width()) == reader.Header().Width &&
            static_cast<uint32_t>(image.Height()) == reader.Header().Height,
        "size differs from the header");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFPReaderPNG reader;
  TFPMemoryImage direct(1, 1);
  const bool decoded = Decode(data, size, reader, direct);
  if (decoded) {
    CheckSize(reader, direct);
    for (int32_t y = 0; y < direct.Height(); ++y)
      for (int32_t x = 0; x < direct.Width(); ++x) {
        const TFPColor c = direct.GetPixelColor(x, y);
        // Below 16 bits every sample is a byte or a small value scaled to
        // 16 bits, which repeats its high byte in its low byte.
        if (reader.Header().BitDepth != 16)
          Check((c.Red >> 8) == (c.Red & 0xFF) && (c.Green >> 8) == (c.Green & 0xFF) &&
                    (c.Blue >> 8) == (c.Blue & 0xFF) && (c.Alpha >> 8) == (c.Alpha & 0xFF),
                "sample below 16 bits not widened to a repeated byte");
        if (reader.Header().ColorType == 0 || reader.Header().ColorType == 4)
          Check(c.Red == c.Green && c.Green == c.Blue, "grey file gave colour");
      }
  }

  // Colours of a large non-palette file would each cost a palette search in
  // a palette-mode image: only small ones go there.
  const bool tryIndexed = reader.Header().ColorType == 3 ||
                          uint64_t{reader.Header().Width} * reader.Header().Height <= kFuzzMaxPalettedPixels;
  TFPMemoryImage indexed(1, 1);
  indexed.SetPaletteMode(true);
  TFPReaderPNG again;
  const bool decodedIndexed = tryIndexed ? Decode(data, size, again, indexed) : decoded;
  Check(decoded == decodedIndexed, "direct and palette-mode decodes disagree on success");
  if (tryIndexed && decodedIndexed) {
    CheckSize(again, indexed);
    const int32_t count = indexed.Palette()->EntryCount();
    for (int32_t y = 0; y < indexed.Height(); ++y)
      for (int32_t x = 0; x < indexed.Width(); ++x) {
        const int32_t i = indexed.GetPixelIndex(x, y);
        Check(i >= 0 && i < count, "palette index beyond the palette");
      }
    {
      // Both images hold the same colours.
      for (int32_t y = 0; y < indexed.Height(); ++y)
        for (int32_t x = 0; x < indexed.Width(); ++x)
          Check(indexed.GetPixelColor(x, y) == direct.GetPixelColor(x, y),
                "palette-mode image differs from the direct one");
    }
  }

  if (!decoded || int64_t{direct.Width()} * direct.Height() > 16384) return 0;
  TFPWriterPNG writer;
  writer.KeepAlpha = true;
  writer.DeflateLevel = TDeflateLevel::dlFastest;
  TMemoryStream encoded;
  SaveStreamWith(direct, encoded, writer);
  TFPMemoryImage copy(1, 1);
  TFPReaderPNG third;
  Check(Decode(encoded.Bytes().data(), encoded.Bytes().size(), third, copy), "re-encoded PNG refused");
  Check(copy.Width() == direct.Width() && copy.Height() == direct.Height(), "re-encoded size differs");
  for (int32_t y = 0; y < copy.Height(); ++y)
    for (int32_t x = 0; x < copy.Width(); ++x) {
      const TFPColor a = copy.GetPixelColor(x, y), b = direct.GetPixelColor(x, y);
      // A tRNS key is only written where it reproduces every pixel.
      Check(a == b, "re-encoded PNG decodes differently");
    }
  return 0;
}
