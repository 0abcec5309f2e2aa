// Fuzz target: the LZW decoder shared by the GIF and TIFF readers. The first
// byte picks the GIF minimum code size (1 to 11), the second the output
// limit (a multiple of 64 bytes); the rest is decoded with both variants.
// Neither ever writes past the limit; GIF's never raises and gives the same
// bytes into a grown or a presized buffer; TIFF's raises only its three texts.
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "imagefiles/common/fplzw.h"
#include "fuzzcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int minCodeSize = data[0] % LzwMaxMinCodeSize + 1;
  const size_t limit = size_t{data[1]} * 64;
  data += 2;
  size -= 2;

  std::vector<uint8_t> grown, presized(limit + 64, 0xA5);
  LzwDecode(GifLzwOptions(minCodeSize), data, size, grown, limit);
  LzwDecode(GifLzwOptions(minCodeSize), data, size, presized, limit);
  Check(grown.size() <= limit, "GIF output beyond the limit");
  Check(presized == grown, "presized buffer differs from the grown one");

  std::vector<uint8_t> tiff;
  try {
    LzwDecode(TiffLzwOptions, data, size, tiff, limit);
  } catch (const std::runtime_error& e) {
    Check(std::strcmp(e.what(), SLzwCodeOutOfBounds) == 0 || std::strcmp(e.what(), SLzwTooManyCodes) == 0 ||
              std::strcmp(e.what(), SLzwStreamOverrun) == 0,
          "TIFF raised a text of its own");
  }
  Check(tiff.size() <= limit, "TIFF output beyond the limit");
  return 0;
}
