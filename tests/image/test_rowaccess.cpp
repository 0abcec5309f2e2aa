// Row access: the fast path through a plain memory image's store and the
// per-pixel path give the same pixels; a subclass's own StoreColor is never
// skipped; 8-bit samples widen by 257.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "image/rowaccess.h"

namespace {

// Counts stores: a subclass that the fast path must not bypass.
class CountingImage : public TFPMemoryImage {
 public:
  using TFPMemoryImage::TFPMemoryImage;
  void StoreColor(int32_t x, int32_t y, const TFPColor& color) override {
    ++Stores;
    TFPMemoryImage::StoreColor(x, y, color);
  }
  int Stores = 0;
};

}  // namespace

TEST(RowAccess, FastAndPlainPathsStoreAndFetchTheSamePixels) {
  const std::vector<uint8_t> rgba = {1, 2, 3, 4, 255, 128, 0, 255, 9, 8, 7, 6};
  TFPMemoryImage plain(3, 2);
  CountingImage counted(3, 2);
  TFPMemoryImage paletted(3, 2);
  paletted.SetPaletteMode(true);
  for (TFPCustomImage* image : std::initializer_list<TFPCustomImage*>{&plain, &counted, &paletted})
    fprows::StoreRow8(*image, 1, fprows::TSampleLayout::RGBA, rgba.data(), 3);
  EXPECT_EQ(counted.Stores, 3);
  EXPECT_NE(fprows::DirectStore(plain), nullptr);
  EXPECT_EQ(fprows::DirectStore(counted), nullptr);
  EXPECT_EQ(fprows::DirectStore(paletted), nullptr);
  EXPECT_EQ(plain.GetPixelColor(1, 1), MakeFPColor(65535, 128 * 257, 0, 65535));
  for (int32_t x = 0; x < 3; ++x) {
    EXPECT_EQ(counted.GetPixelColor(x, 1), plain.GetPixelColor(x, 1));
    EXPECT_EQ(paletted.GetPixelColor(x, 1), plain.GetPixelColor(x, 1));
  }
  TFPColor a[3], b[3];
  fprows::FetchRow(plain, 1, a, 3);
  fprows::FetchRow(paletted, 1, b, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(a[i], b[i]);
}

TEST(RowAccess, LayoutsFillGreyIntoEveryChannelAndOpaqueAlpha) {
  struct Case {
    fprows::TSampleLayout layout;
    std::vector<uint16_t> samples;
    TFPColor want;
  } cases[] = {
      {fprows::TSampleLayout::Grey, {1000}, MakeFPColor(1000, 1000, 1000, 65535)},
      {fprows::TSampleLayout::GreyAlpha, {1000, 5}, MakeFPColor(1000, 1000, 1000, 5)},
      {fprows::TSampleLayout::RGB, {1, 2, 3}, MakeFPColor(1, 2, 3, 65535)},
      {fprows::TSampleLayout::RGBA, {1, 2, 3, 4}, MakeFPColor(1, 2, 3, 4)},
  };
  for (const Case& c : cases) {
    TFPMemoryImage image(1, 1);
    fprows::StoreRow16(image, 0, c.layout, c.samples.data(), 1);
    EXPECT_EQ(image.GetPixelColor(0, 0), c.want);
  }
}

// A decoder's store that is not zero-filled must never show what the memory
// held before: the rows it did not reach read as a zero-filled store would.
TEST(RowAccess, RowsNotReachedAfterAFailureAreZeroFilled) {
  constexpr TFPColor kStale = MakeFPColor(1, 2, 3, 4);
  constexpr TFPColor kDecoded = MakeFPColor(9, 9, 9);
  TFPMemoryImage image(6, 5);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 6; ++x) image.SetPixelColor(x, y, kStale);
  // The stale block becomes the spare that the next sizing reuses.
  image.DiscardPixels();
  try {
    TFPColor* store = fprows::ResizeForRows(image, 4, 3);
    ASSERT_NE(store, nullptr);
    fprows::TRowsOwed owed(store, 4, 3);
    for (int32_t x = 0; x < 4; ++x) store[x] = kDecoded;
    owed.Written(0);
    throw std::runtime_error("decoder failed after row 0");
  } catch (const std::runtime_error&) {
  }
  ASSERT_EQ(image.Width(), 4);
  ASSERT_EQ(image.Height(), 3);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 4; ++x)
      EXPECT_EQ(image.GetPixelColor(x, y), y == 0 ? kDecoded : TransparentBlack) << x << "," << y;
}

TEST(RowAccess, OnlyEmptyPlainDirectImagesSkipTheZeroFill) {
  TFPMemoryImage sized(1, 1);
  sized.SetPixelColor(0, 0, MakeFPColor(5, 6, 7));
  CountingImage counted(0, 0);
  TFPMemoryImage paletted(0, 0);
  paletted.SetPaletteMode(true);
  // A sized image keeps its top-left pixels as Resize does.
  EXPECT_EQ(fprows::ResizeForRows(sized, 2, 2), nullptr);
  EXPECT_EQ(sized.GetPixelColor(0, 0), MakeFPColor(5, 6, 7));
  EXPECT_EQ(sized.GetPixelColor(1, 1), TransparentBlack);
  EXPECT_EQ(fprows::ResizeForRows(counted, 2, 2), nullptr);
  EXPECT_EQ(fprows::ResizeForRows(paletted, 2, 2), nullptr);
  EXPECT_EQ(counted.GetPixelColor(1, 1), TransparentBlack);
}

// A discarded image is a new 0 x 0 image again; a resize that reuses its
// old block still zero-fills it.
TEST(MemoryImage, DiscardPixelsMakesANewEmptyImageThatReusesItsBlock) {
  TFPMemoryImage image(3, 3);
  image.SetPixelColor(1, 1, MakeFPColor(7, 7, 7));
  image.SetPaletteMode(true);
  image.SetExtra("key", "value");
  image.DiscardPixels();
  EXPECT_EQ(image.Width(), 0);
  EXPECT_EQ(image.Height(), 0);
  EXPECT_FALSE(image.PaletteMode());
  EXPECT_TRUE(image.Extra.empty());

  TFPMemoryImage direct(4, 4);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) direct.SetPixelColor(x, y, MakeFPColor(1, 1, 1));
  const TFPColor* block = direct.ColorData();
  direct.DiscardPixels();
  direct.Resize(3, 2);
  EXPECT_EQ(direct.ColorData(), block);  // reused
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(direct.GetPixelColor(x, y), TransparentBlack);
}
