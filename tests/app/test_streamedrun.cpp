// The streamed run, its threaded form and the merge of partial results
// against the in-memory run: the same palette and the same statistics
// lines in the same order, for both methods, every colour space, other
// colour counts and sides. Then the partial result files: round trip,
// damage, truncation, crafted contents and mismatched settings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/collectionfold.h"
#include "app/inmemoryrun.h"
#include "app/streamedrun.h"
#include "app/paletterun.h"
#include "image/fpimage.h"
#include "imagefiles/fpimgformats.h"
#include "imagefiles/jpeg/fpwritejpeg.h"
#include "imagefiles/png/fpwritepng.h"
#include "testutil_run.h"

namespace fs = std::filesystem;

namespace {

// Keeps index order, so two palettes with the same colours in different slots compare as
// different.
std::vector<TFPColor> PaletteColors(const TFPPalette& p) {
  std::vector<TFPColor> colors;
  for (int32_t i = 0; i < p.EntryCount(); ++i) colors.push_back(p.GetEntry(i));
  return colors;
}

// Takes the reference by pointer, so the matcher holds no copy of the result; the pointed-to
// result must live until the assertion ends. A missing palette on either side is a mismatch, so
// two runs that both produced nothing do not count as equal.
MATCHER_P(SameResult, want, "") {
  const TPaletteResult& got = arg;
  if (!got.Palette || !want->Palette) return false;
  if (!(PaletteColors(*got.Palette) == PaletteColors(*want->Palette))) {
    *result_listener << "palettes differ";
    return false;
  }
  // The lines are compared as a whole, so a changed order fails as well as a changed number.
  if (got.Stats.Lines() != want->Stats.Lines()) {
    *result_listener << "statistics differ";
    return false;
  }
  return true;
}

class CollectionRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests that run side by side in separate processes out of each
    // other's files.
    dir_ = fs::temp_directory_path() /
           ("tintmill_collection_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what a crashed run with the same process id may have left behind.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A collection with gradients, noise, flat areas (equal counts, so the
  // sort's order of ties shows) and, in the PNGs, partial transparency.
  std::vector<std::string> WriteCollection(int count) {
    std::vector<std::string> files;
    // The fixed seed makes the noise repeatable, and pictures are drawn one after another, so
    // picture n is the same whatever the count. A second call in one test rewrites the same files
    // with the same contents.
    std::mt19937 rng(7);
    for (int n = 0; n < count; ++n) {
      // Every picture has its own width, while heights repeat after four: 40x30, 57x41, 74x52,
      // 91x63, then 108x30.
      const int w = 40 + 17 * n, h = 30 + 11 * (n % 4);
      TFPMemoryImage img(w, h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          uint16_t r, g, b, a = 0xFFFF;
          // Pictures 2, 5, 8 and so on are flat, and they stay opaque even when they go to a PNG.
          if (n % 3 == 2) {
            // Four flat quadrants.
            const int q = (x * 2 / w) + 2 * (y * 2 / h);
            // Times 257 widens a byte to 16 bits, 255 becoming 0xFFFF. The sum has to stay within
            // a byte: picture 5, quadrant 3 gives 180 + 35 = 215.
            r = static_cast<uint16_t>((q * 60 + n * 7) * 257);
            g = static_cast<uint16_t>((200 - q * 40) * 257);
            b = static_cast<uint16_t>((q & 1 ? 30 : 220) * 257);
          } else {
            // The shift by picture number wraps at 256 before widening, so a gradient may jump
            // back to dark inside the picture: in picture 6 a ramp value of 200 becomes 440 % 256
            // = 184.
            r = static_cast<uint16_t>(((x * 255 / w) + n * 40) % 256 * 257);
            g = static_cast<uint16_t>(((y * 255 / h) + n * 90) % 256 * 257);
            b = static_cast<uint16_t>(rng() & 0xFFFF);
            // Alpha falls in five column steps, 0xFFFF, 0xDFFF, 0xBFFF, 0x9FFF, 0x7FFF, and then
            // starts again.
            if (n % 2 == 1) a = static_cast<uint16_t>(0xFFFF - (x % 5) * 0x2000);
          }
          img.SetPixelColor(x, y, MakeFPColor(r, g, b, a));
        }
      const fs::path path = dir_ / ("p" + std::to_string(n) + (n % 2 == 0 ? ".jpg" : ".png"));
      if (n % 2 == 0) {
        TFPWriterJPEG writer;
        writer.Quality = 85;
        SaveFileWith(img, path.string(), writer);
      } else {
        TFPWriterPNG writer;
        SaveFileWith(img, path.string(), writer);
      }
      files.push_back(path.string());
    }
    return files;
  }

  fs::path dir_;
};

// One row of the comparison; size goes to ScaledSize.
struct RunCase {
  int32_t method;
  int32_t space;
  uint32_t colors;
  int32_t size;
};

// For each case the in-memory result is the reference. The streamed run must match it with one,
// two and three threads, and so must a merge of three partial results taken from consecutive
// pieces of the same file list.
TEST_F(CollectionRunTest, StreamedThreadedAndMergedRunsGiveTheInMemoryResult) {
  const std::vector<std::string> files = WriteCollection(7);
  const RunCase cases[] = {
      {qmMedianCut, csmRGB, 100, 64},     {qmMedianCut, csmYUV111, 100, 64},
      {qmMedianCut, csmYUV411, 100, 256}, {qmMedianCut, csmYUV144, 100, 64},
      {qmOctree, csmRGB, 100, 64},        {qmOctree, csmYUV111, 100, 64},
      {qmOctree, csmYUV411, 100, 256},    {qmOctree, csmYUV144, 100, 64},
      {qmMedianCut, csmYUV411, 7, 48},    {qmOctree, csmRGB, 7, 48},
      {qmOctree, csmYUV411, 2, 32},       {qmMedianCut, csmRGB, 256, 100},
      {qmOctree, csmYUV144, 256, 100},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE("method " + std::to_string(c.method) + " space " + std::to_string(c.space) +
                 " colours " + std::to_string(c.colors) + " size " + std::to_string(c.size));
    FixedRunHost host(files, c.method, c.space);
    TRunSettings settings;
    settings.ColorCount = c.colors;
    settings.ScaledSize = c.size;
    TPaletteResult reference;
    ASSERT_TRUE(TInMemoryRun(host, settings).Execute(reference));
    for (int32_t threads : {1, 2, 3}) {
      settings.Threads = threads;
      TPaletteResult streamed;
      ASSERT_TRUE(TStreamedRun(host, settings).Execute(streamed));
      EXPECT_THAT(streamed, SameResult(&reference)) << threads << " threads";
    }
    // The loop above leaves Threads at 3; the pieces and the merge are set to one thread.
    settings.Threads = 1;
    TStreamedRun run(host, settings);

    // Three pieces written as partial results and merged in order.
    std::vector<std::string> partials;
    // Neighbouring cuts bound a piece, so the seven files split into pieces of 2, 1 and 4. The
    // uneven sizes include a piece of a single picture.
    const size_t cuts[] = {0, 2, 3, files.size()};
    for (size_t s = 0; s < 3; ++s) {
      FixedRunHost piece({files.begin() + static_cast<long>(cuts[s]),
                          files.begin() + static_cast<long>(cuts[s + 1])},
                         c.method, c.space);
      TStreamedRun pieceRun(piece, settings);
      const std::vector<uint8_t> bytes = pieceRun.Fold().Serialize();
      partials.push_back((dir_ / ("part" + std::to_string(s))).string());
      // The temporary stream closes at the end of this statement, so the file is complete on disk
      // before Merge opens it.
      std::ofstream(partials.back(), std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    }
    TPaletteResult merged;
    // The names go in list order, which is also the order of the pictures in the reference run.
    run.Merge(partials, merged);
    EXPECT_THAT(merged, SameResult(&reference)) << "merged";
  }
}

// A file that does not exist is skipped, with the same result as in memory. A file that exists but
// cannot be read as a picture makes the run throw, and the source named must be the first such
// file in the list, whichever thread met its failure first.
TEST_F(CollectionRunTest, SkipsMissingFilesAndReportsTheFirstFailureInListOrder) {
  std::vector<std::string> files = WriteCollection(5);
  files.insert(files.begin() + 1, (dir_ / "gone.png").string());
  FixedRunHost host(files, qmOctree, csmYUV411);
  TPaletteResult reference, streamed;
  TInMemoryRun(host).Execute(reference);
  TStreamedRun run(host);
  ASSERT_TRUE(run.Execute(streamed));
  EXPECT_THAT(streamed, SameResult(&reference));

  std::ofstream(dir_ / "bad1.bmp") << "not a picture";
  std::ofstream(dir_ / "bad2.bmp") << "not a picture either";
  for (int32_t threads : {1, 2, 4}) {
    std::vector<std::string> failing = files;
    // The list becomes p0, gone, bad1, p1 to p4, bad2. With several threads bad2 may be reached
    // before bad1 has been reported.
    failing.insert(failing.begin() + 2, (dir_ / "bad1.bmp").string());
    failing.push_back((dir_ / "bad2.bmp").string());
    FixedRunHost failingHost(failing, qmMedianCut, csmRGB);
    TRunSettings settings;
    settings.Threads = threads;
    TStreamedRun failingRun(failingHost, settings);
    TPaletteResult kept;
    EXPECT_ANY_THROW(failingRun.Execute(kept));
    EXPECT_EQ(failingRun.FailedSource(), (dir_ / "bad1.bmp").string()) << threads;
    // A run that throws must leave the caller's result without a palette.
    EXPECT_FALSE(kept.Palette);
  }
}

// Separates two endings: a known method without any picture throws, while an unknown method makes
// Execute return false without throwing.
TEST_F(CollectionRunTest, NoPictureEndsLikeTheInMemoryRun) {
  FixedRunHost host({(dir_ / "none.jpg").string()}, qmMedianCut, csmYUV411);
  TPaletteResult result;
  TRunSettings settings;
  settings.Threads = 2;
  TStreamedRun run(host, settings);
  // Caught by hand because the message text is checked too, not only the type.
  try {
    run.Execute(result);
    FAIL() << "no exception";
  } catch (const FPQuantizerException& e) {
    EXPECT_STREQ(e.what(), "No source image to process.");
  }
  FixedRunHost unknown({}, 5, csmRGB);
  TStreamedRun unknownRun(unknown);
  EXPECT_FALSE(unknownRun.Execute(result));

  // A merge of partials that hold no picture ends the same way.
  const std::vector<uint8_t> empty = TCollectionFold(TCollectionSettings{}).Serialize();
  const std::string name = (dir_ / "empty.part").string();
  std::ofstream(name, std::ios::binary)
      .write(reinterpret_cast<const char*>(empty.data()), static_cast<long>(empty.size()));
  // Naming the file twice gives the merge two empty partials to join.
  EXPECT_THROW(run.Merge({name, name}, result), FPQuantizerException);
}

// ---------------------------------------------------------------------------
// Partial result files

void PutCrc(std::vector<uint8_t>& bytes) {
  // The last four bytes hold the CRC-32 of everything before them, lowest byte first. Call this
  // after the last change to the contents; the buffer must already include those four bytes.
  const uint32_t crc =
      static_cast<uint32_t>(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size() - 4)));
  for (int i = 0; i < 4; ++i) bytes[bytes.size() - 4 + i] = static_cast<uint8_t>(crc >> (8 * i));
}

