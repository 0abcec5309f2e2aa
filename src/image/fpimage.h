// The 16-bit image and palette model every other subsystem works on:
// the colour record, the abstract image with checked pixel access, the
// in-memory image (direct or palette mode), the palette, and the exception
// of the image model and the image files with its fixed message table.
// Storage operations are unchecked and allocation-free; the checked pixel
// operations raise FPImageException with the table's texts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// A colour of four 16-bit channels; Alpha 65535 is opaque.
struct TFPColor {
  uint16_t Red = 0;
  uint16_t Green = 0;
  uint16_t Blue = 0;
  uint16_t Alpha = 0;

  friend constexpr bool operator==(const TFPColor&, const TFPColor&) = default;
};
static_assert(sizeof(TFPColor) == 8);

inline constexpr TFPColor TransparentBlack{0, 0, 0, 0};
inline constexpr TFPColor OpaqueBlack{0, 0, 0, 0xFFFF};

constexpr TFPColor MakeFPColor(uint16_t red, uint16_t green, uint16_t blue,
                               uint16_t alpha = 0xFFFF) {
  return TFPColor{red, green, blue, alpha};
}

// All four channels in one number (red highest): equal colours, equal keys.
constexpr uint64_t PackedColor(const TFPColor& c) {
  return (uint64_t{c.Red} << 48) | (uint64_t{c.Green} << 32) | (uint64_t{c.Blue} << 16) | c.Alpha;
}

// ---------------------------------------------------------------------------
// Exception and its message table (shared by the image model and the image
// files layer).

enum TErrorTextIndex : int {
  StrInvalidIndex = 0,          // "Invalid %s index %d"
  StrNoImageToWrite = 1,        // "No image to write"
  StrFileNotFound = 2,          // "File \"%s\" does not exist"
  StrNoStream = 3,              // "No stream to write to"
  StrPalette = 4,               // "palette"
  StrHorizontalPixel = 5,       // "horizontal pixel"
  StrVerticalPixel = 6,         // "vertical pixel"
  StrExtra = 7,                 // "extra"
  StrTypeAlreadyExist = 8,      // "Image type \"%s\" already exists"
  StrTypeReaderAlreadyExist = 9,
  StrTypeWriterAlreadyExist = 10,
  StrCantDetermineType = 11,    // "Error while determining image type of stream: %s"
  StrNoCorrectReaderFound = 12, // "Can't determine image type of stream"
  StrReadWithError = 13,        // "Error while reading stream: %s"
  StrWriteWithError = 14,       // "Error while writing stream: %s"
  StrNoPaletteAvailable = 15,   // "No palette available"
};

// The raw texts, indexed by TErrorTextIndex.
extern const char* const FPImageErrorText[16];

// What the library's modules say when an allocation fails (a decoder's
// failed load carries it, as do the colour hash and the octree); the front
// ends' own sentences for a run or a command live in the app layer.
inline constexpr const char* SOutOfMemory = "Out of memory";

class FPImageException : public std::runtime_error {
 public:
  explicit FPImageException(const std::string& message) : std::runtime_error(message) {}

  // The table text as it stands.
  static FPImageException Create(TErrorTextIndex index);
  // The table text with its %s filled.
  static FPImageException CreateFmt(TErrorTextIndex index, const std::string& arg);
  // "Invalid %s index %d" style: %s from the table entry `what`, %d = value.
  static FPImageException CreateFmt(TErrorTextIndex index, TErrorTextIndex what,
                                    int64_t value);
};

// ---------------------------------------------------------------------------
// Progress notifications (images forward them; decoders and encoders send them).

enum class TFPImgProgressStage { psStarting, psRunning, psEnding };

struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  friend constexpr bool operator==(const TRect&, const TRect&) = default;
};

