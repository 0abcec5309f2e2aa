// PackBits decoding: literal and replicate runs, the -128 no-op, the output
// limit, and data that ends inside a run.
#include <gtest/gtest.h>

#include "builders/bytes.h"
#include "imagefiles/common/fppackbits.h"

using bytebuild::Bytes;

TEST(PackBits, DecodesRunsWithinTheLimit) {
  const struct {
    const char* name;
    // Each run opens with a signed count n: 0 to 127 copies the next n + 1 bytes, -127 to -1
    // repeats the next byte 1 - n times, so 0xFE (-2) gives three.
    Bytes input;
    size_t limit;
    Bytes expected;
  } rows[] = {
      {"literal run", {2, 10, 20, 30}, 100, {10, 20, 30}},
      {"replicate run", {0xFE, 7}, 100, {7, 7, 7}},
      {"-128 is passed over", {0x80, 0xFF, 5, 0, 6}, 100, {5, 5, 6}},
      {"longest replicate run", {0x81, 1}, 1000, Bytes(128, 1)},
      {"literal run clipped at the limit", {3, 1, 2, 3, 4, 0, 9}, 2, {1, 2}},
      {"replicate run clipped at the limit", {0, 4, 0xFD, 8}, 3, {4, 8, 8}},
      {"data ends inside a literal run", {5, 1, 2}, 100, {1, 2}},
      {"data ends before the replicated byte", {0, 3, 0xFE}, 100, {3}},
      {"empty", {}, 100, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Comparing whole vectors also checks the length: cut-off data must return just the bytes
    // present, without padding or an exception.
    EXPECT_EQ(UnpackBits(row.input.data(), row.input.size(), row.limit), row.expected);
  }
}
