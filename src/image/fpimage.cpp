// Image and palette model: checked pixel access, memory image storage in
// direct and palette mode, palette growth and lookup, and the message table.
#include "image/fpimage.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <unordered_set>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "image/fillplaceholder.h"

const char* const FPImageErrorText[16] = {
    "Invalid %s index %d",
    "No image to write",
    "File \"%s\" does not exist",
    "No stream to write to",
    "palette",
    "horizontal pixel",
    "vertical pixel",
    "extra",
    "Image type \"%s\" already exists",
    "Image type \"%s\" already has a reader class",
    "Image type \"%s\" already has a writer class",
    "Error while determining image type of stream: %s",
    "Can't determine image type of stream",
    "Error while reading stream: %s",
    "Error while writing stream: %s",
    "No palette available",
};

FPImageException FPImageException::Create(TErrorTextIndex index) {
  return FPImageException(FPImageErrorText[index]);
}

FPImageException FPImageException::CreateFmt(TErrorTextIndex index, const std::string& arg) {
  return FPImageException(FillPlaceholder(FPImageErrorText[index], "%s", arg));
}

FPImageException FPImageException::CreateFmt(TErrorTextIndex index, TErrorTextIndex what,
                                              int64_t value) {
  std::string text = FillPlaceholder(FPImageErrorText[index], "%s", FPImageErrorText[what]);
  return FPImageException(FillPlaceholder(std::move(text), "%d", std::to_string(value)));
}

// ---------------------------------------------------------------------------
// TFPPalette

TFPPalette::TFPPalette(int32_t capacity) {
  if (capacity > 0) {
    FData = std::make_unique<TFPColor[]>(static_cast<size_t>(capacity));
    FCapacity = capacity;
  }
}

void TFPPalette::CheckIndex(int32_t index) const {
  if (index < 0 || index >= FCount)
    throw FPImageException::CreateFmt(StrInvalidIndex, StrPalette, index);
}

TFPColor TFPPalette::GetEntry(int32_t index) const {
  CheckIndex(index);
  return FData[index];
}

void TFPPalette::SetEntry(int32_t index, const TFPColor& color) {
  if (index == FCount) {
    Append(color);
    return;
  }
  CheckIndex(index);
  FData[index] = color;
}

void TFPPalette::EnlargeData() {
  // Few large steps for small palettes, then doubling.
  int32_t newCapacity;
  if (FCapacity <= 16)
    newCapacity = 32;
  else if (FCapacity <= 128)
    newCapacity = 256;
  else
    newCapacity = FCapacity * 2;
  auto block = std::make_unique<TFPColor[]>(static_cast<size_t>(newCapacity));
  if (FCount > 0) std::copy(FData.get(), FData.get() + FCount, block.get());
  FData = std::move(block);
  FCapacity = newCapacity;
}

int32_t TFPPalette::Append(const TFPColor& color) {
  // Grow before counting: a growth that fails (out of memory) leaves the
  // palette as it was instead of counting an entry that has no storage.
  if (FCount >= FCapacity) EnlargeData();
  const int32_t r = FCount;
  FData[r] = color;
  FCount = r + 1;
  return r;
}

int32_t TFPPalette::FindOrAppend(const TFPColor& color) {
  // Backwards: the colour appended last is found after one comparison.
  for (int32_t i = FCount - 1; i >= 0; --i)
    if (FData[i] == color) return i;
  return Append(color);
}

void TFPPalette::SetEntryCount(int32_t count) {
  if (count == FCount) return;
  if (count > FCapacity) {
    const int32_t newCapacity = count + 8;
    auto block = std::make_unique<TFPColor[]>(static_cast<size_t>(newCapacity));
    if (FCapacity > 0) std::copy(FData.get(), FData.get() + FCapacity, block.get());
    FData = std::move(block);
    FCapacity = newCapacity;
  }
  for (int32_t i = FCount; i < count; ++i) FData[i] = OpaqueBlack;
  FCount = count;
}

void TFPPalette::ClearEntries() { SetEntryCount(0); }

