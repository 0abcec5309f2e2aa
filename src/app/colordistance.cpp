// Colour distance and nearest palette entry. ColorToYUV must give the same
// integers everywhere, so it works in x87 extended precision with fixed
// coefficient bit patterns and a fixed order of operations; the rest is
// integer arithmetic. Unknown colour-space modes raise std::range_error.
#include "app/colordistance.h"

#include <cfloat>
#include <cmath>
#include <stdexcept>
#include <string>

// The Y, U, V values are defined by extended-precision arithmetic: a wider
// or narrower long double would round some colours differently.
static_assert(LDBL_MANT_DIG == 64, "ColorToYUV needs the x87 80-bit long double");

namespace {

constexpr long double kYR = TYUVCoefficients::YR;
constexpr long double kYG = TYUVCoefficients::YG;
constexpr long double kYB = TYUVCoefficients::YB;
constexpr long double kUR = TYUVCoefficients::UR;
constexpr long double kUG = TYUVCoefficients::UG;
constexpr long double kUBVR = TYUVCoefficients::UBVR;
constexpr long double kVG = TYUVCoefficients::VG;
constexpr long double kVB = TYUVCoefficients::VB;

// The decimal literals round to the same values (GCC converts correctly).
static_assert(kYR == 0.256788L && kYG == 0.504129L && kYB == 0.097906L &&
              kUR == -0.148223L && kUG == 0.290993L && kUBVR == 0.439216L &&
              kVG == 0.367788L && kVB == 0.071427L);

inline int32_t Sq(int32_t d) { return d * d; }

void CheckMode(int32_t mode) {
  if (mode < csmRGB || mode > csmYUV144)
    throw std::range_error("Invalid colour-space mode " + std::to_string(mode));
}

}  // namespace

TRGB8 ColorToRGB8(const TFPColor& color) {
  return TRGB8{static_cast<uint8_t>(color.Red >> 8), static_cast<uint8_t>(color.Green >> 8),
               static_cast<uint8_t>(color.Blue >> 8)};
}

TYUV ColorToYUV(const TFPColor& color) {
  const long double r = color.Red;
  const long double g = color.Green;
  const long double b = color.Blue;
  // One statement per rounding step, in the defined order: product, then the
  // next product combined with it, then the third, then the division.
  // (-ffp-contract=off keeps the compiler from fusing any of them.)
  long double y = r * kYR;
  y = y + g * kYG;
  y = y + b * kYB;
  y = y / 256.0L;
  long double u = r * kUR;
  u = u - g * kUG;
  u = u + b * kUBVR;
  u = u / 256.0L;
  long double v = r * kUBVR;
  v = v - g * kVG;
  v = v - b * kVB;
  v = v / 256.0L;
  // llrintl rounds half to even in the default rounding mode; the ranges
  // (0..220, -112..112) make the narrowing lossless.
  return TYUV{static_cast<uint8_t>(std::llrint(y) & 0xFF),
              static_cast<int16_t>(static_cast<uint16_t>(std::llrint(u) & 0xFFFF)),
              static_cast<int16_t>(static_cast<uint16_t>(std::llrint(v) & 0xFFFF))};
}

int32_t ColorDistance(const TRGB8& a8, const TYUV& ayuv, const TRGB8& b8, const TYUV& byuv,
                      int32_t mode) {
  switch (mode) {
    case csmRGB:
      return Sq(int32_t{a8.R8} - b8.R8) + Sq(int32_t{a8.G8} - b8.G8) +
             Sq(int32_t{a8.B8} - b8.B8);
    case csmYUV111:
      return Sq(int32_t{ayuv.Y} - byuv.Y) + Sq(int32_t{ayuv.U} - byuv.U) +
             Sq(int32_t{ayuv.V} - byuv.V);
    case csmYUV411:
      return 4 * Sq(int32_t{ayuv.Y} - byuv.Y) + Sq(int32_t{ayuv.U} - byuv.U) +
             Sq(int32_t{ayuv.V} - byuv.V);
    case csmYUV144:
      return Sq(int32_t{ayuv.Y} - byuv.Y) + 4 * Sq(int32_t{ayuv.U} - byuv.U) +
             4 * Sq(int32_t{ayuv.V} - byuv.V);
    default:
      CheckMode(mode);
      return 0;  // not reached
  }
}

TNearestPaletteSearch::TNearestPaletteSearch(const TFPPalette& palette) {
  const int32_t n = palette.EntryCount();
  FRGB8.reserve(n);
  FYUV.reserve(n);
  for (int32_t i = 0; i < n; ++i) {
    const TFPColor e = palette.GetEntry(i);
    FRGB8.push_back(ColorToRGB8(e));
    FYUV.push_back(ColorToYUV(e));
  }
}

int32_t TNearestPaletteSearch::Nearest(const TFPColor& color, int32_t mode) const {
  CheckMode(mode);
  const TRGB8 c8 = ColorToRGB8(color);
  const TYUV cyuv = ColorToYUV(color);
  int32_t best = -1;
  int32_t bestDistance = INT32_MAX;
  const int32_t n = EntryCount();
  for (int32_t i = 0; i < n; ++i) {
    const int32_t d = ColorDistance(c8, cyuv, FRGB8[i], FYUV[i], mode);
    // Strictly nearer only: among equal distances the first entry stays.
    if (d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

int32_t NearestPaletteIndex(const TFPColor& color, const TFPPalette& palette, int32_t mode) {
  return TNearestPaletteSearch(palette).Nearest(color, mode);
}
