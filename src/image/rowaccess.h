// Row access to images for decoders (store a row) and for the read paths of
// the resampler and the quantizers (fetch a row). A plain TFPMemoryImage in
// direct mode (exactly that class, so a subclass's own StoreColor or
// FetchColor is never skipped) is written and read straight through its
// store; every other image goes through StoreColor / FetchColor pixel by
// pixel. Both paths give the same pixels. Callers keep x and y inside the
// image: these are unchecked storage operations, like StoreColor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <typeinfo>

#include "image/fpimage.h"

namespace fprows {

// The store of a plain direct-mode memory image, else null.
inline TFPColor* DirectStore(TFPCustomImage& image) {
  if (typeid(image) == typeid(TFPMemoryImage) && !image.PaletteMode())
    return static_cast<TFPMemoryImage&>(image).ColorData();
  return nullptr;
}
inline const TFPColor* DirectStore(const TFPCustomImage& image) {
  if (typeid(image) == typeid(TFPMemoryImage) && !image.PaletteMode())
    return static_cast<const TFPMemoryImage&>(image).ColorData();
  return nullptr;
}

// Row y of a plain direct-mode memory image, else null.
inline TFPColor* DirectRow(TFPCustomImage& image, int32_t y) {
  TFPColor* store = DirectStore(image);
  return store ? store + static_cast<size_t>(y) * static_cast<size_t>(image.Width()) : nullptr;
}
inline const TFPColor* DirectRow(const TFPCustomImage& image, int32_t y) {
  const TFPColor* store = DirectStore(image);
  return store ? store + static_cast<size_t>(y) * static_cast<size_t>(image.Width()) : nullptr;
}

// Sizes the image for a decoder that writes every row in full. A plain
// direct-mode memory image without pixels is not zero-filled first, and its
// store comes back; the decoder then owes every row, and a TRowsOwed guard
// zero-fills the rows it did not reach when it fails. Any other image is
// resized as usual and null comes back.
inline TFPColor* ResizeForRows(TFPCustomImage& image, int32_t width, int32_t height) {
  if (typeid(image) == typeid(TFPMemoryImage) && !image.PaletteMode() &&
      (image.Width() <= 0 || image.Height() <= 0)) {
    static_cast<TFPMemoryImage&>(image).ResizeForOverwrite(width, height);
    return DirectStore(image);
  }
  image.Resize(width, height);
  return nullptr;
}

// Keeps a store from ResizeForRows free of unwritten memory: unless Done()
// was called, the destructor zero-fills every row from the first one not
// marked written, so a failed decode leaves what a zero-filled store with
// the decoded rows would hold.
class TRowsOwed {
 public:
  TRowsOwed(TFPColor* store, int32_t width, int32_t height)
      : FStore(store), FWidth(width), FHeight(height) {}
  ~TRowsOwed() {
    if (!FStore || FDone) return;
    for (size_t i = static_cast<size_t>(FWritten) * static_cast<size_t>(FWidth),
                n = static_cast<size_t>(FHeight) * static_cast<size_t>(FWidth);
         i < n; ++i)
      FStore[i] = TransparentBlack;
  }
  TRowsOwed(const TRowsOwed&) = delete;
  TRowsOwed& operator=(const TRowsOwed&) = delete;

  // Rows 0..y are written.
  void Written(int32_t y) {
    if (y + 1 > FWritten) FWritten = y + 1;
  }
  void Done() { FDone = true; }

