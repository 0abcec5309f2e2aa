// Quantizer base: image slots, colour count validation and progress
// forwarding, checked through a minimal method.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quantize/fpquantizer.h"
#include "testutil.h"

namespace {

// Records that it ran and returns a one-entry palette.
class TStubQuantizer : public TFPColorQuantizer {
 public:
  int Runs = 0;

 protected:
  // Quantize() on the base reaches this override; Runs lets a test check that one call runs the
  // method exactly once.
  std::unique_ptr<TFPPalette> QuantizeImages() override {
    ++Runs;
    // The 1 passed here adds no entry by itself: after the single Append the tests expect
    // EntryCount() to be 1.
    auto p = std::make_unique<TFPPalette>(1);
    p->Append(OpaqueBlack);
    return p;
  }
};

// An exception of another type escapes and fails the test, and a call that raises nothing yields
// "(no exception)", which matches none of the expected messages.
std::string QuantizerMessage(const std::function<void()>& f) {
  return MessageOf<FPQuantizerException>(f);
}

TEST(ColorQuantizer, Defaults) {
  TStubQuantizer q;
  EXPECT_EQ(q.ColorCount(), 256u);
  EXPECT_EQ(q.ImageCount(), 0);
  EXPECT_FALSE(q.KeepsAlpha());
  EXPECT_FALSE(q.OnProgress());
}

TEST(ColorQuantizer, ColorCountBelowTwoIsRejectedAndOldValueKept) {
  struct Case {
    uint32_t value;
    const char* message;  // null: accepted
  };
  const Case cases[] = {
      {1, "Invalid color depth: 1"},
      {0, "Invalid color depth: 0"},
      {2, nullptr},
      {4294967295u, nullptr},
      {100, nullptr},
  };
  TStubQuantizer q;
  // Holds the last accepted value, so the order of the cases matters: 1 and 0 must leave the
  // default 256, then 2, 4294967295 and 100 each replace it.
  uint32_t current = q.ColorCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    if (c.message) {
      EXPECT_EQ(QuantizerMessage([&] { q.SetColorCount(c.value); }), c.message);
    } else {
      q.SetColorCount(c.value);
      current = c.value;
    }
    EXPECT_EQ(q.ColorCount(), current);
  }
}

TEST(ColorQuantizer, ImageAtOutsideSlotsRaises) {
  TStubQuantizer q;
  TFPMemoryImage a(1, 1);
  EXPECT_EQ(QuantizerMessage([&] { q.ImageAt(0); }), "Invalid image index: 0");
  q.AddImage(&a);
  q.AddImage(nullptr);
  EXPECT_EQ(q.ImageAt(0), &a);
  EXPECT_EQ(q.ImageAt(1), nullptr);
  // The null slot counts too, so with two slots the first index outside is 2.
  EXPECT_EQ(QuantizerMessage([&] { q.ImageAt(q.ImageCount()); }), "Invalid image index: 2");
  EXPECT_EQ(QuantizerMessage([&] { q.ImageAt(-1); }), "Invalid image index: -1");
  EXPECT_EQ(q.ImageCount(), 2);
}

TEST(ColorQuantizer, AddImageFillsFirstNullSlot) {
  TStubQuantizer q;
  TFPMemoryImage a(1, 1), b(1, 1), c(1, 1);
  // On an empty list the null makes slot 0, which the next image then takes, so the count stays 1.
  q.AddImage(nullptr);
  q.AddImage(&a);
  EXPECT_EQ(q.ImageCount(), 1);
  EXPECT_EQ(q.ImageAt(0), &a);

  // No null slot is left, so this image is appended as slot 1 and the null after it as slot 2.
  q.AddImage(&b);
  q.AddImage(nullptr);
  q.AddImage(nullptr);  // lands in the null slot 2: no new slot
  EXPECT_EQ(q.ImageCount(), 3);
  EXPECT_EQ(q.ImageAt(2), nullptr);
  q.AddImage(&c);
  EXPECT_EQ(q.ImageCount(), 3);
  EXPECT_EQ(q.ImageAt(2), &c);
}

TEST(ColorQuantizer, ClearImagesLeavesImagesToTheCaller) {
  TStubQuantizer q;
  TFPMemoryImage a(2, 2);
  q.AddImage(&a);
  q.ClearImages();
  EXPECT_EQ(q.ImageCount(), 0);
  a.SetPixelColor(1, 1, OpaqueBlack);
  EXPECT_EQ(a.GetPixelColor(1, 1), OpaqueBlack);
}

TEST(ColorQuantizer, NotifyProgressForwardsArgumentsInOrder) {
  TStubQuantizer q;
  bool cont = true;
  // Without a handler nothing happens, Continue included.
  q.NotifyProgress(&q, qsProgress, 7, "x", cont);
  EXPECT_TRUE(cont);
  // Repeated with false, since a call that set the flag to true would pass the first check.
  cont = false;
  q.NotifyProgress(&q, qsProgress, 7, "x", cont);
  EXPECT_FALSE(cont);

  std::vector<std::string> seen;
  q.SetOnProgress([&](TFPColorQuantizer* sender, TQuantizeStage stage, uint8_t percent,
                      const std::string& msg, bool& c) {
    EXPECT_EQ(sender, &q);
    // Recorded before the handler clears c, so the last field shows the value the caller passed
    // in.
    seen.push_back(std::to_string(stage) + "/" + std::to_string(percent) + "/" + msg + "/" +
                   std::to_string(c));
    c = false;
  });
  cont = true;
  q.NotifyProgress(&q, qsEnd, 100, "m", cont);
  EXPECT_FALSE(cont);
  // Stage qsEnd prints as 2, then come the percent, the message and the incoming true as 1.
  EXPECT_EQ(seen, std::vector<std::string>{"2/100/m/1"});
}

TEST(ColorQuantizer, QuantizeReturnsTheMethodsPalette) {
  TStubQuantizer q;
  auto p = q.Quantize();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->EntryCount(), 1);
  EXPECT_EQ(q.Runs, 1);
}

}  // namespace