void TFPPalette::CollectColors(const TFPCustomImage& image) {
  CollectColorsUpTo(image, INT32_MAX);
}

bool TFPPalette::CollectColorsUpTo(const TFPCustomImage& image, int32_t maxCount) {
  if (image.Palette() == this) return FCount <= maxCount;
  ClearEntries();
  // Column by column, each colour once in order of first appearance: what
  // FindOrAppend per pixel gives, with a hash instead of its linear search.
  std::unordered_set<uint64_t> seen;
  for (int32_t x = 0; x < image.Width(); ++x)
    for (int32_t y = 0; y < image.Height(); ++y) {
      const TFPColor color = image.GetPixelColor(x, y);
      if (!seen.insert(PackedColor(color)).second) continue;
      if (FCount >= maxCount) return false;
      Append(color);
    }
  return true;
}

void TFPPalette::CopyFrom(const TFPPalette& other) {
  if (&other == this) return;
  ClearEntries();
  for (int32_t i = 0; i < other.EntryCount(); ++i) Append(other.FData[i]);
}

void TFPPalette::MergeFrom(const TFPPalette& other) {
  // Bound taken first: merging a palette into itself must terminate.
  const int32_t n = other.EntryCount();
  for (int32_t i = 0; i < n; ++i) FindOrAppend(other.GetEntry(i));
}

// ---------------------------------------------------------------------------
// TFPCustomImage

void TFPCustomImage::SetWidth(int32_t value) {
  if (value != FWidth) Resize(value, FHeight);
}

void TFPCustomImage::SetHeight(int32_t value) {
  if (value != FHeight) Resize(FWidth, value);
}

void TFPCustomImage::Resize(int32_t width, int32_t height) { SetSize(width, height); }

void TFPCustomImage::CheckPixel(int32_t x, int32_t y) const {
  if (x < 0 || x >= FWidth)
    throw FPImageException::CreateFmt(StrInvalidIndex, StrHorizontalPixel, x);
  if (y < 0 || y >= FHeight)
    throw FPImageException::CreateFmt(StrInvalidIndex, StrVerticalPixel, y);
}

void TFPCustomImage::CheckPaletteIndex(int32_t index) const {
  if (!FPalette) throw FPImageException::Create(StrNoPaletteAvailable);
  if (index < -1 || index >= FPalette->EntryCount())
    throw FPImageException::CreateFmt(StrInvalidIndex, StrPalette, index);
}

TFPColor TFPCustomImage::GetPixelColor(int32_t x, int32_t y) const {
  CheckPixel(x, y);
  return FetchColor(x, y);
}

void TFPCustomImage::SetPixelColor(int32_t x, int32_t y, const TFPColor& color) {
  CheckPixel(x, y);
  StoreColor(x, y, color);
}

int32_t TFPCustomImage::GetPixelIndex(int32_t x, int32_t y) const {
  CheckPixel(x, y);
  return FetchIndex(x, y);
}

void TFPCustomImage::SetPixelIndex(int32_t x, int32_t y, int32_t index) {
  CheckPaletteIndex(index);
  CheckPixel(x, y);
  StoreIndex(x, y, index);
}

void TFPCustomImage::StoreColor(int32_t x, int32_t y, const TFPColor& color) {
  StoreIndex(x, y, FPalette->FindOrAppend(color));
}

TFPColor TFPCustomImage::FetchColor(int32_t x, int32_t y) const {
  return FPalette->GetEntry(FetchIndex(x, y));
}

void TFPCustomImage::SetPaletteMode(bool on) {
  if (on == PaletteMode()) return;
  if (on)
    FPalette = std::make_unique<TFPPalette>(0);
  else
    FPalette.reset();
}

void TFPCustomImage::Progress(const void* sender, TFPImgProgressStage stage, uint8_t percent,
                              bool redraw, const TRect& rect, const std::string& message,
                              bool& continueRunning) {
  if (ProgressHandler)
    ProgressHandler(sender, stage, percent, redraw, rect, message, continueRunning);
}