// Overwrites four bytes in place, lowest byte first, so 1u << 21 is stored as 00 00 20 00. The
// buffer does not grow; at + 3 must lie inside it.
void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// An empty string means the bytes were accepted. Only TPartialError is turned into text; another
// exception type escapes and fails the test.
std::string PartialError(const std::vector<uint8_t>& bytes) {
  try {
    TCollectionFold::Deserialize(bytes.data(), bytes.size());
  } catch (const TPartialError& e) {
    return e.what();
  }
  return "";
}

class PartialFileTest : public CollectionRunTest {
 protected:
  // Sets only the side, so the other settings keep their defaults; that is where the 100 colours
  // expected by the round-trip test come from.
  std::vector<uint8_t> Partial(int32_t method, int32_t space, int pictures = 3) {
    std::vector<std::string> files = WriteCollection(pictures);
    FixedRunHost host(files, method, space);
    TRunSettings settings;
    settings.ScaledSize = 32;
    return TStreamedRun(host, settings).Fold().Serialize();
  }
};

TEST_F(PartialFileTest, ReadsBackToTheSameBytes) {
  for (int32_t method : {qmMedianCut, qmOctree})
    for (int32_t space : {csmRGB, csmYUV144}) {
      const std::vector<uint8_t> bytes = Partial(method, space);
      const TCollectionFold fold = TCollectionFold::Deserialize(bytes.data(), bytes.size());
      EXPECT_EQ(fold.PictureCount(), 3u);
      EXPECT_EQ(fold.Settings(), (TCollectionSettings{method, space, 100, 32}));
      // Comparing bytes covers the records as well, which the two checks above do not look at.
      EXPECT_EQ(fold.Serialize(), bytes);
    }
}

