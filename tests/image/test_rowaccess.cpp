// Row access: the fast path through a plain memory image's store and the
// per-pixel path give the same pixels; a subclass's own StoreColor is never
// skipped; 8-bit samples widen by 257.
#include <gtest/gtest.h>

#include <vector>

#include "image/fprowaccess.h"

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