std::string TFPCustomImage::GetExtra(const std::string& key) const {
  const std::string prefix = key + "=";
  for (const auto& line : Extra)
    if (line.compare(0, prefix.size(), prefix) == 0) return line.substr(prefix.size());
  return {};
}

void TFPCustomImage::SetExtra(const std::string& key, const std::string& value) {
  const std::string prefix = key + "=";
  for (auto& line : Extra)
    if (line.compare(0, prefix.size(), prefix) == 0) {
      line = prefix + value;
      return;
    }
  Extra.push_back(prefix + value);
}

// ---------------------------------------------------------------------------
// TFPMemoryImage

TFPMemoryImage::TFPMemoryImage(int32_t width, int32_t height) {
  Resize(width, height);
  SetPaletteMode(false);
}

void TFPMemoryImage::StoreColor(int32_t x, int32_t y, const TFPColor& color) {
  if (PaletteMode())
    TFPCustomImage::StoreColor(x, y, color);
  else
    FColors[static_cast<size_t>(y) * Width() + x] = color;
}

TFPColor TFPMemoryImage::FetchColor(int32_t x, int32_t y) const {
  if (PaletteMode()) return TFPCustomImage::FetchColor(x, y);
  return FColors[static_cast<size_t>(y) * Width() + x];
}

void TFPMemoryImage::StoreIndex(int32_t x, int32_t y, int32_t index) {
  FIndexes[static_cast<size_t>(y) * Width() + x] = index;
}

int32_t TFPMemoryImage::FetchIndex(int32_t x, int32_t y) const {
  // A direct-mode image has no indexes; 0 is as good an answer as any.
  if (!FIndexes) return 0;
  return FIndexes[static_cast<size_t>(y) * Width() + x];
}

void TFPMemoryImage::Resize(int32_t width, int32_t height) {
  if (width == Width() && height == Height()) return;
  const int32_t w = std::max(width, 0);
  const int32_t h = std::max(height, 0);
  const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
  const int32_t keepW = std::min(Width(), w);
  const int32_t keepH = std::min(Height(), h);
  // Every new pixel reads TransparentBlack (direct) or index 0 (palette).
  if (PaletteMode()) {
    TIndexBlock block;
    if (count > 0) {
      block = NewIndexBlock(count, true);
      if (FIndexes)
        for (int32_t y = 0; y < keepH; ++y)
          std::memcpy(block.get() + static_cast<size_t>(y) * w,
                      FIndexes.get() + static_cast<size_t>(y) * Width(),
                      static_cast<size_t>(keepW) * sizeof(int32_t));
    }
    FIndexes = std::move(block);
  } else {
    TColorBlock block;
    if (count > 0) {
      block = TakeColorBlock(count, true);
      if (FColors)
        for (int32_t y = 0; y < keepH; ++y)
          std::copy_n(FColors.get() + static_cast<size_t>(y) * Width(), keepW,
                      block.get() + static_cast<size_t>(y) * w);
    }
    FColors = std::move(block);
  }
  SetSize(width, height);
}

void TFPMemoryImage::TFreeColors::operator()(TFPColor* p) const { std::free(p); }
void TFPMemoryImage::TFreeIndexes::operator()(int32_t* p) const { std::free(p); }