 private:
  TFPColor* FStore;
  int32_t FWidth;
  int32_t FHeight;
  int32_t FWritten = 0;
  bool FDone = false;
};

// Writes count colours into row y from column x0 on.
inline void StoreRow(TFPCustomImage& image, int32_t y, const TFPColor* colors, int32_t count,
                     int32_t x0 = 0) {
  if (TFPColor* row = DirectRow(image, y)) {
    for (int32_t i = 0; i < count; ++i) row[x0 + i] = colors[i];
    return;
  }
  for (int32_t i = 0; i < count; ++i) image.StoreColor(x0 + i, y, colors[i]);
}

// Reads count colours of row y from column x0 on.
inline void FetchRow(const TFPCustomImage& image, int32_t y, TFPColor* out, int32_t count,
                     int32_t x0 = 0) {
  if (const TFPColor* row = DirectRow(image, y)) {
    for (int32_t i = 0; i < count; ++i) out[i] = row[x0 + i];
    return;
  }
  // A plain palette-mode memory image with a plain palette: the indexes are
  // looked up here. An index that names no entry goes through FetchColor,
  // which raises the palette's own error for it.
  const TFPPalette* palette = image.Palette();
  if (typeid(image) == typeid(TFPMemoryImage) && palette &&
      typeid(*palette) == typeid(TFPPalette)) {
    const int32_t* index = static_cast<const TFPMemoryImage&>(image).IndexData() +
                           static_cast<size_t>(y) * static_cast<size_t>(image.Width()) +
                           static_cast<size_t>(x0);
    const int32_t entries = palette->EntryCount();
    for (int32_t i = 0; i < count; ++i) {
      const int32_t k = index[i];
      out[i] = k >= 0 && k < entries ? palette->EntryUnchecked(k) : image.FetchColor(x0 + i, y);
    }
    return;
  }
  for (int32_t i = 0; i < count; ++i) out[i] = image.FetchColor(x0 + i, y);
}

// Takes a decoder's rows as they are decoded, in place of an image store,
// for a consumer that needs each row only once (scaling as the rows arrive).
// A decode calls Begin with the picture's size before each pass over the
// rows, then PutRow for rows 0, 1, ... in order; a progressive file makes
// several passes and the last one decides the picture. End comes once the
// whole decode has succeeded; a sink that saw no End holds nothing usable.
class TRowSink {
 public:
  virtual ~TRowSink() = default;
  virtual void Begin(int32_t width, int32_t height) = 0;
  virtual void PutRow(int32_t y, const TFPColor* row) = 0;
  virtual void End() = 0;
};

// Sample layouts a decoder can hand over as a row of 8- or 16-bit samples.
enum class TSampleLayout { Grey, GreyAlpha, RGB, RGBA };

constexpr int SamplesPerPixel(TSampleLayout layout) {
  switch (layout) {
    case TSampleLayout::Grey: return 1;
    case TSampleLayout::GreyAlpha: return 2;
    case TSampleLayout::RGB: return 3;
    case TSampleLayout::RGBA: return 4;
  }
  return 1;
}

// One pixel from 16-bit samples; grey goes to red, green and blue, a layout
// without alpha gives 65535.
inline TFPColor ColorOf(TSampleLayout layout, const uint16_t* s) {
  switch (layout) {
    case TSampleLayout::Grey: return TFPColor{s[0], s[0], s[0], 0xFFFF};
    case TSampleLayout::GreyAlpha: return TFPColor{s[0], s[0], s[0], s[1]};
    case TSampleLayout::RGB: return TFPColor{s[0], s[1], s[2], 0xFFFF};
    case TSampleLayout::RGBA: return TFPColor{s[0], s[1], s[2], s[3]};
  }
  return TFPColor{};
}

// Stores a row of width pixels of 8-bit samples, each widened by 257
// (the image model's rule for 8-bit sources).
inline void StoreRow8(TFPCustomImage& image, int32_t y, TSampleLayout layout,
                      const uint8_t* samples, int32_t width) {
  const int n = SamplesPerPixel(layout);
  TFPColor* row = DirectRow(image, y);
  if (row && layout == TSampleLayout::RGB) {
    // The common case of 8-bit photos, without the per-pixel layout switch.
    for (int32_t x = 0; x < width; ++x, samples += 3)
      row[x] = TFPColor{static_cast<uint16_t>(samples[0] * 257),
                        static_cast<uint16_t>(samples[1] * 257),
                        static_cast<uint16_t>(samples[2] * 257), 0xFFFF};
    return;
  }
  uint16_t wide[4];
  for (int32_t x = 0; x < width; ++x, samples += n) {
    for (int i = 0; i < n; ++i) wide[i] = static_cast<uint16_t>(samples[i] * 257);
    const TFPColor c = ColorOf(layout, wide);
    if (row)
      row[x] = c;
    else
      image.StoreColor(x, y, c);
  }
}

// Stores a row of width pixels of 16-bit samples as they are.
inline void StoreRow16(TFPCustomImage& image, int32_t y, TSampleLayout layout,
                       const uint16_t* samples, int32_t width) {
  const int n = SamplesPerPixel(layout);
  TFPColor* row = DirectRow(image, y);
  for (int32_t x = 0; x < width; ++x, samples += n) {
    const TFPColor c = ColorOf(layout, samples);
    if (row)
      row[x] = c;
    else
      image.StoreColor(x, y, c);
  }
}

}  // namespace fprows