TEST_F(PartialFileTest, DamageAndTruncationAreFound) {
  for (int32_t method : {qmMedianCut, qmOctree}) {
    const std::vector<uint8_t> good = Partial(method, csmYUV411, 2);
    // The step grows with the offset: bytes 0 to 7 are all tried, then 9, 11, 13, 15, 18 and so
    // on. The header is covered densely and the long record part stays affordable.
    for (size_t at = 0; at < good.size(); at += 1 + at / 7) {
      std::vector<uint8_t> bad = good;
      bad[at] ^= 0x10;
      EXPECT_NE(PartialError(bad), "") << "byte " << at;
    }
    // Sizes 0 to 5, then 7, 9, 11, 14 and so on, all shorter than the whole file.
    for (size_t size = 0; size < good.size(); size += 1 + size / 5) {
      const std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(size));
      EXPECT_NE(PartialError(cut), "") << "size " << size;
    }
  }
  EXPECT_EQ(PartialError({}), "not a partial result of tintmill-cli");
  std::vector<uint8_t> bytes = Partial(qmOctree, csmRGB);
  std::vector<uint8_t> flipped = bytes;
  // Byte 60 lies past the 40-byte header and the 8-byte count, so the damage is in the records.
  flipped[60] ^= 1;
  EXPECT_EQ(PartialError(flipped), "damaged partial result (checksum mismatch)");
  // The checksum is not renewed here, yet the version message is expected: the version has to be
  // checked before the checksum, so that a file of another format is not reported as damaged.
  PutU32(bytes, 8, 2);
  EXPECT_EQ(PartialError(bytes),
            "partial result of format version 2; this program reads version 1");
}

