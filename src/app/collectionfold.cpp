// Folding, merging, finishing and storing the palette run's bounded state.
// The partial result file is little-endian with a CRC-32 (zlib's) over
// everything before it; the reader checks every length against what is
// left and every count against the pixels the pictures hold, so damaged or
// crafted bytes end in TPartialError and never in a wrong palette.
#include "app/collectionfold.h"

#include <sys/mman.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <new>
#include <utility>

#include "image/rowaccess.h"
#include "image/graphicscolor.h"
#include "quantize/fpmediancut.h"

// ---------------------------------------------------------------------------
// Counts per key

namespace {

// The three components of an interleaved key.
void Deinterleave(uint32_t key, uint32_t& a, uint32_t& b, uint32_t& c) {
  a = b = c = 0;
  // Bit i of a, b and c sits at key bits 3i + 2, 3i + 1 and 3i, so key 36 (bits 2 and 5) gives a =
  // 3, b = 0, c = 0. Key bits from 24 up are ignored.
  for (int i = 0; i < 8; ++i) {
    a |= ((key >> (3 * i + 2)) & 1u) << i;
    b |= ((key >> (3 * i + 1)) & 1u) << i;
    c |= ((key >> (3 * i)) & 1u) << i;
  }
}

}  // namespace

uint32_t RGBCellOfInterleavedKey(uint32_t key) {
  uint32_t r, g, b;
  Deinterleave(key, r, g, b);
  return (r << 16) | (g << 8) | b;
}

// The cell is a three-digit number in base 225, where u and v already carry their + 112 offset. Y
// = 1 with both stored as 112 gives (225 + 112) * 225 + 112 = 75937; AddCount takes such a number
// apart again with divisions by 225.
uint32_t YUVCellOfInterleavedKey(uint32_t key) {
  uint32_t y, u, v;
  Deinterleave(key, y, u, v);
  return (y * 225 + u) * 225 + v;
}

void TColorCellCounts::TUnmap::operator()(uint16_t* p) const {
  // The length must match the one mapped in the constructor.
  munmap(p, size_t{KeyCount} * sizeof(uint16_t));
}

