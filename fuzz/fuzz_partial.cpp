// Fuzz target: the partial result reader. The first byte chooses whether
// the rest is read as it is, or with its last four bytes replaced by the
// right checksum, so that the fields behind the checksum are reached too.
// A partial the reader accepts must write back to the same bytes, and
// finishing it must give a palette with statistics that add up to its
// pixels.
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "app/collectionfold.h"
#include "fuzzcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  if ((data[0] & 1) && bytes.size() >= 4) {
    const auto crc = static_cast<uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size() - 4)));
    for (size_t i = 0; i < 4; ++i)
      bytes[bytes.size() - 4 + i] = static_cast<uint8_t>(crc >> (8 * i));
  }
  try {
    TCollectionFold fold = TCollectionFold::Deserialize(bytes.data(), bytes.size());
    Check(fold.Serialize() == bytes, "accepted partial does not write back to its bytes");
    const uint64_t pixels = fold.PixelCount();
    const uint64_t pictures = fold.PictureCount();
    const uint32_t colors = fold.Settings().ColorCount;
    try {
      const TPaletteResult result = fold.Finish();
      Check(pictures > 0, "a partial without pictures gave a palette");
      Check(result.Palette && result.Palette->EntryCount() >= 1 &&
                static_cast<uint32_t>(result.Palette->EntryCount()) <= colors,
            "palette size outside 1..colour count");
      uint64_t total = 0;
      for (int32_t i = 0; i < result.Stats.LineCount(); ++i)
        total += static_cast<uint64_t>(result.Stats.PixelCount(i));
      Check(total == pixels, "statistics do not add up to the pixels");
    } catch (const FPQuantizerException&) {
      Check(pictures == 0, "a partial with pictures gave no palette");
    }
  } catch (const TPartialError&) {
  }
  return 0;
}