// Contents that pass the checksum but cannot come from a run.
TEST_F(PartialFileTest, CraftedContentsAreRefused) {
  struct Case {
    int32_t method;
    size_t at;      // byte to change
    uint32_t value; // its new 32-bit value
    const char* message;
  };
  const size_t first = 40 + 8;  // first record after the header and its count
  const Case cases[] = {
      {qmMedianCut, 12, 2, "damaged partial result (bad settings)"},
      {qmMedianCut, 16, 4, "damaged partial result (bad settings)"},
      {qmMedianCut, 20, 1, "damaged partial result (bad settings)"},
      {qmMedianCut, 24, 0, "damaged partial result (bad settings)"},
      {qmMedianCut, 28, 1, "damaged partial result (bad settings)"},     // reserved
      {qmMedianCut, 32, 0, "damaged partial result (bad pixel count)"},  // picture count
      {qmMedianCut, first, 1u << 23, "damaged partial result (bad colour key)"},
      {qmMedianCut, first + 4, 0, "damaged partial result (bad pixel count)"},
      {qmOctree, first, 1u << 21, "damaged partial result (bad octree leaf)"},
      {qmOctree, first + 12, 0xFFFFFFFF, "damaged partial result (bad octree leaf)"},
      {qmOctree, first + 36, 0, "damaged partial result (octree leaf twice)"},
  };
  // Each case starts from a fresh partial, so one change does not hide another.
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = Partial(c.method, csmRGB);
    // For this row the offset serves as a marker and its value is not used. The distance of 36
    // bytes is the size of one octree leaf record.
    if (c.at == first + 36) {
      // The second leaf takes the first one's path.
      std::memcpy(&bytes[first + 36], &bytes[first], 4);
    } else {
      PutU32(bytes, c.at, c.value);
    }
    // Without a renewed checksum these cases would all stop at the checksum message and the checks
    // on contents would not be reached.
    PutCrc(bytes);
    EXPECT_EQ(PartialError(bytes), c.message) << c.method << " at " << c.at;
  }
}