namespace {

// count elements of size bytes, zero-filled when asked; never null.
void* AllocateBlock(size_t count, size_t size, bool zeroed) {
  void* raw = zeroed ? std::calloc(count, size) : std::malloc(count * size);
  if (!raw) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // An image's block is written in full soon after (a decode, a scaled
  // copy, the palette image's fills), so its first-touch page faults are
  // certain; on a virtual machine each costs microseconds. A picture-sized
  // block asks for huge pages, which turns thousands of faults into a few;
  // a smaller one of many pages (a 256 x 256 copy is 128 of them) has its
  // pages made present in one call. Only hints: failures are ignored and
  // nothing depends on them.
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto first = reinterpret_cast<uintptr_t>(raw);
  const auto last = first + count * size;
  constexpr size_t HugeBlock = size_t{8} << 20;
  if (count * size >= HugeBlock) {
    const auto start = first & ~(page - 1);
    madvise(reinterpret_cast<void*>(start), last - start, MADV_HUGEPAGE);
  }
#if defined(MADV_POPULATE_WRITE)
  else if (count * size >= (size_t{128} << 10)) {
    // Whole pages inside the block only: the pages at its ends may be shared
    // with other allocations.
    const auto start = (first + page - 1) & ~(page - 1);
    const auto end = last & ~(page - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
  }
#endif
#endif
  return raw;
}

}  // namespace

TFPMemoryImage::TIndexBlock TFPMemoryImage::NewIndexBlock(size_t count, bool zeroed) {
  return TIndexBlock(static_cast<int32_t*>(AllocateBlock(count, sizeof(int32_t), zeroed)));
}

// TFPColor is trivially copyable with a trivial destructor: the bytes of a
// malloc'd block are its colours.
static_assert(std::is_trivially_copyable_v<TFPColor> &&
              std::is_trivially_destructible_v<TFPColor>);

TFPMemoryImage::TColorBlock TFPMemoryImage::TakeColorBlock(size_t count, bool zeroed) {
  if (FSpare && count <= FSpareCount) {
    FSpareCount = 0;
    TColorBlock block = std::move(FSpare);
    if (zeroed) std::fill_n(block.get(), count, TransparentBlack);
    return block;
  }
  // A spare too small for this picture goes first: held while the larger
  // block is made, it would add to the peak of every load that grows (a run
  // over pictures of rising sizes held two sources at once).
  FSpare.reset();
  FSpareCount = 0;
  return TColorBlock(static_cast<TFPColor*>(AllocateBlock(count, sizeof(TFPColor), zeroed)));
}

void TFPMemoryImage::ResizeForOverwrite(int32_t width, int32_t height) {
  if (PaletteMode() || (width == Width() && height == Height())) {
    Resize(width, height);
    return;
  }
  const size_t count =
      static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0));
  TColorBlock block;
  if (count > 0) block = TakeColorBlock(count, false);
  FColors = std::move(block);
  SetSize(width, height);
}

void TFPMemoryImage::DiscardPixels() {
  if (PaletteMode()) {
    FIndexes.reset();
    ReleasePalette();
  }
  const size_t count =
      static_cast<size_t>(std::max(Width(), 0)) * static_cast<size_t>(std::max(Height(), 0));
  if (FColors && count > FSpareCount) {
    FSpare = std::move(FColors);
    FSpareCount = count;
  }
  FColors.reset();
  SetSize(0, 0);
  Extra.clear();
  ProgressHandler = nullptr;
}

void TFPMemoryImage::SetPaletteMode(bool on) {
  if (on == PaletteMode()) return;
  const size_t w = static_cast<size_t>(std::max(Width(), 0));
  const size_t count = w * static_cast<size_t>(std::max(Height(), 0));
  // The new store is built completely before anything is replaced, so a
  // failure (an invalid index, memory) leaves the image as it was.
  if (on) {
    auto palette = std::make_unique<TFPPalette>(0);
    TIndexBlock indexes;
    if (FColors) {
      indexes = NewIndexBlock(count, false);
      // Row-major, so the palette lists colours in order of first appearance.
      for (size_t i = 0; i < count; ++i) {
        // A pixel of the previous pixel's colour gets that pixel's index:
        // the palette has not changed since, so FindOrAppend would return
        // the same entry again. Saves the search on runs of one colour.
        if (i > 0 && FColors[i] == FColors[i - 1])
          indexes[i] = indexes[i - 1];
        else
          indexes[i] = palette->FindOrAppend(FColors[i]);
      }
    }
    FIndexes = std::move(indexes);
    FColors.reset();
    InstallPalette(std::move(palette));
  } else {
    TColorBlock colors;
    if (FIndexes && count > 0) {
      colors = TakeColorBlock(count, false);
      for (size_t i = 0; i < count; ++i) colors[i] = Palette()->GetEntry(FIndexes[i]);
    }
    FColors = std::move(colors);
    FIndexes.reset();
    ReleasePalette();
  }
}
