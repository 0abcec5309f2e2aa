// Colour identifier table, the 8/16-bit conversions, colour text and the
// integer grammar of TextToGraphicsColor with its error message.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <set>
#include <string>

#include "image/graphicscolor.h"

TEST(GraphicsColorTable, RowsAreUniqueAndSpecialValuesOutsideColours) {
  // Names are collected in lower case because reading ignores case: two rows differing only in
  // case could not both be found. Values must be unique so that writing a colour has just one name
  // to choose.
  std::set<std::string> lowerNames;
  std::set<TGraphicsColor> values;
  for (int i = 0; i < GraphicsColorIdentCount; ++i) {
    const TGraphicsColorIdent& row = GraphicsColorIdents[i];
    ASSERT_NE(row.Name, nullptr) << i;
    std::string lower = row.Name;
    // tolower is undefined for negative arguments other than EOF, hence the step through unsigned
    // char.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(lowerNames.insert(lower).second) << row.Name;
    EXPECT_TRUE(values.insert(row.Value).second) << row.Name;
    const bool ordinary = row.Value >= 0 && row.Value <= 0xFFFFFF;
    // Rows 0 to 19 hold the plain 24-bit colours, and from row 20 on all values lie outside that
    // range. A new plain colour must therefore go before clNone, and this limit and the indices
    // below must move with it.
    EXPECT_EQ(ordinary, i < 20) << row.Name;
  }
  EXPECT_STREQ(GraphicsColorIdents[0].Name, "clBlack");
  EXPECT_STREQ(GraphicsColorIdents[19].Name, "clMedGray");
  EXPECT_STREQ(GraphicsColorIdents[20].Name, "clNone");
  EXPECT_STREQ(GraphicsColorIdents[106].Name, "clActiveHighlightedText");

  // Values with the top bit set are negative as a 32-bit signed colour: 0x8000000F is -2147483633,
  // which is why the range test above also checks for values below zero.
  const struct {
    const char* name;
    TGraphicsColor value;
  } fixed[] = {{"clNone", 0x1FFFFFFF},
               {"clDefault", 0x20000000},
               {"clBtnFace", static_cast<TGraphicsColor>(0x8000000Fu)},
               {"clForeground", -1},
               {"clActiveHighlightedText", -110},
               {"clMoneyGreen", 0xC0DCC0},
               {"clSkyBlue", 0xF0CAA6},
               {"clCream", 0xF0FBFF},
               {"clMedGray", 0xA4A0A0}};
  for (const auto& f : fixed) EXPECT_EQ(TextToGraphicsColor(f.name), f.value) << f.name;
  EXPECT_EQ(clBtnFace, static_cast<TGraphicsColor>(0x8000000Fu));
}

TEST(GraphicsColorConversion, SixteenBitChannels) {
  EXPECT_EQ(FPColorToGraphicsColor(OpaqueBlack), 0);
  EXPECT_EQ(FPColorToGraphicsColor(MakeFPColor(65535, 0, 0, 0)), 0xFF);
  // Each channel keeps its high byte without rounding, so 0x12FF becomes 0x12. Red goes to the
  // lowest byte and blue to the highest, and alpha is dropped.
  EXPECT_EQ(FPColorToGraphicsColor(MakeFPColor(0x12FF, 0x3400, 0x56AB, 0)), 0x563412);
  // A byte is widened by 257, so that 0xFF reaches 65535: 0xC0 gives 192 * 257 = 49344 and 0xDC
  // gives 220 * 257 = 56540. Alpha becomes opaque.
  EXPECT_EQ(GraphicsColorToFPColor(0xC0DCC0), MakeFPColor(49344, 56540, 49344, 65535));
  // A special value is not looked up as a system colour; its low three bytes are taken as they
  // are. Here only red is set: 15 * 257 = 3855.
  EXPECT_EQ(GraphicsColorToFPColor(clBtnFace), MakeFPColor(3855, 0, 0, 65535));
  // The way through 8 bits loses the low byte: 4660 is 0x1234, shrinks to 0x12 and returns as
  // 0x1212 = 4626.
  EXPECT_EQ(GraphicsColorToFPColor(FPColorToGraphicsColor(MakeFPColor(4660, 43981, 65535, 0))),
            MakeFPColor(4626, 43947, 65535, 65535));
}

