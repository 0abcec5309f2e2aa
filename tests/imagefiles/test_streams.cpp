// Stream layer: memory and file streams, the texts of short reads and of
// open/create failures, and the bounded reader's checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "imagefiles/common/filereplace.h"
#include "imagefiles/common/fpstreams.h"
#include "testutil_files.h"
#include "testutil.h"

namespace {

}  // namespace

// Read hands back what is left instead of failing: 8 bytes asked for at position 4 of 6 give 2,
// then 0.
TEST(MemoryStream, WritesGrowReadsStopAtEndAndSeekClamps) {
  TMemoryStream s;
  s.WriteBuffer("abcdef", 6);
  EXPECT_EQ(s.Size(), 6);
  EXPECT_EQ(s.Position(), 6);
  s.SetPosition(4);
  char buf[8] = {};
  EXPECT_EQ(s.Read(buf, 8), 2);
  EXPECT_EQ(std::string(buf, 2), "ef");
  EXPECT_EQ(s.Read(buf, 8), 0);

  // Writing past the end fills the gap with zero bytes.
  s.Seek(2, TSeekOrigin::soEnd);
  // The seek put the position at 6 + 2 = 8, so this byte lands at index 8, the size becomes 9 and
  // indexes 6 and 7 are the gap.
  s.WriteByte('x');
  ASSERT_EQ(s.Size(), 9);
  EXPECT_EQ(s.Bytes()[6], 0);
  EXPECT_EQ(s.Bytes()[8], 'x');

  // The position stood at 9 after the write; shrinking below it pulls it back to the new end.
  s.SetSize(3);
  EXPECT_EQ(s.Position(), 3);
  EXPECT_EQ(s.Seek(-1, TSeekOrigin::soCurrent), 2);
  // From position 2 the target would be -3. A move before the start raises instead of stopping at
  // 0.
  EXPECT_EQ(MessageOf([&] { s.Seek(-5, TSeekOrigin::soCurrent); }), "Stream seek error");
}

TEST(MemoryStream, ShortReadRaisesReadError) {
  TMemoryStream s(std::vector<uint8_t>{1, 2, 3});
  uint8_t buf[4];
  // ReadBuffer needs the full count, unlike Read: 4 bytes asked of 3 is an error, not a short
  // result.
  EXPECT_EQ(MessageOf([&] { s.ReadBuffer(buf, 4); }), "Stream read error");
  // Set explicitly, so the ReadByte check does not depend on where the failed read left the
  // position.
  s.SetPosition(3);
  EXPECT_EQ(MessageOf([&] { s.ReadByte(); }), "Stream read error");
}

TEST(FileStream, OpenAndCreateErrorsNameTheFile) {
  testutil::TempDir dir;
  const std::string missing = dir.File("missing.jpg");
  EXPECT_EQ(MessageOf([&] { TFileStream f(missing, TFileMode::fmOpenRead); }),
            "Unable to open file \"" + missing + "\"");
  // A folder is not a readable file either.
  EXPECT_EQ(MessageOf([&] { TFileStream f(dir.Path().string(), TFileMode::fmOpenRead); }),
            "Unable to open file \"" + dir.Path().string() + "\"");
  // The parent folders do not exist and fmCreate does not make them, so the create text is
  // expected here, not the open text.
  const std::string underMissing = dir.File("no/such/folder/out.png");
  EXPECT_EQ(MessageOf([&] { TFileStream f(underMissing, TFileMode::fmCreate); }),
            "Unable to create file \"" + underMissing + "\"");
}

TEST(FileStream, CreateTruncatesAndReadsBack) {
  testutil::TempDir dir;
  const std::string name = dir.File("a.bin");
  // 100 old bytes, so a size of 0 after fmCreate can only come from truncation.
  testutil::WriteFileBytes(name, std::vector<uint8_t>(100, 7));
  {
    // The inner scope closes the stream before the file is opened again for reading.
    TFileStream f(name, TFileMode::fmCreate);
    EXPECT_EQ(f.Size(), 0);
    f.WriteBuffer("hello", 5);
    // A created stream can also be read: index 1 of "hello" is 'e'.
    f.SetPosition(1);
    EXPECT_EQ(f.ReadByte(), 'e');
  }
  TFileStream r(name, TFileMode::fmOpenRead);
  EXPECT_EQ(r.Size(), 5);
  char buf[5];
  r.ReadBuffer(buf, 5);
  EXPECT_EQ(std::string(buf, 5), "hello");
  EXPECT_EQ(MessageOf([&] { r.ReadByte(); }), "Stream read error");
  // A read-only stream refuses writes with the write error.
  EXPECT_EQ(MessageOf([&] { r.WriteByte(1); }), "Stream write error");
}

