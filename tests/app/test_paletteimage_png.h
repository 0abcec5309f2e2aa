// A small reader of non-interlaced 16-bit RGB PNG files for the palette image
// tests (independent of the project's decoders): walks the chunks, inflates
// the joined IDAT data with zlib and undoes the five row filters. Anything
// else (other colour types, interlacing, short data) fails the read.
#pragma once

#include <zlib.h>

#include "imagefiles/common/fpbytes.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

// The readers turn a PNG file into samples that a test can compare with the drawn image.
// ReadTestFile loads the bytes, ReadTestPng parses them into a TTestPng, and Sample then looks up
// one channel of one pixel. Problems they detect are thrown as std::runtime_error, so a bad file
// ends the read instead of yielding a partial picture.
struct TTestPng {
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint8_t BitDepth = 0;
  uint8_t ColorType = 0;
  // The first two bytes of the zlib stream (CMF, FLG).
  uint8_t ZlibHeader[2] = {0, 0};
  // Red, green, blue per pixel, row-major.
  std::vector<uint16_t> Samples;

  uint16_t Sample(uint32_t x, uint32_t y, int channel) const {
    // The caller keeps x below Width, y below Height and channel in 0..2. At width 3000, pixel (1,
    // 2) green is (2 * 3000 + 1) * 3 + 1 = 18004.
    return Samples[(static_cast<size_t>(y) * Width + x) * 3 + channel];
  }
};

inline std::vector<uint8_t> ReadTestFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline uint32_t TestPngU32(const std::vector<uint8_t>& d, size_t at) {
  if (at + 4 > d.size()) throw std::runtime_error("PNG: truncated");
  return GetU32BE(&d[at]);
}

inline TTestPng ReadTestPng(const std::vector<uint8_t>& d) {
  static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (d.size() < 8 || !std::equal(signature, signature + 8, d.begin()))
    throw std::runtime_error("PNG: no signature");
  TTestPng png;
  std::vector<uint8_t> idat;
  bool haveHeader = false;
  size_t at = 8;
  for (;;) {
    const uint32_t length = TestPngU32(d, at);
    // The 12 bytes around the data are length, type and CRC, four each; passing this check keeps
    // the IDAT copy and the step to the next chunk inside d.
    if (at + 12 + size_t{length} > d.size()) throw std::runtime_error("PNG: truncated chunk");
    const std::string type(d.begin() + at + 4, d.begin() + at + 8);
    const size_t data = at + 8;
    if (type == "IHDR") {
      png.Width = TestPngU32(d, data);
      png.Height = TestPngU32(d, data + 4);
      png.BitDepth = d[data + 8];
      png.ColorType = d[data + 9];
      if (d[data + 12] != 0) throw std::runtime_error("PNG: interlaced");
      haveHeader = true;
    } else if (type == "IDAT") {
      // The chunks together hold one zlib stream, which may be split anywhere, so they are
      // inflated only once joined.
      idat.insert(idat.end(), d.begin() + data, d.begin() + data + length);
    } else if (type == "IEND") {
      break;
    }
    at = data + length + 4;
  }
  if (!haveHeader || png.BitDepth != 16 || png.ColorType != 2)
    throw std::runtime_error("PNG: not 16-bit RGB");
  if (idat.size() < 2) throw std::runtime_error("PNG: no image data");
  png.ZlibHeader[0] = idat[0];
  png.ZlibHeader[1] = idat[1];

  const size_t bpp = 6;
  const size_t rowBytes = size_t{png.Width} * bpp;
  // Each row carries a filter byte ahead of its pixels: 18001 bytes for 3000 pixels.
  std::vector<uint8_t> raw(size_t{png.Height} * (rowBytes + 1));
  uLongf rawSize = raw.size();
  // uncompress replaces rawSize with the count written, so the comparison catches a stream that is
  // too short.
  if (uncompress(raw.data(), &rawSize, idat.data(), idat.size()) != Z_OK || rawSize != raw.size())
    throw std::runtime_error("PNG: bad image data");

  // The zeros stand in for the row above the first one.
  std::vector<uint8_t> prev(rowBytes, 0), cur(rowBytes);
  png.Samples.resize(size_t{png.Width} * png.Height * 3);
  for (uint32_t y = 0; y < png.Height; ++y) {
    const uint8_t* in = raw.data() + y * (rowBytes + 1);
    const uint8_t filter = in[0];
    for (size_t i = 0; i < rowBytes; ++i) {
      // Neighbours come from bytes already restored: a left, b above, c above left.
      const int a = i >= bpp ? cur[i - bpp] : 0;
      const int b = prev[i];
      const int c = i >= bpp ? prev[i - bpp] : 0;
      int predictor = 0;
      switch (filter) {
        case 0: predictor = 0; break;
        case 1: predictor = a; break;
        case 2: predictor = b; break;
        case 3: predictor = (a + b) / 2; break;
        case 4: {
          const int p = a + b - c;
          const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          // Ties prefer a, then b: a=10, b=20, c=12 gives p=18 and distances 8, 2, 6, so b.
          predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc) ? b : c;
          break;
        }
        default: throw std::runtime_error("PNG: bad filter " + std::to_string(filter));
      }
      // The sum wraps modulo 256: 250 + 10 becomes 4.
      cur[i] = static_cast<uint8_t>(in[1 + i] + predictor);
    }
    for (size_t x = 0; x < png.Width; ++x)
      for (int ch = 0; ch < 3; ++ch)
        png.Samples[(size_t{y} * png.Width + x) * 3 + ch] =
            static_cast<uint16_t>((cur[x * bpp + ch * 2] << 8) | cur[x * bpp + ch * 2 + 1]);
    // The finished row becomes the one above; the old buffer is overwritten before it is read.
    std::swap(prev, cur);
  }
  return png;
}
