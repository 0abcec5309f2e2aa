// Colour decompositions and the nearest-entry search: the coefficients' exact
// bit patterns, the reference Y, U, V values, the worked palette example in
// every mode, ties, empty and one-entry palettes, alpha and low bytes.
#include <gtest/gtest.h>

#include <cstring>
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

}  // namespace