TEST_F(PartialFileTest, MergeNamesTheFileThatDoesNotFitOrIsDamaged) {
  const auto write = [this](const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    return path;
  };
  const std::string a = write("a.part", Partial(qmMedianCut, csmRGB));
  const std::string octree = write("b.part", Partial(qmOctree, csmRGB));
  const std::string space = write("c.part", Partial(qmMedianCut, csmYUV411));
  std::vector<uint8_t> cut = Partial(qmMedianCut, csmRGB);
  // Half a file ends in four bytes that are not the checksum of what precedes them, hence the
  // mismatch message expected below.
  cut.resize(cut.size() / 2);
  const std::string truncated = write("d.part", cut);

  // The host lists no pictures; its method and space match a.part, and the data comes from the
  // partials alone.
  FixedRunHost host({}, qmMedianCut, csmRGB);
  TStreamedRun run(host);
  // The std::string return type copies the message before the exception object is destroyed; a
  // deduced const char* would dangle.
  const auto error = [&run](const std::vector<std::string>& names) -> std::string {
    TPaletteResult result;
    try {
      run.Merge(names, result);
    } catch (const TPartialError& e) {
      return e.what();
    }
    return "";
  };
  // The first partial sets the terms: the message starts with the file that does not fit and ends
  // with the one it was compared to.
  EXPECT_EQ(error({a, octree}), octree + ": made with octree, not median-cut as " + a);
  EXPECT_EQ(error({a, space}), space + ": counted in yuv411, not rgb as " + a);
  EXPECT_EQ(error({a, truncated}), truncated + ": damaged partial result (checksum mismatch)");
  // Unlike a missing picture, which a run skips, a missing partial is an error.
  EXPECT_EQ(error({a, (dir_ / "missing").string()}),
            (dir_ / "missing").string() + ": cannot open the partial result");
}

}  // namespace

namespace {

TEST(ColorCellCounts, CountsBeyondThirtyTwoBitsStayExact) {
  TColorCellCounts counts(csmRGB);
  // Cell 5 receives 2^32 + 1 and then 2^32 - 1, which must add up to exactly 2^33.
  counts.AddCount(5, (uint64_t{1} << 32) + 1);
  counts.AddCount(5, 0xFFFFFFFFu);
  counts.AddCount(7, uint64_t{1} << 32);  // nothing below 2^32 left
  counts.AddCount(1u << 23, 0xFFFFFFFFu);
  counts.AddKey(1u << 23);  // wraps the 32-bit counter
  std::vector<std::pair<uint32_t, uint64_t>> seen;
  counts.ForEach([&seen](uint32_t cell, uint64_t n) { seen.emplace_back(cell, n); });
  EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, uint64_t>>{
                      {5, uint64_t{1} << 33}, {7, uint64_t{1} << 32}, {1u << 23, uint64_t{1} << 32}}));
  // Cells run from 0 to RGBCellCount - 1, so the count itself is the first value refused.
  EXPECT_THROW(counts.AddCount(RGBCellCount, 1), std::range_error);

  // RGB keys interleave the channels' bits; the search gets the plain cell.
  for (const TRGB8 c : {TRGB8{0, 0, 0}, TRGB8{255, 255, 255}, TRGB8{0x80, 0x01, 0x5A}, TRGB8{1, 2, 3}}) {
    const uint32_t key = InterleavedRGBKey(c);
    EXPECT_LT(key, RGBCellCount);
    EXPECT_EQ(RGBCellOfInterleavedKey(key), RGBCell(c));
  }
  // Red's lowest bit lands on bit 2 and, in the next check, blue's bit 7 on bit 21, which is 3 *
  // 7. Each channel thus takes every third bit, with blue lowest.
  EXPECT_EQ(InterleavedRGBKey(TRGB8{1, 0, 0}), 4u);
  EXPECT_EQ(InterleavedRGBKey(TRGB8{0, 0, 0x80}), 1u << 21);
  EXPECT_THROW(TColorCellCounts(csmYUV144).AddCount(YUVCellCount, 1), std::range_error);
}

