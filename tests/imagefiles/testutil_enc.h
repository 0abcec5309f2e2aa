// Helpers for the encoder tests: make small images, run an encoder into
// memory, split a PNG into its chunks (checking every CRC) and inflate its
// image data, independently of the code under test.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/fpimage.h"
#include "imagefiles/common/fpbytes.h"
#include "imagefiles/fpimgformats.h"
#include "imagefiles/common/fpstreams.h"

namespace encutil {

using Bytes = std::vector<uint8_t>;

inline std::unique_ptr<TFPMemoryImage> MakeImage(
    int32_t width, int32_t height, const std::function<TFPColor(int32_t, int32_t)>& color) {
  auto image = std::make_unique<TFPMemoryImage>(width, height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) image->SetPixelColor(x, y, color(x, y));
  return image;
}

inline std::unique_ptr<TFPMemoryImage> Uniform(int32_t width, int32_t height, TFPColor c) {
  return MakeImage(width, height, [c](int32_t, int32_t) { return c; });
}

inline Bytes Encode(TFPCustomImageWriter& writer, TFPCustomImage& image) {
  TMemoryStream stream;
  SaveStreamWith(image, stream, writer);
  return stream.Bytes();
}

struct Chunk {
  std::string Type;
  Bytes Data;
};

// The chunks of a PNG file in order; fails the test on a bad signature,
// a truncated chunk or a CRC mismatch.
inline std::vector<Chunk> PngChunks(const Bytes& file) {
  static const uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  std::vector<Chunk> chunks;
  if (file.size() < 8 || !std::equal(signature, signature + 8, file.begin())) {
    ADD_FAILURE() << "no PNG signature";
    return chunks;
  }
  size_t pos = 8;
  while (pos < file.size()) {
    if (file.size() - pos < 12) {
      ADD_FAILURE() << "truncated chunk at " << pos;
      break;
    }
    const uint32_t length = GetU32BE(&file[pos]);
    if (file.size() - pos - 12 < length) {
      ADD_FAILURE() << "chunk length beyond the file at " << pos;
      break;
    }
    Chunk c;
    c.Type.assign(reinterpret_cast<const char*>(&file[pos + 4]), 4);
    c.Data.assign(file.begin() + static_cast<long>(pos + 8),
                  file.begin() + static_cast<long>(pos + 8 + length));
    const uint32_t crc = static_cast<uint32_t>(crc32(0, &file[pos + 4], length + 4));
    EXPECT_EQ(crc, GetU32BE(&file[pos + 8 + length])) << "CRC of " << c.Type;
    chunks.push_back(std::move(c));
    pos += 12 + length;
  }
  return chunks;
}

inline std::string ChunkSequence(const std::vector<Chunk>& chunks) {
  std::string s;
  for (const Chunk& c : chunks) s += (s.empty() ? "" : " ") + c.Type;
  return s;
}

inline const Chunk* FindChunk(const std::vector<Chunk>& chunks, const std::string& type) {
  for (const Chunk& c : chunks)
    if (c.Type == type) return &c;
  return nullptr;
}

// Inflates a zlib stream whose inflated size is known.
inline Bytes Inflate(const Bytes& compressed, size_t expectedSize) {
  Bytes out(expectedSize + 1);  // one spare byte shows surplus data
  z_stream zs{};
  EXPECT_EQ(inflateInit(&zs), Z_OK);
  zs.next_in = const_cast<Bytef*>(compressed.data());
  zs.avail_in = static_cast<uInt>(compressed.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&zs, Z_FINISH);
  EXPECT_EQ(rc, Z_STREAM_END) << "zlib stream incomplete or damaged";
  EXPECT_EQ(zs.avail_in, 0u) << "data after the zlib stream";
  out.resize(out.size() - zs.avail_out);
  inflateEnd(&zs);
  return out;
}

// Offset of the first marker FF <code> after SOI, walking the segments;
// npos when absent before the first scan.
inline size_t FindJpegMarker(const Bytes& file, uint8_t code) {
  size_t pos = 2;
  while (pos + 4 <= file.size() && file[pos] == 0xFF) {
    if (file[pos + 1] == code) return pos;
    if (file[pos + 1] == 0xDA) break;  // start of scan: entropy data follows
    pos += 2 + ((file[pos + 2] << 8) | file[pos + 3]);
  }
  return std::string::npos;
}

}  // namespace encutil