TColorCellCounts::TColorCellCounts(int32_t mode)
    : FMode(mode), FCellCount(ColorCellCount(mode)), FTouched(kPageCount, 0) {
  // Straight from the kernel: zeroed, page-aligned, and backed only where
  // written (an allocator might hand back a used block and clear it all).
  void* p = mmap(nullptr, size_t{KeyCount} * sizeof(uint16_t), PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap reports failure as MAP_FAILED, which is not null, so a null test would miss it.
  if (p == MAP_FAILED) throw std::bad_alloc();
  FCounts.reset(static_cast<uint16_t*>(p));
}

// Splits the count into its low 16 bits, which go to the dense counter, and a multiple of 2^16,
// which goes to FCarry. With the counter at 65000 and a count of 70000, low is 4464 and high
// 65536; the counter wraps to 3928, high becomes 131072, and 131072 + 3928 is the expected 135000.
void TColorCellCounts::AddKeyCount(uint32_t key, uint64_t count) {
  uint16_t& counter = FCounts.get()[key];
  const auto low = static_cast<uint16_t>(count);
  uint64_t high = count - low;
  const uint16_t before = counter;
  counter = static_cast<uint16_t>(before + low);
  // The low part is below 2^16, so the counter wraps at most once, and a result smaller than
  // before is the sign of it.
  if (counter < before) high += kCarry;
  // The page is marked even when only a carry lands on it: the walk finds
  // carries on the pages it visits.
  FTouched[key >> kPageBits] = 1;
  // Indexing the map creates an entry, so it is touched only for a real carry; this keeps FCarry
  // small.
  if (high != 0) FCarry[key] += high;
}

void TColorCellCounts::AddCount(uint32_t cell, uint64_t count) {
  // Tested first because the cell ends up as an index into the mapped counters, and AddKeyCount
  // does no range check of its own.
  if (cell >= FCellCount) throw std::range_error("Invalid colour cell " + std::to_string(cell));
  if (FMode == csmRGB) {
    AddKeyCount(cell, count);
  } else {
    const uint32_t y = cell / (225 * 225);
    const uint32_t u = cell / 225 % 225;
    const uint32_t v = cell % 225;
    AddKeyCount(InterleavedKey(y, u, v), count);
  }
}

void TColorCellCounts::Merge(const TColorCellCounts& other) {
  // Each visited count already includes its carry, and AddKeyCount splits it afresh against our
  // counter. Keys are taken over as they are, so both objects must be in the same mode;
  // TCollectionFold::Merge makes sure of that by comparing settings.
  other.ForEachKey([this](uint32_t key, uint64_t count) { AddKeyCount(key, count); });
}

void TColorCellCounts::Clear() {
  FCounts.reset();
  FTouched.assign(kPageCount, 0);
  FCarry.clear();
  // With no cells left, AddCount rejects every cell, and ForEachKey visits nothing once the array
  // is gone. AddKey writes straight to the array and so must not follow Clear.
  FCellCount = 0;
}

// ---------------------------------------------------------------------------
// The fold

std::string MethodName(int32_t method) {
  for (const TMethodChoice& c : MethodChoices)
    if (c.Value == method) return c.Name;
  // An unknown value still gets a printable name, such as "method 7", so that a message can be
  // built from it.
  return "method " + std::to_string(method);
}

std::string ColorSpaceName(int32_t mode) {
  for (const TColorSpaceChoice& c : ColorSpaceChoices)
    if (c.Value == mode) return c.Name;
  return "colour space " + std::to_string(mode);
}

// Exactly one of FMedianCut and FOctree is created. The other methods tell the quantization method
// by which pointer is set, so this must hold until Finish releases it.
TCollectionFold::TCollectionFold(const TCollectionSettings& settings) : FSettings(settings) {
  if (settings.Method != qmMedianCut && settings.Method != qmOctree)
    throw std::range_error("Invalid quantization method " + std::to_string(settings.Method));
  if (settings.ScaledSize < 1)
    throw std::range_error("Invalid scaled size " + std::to_string(settings.ScaledSize));
  if (settings.ColorCount < 2)
    throw FPQuantizerException("Invalid color depth: " + std::to_string(settings.ColorCount));
  FCells = std::make_unique<TColorCellCounts>(settings.ColorSpace);
  if (settings.Method == qmMedianCut)
    FMedianCut = std::make_unique<TMedianCutCounts>();
  else
    FOctree = std::make_unique<TOctreeLeaves>();
}

namespace {

// Pixels of one picture, checked against the limit.
uint64_t AddPixels(uint64_t total, uint64_t more) {
  uint64_t sum;
  // The overflow test comes first: a wrapped sum could be small enough to pass the limit test.
  if (__builtin_add_overflow(total, more, &sum) || sum > MaxFoldPixels)
    throw std::overflow_error("Too many pixels to count in one run");
  return sum;
}

// One row into the quantizer's counts and the key counts; the mode is a
// template argument so the per-pixel choice costs nothing.
// `yuv` holds the row's Y, U, V (unused for RGB), converted a row at a time.
template <bool RGB>
void FoldRow(const TFPColor* row, int32_t width, TMedianCutCounts* median, TOctreeLeaves* octree,
             TColorCellCounts& cells, TYUV* yuv) {
  // Exactly one of median and octree is set by the caller.
  if (!RGB) ColorsToYUV(row, static_cast<size_t>(width), yuv);
  for (int32_t x = 0; x < width; ++x) {
    const TFPColor& c = row[x];
    if (median)
      median->AddPixel(c);
    else
      octree->AddPixel(static_cast<uint8_t>(c.Red >> 8), static_cast<uint8_t>(c.Green >> 8),
                       static_cast<uint8_t>(c.Blue >> 8));
    // In RGB mode yuv is null; the choice is fixed by the template argument, so it is never read
    // there.
    cells.AddKey(RGB ? InterleavedRGBKey(ColorToRGB8(c)) : InterleavedYUVKey(yuv[x]));
  }
}

}  // namespace

void TCollectionFold::AddPicture(const TFPCustomImage& scaled) {
  const int32_t size = FSettings.ScaledSize;
  // The row offsets into the direct store and the pixel total below both rely on these exact
  // dimensions.
  if (scaled.Width() != size || scaled.Height() != size)
    throw std::invalid_argument("A folded picture must be " + std::to_string(size) + " x " +
                                std::to_string(size));
  // Worked out before any row is folded, so a picture that would pass the limit is refused while
  // the counts are still untouched. FPixels takes the new total only after the last row.
  const uint64_t pixels = AddPixels(FPixels, uint64_t(size) * uint64_t(size));
  std::vector<TFPColor> buffer;
  // Without a direct store, each row is fetched into a buffer of one row, which is reused for the
  // whole picture.
  const TFPColor* store = fprows::DirectStore(scaled);
  if (!store) buffer.resize(static_cast<size_t>(size));
  const bool rgb = FSettings.ColorSpace == csmRGB;
  std::vector<TYUV> yuv(rgb ? 0 : static_cast<size_t>(size));
  for (int32_t y = 0; y < size; ++y) {
    const TFPColor* row;
    if (store) {
      row = store + static_cast<size_t>(y) * static_cast<size_t>(size);
    } else {
      fprows::FetchRow(scaled, y, buffer.data(), size);
      row = buffer.data();
    }
    if (rgb)
      FoldRow<true>(row, size, FMedianCut.get(), FOctree.get(), *FCells, nullptr);
    else
      FoldRow<false>(row, size, FMedianCut.get(), FOctree.get(), *FCells, yuv.data());
  }
  FPixels = pixels;
  ++FPictures;
}

void TCollectionFold::Merge(const TCollectionFold& other) {
  // Equal settings also mean the same quantizer object and the same key mode on both sides, which
  // the pointer uses below depend on.
  if (!(other.FSettings == FSettings))
    throw std::invalid_argument("Folds of different runs cannot be merged");
  const uint64_t pixels = AddPixels(FPixels, other.FPixels);
  if (FMedianCut) FMedianCut->Merge(*other.FMedianCut);
  if (FOctree) FOctree->Merge(*other.FOctree);
  FCells->Merge(*other.FCells);
  FPixels = pixels;
  // This needs no overflow test: a picture has at least one pixel, so the picture count cannot
  // exceed the pixel count just checked.
  FPictures += other.FPictures;
}

TPaletteResult TCollectionFold::Finish(const std::function<void(const std::string&)>& status) {
  const auto say = [&status](const char* text) {
    if (status) status(text);
  };
  // A second call also ends here, because the first one sets FPictures back to 0.
  if (FPictures == 0) throw FPQuantizerException("No source image to process.");

  say(SQuantizingStatus);
  std::unique_ptr<TFPPalette> palette;
  if (FMedianCut) {
    TFPColorWeightArray colors = FMedianCut->ToWeightArray();
    // The counts are released once the weight array holds what is needed, so both are not kept
    // through the quantization.
    FMedianCut.reset();
    TFPMedianCutQuantizer quantizer;
    quantizer.SetMode(2);
    quantizer.SetColorCount(FSettings.ColorCount);
    palette = quantizer.QuantizeColorList(std::move(colors), FPixels);
  } else {
    palette = FOctree->Palette(FSettings.ColorCount);
    FOctree.reset();
  }
  // Every picture has pixels, so a palette always comes back.
  if (!palette) throw FPQuantizerException("No source image to process.");

  say(SGatheringCountedStatisticsStatus);
  TPaletteStats stats;
  // Entries are appended in palette order, so index j means the same colour in the palette, in the
  // counts vector and in stats until the sort.
  for (int32_t j = 0; j < palette->EntryCount(); ++j)
    stats.Append(GraphicsColorToText(FPColorToGraphicsColor(palette->GetEntry(j))));
  {
    // Each key is searched once, as the lazily filled tables of the
    // in-memory run search it once.
    const TNearestPaletteSearch nearest(*palette);
    const int32_t mode = FSettings.ColorSpace;
    std::vector<int64_t> counts(static_cast<size_t>(palette->EntryCount()), 0);
    // Walks keys rather than cells: the order does not matter for sums, and this avoids the sorted
    // list ForEach builds for Y, U, V. A total cannot pass MaxFoldPixels (2^55), so it fits the
    // signed 64-bit counter.
    FCells->ForEachKey([&](uint32_t key, uint64_t count) {
      const int32_t k = nearest.NearestOfCell(TColorCellCounts::SearchCellOfKey(key, mode), mode);
      if (k >= 0) counts[static_cast<size_t>(k)] += static_cast<int64_t>(count);
    });
    FCells.reset();
    for (int32_t j = 0; j < palette->EntryCount(); ++j)
      stats.AddCount(j, counts[static_cast<size_t>(j)]);
  }

  say(SSortingStatus);
  // Sorting has to wait until all counts are added, since AddCount above addresses entries by
  // palette index.
  stats.SortByCount();
  FPictures = 0;
  FPixels = 0;

  TPaletteResult result;
  result.Palette = std::move(palette);
  result.Stats = std::move(stats);
  return result;
}

// ---------------------------------------------------------------------------
// Partial result files

namespace {

// A reference to the array, not a pointer, so sizeof kMagic is 8.
constexpr const char (&kMagic)[8] = PartialFileMagic;
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderSize = 8 + 4 * 6 + 8;  // magic, six u32, pictures
// The record sizes must match what Serialize writes and Deserialize reads, because
// TByteReader::Count divides the remaining bytes by them.
constexpr size_t kMedianRecord = 4 + 8;
constexpr size_t kOctreeRecord = 4 + 4 * 8;
constexpr size_t kCellRecord = 4 + 8;
// The largest colour count and side a partial may name: as the CLI allows.
constexpr uint32_t kMaxColorCount = 256;
constexpr uint32_t kMaxScaledSize = 1024;

// Numbers are written by shifting, lowest byte first, so the bytes do not depend on the host:
// U32(0x01020304) appends 04 03 02 01.
class TByteWriter {
 public:
  void Bytes(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    FOut.insert(FOut.end(), p, p + size);
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) FOut.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void U64(uint64_t v) {
    for (int i = 0; i < 8; ++i) FOut.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  std::vector<uint8_t>& Out() { return FOut; }

 private:
  std::vector<uint8_t> FOut;
};

// Reads borrowed bytes, which must outlive the reader. FPos moves only after Need has passed, so
// it never exceeds FSize and Left cannot wrap.
class TByteReader {
 public:
  TByteReader(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
  size_t Left() const { return FSize - FPos; }
  uint32_t U32() {
    Need(4);
    uint32_t v = 0;
    // The byte is widened before the shift; as a plain int, a byte of 0x80 or more shifted by 24
    // would run into the sign bit.
    for (int i = 0; i < 4; ++i) v |= uint32_t{FData[FPos + i]} << (8 * i);
    FPos += 4;
    return v;
  }
  uint64_t U64() {
    Need(8);
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t{FData[FPos + i]} << (8 * i);
    FPos += 8;
    return v;
  }
  // A record count, checked against the bytes left before anything is
  // allocated or read.
  uint64_t Count(size_t recordSize) {
    const uint64_t n = U64();
    // Dividing avoids the overflow that n * recordSize could have. With 100 bytes left and 12-byte
    // records, at most 8 are accepted.
    if (n > Left() / recordSize) throw TPartialError("truncated partial result");
    return n;
  }

 private:
  void Need(size_t n) const {
    if (Left() < n) throw TPartialError("truncated partial result");
  }
  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
};

uint32_t Crc32(const uint8_t* data, size_t size) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (size > 0) {
    // zlib takes the length as a uInt, which may be narrower than size_t, so long data goes in
    // pieces of at most 1 GiB with the running value passed along.
    const auto chunk = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
    crc = crc32(crc, data, chunk);
    data += chunk;
    size -= chunk;
  }
  return static_cast<uint32_t>(crc);
}

uint64_t AddCounted(uint64_t total, uint64_t count) {
  uint64_t sum;
  // A zero count is refused because the cell walk never emits one, and a wrapped sum because it
  // could happen to equal the expected total.
  if (count == 0 || __builtin_add_overflow(total, count, &sum))
    throw TPartialError("damaged partial result (bad pixel count)");
  return sum;
}

}  // namespace

std::vector<uint8_t> TCollectionFold::Serialize() const {
  TByteWriter w;
  w.Bytes(kMagic, sizeof kMagic);
  w.U32(kVersion);
  w.U32(static_cast<uint32_t>(FSettings.Method));
  w.U32(static_cast<uint32_t>(FSettings.ColorSpace));
  w.U32(FSettings.ColorCount);
  w.U32(static_cast<uint32_t>(FSettings.ScaledSize));
  w.U32(0);  // reserved
  w.U64(FPictures);
  if (FMedianCut) {
    uint64_t n = 0;
    // The record count precedes the records, so a first walk counts them and a second writes them.
    FMedianCut->ForEach([&n](TFPColorKey, uint64_t) { ++n; });
    w.U64(n);
    FMedianCut->ForEach([&w](TFPColorKey key, uint64_t count) {
      // Packs the top five bits of each channel below the alpha value: red 248, green 8, blue 0
      // and alpha 0 give 31 << 10 | 1 << 5 = 31776.
      w.U32((uint32_t{key.Alpha} << 15) | (uint32_t{key.Red} >> 3 << 10) |
            (uint32_t{key.Green} >> 3 << 5) | (uint32_t{key.Blue} >> 3));
      w.U64(count);
    });
  } else {
    // Leaves are written in index order, not sorted by path, so the reader cannot demand ascending
    // paths.
    w.U64(FOctree->LeafCount());
    for (size_t i = 0; i < FOctree->LeafCount(); ++i) {
      const TOctreeLeafSums& s = FOctree->SumsAt(i);
      w.U32(FOctree->PathAt(i));
      w.U64(s.PixelCount);
      w.U64(s.RedSum);
      w.U64(s.GreenSum);
      w.U64(s.BlueSum);
    }
  }
  uint64_t cells = 0;
  FCells->ForEach([&cells](uint32_t, uint64_t) { ++cells; });
  w.U64(cells);
  // ForEach, unlike ForEachKey, yields ascending cells in both modes, and the reader rejects any
  // other order.
  FCells->ForEach([&w](uint32_t cell, uint64_t count) {
    w.U32(cell);
    w.U64(count);
  });
  const uint32_t crc = Crc32(w.Out().data(), w.Out().size());
  w.U32(crc);
  // Out returns a reference, so without the move the whole buffer would be copied.
  return std::move(w.Out());
}

TCollectionFold TCollectionFold::Deserialize(const uint8_t* data, size_t size) {
  // The length test comes first so that memcmp never reads past a short input.
  if (size < sizeof kMagic || std::memcmp(data, kMagic, sizeof kMagic) != 0)
    throw TPartialError("not a partial result of tintmill-cli");
  // The smallest complete size is 44 bytes, a 40-byte header and the checksum; from here on, the
  // subtractions from size cannot wrap.
  if (size < kHeaderSize + 4) throw TPartialError("truncated partial result");
  TByteReader header(data + sizeof kMagic, size - sizeof kMagic);
  const uint32_t version = header.U32();
  // Checked ahead of the checksum, so a file of another version is reported as such and not as
  // damaged.
  if (version != kVersion)
    throw TPartialError("partial result of format version " + std::to_string(version) +
                        "; this program reads version " + std::to_string(kVersion));
  // The checksum covers everything before it: damage anywhere is found
  // before any field is trusted.
  uint32_t stored = 0;
  for (int i = 0; i < 4; ++i) stored |= uint32_t{data[size - 4 + static_cast<size_t>(i)]} << (8 * i);
  if (Crc32(data, size - 4) != stored)
    throw TPartialError("damaged partial result (checksum mismatch)");

  TCollectionSettings settings;
  const uint32_t method = header.U32();
  const uint32_t space = header.U32();
  const uint32_t colors = header.U32();
  const uint32_t side = header.U32();
  const uint32_t reserved = header.U32();
  // The comparisons are unsigned, so a value with the top bit set fails as too large instead of
  // turning negative. Bad values are caught here as TPartialError, before the fold's constructor
  // sees them.
  if (method > static_cast<uint32_t>(qmOctree) || space > static_cast<uint32_t>(csmYUV144) || colors < 2 || colors > kMaxColorCount ||
      side < 1 || side > kMaxScaledSize || reserved != 0)
    throw TPartialError("damaged partial result (bad settings)");
  settings.Method = static_cast<int32_t>(method);
  settings.ColorSpace = static_cast<int32_t>(space);
  settings.ColorCount = colors;
  settings.ScaledSize = static_cast<int32_t>(side);
  TCollectionFold fold(settings);

  const uint64_t pictures = header.U64();
  const uint64_t perPicture = uint64_t{side} * side;
  // The division keeps the product below from overflowing: at side 256 a picture has 2^16 pixels,
  // so up to 2^39 pictures pass. Zero pictures are allowed and then require empty record lists.
  if (pictures > MaxFoldPixels / perPicture)
    throw TPartialError("damaged partial result (bad picture count)");
  const uint64_t pixels = pictures * perPicture;

  // Leaves out the header and the trailing checksum, so nothing may be left over once the last
  // record is read.
  TByteReader body(data + kHeaderSize, size - kHeaderSize - 4);
  uint64_t counted = 0;
  if (fold.FMedianCut) {
    const uint64_t n = body.Count(kMedianRecord);
    uint64_t previous = 0;
    for (uint64_t i = 0; i < n; ++i) {
      const uint32_t cell = body.U32();
      const uint64_t count = body.U64();
      // Strictly ascending keys rule out duplicates; the test on i lets the first key be 0.
      if (cell >= TMedianCutCounts::KeyCount || (i > 0 && cell <= previous))
        throw TPartialError("damaged partial result (bad colour key)");
      previous = cell;
      counted = AddCounted(counted, count);
      // Undoes the packing of Serialize: 31776 gives red 31 << 3 = 248, green 1 << 3 = 8 and blue
      // 0.
      fold.FMedianCut->AddCount(
          TFPColorKey{static_cast<uint8_t>(((cell >> 10) & 31) << 3),
                      static_cast<uint8_t>(((cell >> 5) & 31) << 3),
                      static_cast<uint8_t>((cell & 31) << 3), static_cast<uint8_t>(cell >> 15)},
          count);
    }
  } else {
    const uint64_t n = body.Count(kOctreeRecord);
    for (uint64_t i = 0; i < n; ++i) {
      const uint32_t path = body.U32();
      TOctreeLeafSums sums;
      sums.PixelCount = body.U64();
      sums.RedSum = body.U64();
      sums.GreenSum = body.U64();
      sums.BlueSum = body.U64();
      counted = AddCounted(counted, sums.PixelCount);
      // Counted pixels stay below MaxFoldPixels (checked below), so 255
      // times a count is exact.
      if (counted > pixels) throw TPartialError("damaged partial result (bad pixel count)");
      // No channel sum of 8-bit values can exceed this: 10 pixels allow at most 2550.
      const uint64_t most = 255 * sums.PixelCount;
      if (path >= TOctreeLeaves::PathCount || sums.RedSum > most || sums.GreenSum > most ||
          sums.BlueSum > most)
        throw TPartialError("damaged partial result (bad octree leaf)");
      if (!fold.FOctree->AddLeaf(path, sums))
        throw TPartialError("damaged partial result (octree leaf twice)");
    }
  }
  // The quantizer's counts and the cell counts describe the same pixels, so each list must add up
  // to the header's total on its own.
  if (counted != pixels) throw TPartialError("damaged partial result (bad pixel count)");

  const uint64_t n = body.Count(kCellRecord);
  uint64_t previous = 0;
  counted = 0;
  for (uint64_t i = 0; i < n; ++i) {
    const uint32_t cell = body.U32();
    const uint64_t count = body.U64();
    // Tested here so that a bad cell raises TPartialError and not the std::range_error of
    // AddCount.
    if (cell >= fold.FCells->CellCount() || (i > 0 && cell <= previous))
      throw TPartialError("damaged partial result (bad colour key)");
    previous = cell;
    counted = AddCounted(counted, count);
    fold.FCells->AddCount(cell, count);
  }
  if (counted != pixels) throw TPartialError("damaged partial result (bad pixel count)");
  if (body.Left() != 0) throw TPartialError("damaged partial result (bytes after the end)");

  fold.FPictures = pictures;
  fold.FPixels = pixels;
  return fold;
}

TCollectionFold ReadPartialFile(const std::string& name) {
  std::vector<uint8_t> bytes;
  {
    std::ifstream in(name, std::ios::binary);
    if (!in) throw TPartialError(name + ": cannot open the partial result");
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) throw TPartialError(name + ": cannot read the partial result");
  }
  try {
    return TCollectionFold::Deserialize(bytes.data(), bytes.size());
  } catch (const TPartialError& e) {
    // Deserialize knows only bytes, so the file's name is put in front of its message here.
    throw TPartialError(name + ": " + e.what());
  }
}
