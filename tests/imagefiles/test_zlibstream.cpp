// The zlib wrapper: round trips through both directions, inflation capped
// by the caller (excess ignored), input fed in pieces of any size, short and
// corrupt streams, and the size helpers decoders compute buffers with.
#include <gtest/gtest.h>
#include <zlib.h>

#include <numeric>

#include "builders/bytes.h"
#include "imagefiles/common/fpsizes.h"
#include "imagefiles/common/fpzlib.h"

namespace {

using bytebuild::Bytes;

Bytes Sample(size_t n) {
  bytebuild::Lcg rng{7};
  Bytes b = rng.Take(n);
  // Long runs as well, so the data compresses.
  for (size_t i = 0; i < n; i += 97) std::fill_n(b.begin() + i, std::min<size_t>(40, n - i), 0x5A);
  return b;
}

Bytes DeflateWith(const Bytes& raw, int level) {
  Bytes out;
  TDeflater deflater(level, out);
  deflater.Add(raw.data(), raw.size());
  deflater.Finish();
  return out;
}

}  // namespace

TEST(ZlibStream, DeflateThenInflateGivesTheBytesBackAtEveryLevel) {
  const Bytes raw = Sample(100000);
  for (int level : {0, 1, -1, 9}) {
    const Bytes z = DeflateWith(raw, level);
    EXPECT_EQ(InflateBounded(z.data(), z.size(), raw.size()), raw) << "level " << level;
    // zlib itself agrees that the stream is a complete zlib stream.
    Bytes check(raw.size());
    uLongf size = static_cast<uLongf>(check.size());
    EXPECT_EQ(uncompress(check.data(), &size, z.data(), static_cast<uLong>(z.size())), Z_OK);
  }
}

TEST(ZlibStream, InflateStopsAtTheCallersLimit) {
  const Bytes raw = Sample(50000);
  const Bytes z = DeflateWith(raw, 9);
  const Bytes head = InflateBounded(z.data(), z.size(), 1000);
  ASSERT_EQ(head.size(), 1000u);
  EXPECT_TRUE(std::equal(head.begin(), head.end(), raw.begin()));
  // A stream that ends early gives what it holds, without an error.
  EXPECT_EQ(InflateBounded(z.data(), z.size(), 10 * raw.size()).size(), raw.size());
  EXPECT_TRUE(InflateBounded(z.data(), z.size(), 0).empty());
}

TEST(ZlibStream, InputInPiecesOfOneByteInflatesIntoSmallReads) {
  const Bytes raw = Sample(5000);
  const Bytes z = DeflateWith(raw, -1);
  TInflater inflater;
  Bytes out;
  uint8_t buffer[7];
  for (uint8_t byte : z) {
    inflater.SetInput(&byte, 1);
    while (!inflater.NeedsInput() && !inflater.Finished()) {
      const size_t got = inflater.Read(buffer, sizeof buffer);
      out.insert(out.end(), buffer, buffer + got);
      if (got == 0) break;
    }
  }
  EXPECT_TRUE(inflater.Finished());
  EXPECT_EQ(out, raw);
}

TEST(ZlibStream, CorruptStreamsRaiseZlibExceptionWithZlibsResult) {
  const Bytes raw = Sample(3000);
  Bytes z = DeflateWith(raw, 9);
  struct Case {
    const char* name;
    Bytes data;
  } cases[] = {
      {"bad header", Bytes{0x12, 0x34, 0x56, 0x78}},
      {"preset dictionary", Bytes{0x78, 0xBB, 0, 0, 0, 1, 0, 0}},
      {"bad checksum", [&] { Bytes b = z; b.back() ^= 0xFF; return b; }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      InflateBounded(c.data.data(), c.data.size(), 100000);
      ADD_FAILURE() << "no exception";
    } catch (const ZlibException& e) {
      EXPECT_EQ(e.Result(), Z_DATA_ERROR);
      EXPECT_EQ(std::string(e.what()).rfind("Inflate error: ", 0), 0u) << e.what();
    }
  }
  // A truncated stream is short, not corrupt.
  EXPECT_LT(InflateBounded(z.data(), z.size() / 2, 100000).size(), raw.size());
}

TEST(FPSizes, CheckedProductsRefuseOverflowAndNegativeFactors) {
  EXPECT_EQ(fpsizes::RowBytes(7, 1), 1);
  EXPECT_EQ(fpsizes::RowBytes(9, 1), 2);
  EXPECT_EQ(fpsizes::RowBytes(3, 4), 2);
  EXPECT_EQ(fpsizes::RowBytes(5, 48), 30);
  EXPECT_EQ(fpsizes::RowBytes(0, 8), 0);
  EXPECT_EQ(fpsizes::ImageBytes(65535, 65535, 8), int64_t{65535} * 65535 * 8);
  EXPECT_THROW(fpsizes::ImageBytes(INT64_MAX / 2, 3, 1), FPImageException);
  EXPECT_THROW(fpsizes::RowBytes(INT64_MAX / 4, 64), FPImageException);
  EXPECT_THROW(fpsizes::CheckedMul(-1, 5), FPImageException);
  try {
    fpsizes::CheckedMul(INT64_MAX, 2);
  } catch (const FPImageException& e) {
    EXPECT_STREQ(e.what(), "Size 9223372036854775807 x 2 is out of range");
  }
}