// (sender, stage, percent 0..100, redraw, rectangle, message, continue in/out)
using TFPImgProgressEvent =
    std::function<void(const void* sender, TFPImgProgressStage stage, uint8_t percent,
                       bool redraw, const TRect& rect, const std::string& message,
                       bool& continueRunning)>;

class TFPCustomImage;

// ---------------------------------------------------------------------------
// Ordered list of colours; entries may repeat.

class TFPPalette {
 public:
  explicit TFPPalette(int32_t capacity = 0);
  virtual ~TFPPalette() = default;
  TFPPalette(const TFPPalette&) = delete;
  TFPPalette& operator=(const TFPPalette&) = delete;

  int32_t EntryCount() const { return FCount; }
  int32_t Capacity() const { return FCapacity; }
  TFPColor GetEntry(int32_t index) const;
  // Unchecked read for hot loops whose index is known to be valid.
  const TFPColor& EntryUnchecked(int32_t index) const { return FData[index]; }

  virtual void SetEntryCount(int32_t count);
  virtual void SetEntry(int32_t index, const TFPColor& color);
  virtual void CollectColors(const TFPCustomImage& image);
  // CollectColors that gives up at the first colour beyond maxCount:
  // returns false then, with the first maxCount colours collected.
  bool CollectColorsUpTo(const TFPCustomImage& image, int32_t maxCount);
  virtual void CopyFrom(const TFPPalette& other);
  virtual void MergeFrom(const TFPPalette& other);
  virtual int32_t FindOrAppend(const TFPColor& color);
  virtual int32_t Append(const TFPColor& color);
  virtual void ClearEntries();

 protected:
  virtual void CheckIndex(int32_t index) const;
  virtual void EnlargeData();

 private:
  std::unique_ptr<TFPColor[]> FData;
  int32_t FCount = 0;
  int32_t FCapacity = 0;
};

// ---------------------------------------------------------------------------
// Abstract image.

class TFPCustomImage {
 public:
  virtual ~TFPCustomImage() = default;
  TFPCustomImage(const TFPCustomImage&) = delete;
  TFPCustomImage& operator=(const TFPCustomImage&) = delete;

  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  void SetWidth(int32_t value);
  void SetHeight(int32_t value);

  TFPColor GetPixelColor(int32_t x, int32_t y) const;
  void SetPixelColor(int32_t x, int32_t y, const TFPColor& color);
  int32_t GetPixelIndex(int32_t x, int32_t y) const;
  void SetPixelIndex(int32_t x, int32_t y, int32_t index);

  bool PaletteMode() const { return FPalette != nullptr; }
  TFPPalette* Palette() const { return FPalette.get(); }
  virtual void SetPaletteMode(bool on);

  virtual void Resize(int32_t width, int32_t height);

  virtual void Progress(const void* sender, TFPImgProgressStage stage, uint8_t percent,
                        bool redraw, const TRect& rect, const std::string& message,
                        bool& continueRunning);

  TFPImgProgressEvent ProgressHandler;

  // Named text attributes as key=value lines.
  std::vector<std::string> Extra;
  std::string GetExtra(const std::string& key) const;
  void SetExtra(const std::string& key, const std::string& value);

  // Unchecked storage operations.
  virtual void StoreColor(int32_t x, int32_t y, const TFPColor& color);
  virtual TFPColor FetchColor(int32_t x, int32_t y) const;
  virtual void StoreIndex(int32_t x, int32_t y, int32_t index) = 0;
  virtual int32_t FetchIndex(int32_t x, int32_t y) const = 0;

 protected:
  // Starts 0 x 0 with no palette; a concrete class resizes in its own
  // constructor (a base constructor cannot reach the derived Resize).
  TFPCustomImage() = default;

  void CheckPixel(int32_t x, int32_t y) const;
  void CheckPaletteIndex(int32_t index) const;
  // For subclasses switching palette mode.
  void InstallPalette(std::unique_ptr<TFPPalette> palette) { FPalette = std::move(palette); }
  std::unique_ptr<TFPPalette> ReleasePalette() { return std::move(FPalette); }
  void SetSize(int32_t width, int32_t height) {
    FWidth = width;
    FHeight = height;
  }