// The counters are 16 bits wide and Y, U, V keys are interleaved inside:
// whatever the mode, cells come back in ascending cell order with their
// exact sums, across counter wraps, carries alone and merges.
TEST(ColorCellCounts, CellsComeBackInOrderWithExactSumsInEveryMode) {
  for (const int32_t mode : {csmRGB, csmYUV111, csmYUV411, csmYUV144}) {
    SCOPED_TRACE(mode);
    const uint32_t last = ColorCellCount(mode) - 1;
    TColorCellCounts a(mode), b(mode);
    // Together with the 1 added through b this gives 0x10000, one more than 16 bits can hold.
    a.AddCount(last, 0xFFFF);
    b.AddCount(last, 1);                  // wraps the merged counter
    a.AddCount(0, uint64_t{1} << 40);     // a carry and nothing below it
    b.AddCount(225, 3);                   // U + 1 in Y, U, V cells
    b.AddCount(12345, 0x1FFFF);
    a.AddCount(12345, 0x10001);           // wraps while adding
    // Cell 225 is only in b and cell 0 only in a, while 12345 and last are in both: 0x10001 +
    // 0x1FFFF = 0x30000.
    a.Merge(b);
    std::vector<std::pair<uint32_t, uint64_t>> seen;
    a.ForEach([&seen](uint32_t cell, uint64_t n) { seen.emplace_back(cell, n); });
    EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, uint64_t>>{
                        {0, uint64_t{1} << 40}, {225, 3}, {12345, 0x30000}, {last, 0x10000}}));
  }
  // Counted per key, random pixels give per search cell exactly what the
  // in-memory run's per-pixel cells give, and cells come back ascending.
  std::mt19937 random(20261217);
  for (const int32_t mode : {csmRGB, csmYUV411}) {
    SCOPED_TRACE(mode);
    TColorCellCounts counts(mode);
    std::map<uint32_t, uint64_t> plain;
    for (int i = 0; i < 100000; ++i) {
      // Four bits per channel leave 4096 possible colours, so 100000 pixels hit each about 24
      // times.
      const uint32_t bits = random() & 0x0F0F0F;  // few colours, many repeats
      const TFPColor c = MakeFPColor(static_cast<uint16_t>((bits & 0xFF) * 257),
                                     static_cast<uint16_t>((bits >> 8 & 0xFF) * 257),
                                     static_cast<uint16_t>((bits >> 16) * 257), 0xFFFF);
      counts.AddKey(TColorCellCounts::KeyOf(c, mode));
      ++plain[ColorCell(c, mode)];
    }
    // Several keys can lead to the same search cell, so their counts are added up before the
    // comparison with the per-pixel cells.
    std::map<uint32_t, uint64_t> folded;
    counts.ForEachKey([&](uint32_t key, uint64_t n) {
      folded[TColorCellCounts::SearchCellOfKey(key, mode)] += n;
    });
    EXPECT_EQ(folded, plain);
    std::vector<uint32_t> cells;
    counts.ForEach([&cells](uint32_t cell, uint64_t) { cells.push_back(cell); });
    // is_sorted lets equal neighbours pass; the size check after it catches a cell that is
    // reported twice.
    EXPECT_TRUE(std::is_sorted(cells.begin(), cells.end()));
    EXPECT_EQ(cells.size(), plain.size());
  }
  // A pixel's key leads the search to the cell the in-memory run uses.
  for (const int32_t mode : {csmRGB, csmYUV411}) {
    // Black and white are the ends of the range. 0x1234 is the one channel value that is not a
    // byte times 257, so it also tests how 16 bits are reduced.
    for (const TFPColor c : {MakeFPColor(0, 0, 0, 0xFFFF), MakeFPColor(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF),
                             MakeFPColor(0xFFFF, 0, 0x1234, 0xFFFF), MakeFPColor(0x0101, 0x8080, 0xFFFF, 0xFFFF)}) {
      const uint32_t key = TColorCellCounts::KeyOf(c, mode);
      EXPECT_LT(key, TColorCellCounts::KeyCount);
      EXPECT_EQ(TColorCellCounts::SearchCellOfKey(key, mode), ColorCell(c, mode));
    }
  }
}

}  // namespace
