// Image and palette model: pixel checks and their messages, storage in both
// modes, palette growth and lookup order.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>

#include "image/fpimage.h"
#include "testutil.h"

namespace {

// Pins down the image and palette model from single colours up to whole images. In direct mode a
// pixel holds its colour; in palette mode it holds an index, and writing a colour looks it up in
// the palette and appends it when absent. Most image tests therefore check colours, indexes and
// entry count together. MessageOf turns a thrown FPImageException into its text, which also shows
// which of several checks came first.
constexpr TFPColor A = MakeFPColor(0x1111, 0x2222, 0x3333);
// Has an alpha of its own, so a path that lost alpha would show up as a wrong colour.
constexpr TFPColor B = MakeFPColor(0x4444, 0x5555, 0x6666, 0x7777);

// The leading :: is needed: inside this namespace the plain name finds this function, which takes
// no template argument, and hides the shared template.
std::string MessageOf(const std::function<void()>& action) {
  return ::MessageOf<FPImageException>(action);
}

TEST(FPColor, ConstantsAndEquality) {
  EXPECT_EQ(TransparentBlack, (TFPColor{0, 0, 0, 0}));
  EXPECT_EQ(OpaqueBlack, (TFPColor{0, 0, 0, 0xFFFF}));
  EXPECT_EQ(MakeFPColor(1, 2, 3).Alpha, 0xFFFF);
  EXPECT_NE(MakeFPColor(1, 2, 3, 4), MakeFPColor(1, 2, 3, 5));  // alpha counts
}

TEST(FPImageException, TableTexts) {
  EXPECT_STREQ(FPImageException::Create(StrNoImageToWrite).what(), "No image to write");
  EXPECT_STREQ(FPImageException::CreateFmt(StrFileNotFound, "a.jpg").what(),
               "File \"a.jpg\" does not exist");
  EXPECT_STREQ(FPImageException::CreateFmt(StrReadWithError, "JPEG error").what(),
               "Error while reading stream: JPEG error");
  // This text has two gaps, the kind of index and its number.
  EXPECT_STREQ(FPImageException::CreateFmt(StrInvalidIndex, StrPalette, -7).what(),
               "Invalid palette index -7");
  EXPECT_STREQ(FPImageErrorText[StrNoPaletteAvailable], "No palette available");
}

TEST(MemoryImage, NewImageIsTransparentBlackDirect) {
  TFPMemoryImage img(3, 2);
  EXPECT_EQ(img.Width(), 3);
  EXPECT_EQ(img.Height(), 2);
  EXPECT_FALSE(img.PaletteMode());
  EXPECT_TRUE(img.Extra.empty());
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(img.GetPixelColor(x, y), TransparentBlack);
}

// Reading and writing make the same checks with the same texts. 3000 and 2 are the first indexes
// past the edges of this image.
TEST(MemoryImage, PixelCheckMessages) {
  TFPMemoryImage img(3000, 2);
  struct Case {
    int x, y;
    const char* message;
  } cases[] = {
      {3000, 0, "Invalid horizontal pixel index 3000"},
      {-1, -1, "Invalid horizontal pixel index -1"},  // x is checked first
      {0, 2, "Invalid vertical pixel index 2"},
      {5, -3, "Invalid vertical pixel index -3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MessageOf([&] { img.GetPixelColor(c.x, c.y); }), c.message);
    EXPECT_EQ(MessageOf([&] { img.SetPixelColor(c.x, c.y, A); }), c.message);
  }
}

// The order of the checks is palette present, then palette index, then pixel position.
TEST(MemoryImage, SetPixelIndexChecks) {
  TFPMemoryImage direct(2, 2);
  EXPECT_EQ(MessageOf([&] { direct.SetPixelIndex(0, 0, 0); }), "No palette available");
  // The pixel (9, 9) is outside as well, but the missing palette is reported first.
  EXPECT_EQ(MessageOf([&] { direct.SetPixelIndex(9, 9, 0); }), "No palette available");

  TFPMemoryImage img(2, 2);
  img.SetPaletteMode(true);  // palette [TransparentBlack]
  ASSERT_EQ(img.Palette()->EntryCount(), 1);
  EXPECT_EQ(MessageOf([&] { img.SetPixelIndex(0, 0, 1); }), "Invalid palette index 1");
  // -2 is refused while -1, used below, is allowed.
  EXPECT_EQ(MessageOf([&] { img.SetPixelIndex(0, 0, -2); }), "Invalid palette index -2");
  // The index is checked before the pixel.
  EXPECT_EQ(MessageOf([&] { img.SetPixelIndex(5, 0, 7); }), "Invalid palette index 7");
  EXPECT_EQ(MessageOf([&] { img.SetPixelIndex(5, 0, 0); }), "Invalid horizontal pixel index 5");

  img.SetPixelIndex(1, 1, -1);  // accepted and stored as it is
  EXPECT_EQ(img.GetPixelIndex(1, 1), -1);
  // A pixel may hold -1 but has no colour then, so the failure comes on reading, not on writing.
  EXPECT_EQ(MessageOf([&] { img.GetPixelColor(1, 1); }), "Invalid palette index -1");
}

TEST(MemoryImage, PaletteModeOnNewImage) {
  TFPMemoryImage img(3000, 3000);
  img.SetPaletteMode(true);
  ASSERT_TRUE(img.PaletteMode());
  EXPECT_EQ(img.Palette()->EntryCount(), 1);
  EXPECT_EQ(img.Palette()->GetEntry(0), TransparentBlack);
  EXPECT_EQ(img.GetPixelColor(2999, 2999), TransparentBlack);
  // No pixel has to be written one by one for this: index 0 already names the transparent entry.
  EXPECT_EQ(img.GetPixelIndex(1234, 17), 0);

  // A colour appended just before it is written is found at that index even
  // though an equal colour sits lower.
  img.Palette()->Append(A);
  const int32_t second = img.Palette()->Append(A);
  // Entries 1 and 2 are equal, and the write has to choose 2.
  img.SetPixelColor(10, 10, A);
  EXPECT_EQ(img.GetPixelIndex(10, 10), second);
  EXPECT_EQ(img.Palette()->EntryCount(), 3);
}

TEST(MemoryImage, PaletteModeRoundTrip) {
  TFPMemoryImage img(2, 2);
  img.SetPixelColor(0, 0, A);
  img.SetPixelColor(1, 0, B);
  img.SetPixelColor(0, 1, B);
  img.SetPixelColor(1, 1, A);
  img.SetPaletteMode(true);
  // Entries come from the colours present, in the order met, so no transparent entry is put in
  // front when no pixel uses it.
  ASSERT_EQ(img.Palette()->EntryCount(), 2);
  EXPECT_EQ(img.Palette()->GetEntry(0), A);
  EXPECT_EQ(img.Palette()->GetEntry(1), B);
  EXPECT_EQ(img.GetPixelIndex(0, 0), 0);
  EXPECT_EQ(img.GetPixelIndex(1, 0), 1);
  EXPECT_EQ(img.GetPixelIndex(0, 1), 1);
  EXPECT_EQ(img.GetPixelIndex(1, 1), 0);

  img.SetPixelColor(1, 1, MakeFPColor(9, 9, 9));  // grows the palette
  EXPECT_EQ(img.Palette()->EntryCount(), 3);

  // Each index is turned back into its colour and the palette is given up; Palette() is null in
  // direct mode.
  img.SetPaletteMode(false);
  EXPECT_FALSE(img.PaletteMode());
  EXPECT_EQ(img.Palette(), nullptr);
  EXPECT_EQ(img.GetPixelColor(0, 0), A);
  EXPECT_EQ(img.GetPixelColor(1, 0), B);
  EXPECT_EQ(img.GetPixelColor(0, 1), B);
  EXPECT_EQ(img.GetPixelColor(1, 1), MakeFPColor(9, 9, 9));
}

// The first pixel converts and the second fails. Indexes must therefore not be overwritten on the
// way, or the image would be left half converted.
TEST(MemoryImage, FailedSwitchOffLeavesImageUnchanged) {
  TFPMemoryImage img(2, 1);
  img.SetPaletteMode(true);
  img.SetPixelIndex(1, 0, -1);
  EXPECT_THROW(img.SetPaletteMode(false), FPImageException);
  EXPECT_TRUE(img.PaletteMode());
  EXPECT_EQ(img.GetPixelIndex(1, 0), -1);
  EXPECT_EQ(img.GetPixelColor(0, 0), TransparentBlack);
}

TEST(MemoryImage, Resize) {
  TFPMemoryImage img(1, 1);
  img.SetPixelColor(0, 0, A);
  img.Resize(1, 1);  // same size keeps everything
  EXPECT_EQ(img.GetPixelColor(0, 0), A);

  img.Resize(4, 3);
  EXPECT_EQ(img.GetPixelColor(0, 0), A);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      if (x || y) {
        EXPECT_EQ(img.GetPixelColor(x, y), TransparentBlack);
      }

  img.SetPixelColor(3, 2, B);
  img.SetPixelColor(1, 1, B);
  // Going from 4x3 to 2x5 loses (3, 2) but keeps (1, 1). That pixel moves from place 5 to place 3
  // in row order, so the rows have to be moved one by one.
  img.Resize(2, 5);  // keeps the overlapping top-left block
  EXPECT_EQ(img.GetPixelColor(0, 0), A);
  EXPECT_EQ(img.GetPixelColor(1, 1), B);
  EXPECT_EQ(img.GetPixelColor(1, 4), TransparentBlack);

  // Zero is a valid width; no pixel can be read then, while the height stays 5.
  img.SetWidth(0);
  EXPECT_EQ(img.Width(), 0);
  EXPECT_THROW(img.GetPixelColor(0, 0), FPImageException);
  // Widening again gives new pixels: the B that was at (1, 1) is gone.
  img.SetWidth(2);
  EXPECT_EQ(img.GetPixelColor(1, 1), TransparentBlack);
}

TEST(MemoryImage, ResizeInPaletteModeKeepsIndexes) {
  TFPMemoryImage img(2, 2);
  img.SetPaletteMode(true);
  img.SetPixelColor(1, 1, A);
  img.Resize(3, 3);
  EXPECT_EQ(img.GetPixelColor(1, 1), A);
  // The new cells hold index 0, which is the transparent entry here, so growing the image adds no
  // colour.
  EXPECT_EQ(img.GetPixelIndex(2, 2), 0);
  EXPECT_EQ(img.Palette()->EntryCount(), 2);
}

TEST(Palette, CapacitySequence) {
  TFPPalette pal(0);
  EXPECT_EQ(pal.Capacity(), 0);
  struct Step {
    // A running total, not a number to add: `done` carries over from step to step, so {33, 256}
    // makes a single append after the 32nd.
    int appends;
    int capacity;
  } steps[] = {{1, 32}, {32, 32}, {33, 256}, {256, 256}, {257, 512}, {513, 1024}};
  int done = 0;
  for (const auto& s : steps) {
    for (; done < s.appends; ++done) EXPECT_EQ(pal.Append(MakeFPColor(done, 0, 0)), done);
    EXPECT_EQ(pal.Capacity(), s.capacity) << "after " << s.appends << " appends";
  }
  // Growth must carry the entries over to the larger block.
  for (int i = 0; i < done; ++i) ASSERT_EQ(pal.GetEntry(i), MakeFPColor(i, 0, 0));

  // The 21st append finds a block of 20 full.
  TFPPalette mid(20);  // 17..128 grows to 256
  for (int i = 0; i < 21; ++i) mid.Append(A);
  EXPECT_EQ(mid.Capacity(), 256);
}

namespace {

// A palette whose next growths fail, as an allocation would when memory
// runs out.
class FailingGrowthPalette : public TFPPalette {
 public:
  int failuresLeft = 0;

 protected:
  // Throws before the base class has touched anything. For the palette to stay intact, Append must
  // grow the block before it stores the entry or raises the count.
  void EnlargeData() override {
    if (failuresLeft > 0) {
      --failuresLeft;
      throw std::bad_alloc();
    }
    TFPPalette::EnlargeData();
  }
};

}  // namespace

// A failed growth leaves the palette as it was; the retry appends normally
// and every earlier entry survives each growth (1st, 33rd and 257th append).
TEST(Palette, FailedGrowthLeavesPaletteUnchanged) {
  FailingGrowthPalette pal;
  for (int i = 0; i < 300; ++i) {
    const TFPColor color = MakeFPColor(static_cast<uint16_t>(i), 1, 2);
    // At these indexes the block is full, with 0, 32 and 256 places, so these are the appends that
    // call EnlargeData.
    if (i == 0 || i == 32 || i == 256) {
      const int32_t capacity = pal.Capacity();
      pal.failuresLeft = 1;
      EXPECT_THROW(pal.Append(color), std::bad_alloc) << "append " << i + 1;
      EXPECT_EQ(pal.EntryCount(), i);
      EXPECT_EQ(pal.Capacity(), capacity);
      // The refused colour must not be readable either: index i is still past the end.
      EXPECT_EQ(MessageOf([&] { pal.GetEntry(i); }), "Invalid palette index " + std::to_string(i));
    }
    // The throw used up failuresLeft, so this second try grows the block and returns the index
    // that failed before.
    ASSERT_EQ(pal.Append(color), i);
  }
  ASSERT_EQ(pal.EntryCount(), 300);
  for (int i = 0; i < 300; ++i)
    ASSERT_EQ(pal.GetEntry(i), MakeFPColor(static_cast<uint16_t>(i), 1, 2)) << i;
}

TEST(Palette, SetEntryCountAndSetEntry) {
  TFPPalette pal(0);
  pal.SetEntryCount(3);
  EXPECT_EQ(pal.EntryCount(), 3);
  // Setting a count leaves room to spare: 3 asked for, 11 reserved.
  EXPECT_EQ(pal.Capacity(), 11);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pal.GetEntry(i), OpaqueBlack);

  pal.SetEntry(1, A);
  pal.SetEntry(3, B);  // at EntryCount: appends
  EXPECT_EQ(pal.EntryCount(), 4);
  EXPECT_EQ(pal.GetEntry(3), B);
  // With four entries index 4 would append, but 5 would leave a gap and is refused.
  EXPECT_EQ(MessageOf([&] { pal.SetEntry(5, A); }), "Invalid palette index 5");
  EXPECT_EQ(MessageOf([&] { pal.GetEntry(4); }), "Invalid palette index 4");
  EXPECT_EQ(MessageOf([&] { pal.GetEntry(-1); }), "Invalid palette index -1");

  pal.SetEntryCount(1);  // shrinking hides entries, keeps the block
  EXPECT_EQ(pal.Capacity(), 11);
  // Entry 1 held A before the shrink; the old colour must not come back.
  pal.SetEntryCount(2);  // re-exposed entries become opaque black
  EXPECT_EQ(pal.GetEntry(1), OpaqueBlack);
  pal.ClearEntries();
  EXPECT_EQ(pal.EntryCount(), 0);
}

// A sits at 0 and 2, and the search from the end finds 2. The writes in palette mode rely on this
// order.
TEST(Palette, FindOrAppendSearchesBackwards) {
  TFPPalette pal(0);
  pal.Append(A);
  pal.Append(B);
  pal.Append(A);
  EXPECT_EQ(pal.FindOrAppend(A), 2);
  EXPECT_EQ(pal.FindOrAppend(B), 1);
  EXPECT_EQ(pal.FindOrAppend(OpaqueBlack), 3);
  EXPECT_EQ(pal.EntryCount(), 4);
}

TEST(Palette, CollectCopyMerge) {
  TFPMemoryImage img(2, 2);
  img.SetPixelColor(0, 0, A);
  img.SetPixelColor(1, 0, B);  // column by column: A, T(0,1), B, T(1,1)
  TFPPalette pal(0);
  pal.Append(OpaqueBlack);
  // Clears the palette first, so OpaqueBlack is gone. Going row by row would have given A, B,
  // transparent instead.
  pal.CollectColors(img);
  ASSERT_EQ(pal.EntryCount(), 3);
  EXPECT_EQ(pal.GetEntry(0), A);
  EXPECT_EQ(pal.GetEntry(1), TransparentBlack);
  EXPECT_EQ(pal.GetEntry(2), B);
  // With a cap: the first colours up to it, and false at the one beyond.
  TFPPalette capped(0);
  // A and the transparent colour fill the cap of 2, and B is the one too many.
  EXPECT_FALSE(capped.CollectColorsUpTo(img, 2));
  ASSERT_EQ(capped.EntryCount(), 2);
  EXPECT_EQ(capped.GetEntry(1), TransparentBlack);
  // Starts afresh rather than adding to the two entries; exactly as many colours as the cap still
  // counts as success.
  EXPECT_TRUE(capped.CollectColorsUpTo(img, 3));
  EXPECT_EQ(capped.EntryCount(), 3);

  img.SetPaletteMode(true);
  const int32_t before = img.Palette()->EntryCount();
  // Clearing the image's own palette first would leave its pixels with indexes to nothing.
  img.Palette()->CollectColors(img);  // its own palette: nothing
  EXPECT_EQ(img.Palette()->EntryCount(), before);

  TFPPalette copy(0);
  copy.Append(OpaqueBlack);
  copy.CopyFrom(pal);
  ASSERT_EQ(copy.EntryCount(), 3);
  EXPECT_EQ(copy.GetEntry(2), B);
  // Copying from itself must not empty the palette before reading it.
  copy.CopyFrom(copy);
  EXPECT_EQ(copy.EntryCount(), 3);

  TFPPalette merged(0);
  merged.Append(B);
  // Existing entries keep their places, so B stays at 0 and indexes already in use remain valid.
  merged.MergeFrom(pal);  // A, T appended; B found
  ASSERT_EQ(merged.EntryCount(), 3);
  EXPECT_EQ(merged.GetEntry(1), A);
  EXPECT_EQ(merged.GetEntry(2), TransparentBlack);
  merged.MergeFrom(merged);
  EXPECT_EQ(merged.EntryCount(), 3);
}

TEST(CustomImage, ProgressForwardsToHandler) {
  TFPMemoryImage img(1, 1);
  bool cont = true;
  // Calling an empty std::function would throw, so Progress has to test for a handler first.
  img.Progress(nullptr, TFPImgProgressStage::psRunning, 50, false, {}, "x", cont);  // no handler
  int calls = 0;
  img.ProgressHandler = [&](const void* sender, TFPImgProgressStage stage, uint8_t percent,
                            bool, const TRect& r, const std::string& msg, bool& c) {
    ++calls;
    EXPECT_EQ(sender, &img);
    EXPECT_EQ(stage, TFPImgProgressStage::psEnding);
    EXPECT_EQ(percent, 100);
    EXPECT_EQ(r, (TRect{1, 2, 3, 4}));
    EXPECT_EQ(msg, "done");
    // `c` refers to the caller's variable; this is how a handler asks for the work to stop.
    c = false;
  };
  img.Progress(&img, TFPImgProgressStage::psEnding, 100, true, {1, 2, 3, 4}, "done", cont);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(cont);
}

TEST(CustomImage, ExtraKeyValues) {
  TFPMemoryImage img(1, 1);
  img.SetExtra("title", "a");
  img.SetExtra("title", "b");
  img.SetExtra("x", "");
  EXPECT_EQ(img.GetExtra("title"), "b");
  EXPECT_EQ(img.GetExtra("missing"), "");
  // The second title replaced the first, which leaves two keys.
  EXPECT_EQ(img.Extra.size(), 2u);
}

}  // namespace

