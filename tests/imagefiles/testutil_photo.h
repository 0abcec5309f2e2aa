// What the tests of the decoders over photo libraries (WebP, HEIF/AVIF)
// share: decoding bytes into a fresh image, the content test at a stream
// position, the size gate, and the rule for damaged files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imagefiles/fpimgformats.h"
#include "testutil.h"

namespace testutil {

// Decodes file with reader into a new 1 x 1 image (palette mode if asked).
template <class Reader>
std::unique_ptr<TFPMemoryImage> DecodePhoto(const std::vector<uint8_t>& file, Reader& reader,
                                            bool paletteMode = false) {
  TMemoryStream stream{file};
  auto image = std::make_unique<TFPMemoryImage>(1, 1);
  if (paletteMode) image->SetPaletteMode(true);
  reader.ReadImage(&stream, *image);
  return image;
}

// The content test on head placed after a few other bytes: it starts at the
// stream's position and leaves the stream there.
template <class Reader>
bool AcceptsAtPosition(const std::vector<uint8_t>& head) {
  TMemoryStream stream{std::vector<uint8_t>(5, 'x')};
  stream.SetPosition(5);
  stream.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
  stream.SetPosition(5);
  Reader reader;
  const bool accepted = reader.Accepts(&stream);
  EXPECT_EQ(stream.Position(), 5);
  return accepted;
}

// A w x h file is refused by the size gate one pixel below its size, before
// the image is touched, and read at its size.
template <class Reader>
void ExpectSizeGate(const std::vector<uint8_t>& file, int w, int h) {
  Reader reader;
  reader.SetMaxImagePixels(int64_t{w} * h - 1);
  TMemoryStream stream{file};
  TFPMemoryImage image(3, 2);
  EXPECT_EQ(MessageOf<FPImageException>([&] { reader.ReadImage(&stream, image); }),
            "Image size " + std::to_string(w) + " x " + std::to_string(h) +
                " is not supported (limit " + std::to_string(int64_t{w} * h - 1) + " pixels)");
  EXPECT_EQ(image.Width(), 3);  // never resized
  reader.SetMaxImagePixels(int64_t{w} * h);
  stream.SetPosition(0);
  reader.ReadImage(&stream, image);
  EXPECT_EQ(image.Width(), w);
  EXPECT_EQ(image.Height(), h);
}

// Each byte from `from` on, every `step`th, overwritten in turn: each file
// is refused with an FPImageException or decodes to the size the reader
// found in its headers, never anything else.
template <class Reader>
void ExpectDamageEndsCleanly(const std::vector<uint8_t>& file, size_t from, size_t step) {
  for (size_t at = from; at < file.size(); at += step) {
    std::vector<uint8_t> damaged = file;
    damaged[at] ^= 0xA5;
    Reader reader;
    try {
      const auto image = DecodePhoto(damaged, reader);
      EXPECT_EQ(image->Width(), reader.ImageWidth()) << "byte " << at;
      EXPECT_EQ(image->Height(), reader.ImageHeight()) << "byte " << at;
    } catch (const FPImageException&) {
    }
  }
}

}  // namespace testutil
