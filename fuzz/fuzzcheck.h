// What every fuzz target shares: a failed promise aborts with its text, so
// that libFuzzer keeps the input as a finding; and the one checker every
// decoder target runs, which decodes the bytes into a direct and into a
// palette-mode image and holds the two to the same picture.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <vector>

#include "imagefiles/fpimgformats.h"

inline void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
  }
}

// A low pixel limit keeps each decode small and fast (a full 16-bit image of
// 2^20 pixels per input held most targets at a few hundred executions a
// second); the gate under test is the same. scripts/fuzz caps single
// allocations (-malloc_limit_mb) at a small multiple of such an image, so a
// buffer sized from file numbers instead of the image is a finding.
constexpr int64_t kFuzzMaxImagePixels = int64_t{1} << 16;
inline void LimitDecodedPixels() { FormatRegistry().SetMaxImagePixels(kFuzzMaxImagePixels); }

// Every pixel stored into a palette-mode image searches the colours so far:
// a picture of many colours costs the square of its size, so only pictures
// up to this size take the palette-mode decode (larger ones held the
// Netpbm and BMP targets at about a hundred executions a second), unless
// the decoder fills the image by palette indexes itself.
constexpr int64_t kFuzzMaxPalettedPixels = 1024;

// Whether a 16-bit channel (or every channel of a colour) is an 8-bit
// value widened by 257.
inline bool Widened8(uint16_t v) { return (v >> 8) == (v & 0xFF); }
inline bool Widened8(const TFPColor& c) {
  return Widened8(c.Red) && Widened8(c.Green) && Widened8(c.Blue) && Widened8(c.Alpha);
}

// Calls check(color) for every pixel of the image, through the checked read.
template <class CheckColor>
void ForEachColor(const TFPCustomImage& image, CheckColor check) {
  for (int32_t y = 0; y < image.Height(); ++y)
    for (int32_t x = 0; x < image.Width(); ++x) check(image.GetPixelColor(x, y));
}

// The default choice of pictures for the palette-mode decode: the image (as
// far as the direct decode got) was filled by palette indexes or is small.
inline bool CheapInPaletteMode(const TFPCustomImage& image) {
  return image.PaletteMode() || int64_t{image.Width()} * image.Height() <= kFuzzMaxPalettedPixels;
}

// How one decoder target drives the checker. Reader is a decoder class or
// anything with ReadImage(TStream*, TFPCustomImage&).
template <class Reader>
struct TDecoderCheck {
  // Sets the reader's options before each decode.
  std::function<void(Reader&)> Prepare;
  // The target's own promises about a decoded image; runs for both images.
  std::function<void(const Reader&, const TFPCustomImage&)> Decoded;
  // Whether a failure is one of the decoder's clean refusals; unset, every
  // runtime_error is. Anything else ends the run.
  std::function<bool(const std::runtime_error&)> Refusal;
  // Whether the palette-mode decode runs, asked after the direct decode
  // with its reader and image (as far as it got); unset, CheapInPaletteMode.
  std::function<bool(const Reader&, const TFPCustomImage&)> Paletted;
};

// Decodes with the reader; false on a clean refusal.
template <class Reader>
bool FuzzDecode(const TDecoderCheck<Reader>& how, const uint8_t* data, size_t size,
                Reader& reader, TFPMemoryImage& image) {
  if (how.Prepare) how.Prepare(reader);
  TMemoryStream stream{std::vector<uint8_t>(data, data + size)};
  try {
    reader.ReadImage(&stream, image);
  } catch (const std::runtime_error& error) {
    Check(!how.Refusal || how.Refusal(error), "failure that is no clean refusal");
    return false;
  }
  return true;
}

// A decoded image's promises that hold for every decoder: the target's own,
// and in palette mode only indexes that name palette entries.
template <class Reader>
void CheckDecodedImage(const TDecoderCheck<Reader>& how, const Reader& reader,
                       const TFPCustomImage& image) {
  if (image.PaletteMode())
    for (int32_t y = 0; y < image.Height(); ++y)
      for (int32_t x = 0; x < image.Width(); ++x) {
        const int32_t index = image.GetPixelIndex(x, y);
        Check(index >= 0 && index < image.Palette()->EntryCount(), "palette index beyond the palette");
      }
  if (how.Decoded) how.Decoded(reader, image);
}

// Decodes the bytes with fresh readers into a direct and then (when
// how.Paletted says so) into a palette-mode image. Both decodes must
// succeed or fail alike, each decoded image must keep its promises
// (CheckDecodedImage), and the two images must agree in size and in every
// pixel. True when the bytes decoded into direct, for a target's own
// further checks.
template <class Reader>
bool CheckDecoder(const TDecoderCheck<Reader>& how, const uint8_t* data, size_t size,
                  TFPMemoryImage& direct) {
  Reader first;
  const bool decoded = FuzzDecode(how, data, size, first, direct);
  if (decoded) CheckDecodedImage(how, first, direct);
  if (!(how.Paletted ? how.Paletted(first, direct) : CheapInPaletteMode(direct))) return decoded;

  TFPMemoryImage paletted(1, 1);
  paletted.SetPaletteMode(true);
  Reader second;
  Check(FuzzDecode(how, data, size, second, paletted) == decoded,
        "direct and palette-mode decodes disagree on success");
  if (!decoded) return false;
  CheckDecodedImage(how, second, paletted);
  Check(paletted.Width() == direct.Width() && paletted.Height() == direct.Height(),
        "direct and palette-mode images differ in size");
  for (int32_t y = 0; y < direct.Height(); ++y)
    for (int32_t x = 0; x < direct.Width(); ++x)
      Check(paletted.GetPixelColor(x, y) == direct.GetPixelColor(x, y),
            "direct and palette-mode images differ");
  return true;
}

// The same for a target with no checks beyond the decoded images'.
template <class Reader>
void CheckDecoder(const TDecoderCheck<Reader>& how, const uint8_t* data, size_t size) {
  TFPMemoryImage direct(1, 1);
  CheckDecoder(how, data, size, direct);
}