 private:
  std::unique_ptr<TFPPalette> FPalette;
  int32_t FHeight = 0;
  int32_t FWidth = 0;
};

// Creates an image of any class at a given size (the "class reference" that
// decoders use for their fallback image).
using TFPCustomImageClass = std::function<std::unique_ptr<TFPCustomImage>(int32_t, int32_t)>;

// ---------------------------------------------------------------------------
// In-memory image: one contiguous row-major block of TFPColor (direct mode)
// or of 32-bit palette indexes (palette mode).

class TFPMemoryImage : public TFPCustomImage {
 public:
  TFPMemoryImage(int32_t width, int32_t height);
  ~TFPMemoryImage() override = default;

  void StoreColor(int32_t x, int32_t y, const TFPColor& color) override;
  TFPColor FetchColor(int32_t x, int32_t y) const override;
  void StoreIndex(int32_t x, int32_t y, int32_t index) override;
  int32_t FetchIndex(int32_t x, int32_t y) const override;
  void SetPaletteMode(bool on) override;
  void Resize(int32_t width, int32_t height) override;

  // For decoders that write every pixel: the new size without zero-filling
  // a direct-mode store first (in palette mode, a plain Resize). The pixels
  // are unspecified until written, so the caller writes all of them, or on
  // failure zero-fills the ones it did not reach, before anything reads the
  // image. The old content is not kept, so call it on an image without
  // pixels only, where Resize would keep nothing either.
  void ResizeForOverwrite(int32_t width, int32_t height);
  // Makes the image what a new 0 x 0 memory image is (direct mode, no
  // palette, empty Extra, no progress handler), but keeps the direct-mode
  // block as a spare that a later resize of at most that many pixels reuses
  // instead of allocating: a fresh block of a photo's size costs a page
  // fault per 4 KiB on its first write, a reused one does not.
  void DiscardPixels();

  // Direct access to the store for tight loops (direct mode only; null when
  // the image is empty).
  const TFPColor* ColorData() const { return FColors.get(); }
  TFPColor* ColorData() { return FColors.get(); }
  // The same for the palette-mode store of indexes.
  const int32_t* IndexData() const { return FIndexes.get(); }
  int32_t* IndexData() { return FIndexes.get(); }

  static TFPCustomImageClass Class() {
    return [](int32_t w, int32_t h) -> std::unique_ptr<TFPCustomImage> {
      return std::make_unique<TFPMemoryImage>(w, h);
    };
  }

 private:
  // Exactly one of these holds the store (none when Width x Height is 0).
  // Direct-mode blocks come from malloc/calloc: a new TFPColor[] would
  // write every colour once before the store is filled.
  struct TFreeColors {
    void operator()(TFPColor* p) const;
  };
  using TColorBlock = std::unique_ptr<TFPColor[], TFreeColors>;
  // Palette-mode blocks too: a zero-filled one from calloc costs no write
  // (large blocks are untouched zero pages) until its pixels are drawn.
  struct TFreeIndexes {
    void operator()(int32_t* p) const;
  };
  using TIndexBlock = std::unique_ptr<int32_t[], TFreeIndexes>;
  static TIndexBlock NewIndexBlock(size_t count, bool zeroed);

  TColorBlock FColors;
  TIndexBlock FIndexes;
  // A direct-mode block kept by DiscardPixels, FSpareCount colours long.
  TColorBlock FSpare;
  size_t FSpareCount = 0;

  // A direct-mode block of count (> 0) colours, the spare when it is
  // large enough. Zero-filled when asked (a fresh block comes from calloc,
  // whose large blocks are untouched zero pages), else unspecified.
  TColorBlock TakeColorBlock(size_t count, bool zeroed);
};