// A value in the table is written as its name, any other as a dollar sign and eight upper-case hex
// digits of its 32-bit pattern. So -110 still has a name, while -111 becomes $FFFFFF91.
TEST(GraphicsColorText, Writing) {
  const struct {
    TGraphicsColor value;
    const char* text;
  } cases[] = {
      {0, "clBlack"},         {0xFF, "clRed"},          {0xFFFFFF, "clWhite"},
      {0x010203, "$00010203"}, {0xABCDEF, "$00ABCDEF"}, {clBtnFace, "clBtnFace"},
      {-1, "clForeground"},   {-111, "$FFFFFF91"},      {0x7FFFFFFF, "$7FFFFFFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(GraphicsColorToText(c.value), c.text) << c.text;
}

// Every ordinary colour survives text and the 16-bit round trip.
TEST(GraphicsColorText, RoundTripOfAllOrdinaryColours) {
  int64_t textFailures = 0, colourFailures = 0;
  for (TGraphicsColor v = 0; v <= 0xFFFFFF; ++v) {
    textFailures += TextToGraphicsColor(GraphicsColorToText(v)) != v;
    // Widening a byte repeats it, 0xAB to 0xABAB, so taking the high byte again restores the
    // colour.
    colourFailures += FPColorToGraphicsColor(GraphicsColorToFPColor(v)) != v;
  }
  EXPECT_EQ(textFailures, 0);
  EXPECT_EQ(colourFailures, 0);
}

// Prefixed digits fill a 32-bit pattern, so $FFFFFFFF is -1, and a minus sign then negates that to
// 1. Negating $80000000 wraps back to INT32_MIN. Decimal text must fit the signed range instead.
// Leading zeros do not count towards the width.
TEST(GraphicsColorText, ReadingAccepted) {
  const struct {
    const char* text;
    TGraphicsColor value;
  } cases[] = {
      {"clRed", 0xFF},
      {"CLRED", 0xFF},
      {"cLrEd", 0xFF},
      {"clbtnface", clBtnFace},
      {"$00010203", 0x010203},
      {"66051", 0x010203},
      {"0x10203", 0x010203},
      {"0X10203", 0x010203},
      {"x10203", 0x010203},
      {"X10203", 0x010203},
      {"$abcDEF", 0xABCDEF},
      {"%101", 5},
      {"&17", 15},
      {"0", 0},
      {"000", 0},
      {"$0", 0},
      {" \t 42", 42},
      {"+42", 42},
      {"-42", -42},
      {"-$10", -16},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"$FFFFFFFF", -1},
      {"-$FFFFFFFF", 1},
      {"$80000000", INT32_MIN},
      {"-$80000000", INT32_MIN},
      {"%11111111111111111111111111111111", -1},
      {"&37777777777", -1},
      {"$000000000000000000001", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(TextToGraphicsColor(c.text), c.value) << c.text;
}

TEST(GraphicsColorText, ReadingRejected) {
  const char* const cases[] = {
      "",                // empty
      " ",               // blanks only
      "$00FFAA1 ",       // trailing blank
      " clRed",          // a blank makes it no identifier, and no integer
      "clRedd",          // no identifier
      "$",               // prefix without digits
      "0x",              // prefix without digits
      "-",               // sign without digits
      "+-1",             // two signs
      "$-1",             // sign after the prefix
      "- 1",             // blank after the sign
      "12a",             // letter in decimal
      "%102",            // 2 in binary
      "&8",              // 8 in octal
      "$G",              // not hex
      "2147483648",      // decimal above the signed range
      "-2147483649",     // decimal below it
      "99999999999999",  // far above
      "$100000000",      // more than 32 bits
      "\n1",             // only blanks and tabs are skipped
      "1\t",             // trailing tab
  };
  for (const char* text : cases) {
    try {
      TextToGraphicsColor(text);
      ADD_FAILURE() << "accepted \"" << text << "\"";
    } catch (const EConvertError& e) {
      // The message must quote the text exactly as given, blanks and control characters included,
      // so a plain check for the exception type would not be enough.
      EXPECT_EQ(std::string(e.what()), "\"" + std::string(text) + "\" is an invalid integer");
    }
  }
}
