// Colour decompositions and the nearest-entry search: the coefficients' exact
// bit patterns, the reference Y, U, V values, the worked palette example in
// every mode, ties, empty and one-entry palettes, alpha and low bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <random>
#include <stdexcept>
#include <vector>

#include "app/colordistance.h"

namespace {

struct TBits {
  uint16_t SignExponent;
  uint64_t Significand;
};

TBits BitsOf(long double v) {
  unsigned char bytes[sizeof(long double)] = {};
  std::memcpy(bytes, &v, sizeof v);
  TBits b{};
  std::memcpy(&b.Significand, bytes, 8);
  std::memcpy(&b.SignExponent, bytes + 8, 2);
  return b;
}

std::unique_ptr<TFPPalette> MakePalette(const std::vector<TFPColor>& colors) {
  auto p = std::make_unique<TFPPalette>(0);
  for (const TFPColor& c : colors) p->Append(c);
  return p;
}

TEST(ColorToYUV, CoefficientsHaveTheirExactBitPatterns) {
  struct Row {
    const char* name;
    long double value;
    uint16_t se;
    uint64_t sig;
  };
  const Row rows[] = {
      {"0.256788", TYUVCoefficients::YR, 0x3FFD, 0x8379B77C02AFDDA9ull},
      {"0.504129", TYUVCoefficients::YG, 0x3FFE, 0x810E991FF7164C73ull},
      {"0.097906", TYUVCoefficients::YB, 0x3FFB, 0xC882F0E0A84BE404ull},
      {"-0.148223", TYUVCoefficients::UR, 0xBFFC, 0x97C7C5260F5E41D5ull},
      {"0.290993", TYUVCoefficients::UG, 0x3FFD, 0x94FD08D4BAD7D7C3ull},
      {"0.439216", TYUVCoefficients::UBVR, 0x3FFD, 0xE0E0EB67C286F8ADull},
      {"0.367788", TYUVCoefficients::VG, 0x3FFD, 0xBC4EB56FB8F57F73ull},
      {"0.071427", TYUVCoefficients::VB, 0x3FFB, 0x924851A86940357Aull},
  };
  for (const Row& r : rows) {
    const TBits b = BitsOf(r.value);
    EXPECT_EQ(b.SignExponent, r.se) << r.name;
    EXPECT_EQ(b.Significand, r.sig) << r.name;
  }
}

TEST(ColorToYUV, ReferenceColours) {
  struct Row {
    const char* name;
    TFPColor color;
    TYUV yuv;
  };
  const Row rows[] = {
      {"black", MakeFPColor(0, 0, 0), {0, 0, 0}},
      {"white", MakeFPColor(65535, 65535, 65535), {220, 0, 0}},
      {"red", MakeFPColor(65535, 0, 0), {66, -38, 112}},
      {"green", MakeFPColor(0, 65535, 0), {129, -74, -94}},
      {"blue", MakeFPColor(0, 0, 65535), {25, 112, -18}},
      {"yellow", MakeFPColor(65535, 65535, 0), {195, -112, 18}},
      {"cyan", MakeFPColor(0, 65535, 65535), {154, 38, -112}},
      {"magenta", MakeFPColor(65535, 0, 65535), {91, 74, 94}},
      {"mid grey", MakeFPColor(32768, 32768, 32768), {110, 0, 0}},
      // The worked example's pixel and palette entries.
      {"pixel", MakeFPColor(64 * 257, 128 * 257, 64 * 257), {88, -19, -24}},
      {"entry 0", MakeFPColor(192 * 257, 0, 0), {49, -29, 85}},
      {"entry 2", MakeFPColor(65535, 128 * 257, 128 * 257), {143, -19, 56}},
      // Differ only below the high byte: same 8-bit RGB, different V.
      {"red 128*256", MakeFPColor(128 * 256, 0, 0), {33, -19, 56}},
      {"red 128*256+255", MakeFPColor(128 * 256 + 255, 0, 0), {33, -19, 57}},
      // Y is exactly 62.5 in extended precision and rounds to even; double
      // arithmetic lands just above the tie and gives 63.
      {"extended tie", MakeFPColor(20821, 19594, 7921), {62, -21, 5}},
  };
  for (const Row& r : rows) {
    const TYUV got = ColorToYUV(r.color);
    EXPECT_EQ(got.Y, r.yuv.Y) << r.name;
    EXPECT_EQ(got.U, r.yuv.U) << r.name;
    EXPECT_EQ(got.V, r.yuv.V) << r.name;
  }
}

TEST(ColorToYUV, AlphaIsIgnored) {
  EXPECT_EQ(ColorToYUV(MakeFPColor(1000, 20000, 40000, 0)),
            ColorToYUV(MakeFPColor(1000, 20000, 40000, 65535)));
  EXPECT_EQ(ColorToRGB8(MakeFPColor(1000, 20000, 40000, 0)),
            ColorToRGB8(MakeFPColor(1000, 20000, 40000, 65535)));
}

TEST(ColorToYUV, StaysInStudioRangeOnTheRgbCubeCorners) {
  for (int r = 0; r < 2; ++r)
    for (int g = 0; g < 2; ++g)
      for (int b = 0; b < 2; ++b) {
        const TYUV c = ColorToYUV(MakeFPColor(r * 65535, g * 65535, b * 65535));
        EXPECT_LE(c.Y, 220);
        EXPECT_GE(c.U, -112);
        EXPECT_LE(c.U, 112);
        EXPECT_GE(c.V, -112);
        EXPECT_LE(c.V, 112);
      }
}

TEST(ColorToRGB8, TakesTheHighByte) {
  EXPECT_EQ(ColorToRGB8(MakeFPColor(0x12FF, 0xAB00, 0xFFFF)), (TRGB8{0x12, 0xAB, 0xFF}));
  EXPECT_EQ(ColorToRGB8(MakeFPColor(255, 256, 0)), (TRGB8{0, 1, 0}));
}

TEST(NearestPaletteIndex, WorkedExampleInEveryMode) {
  const auto palette = MakePalette({MakeFPColor(192 * 257, 0, 0),
                                    MakeFPColor(65535, 65535, 65535),
                                    MakeFPColor(65535, 128 * 257, 128 * 257)});
  const TFPColor pixel = MakeFPColor(64 * 257, 128 * 257, 64 * 257);
  // distances[mode][entry] from the example table.
  const int32_t distances[4][3] = {{36864, 89091, 40577},
                                   {13502, 18361, 9425},
                                   {18065, 70633, 18500},
                                   {49445, 21172, 28625}};
  const int32_t expected[4] = {0, 2, 0, 1};
  for (int32_t mode = 0; mode < 4; ++mode) {
    EXPECT_EQ(NearestPaletteIndex(pixel, *palette, mode), expected[mode]) << "mode " << mode;
    for (int32_t i = 0; i < 3; ++i) {
      const TFPColor e = palette->GetEntry(i);
      EXPECT_EQ(ColorDistance(ColorToRGB8(pixel), ColorToYUV(pixel), ColorToRGB8(e),
                              ColorToYUV(e), mode),
                distances[mode][i])
          << "mode " << mode << " entry " << i;
    }
  }
}

TEST(ColorDistance, WhiteAgainstBlackInEveryMode) {
  const TFPColor white = MakeFPColor(65535, 65535, 65535);
  const TFPColor black = OpaqueBlack;
  const int32_t expected[4] = {195075, 48400, 193600, 48400};
  for (int32_t mode = 0; mode < 4; ++mode) {
    EXPECT_EQ(ColorDistance(ColorToRGB8(white), ColorToYUV(white), ColorToRGB8(black),
                            ColorToYUV(black), mode),
              expected[mode])
        << "mode " << mode;
  }
}

TEST(ColorDistance, LowBytesAndAlpha) {
  const TFPColor a = MakeFPColor(128 * 256, 0, 0);
  const TFPColor b = MakeFPColor(128 * 256 + 255, 0, 0, 0);
  // Same 8-bit RGB; V differs by one.
  const int32_t expected[4] = {0, 1, 1, 4};
  for (int32_t mode = 0; mode < 4; ++mode)
    EXPECT_EQ(ColorDistance(ColorToRGB8(a), ColorToYUV(a), ColorToRGB8(b), ColorToYUV(b), mode),
              expected[mode])
        << "mode " << mode;
}

TEST(NearestPaletteIndex, EmptyPaletteGivesMinusOne) {
  const auto palette = MakePalette({});
  for (int32_t mode = 0; mode < 4; ++mode)
    EXPECT_EQ(NearestPaletteIndex(MakeFPColor(1, 2, 3), *palette, mode), -1);
}

TEST(NearestPaletteIndex, OneEntryAlwaysWins) {
  const auto palette = MakePalette({MakeFPColor(65535, 0, 0)});
  for (int32_t mode = 0; mode < 4; ++mode)
    for (const TFPColor& c : {OpaqueBlack, TransparentBlack, MakeFPColor(0, 0, 65535),
                              MakeFPColor(65535, 0, 0)})
      EXPECT_EQ(NearestPaletteIndex(c, *palette, mode), 0);
}

TEST(NearestPaletteIndex, DuplicateEntriesNeverWinAfterTheFirst) {
  const TFPColor c = MakeFPColor(1000, 30000, 50000);
  const auto palette = MakePalette({MakeFPColor(0, 0, 0), c, c, MakeFPColor(65535, 65535, 65535)});
  // Alpha does not matter either: the pixel differs only there.
  const TFPColor pixel = MakeFPColor(1000, 30000, 50000, 0);
  for (int32_t mode = 0; mode < 4; ++mode) EXPECT_EQ(NearestPaletteIndex(pixel, *palette, mode), 1);

  const auto twins = MakePalette({c, c});
  for (int32_t mode = 0; mode < 4; ++mode) EXPECT_EQ(NearestPaletteIndex(c, *twins, mode), 0);
}

TEST(NearestPaletteIndex, EqualDistancesKeepTheLowerIndex) {
  // Mid grey lies at the same 8-bit distance from 0x7F and 0x81 grey.
  const auto palette = MakePalette({MakeFPColor(0x8100, 0x8100, 0x8100),
                                    MakeFPColor(0x7F00, 0x7F00, 0x7F00)});
  EXPECT_EQ(NearestPaletteIndex(MakeFPColor(0x8000, 0x8000, 0x8000), *palette, 0), 0);
}

TEST(NearestPaletteIndex, UnknownModeIsAnError) {
  const auto palette = MakePalette({OpaqueBlack});
  for (int32_t mode : {-1, 4}) {
    try {
      NearestPaletteIndex(OpaqueBlack, *palette, mode);
      ADD_FAILURE() << "mode " << mode << " accepted";
    } catch (const std::range_error& e) {
      EXPECT_EQ(std::string(e.what()), "Invalid colour-space mode " + std::to_string(mode));
    }
  }
}

// --- The fast paths against the plain ones.

void ExpectSameYUV(const TFPColor& c) {
  const TYUV fast = ColorToYUV(c);
  const TYUV plain = ColorToYUVExtended(c);
  ASSERT_EQ(fast, plain) << c.Red << "," << c.Green << "," << c.Blue << ": Y " << int{fast.Y}
                         << "/" << int{plain.Y} << " U " << fast.U << "/" << plain.U << " V "
                         << fast.V << "/" << plain.V;
}

TEST(ColorToYUVFastPath, MatchesExtendedOnEveryGrey) {
  // Every 16-bit grey, which includes every 8-bit grey in both widenings
  // (x 257 and the JPEG decoder's x 256).
  for (uint32_t v = 0; v <= 0xFFFF; ++v) {
    const auto g = static_cast<uint16_t>(v);
    ExpectSameYUV(MakeFPColor(g, g, g));
  }
}

TEST(ColorToYUVFastPath, MatchesExtendedOnRandomColours) {
  std::mt19937 random(20261215);
  for (int i = 0; i < 3000000; ++i) {
    const uint32_t bits = random();
    const auto r = static_cast<uint16_t>(bits);
    const auto g = static_cast<uint16_t>(bits >> 16);
    const auto b = static_cast<uint16_t>(random());
    ExpectSameYUV(MakeFPColor(r, g, b));
    // Sources of 8 bits per channel give multiples of 256 and 257 only.
    ExpectSameYUV(MakeFPColor(r & 0xFF00, g & 0xFF00, b & 0xFF00));
  }
}

TEST(ColorToYUVFastPath, MatchesExtendedAtRoundingBoundaries) {
  // Colours whose Y, U or V lies within 2^-31 of k + 1/2 in extended
  // precision: exact ties (rounded to even) and values a few units of the
  // last extended bit beyond the tie. Double arithmetic alone would round
  // two of them the other way; the fast path must hand them over.
  struct Row {
    TFPColor color;
    TYUV yuv;
  };
  const Row rows[] = {
      {MakeFPColor(52043, 60235, 61259), {194, 6, -14}},    // U = 6.5 exactly
      {MakeFPColor(36960, 48448, 18634), {140, -44, -11}},  // U = -44.5 exactly
      {MakeFPColor(29757, 47789, 34418), {137, -13, -27}},  // U just beyond -12.5
      {MakeFPColor(2305, 56401, 16288), {120, -38, -82}},   // U = -37.5: double says -37
      {MakeFPColor(37556, 15977, 60860), {92, 65, 25}},     // V just above 24.5: double 24
      {MakeFPColor(27185, 11412, 7212), {53, -16, 28}},     // Y just above 52.5
      {MakeFPColor(51879, 17864, 49616), {106, 35, 50}},    // V just above 49.5
      {MakeFPColor(20841, 30692, 404), {82, -46, -8}},      // Y just above 81.5
      {MakeFPColor(29043, 37552, 58618), {126, 41, -20}},   // Y = 125.5 exactly
      {MakeFPColor(52955, 61525, 28540), {185, -52, -5}},   // V just above -5.5
      {MakeFPColor(22723, 1306, 16520), {32, 14, 32}},      // V = 32.5 exactly
      {MakeFPColor(48566, 19810, 9867), {92, -34, 52}},     // Y = 91.5 exactly
      {MakeFPColor(20821, 19594, 7921), {62, -21, 5}},      // Y = 62.5 exactly
  };
  for (const Row& r : rows) {
    EXPECT_EQ(ColorToYUVExtended(r.color), r.yuv) << r.color.Red << "," << r.color.Green;
    ExpectSameYUV(r.color);
  }
}

// The row conversion (four lanes at a time where AVX is present, the rest
// one by one) against the extended computation: greys, random colours, and
// the boundary colours above in every lane position and in the tail.
TEST(ColorToYUVFastPath, RowConversionMatchesExtended) {
  std::vector<TFPColor> colors;
  for (uint32_t v = 0; v <= 0xFFFF; v += 7) {
    const auto g = static_cast<uint16_t>(v);
    colors.push_back(MakeFPColor(g, g, g));
  }
  std::mt19937 random(20261217);
  for (int i = 0; i < 200000; ++i) {
    const uint32_t bits = random();
    colors.push_back(MakeFPColor(static_cast<uint16_t>(bits), static_cast<uint16_t>(bits >> 16),
                                 static_cast<uint16_t>(random())));
  }
  const TFPColor boundary[] = {MakeFPColor(52043, 60235, 61259), MakeFPColor(2305, 56401, 16288),
                               MakeFPColor(37556, 15977, 60860), MakeFPColor(27185, 11412, 7212),
                               MakeFPColor(29043, 37552, 58618), MakeFPColor(22723, 1306, 16520)};
  for (size_t shift = 0; shift < 4; ++shift) {
    for (size_t k = 0; k < shift; ++k) colors.push_back(MakeFPColor(1, 2, 3));
    colors.insert(colors.end(), std::begin(boundary), std::end(boundary));
  }
  colors.push_back(boundary[1]);  // 3 left over after the last four
  for (const size_t length : {colors.size(), size_t{3}, size_t{0}}) {
    std::vector<TYUV> out(length);
    ColorsToYUV(colors.data(), length, out.data());
    for (size_t i = 0; i < length; ++i) {
      const TFPColor& c = colors[i];
      ASSERT_EQ(out[i], ColorToYUVExtended(c)) << c.Red << "," << c.Green << "," << c.Blue;
    }
  }
}

// A palette drawn from few distinct values, so that many pixels lie at equal
// distance from two or more entries, and duplicates occur.
std::unique_ptr<TFPPalette> TiePronePalette(std::mt19937& random, int32_t count) {
  auto p = std::make_unique<TFPPalette>(0);
  for (int32_t i = 0; i < count; ++i) {
    const auto level = [&] { return static_cast<uint16_t>((random() % 5) * 0x3F00); };
    p->Append(MakeFPColor(level(), level(), level()));
  }
  return p;
}

// Counts pixels that have two entries at the smallest distance, so the test
// shows it really exercised the tie rule.
int32_t TieCount(const TFPColor& pixel, const TFPPalette& palette, int32_t mode) {
  int32_t best = INT32_MAX, hits = 0;
  for (int32_t i = 0; i < palette.EntryCount(); ++i) {
    const TFPColor e = palette.GetEntry(i);
    const int32_t d =
        ColorDistance(ColorToRGB8(pixel), ColorToYUVExtended(pixel), ColorToRGB8(e),
                      ColorToYUVExtended(e), mode);
    if (d < best) {
      best = d;
      hits = 1;
    } else if (d == best) {
      ++hits;
    }
  }
  return hits > 1 ? 1 : 0;
}

TEST(NearestPaletteSearch, TableAndFullSearchMatchThePlainSearch) {
  std::mt19937 random(7);
  struct Case {
    const char* name;
    std::unique_ptr<TFPPalette> palette;
    bool colourfulPixels;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", MakePalette({}), true});
  cases.push_back({"one entry", MakePalette({MakeFPColor(100, 200, 300)}), true});
  cases.push_back({"ties, 100 entries", TiePronePalette(random, 100), false});
  cases.push_back({"ties, 255 entries", TiePronePalette(random, 255), false});
  // Beyond a byte per cell: searched without the tables.
  cases.push_back({"ties, 300 entries", TiePronePalette(random, 300), false});
  auto colourful = std::make_unique<TFPPalette>(0);
  for (int i = 0; i < 100; ++i)
    colourful->Append(MakeFPColor(static_cast<uint16_t>(random()),
                                  static_cast<uint16_t>(random()),
                                  static_cast<uint16_t>(random())));
  cases.push_back({"random 100 entries", std::move(colourful), true});
  // Many entries sharing the component the search walks along (grey
  // levels share R8 and Y, so only the others tell them apart).
  auto sameAxis = std::make_unique<TFPPalette>(0);
  for (int i = 0; i < 60; ++i)
    sameAxis->Append(MakeFPColor(static_cast<uint16_t>((i % 3) * 0x4000),
                                 static_cast<uint16_t>(random()), static_cast<uint16_t>(random())));
  cases.push_back({"60 entries on three red levels", std::move(sameAxis), true});

  for (const Case& c : cases) {
    TNearestPaletteSearch search(*c.palette);
    int32_t ties = 0;
    for (int i = 0; i < 8000; ++i) {
      TFPColor pixel;
      if (c.colourfulPixels) {
        pixel = MakeFPColor(static_cast<uint16_t>(random()), static_cast<uint16_t>(random()),
                            static_cast<uint16_t>(random()));
      } else {
        // Half-way levels between the palette's: equal distances abound.
        const auto level = [&] { return static_cast<uint16_t>((random() % 9) * 0x1F80); };
        pixel = MakeFPColor(level(), level(), level());
      }
      // The modes interleave, as when the window changes the mode between
      // images; each key is asked twice so that filled cells are read too.
      const auto mode = static_cast<int32_t>(random() % 4);
      const int32_t plain = NearestPaletteIndex(pixel, *c.palette, mode);
      ASSERT_EQ(search.NearestUncached(pixel, mode), plain) << c.name << " mode " << mode;
      ASSERT_EQ(search.Nearest(pixel, mode), plain) << c.name << " mode " << mode;
      ASSERT_EQ(search.Nearest(pixel, mode), plain) << c.name << " mode " << mode;
      ASSERT_EQ(search.NearestOfCell(ColorCell(pixel, mode), mode), plain)
          << c.name << " mode " << mode;
      if (!c.colourfulPixels) ties += TieCount(pixel, *c.palette, mode);
    }
    if (!c.colourfulPixels) {
      EXPECT_GT(ties, 400) << c.name;
    }
  }
}

TEST(NearestPaletteSearch, EqualDistancesKeepTheLowerIndexInEveryMode) {
  // The pixel sits half-way between the two entries in every decomposition
  // (8-bit grey 0x80 between 0x7F and 0x81; Y 110 between 109 and 111 ...),
  // whichever order the entries come in.
  const TFPColor pixel = MakeFPColor(0x8000, 0x8000, 0x8000);
  const TFPColor low = MakeFPColor(0x7F00, 0x7F00, 0x7F00);
  const TFPColor high = MakeFPColor(0x8100, 0x8100, 0x8100);
  for (int32_t mode = 0; mode < 4; ++mode) {
    for (const auto& entries : {std::vector<TFPColor>{low, high}, {high, low}}) {
      const auto palette = MakePalette(entries);
      TNearestPaletteSearch search(*palette);
      ASSERT_EQ(TieCount(pixel, *palette, mode), 1) << "mode " << mode;
      EXPECT_EQ(NearestPaletteIndex(pixel, *palette, mode), 0) << "mode " << mode;
      EXPECT_EQ(search.Nearest(pixel, mode), 0) << "mode " << mode;
      EXPECT_EQ(search.NearestUncached(pixel, mode), 0) << "mode " << mode;
    }
  }
}

}  // namespace