// The switch into palette mode reuses the previous pixel's index for a run
// of one colour; it must give the palette and indexes that writing every
// pixel into a palette image gives.
TEST(MemoryImage, PaletteModeSwitchMatchesPixelByPixelWrites) {
  // The first and last colours differ in alpha alone, so a comparison that ignored alpha would
  // merge them.
  const TFPColor colours[] = {MakeFPColor(1, 2, 3), MakeFPColor(9, 9, 9), TransparentBlack,
                              MakeFPColor(1, 2, 3, 0)};
  TFPMemoryImage switched(13, 7), written(13, 7);
  written.SetPaletteMode(true);
  // A fixed start value gives the same picture on each run; the unsigned arithmetic below wraps by
  // definition.
  uint32_t state = 5;
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 13; ++x) {
      state = state * 1664525u + 1013904223u;
      // Runs of equal colours, broken at random.
      const TFPColor c = colours[(state >> 28) < 10 ? (x / 4) % 4 : (state >> 24) % 4];
      switched.SetPixelColor(x, y, c);
    }
  // Removes the transparent entry a new palette image starts with, since the switch begins with an
  // empty palette. The old indexes point nowhere until the loop below has written each pixel.
  written.Palette()->ClearEntries();
  // Row by row, because the order in which colours are first met decides their indexes.
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 13; ++x) written.SetPixelColor(x, y, switched.GetPixelColor(x, y));
  // Switched last, so that the loop above still read the direct colours.
  switched.SetPaletteMode(true);
  ASSERT_EQ(switched.Palette()->EntryCount(), written.Palette()->EntryCount());
  for (int32_t i = 0; i < written.Palette()->EntryCount(); ++i)
    EXPECT_EQ(switched.Palette()->GetEntry(i), written.Palette()->GetEntry(i));
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 13; ++x)
      EXPECT_EQ(switched.GetPixelIndex(x, y), written.GetPixelIndex(x, y)) << x << "," << y;
}