TEST(Stream, CopyFromTakesCountOrRest) {
  TMemoryStream src(std::vector<uint8_t>{1, 2, 3, 4, 5});
  // Starting at 1 shows that copying begins at the source's position, not at its first byte.
  src.SetPosition(1);
  TMemoryStream dst;
  EXPECT_EQ(dst.CopyFrom(src, 2), 2);
  EXPECT_EQ(dst.Bytes(), (std::vector<uint8_t>{2, 3}));
  // A count of -1 takes the rest: the source stands at 3 of 5, so 2 bytes follow, appended after
  // the first two.
  EXPECT_EQ(dst.CopyFrom(src, -1), 2);
  EXPECT_EQ(dst.Bytes(), (std::vector<uint8_t>{2, 3, 4, 5}));
  src.SetPosition(4);
  // One byte is left at position 4, so an explicit count of 2 raises instead of copying less.
  EXPECT_EQ(MessageOf([&] { dst.CopyFrom(src, 2); }), "Stream read error");
}

TEST(StreamReader, EndianValuesAndBoundedReads) {
  TMemoryStream s(std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x01});
  TStreamReader r(s);
  EXPECT_EQ(r.U16LE(), 0x3412);
  EXPECT_EQ(r.U16BE(), 0x5678);
  r.Seek(0);
  EXPECT_EQ(r.U32LE(), 0x78563412u);
  EXPECT_EQ(r.U32BE(), 0x9ABCDEF0u);
  // Two 32-bit reads used 8 of the 9 bytes.
  EXPECT_EQ(r.Remaining(), 1);
  EXPECT_EQ(r.U8(), 0x01);

  r.Seek(2);
  // Lengths beyond the data fail before any allocation (a 4 GB length field
  // must not reserve 4 GB); so do skips and seeks past the end.
  EXPECT_EQ(MessageOf([&] { r.ReadBytes(0xFFFFFFFFll); }), "Stream read error");
  // From position 2 this would end at 10, one past the size of 9.
  EXPECT_EQ(MessageOf([&] { r.Skip(8); }), "Stream read error");
  EXPECT_EQ(MessageOf([&] { r.Seek(10); }), "Stream read error");
  // None of the three refused calls moved the position, so the 7 remaining bytes can still be read
  // below.
  EXPECT_EQ(r.Position(), 2);
  EXPECT_EQ(r.ReadBytes(7).size(), 7u);
  EXPECT_EQ(MessageOf([&] { r.U16BE(); }), "Stream read error");
}

// Staged replacements: nothing changes until Commit; one that is never
// committed leaves no file behind, and the target keeps its contents.
TEST(FileReplacement, StagesBesideTheTargetUntilCommitted) {
  testutil::TempDir dir;
  const std::string kept = dir.File("kept.gpl");
  const std::string fresh = dir.File("fresh.png");
  testutil::WriteFileBytes(kept, {'o', 'l', 'd'});
  // Lists each name in the folder, so a leftover staging file shows up too. Sorting is needed
  // because directory_iterator gives no fixed order.
  auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  {
    // Neither object is committed, so leaving the scope must discard both.
    TFileReplacement a(kept, {1, 2});
    TFileReplacement b(fresh, {3});
    EXPECT_EQ(testutil::ReadFileBytes(kept), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_FALSE(std::filesystem::exists(fresh));
  }
  EXPECT_EQ(listing(), (std::vector<std::string>{"kept.gpl"}));
  EXPECT_EQ(testutil::ReadFileBytes(kept), (std::vector<uint8_t>{'o', 'l', 'd'}));

  {
    TFileReplacement a(kept, {1, 2});
    TFileReplacement b(fresh, {3});
    a.Commit();
    b.Commit();
  }
  EXPECT_EQ(listing(), (std::vector<std::string>{"fresh.png", "kept.gpl"}));
  EXPECT_EQ(testutil::ReadFileBytes(kept), (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(testutil::ReadFileBytes(fresh), (std::vector<uint8_t>{3}));

  // SaveBytesToFile replaces an existing file in a single call.
  SaveBytesToFile(fresh, {4, 5});
  EXPECT_EQ(testutil::ReadFileBytes(fresh), (std::vector<uint8_t>{4, 5}));
  const std::string missing = dir.File("nofolder/x.gpl");
  // The text names the requested target, whatever name the bytes are staged under.
  EXPECT_EQ(MessageOf([&] { SaveBytesToFile(missing, {1}); }),
            "Unable to create file \"" + missing + "\"");
  EXPECT_EQ(listing(), (std::vector<std::string>{"fresh.png", "kept.gpl"}));
}
