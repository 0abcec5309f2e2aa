// TIFF encoder. Layout: the 8-byte header, the image file directory at
// offset 8, the out-of-line tag values (bits per sample, resolutions), then
// the strip. Tags are written in ascending order as TIFF requires.
#include "imagefiles/tiff/fpwritetiff.h"

#include <cstdint>
#include <string>
#include <vector>

#include "imagefiles/common/fpbytes.h"
#include "imagefiles/tiff/fptiffcommon.h"

namespace {

// Writes an image as a TIFF in two passes over its pixels. The first looks for a pixel that is not
// opaque, which settles the sample count, and with it the directory length and each offset. These
// offsets are computed before any byte is emitted, so the stream is written strictly forward, with
// no seeking back. The head is built in memory and written at once, then the pixels follow one row
// at a time.
struct TEntry {
  uint16_t Tag;
  uint16_t Type;
  uint32_t Count;
  uint32_t Value;  // the value itself (SHORT: in the low half) or an offset
};

// Stops at the first pixel that is not fully opaque, so an opaque image is read to its end. An
// image without pixels gives false.
bool HasAlpha(const TFPCustomImage& image) {
  for (int32_t y = 0; y < image.Height(); ++y)
    for (int32_t x = 0; x < image.Width(); ++x)
      if (image.GetPixelColor(x, y).Alpha != 0xFFFF) return true;
  return false;
}

}  // namespace

void TFPWriterTiff::InternalWrite(TStream& stream, TFPCustomImage& image) {
  const int32_t width = image.Width();
  const int32_t height = image.Height();
  const bool alpha = HasAlpha(image);
  const uint16_t samples = alpha ? 4 : 3;
  const uint16_t bits = SixteenBit ? 16 : 8;

  const uint32_t entryCount = alpha ? 14 : 13;
  const uint32_t ifdOffset = 8;
  const uint32_t ifdSize = 2 + entryCount * 12 + 4;
  // With alpha, ifdSize is 2 + 14 * 12 + 4 = 174, which puts the bit counts at 182, the
  // resolutions at 190 and 198, and the strip at 206.
  const uint32_t bitsOffset = ifdOffset + ifdSize;  // even: ifdSize is even
  const uint32_t xResOffset = bitsOffset + samples * 2u;
  const uint32_t yResOffset = xResOffset + 8;
  const uint32_t stripOffset = yResOffset + 8;

  // Negative sizes count as 0 here, since the cast would turn them into huge numbers; the check
  // below then refuses them.
  const uint64_t rowBytes =
      static_cast<uint64_t>(width > 0 ? width : 0) * samples * (bits / 8);
  const uint64_t stripBytes = rowBytes * static_cast<uint64_t>(height > 0 ? height : 0);
  if (width <= 0 || height <= 0 || stripOffset + stripBytes > UINT32_MAX)
    throw FPImageException(UnwritableSizeText(image, "TIFF"));

  // The extra-samples entry must stay last: for an opaque image entryCount is 13 and the loop
  // below leaves it out.
  const TEntry entries[] = {
      {TiffTagImageWidth, TiffLong, 1, static_cast<uint32_t>(width)},
      {TiffTagImageLength, TiffLong, 1, static_cast<uint32_t>(height)},
      {TiffTagBitsPerSample, TiffShort, samples, bitsOffset},
      {TiffTagCompression, TiffShort, 1, TiffCompressionNone},
      {TiffTagPhotometricInterpretation, TiffShort, 1, TiffPhotometricRGB},
      {TiffTagStripOffsets, TiffLong, 1, stripOffset},
      {TiffTagSamplesPerPixel, TiffShort, 1, samples},
      {TiffTagRowsPerStrip, TiffLong, 1, static_cast<uint32_t>(height)},
      {TiffTagStripByteCounts, TiffLong, 1, static_cast<uint32_t>(stripBytes)},
      {TiffTagXResolution, TiffRational, 1, xResOffset},
      {TiffTagYResolution, TiffRational, 1, yResOffset},
      {TiffTagPlanarConfiguration, TiffShort, 1, 1},  // interleaved samples
      {TiffTagResolutionUnit, TiffShort, 1, 2},       // inch
      {TiffTagExtraSamples, TiffShort, 1, TiffExtraSampleUnassociatedAlpha},
  };

  std::vector<uint8_t> head;
  head.reserve(stripOffset);
  head.push_back('I');
  head.push_back('I');
  AppendU16LE(head, 42);
  AppendU32LE(head, ifdOffset);
  AppendU16LE(head, static_cast<uint16_t>(entryCount));
  for (uint32_t i = 0; i < entryCount; ++i) {
    const TEntry& e = entries[i];
    AppendU16LE(head, e.Tag);
    AppendU16LE(head, e.Type);
    AppendU32LE(head, e.Count);
    // Three or four bit counts need 6 or 8 bytes, more than the 4-byte field holds, so that SHORT
    // entry takes the other branch and stores its offset.
    if (e.Type == TiffShort && e.Count == 1) {
      AppendU16LE(head, static_cast<uint16_t>(e.Value));  // left-justified in the field
      AppendU16LE(head, 0);
    } else {
      AppendU32LE(head, e.Value);
    }
  }
  AppendU32LE(head, 0);  // no further directory
  // The order and sizes of these appends must match the offsets computed above, so that head ends
  // exactly at stripOffset.
  for (uint16_t i = 0; i < samples; ++i) AppendU16LE(head, bits);
  for (int i = 0; i < 2; ++i) {  // 72 pixels per inch, both directions
    AppendU32LE(head, 72);
    AppendU32LE(head, 1);
  }
  stream.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));

  std::vector<uint8_t> row;
  row.reserve(rowBytes);
  for (int32_t y = 0; y < height; ++y) {
    row.clear();
    for (int32_t x = 0; x < width; ++x) {
      const TFPColor c = image.GetPixelColor(x, y);
      const uint16_t channels[4] = {c.Red, c.Green, c.Blue, c.Alpha};
      // With three samples the loop ends before alpha, the last channel.
      for (uint16_t s = 0; s < samples; ++s) {
        if (SixteenBit)
          AppendU16LE(row, channels[s]);
        else
          row.push_back(static_cast<uint8_t>(channels[s] >> 8));
      }
    }
    stream.WriteBuffer(row.data(), static_cast<int64_t>(row.size()));
  }
}
