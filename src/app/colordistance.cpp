// Colour distance and nearest palette entry. Y, U, V must give the same
// integers everywhere: they are defined in x87 extended precision with fixed
// coefficient bit patterns and a fixed order of operations, and the fast
// double path hands every value near a rounding boundary back to that
// definition. The rest is integer arithmetic. Unknown colour-space modes
// raise std::range_error.
#include "app/colordistance.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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

namespace {

// The coefficients rounded once more, to double, for the fast path.
constexpr double kYRd = static_cast<double>(kYR);
constexpr double kYGd = static_cast<double>(kYG);
constexpr double kYBd = static_cast<double>(kYB);
constexpr double kURd = static_cast<double>(kUR);
constexpr double kUGd = static_cast<double>(kUG);
constexpr double kUBVRd = static_cast<double>(kUBVR);
constexpr double kVGd = static_cast<double>(kVG);
constexpr double kVBd = static_cast<double>(kVB);

// How far from a rounding boundary (k + 1/2) the double value must lie for
// its rounding to be trusted. Error bound: with channels below 2^16 and
// coefficient magnitudes summing to at most 0.8785, every partial result
// stays below M = 57600 in magnitude. The double path rounds each
// coefficient, each product and each of the two sums once, each off by at
// most M * 2^-53, so it lies within 4M * 2^-53 / 256 < 1.0e-13 of the exact
// value (the division by 256 is exact). The extended path lies within
// 6M * 2^-64 / 256 < 1e-16 of it. Both differ by less than 1.1e-13, so
// where the double value is more than 2^-30 (about 9.3e-10) from every
// boundary both round to the same integer.
constexpr double kBoundaryMargin = 0x1p-30;

// Rounds v (|v| < 2^51) to the nearest integer, ties to even, into out;
// false when v lies within kBoundaryMargin of a boundary. Adding 1.5 * 2^52
// leaves no fraction bits, so the addition itself rounds (to nearest, ties
// to even, the default mode) and the subtraction is exact.
static_assert(FLT_EVAL_METHOD == 0, "the fast path needs double evaluated in double");
inline bool RoundAwayFromBoundary(double v, int32_t& out) {
  constexpr double kMagic = 6755399441055744.0;
  const double n = (v + kMagic) - kMagic;
  if (std::fabs(v - n) > 0.5 - kBoundaryMargin) return false;
  out = static_cast<int32_t>(n);
  return true;
}

}  // namespace

TYUV ColorToYUV(const TFPColor& color) {
  const double r = color.Red;
  const double g = color.Green;
  const double b = color.Blue;
  double y = r * kYRd;
  y = y + g * kYGd;
  y = y + b * kYBd;
  double u = r * kURd;
  u = u - g * kUGd;
  u = u + b * kUBVRd;
  double v = r * kUBVRd;
  v = v - g * kVGd;
  v = v - b * kVBd;
  // Multiplying by 2^-8 is exact, like the division by 256.
  constexpr double kScale = 1.0 / 256.0;
  int32_t yi, ui, vi;
  if (!RoundAwayFromBoundary(y * kScale, yi) || !RoundAwayFromBoundary(u * kScale, ui) ||
      !RoundAwayFromBoundary(v * kScale, vi))
    return ColorToYUVExtended(color);
  return TYUV{static_cast<uint8_t>(yi & 0xFF),
              static_cast<int16_t>(static_cast<uint16_t>(ui & 0xFFFF)),
              static_cast<int16_t>(static_cast<uint16_t>(vi & 0xFFFF))};
}

namespace {

#if defined(__x86_64__) || defined(__i386__)
// Four colours: each lane does what ColorToYUV does, and a lane whose value
// lies near a rounding boundary is redone by ColorToYUV, which goes on to
// the extended computation.
__attribute__((target("avx"))) void FourToYUVAvx(const TFPColor* c, TYUV* out) {
  const __m256d r = _mm256_cvtepi32_pd(_mm_setr_epi32(c[0].Red, c[1].Red, c[2].Red, c[3].Red));
  const __m256d g =
      _mm256_cvtepi32_pd(_mm_setr_epi32(c[0].Green, c[1].Green, c[2].Green, c[3].Green));
  const __m256d b = _mm256_cvtepi32_pd(_mm_setr_epi32(c[0].Blue, c[1].Blue, c[2].Blue, c[3].Blue));
  __m256d y = _mm256_mul_pd(r, _mm256_set1_pd(kYRd));
  y = _mm256_add_pd(y, _mm256_mul_pd(g, _mm256_set1_pd(kYGd)));
  y = _mm256_add_pd(y, _mm256_mul_pd(b, _mm256_set1_pd(kYBd)));
  __m256d u = _mm256_mul_pd(r, _mm256_set1_pd(kURd));
  u = _mm256_sub_pd(u, _mm256_mul_pd(g, _mm256_set1_pd(kUGd)));
  u = _mm256_add_pd(u, _mm256_mul_pd(b, _mm256_set1_pd(kUBVRd)));
  __m256d v = _mm256_mul_pd(r, _mm256_set1_pd(kUBVRd));
  v = _mm256_sub_pd(v, _mm256_mul_pd(g, _mm256_set1_pd(kVGd)));
  v = _mm256_sub_pd(v, _mm256_mul_pd(b, _mm256_set1_pd(kVBd)));
  const __m256d scale = _mm256_set1_pd(1.0 / 256.0);
  const __m256d magic = _mm256_set1_pd(6755399441055744.0);
  const __m256d limit = _mm256_set1_pd(0.5 - kBoundaryMargin);
  const __m256d sign = _mm256_set1_pd(-0.0);
  int near = 0;
  const __m256d values[3] = {_mm256_mul_pd(y, scale), _mm256_mul_pd(u, scale),
                             _mm256_mul_pd(v, scale)};
  alignas(16) int32_t lanes[3][4];
  for (int i = 0; i < 3; ++i) {
    const __m256d n = _mm256_sub_pd(_mm256_add_pd(values[i], magic), magic);
    const __m256d distance = _mm256_andnot_pd(sign, _mm256_sub_pd(values[i], n));
    near |= _mm256_movemask_pd(_mm256_cmp_pd(distance, limit, _CMP_GT_OQ));
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[i]), _mm256_cvtpd_epi32(n));
  }
  for (int j = 0; j < 4; ++j) {
    if (near & (1 << j)) {
      out[j] = ColorToYUV(c[j]);
      continue;
    }
    out[j] = TYUV{static_cast<uint8_t>(lanes[0][j] & 0xFF),
                  static_cast<int16_t>(static_cast<uint16_t>(lanes[1][j] & 0xFFFF)),
                  static_cast<int16_t>(static_cast<uint16_t>(lanes[2][j] & 0xFFFF))};
  }
}
#endif

}  // namespace

void ColorsToYUV(const TFPColor* colors, size_t count, TYUV* out) {
  size_t i = 0;
#if defined(__x86_64__) || defined(__i386__)
  static const bool hasAvx = __builtin_cpu_supports("avx");
  if (hasAvx)
    for (; i + 4 <= count; i += 4) FourToYUVAvx(colors + i, out + i);
#endif
  for (; i < count; ++i) out[i] = ColorToYUV(colors[i]);
}

TYUV ColorToYUVExtended(const TFPColor& color) {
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

TNearestPaletteSearch::TNearestPaletteSearch(const TFPPalette& palette)
    : FCount(palette.EntryCount()) {
  for (std::vector<int32_t>* v : {&FR8, &FG8, &FB8, &FY, &FU, &FV})
    v->reserve(static_cast<size_t>(FCount));
  for (int32_t i = 0; i < FCount; ++i) {
    const TFPColor e = palette.GetEntry(i);
    const TRGB8 e8 = ColorToRGB8(e);
    const TYUV eyuv = ColorToYUV(e);
    FR8.push_back(e8.R8);
    FG8.push_back(e8.G8);
    FB8.push_back(e8.B8);
    FY.push_back(eyuv.Y);
    FU.push_back(eyuv.U);
    FV.push_back(eyuv.V);
  }
  const std::vector<int32_t>* axes[4] = {&FR8, &FY, &FY, &FU};
  for (int32_t mode = 0; mode < 4; ++mode) {
    std::vector<std::pair<int32_t, int32_t>>& sorted = FByAxis[mode];
    sorted.reserve(static_cast<size_t>(FCount));
    for (int32_t i = 0; i < FCount; ++i) sorted.emplace_back((*axes[mode])[static_cast<size_t>(i)], i);
    std::sort(sorted.begin(), sorted.end());
  }
}

void TNearestPaletteSearch::TFreeDeleter::operator()(uint8_t* p) const { std::free(p); }

namespace {

// The nearest of n entries whose components are ea, eb, ec, under weights
// wa, wb, wc. Distances go into a small buffer first (a loop the compiler
// vectorises), then the first strictly smallest wins, as in the plain
// search.
template <int32_t WA, int32_t WB, int32_t WC>
int32_t SearchWeighted(int32_t a, int32_t b, int32_t c, const int32_t* ea, const int32_t* eb,
                       const int32_t* ec, int32_t n) {
  constexpr int32_t kChunk = 128;
  int32_t distance[kChunk];
  int32_t best = -1;
  int32_t bestDistance = INT32_MAX;
  for (int32_t base = 0; base < n; base += kChunk) {
    const int32_t m = std::min(kChunk, n - base);
    for (int32_t i = 0; i < m; ++i) {
      const int32_t da = a - ea[base + i];
      const int32_t db = b - eb[base + i];
      const int32_t dc = c - ec[base + i];
      distance[i] = WA * (da * da) + WB * (db * db) + WC * (dc * dc);
    }
    for (int32_t i = 0; i < m; ++i)
      if (distance[i] < bestDistance) {
        best = base + i;
        bestDistance = distance[i];
      }
  }
  return best;
}

// The same answer as SearchWeighted, visiting entries outwards from the
// pixel along one component (`byAxis`: (value, index) in ascending value;
// `Axis` 0, 1 or 2 names a, b or c, weighed `WAxis`). Once that component's
// weighted square alone exceeds the best distance, every entry further out
// is strictly farther, so the search stops; entries at an equal distance
// keep the lowest index, as in the plain search.
template <int32_t WA, int32_t WB, int32_t WC, int Axis>
int32_t SearchOutwards(int32_t a, int32_t b, int32_t c, const int32_t* ea, const int32_t* eb,
                       const int32_t* ec, const std::pair<int32_t, int32_t>* byAxis, int32_t n) {
  constexpr int32_t WAxis = Axis == 0 ? WA : Axis == 1 ? WB : WC;
  const int32_t q = Axis == 0 ? a : Axis == 1 ? b : c;
  int32_t hi = static_cast<int32_t>(
      std::lower_bound(byAxis, byAxis + n, std::make_pair(q, INT32_MIN)) - byAxis);
  int32_t lo = hi - 1;
  int32_t best = -1;
  int32_t bestDistance = INT32_MAX;
  for (;;) {
    const int32_t downDelta = lo >= 0 ? q - byAxis[lo].first : INT32_MAX;
    const int32_t upDelta = hi < n ? byAxis[hi].first - q : INT32_MAX;
    const bool down = downDelta < upDelta;
    const int32_t delta = down ? downDelta : upDelta;
    if (delta == INT32_MAX || WAxis * (delta * delta) > bestDistance) break;
    const int32_t i = down ? byAxis[lo--].second : byAxis[hi++].second;
    const int32_t da = a - ea[i];
    const int32_t db = b - eb[i];
    const int32_t dc = c - ec[i];
    const int32_t d = WA * (da * da) + WB * (db * db) + WC * (dc * dc);
    if (d < bestDistance || (d == bestDistance && i < best)) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

// Below this many entries the plain vectorised search is as fast.
constexpr int32_t kOutwardsFrom = 24;

// Table cells: 8-bit RGB for mode 0; Y (0..220), U and V (-112..112) for
// the others.
constexpr size_t kRGBCells = RGBCellCount;
constexpr size_t kYUVCells = YUVCellCount;

}  // namespace

int32_t TNearestPaletteSearch::Search(int32_t a, int32_t b, int32_t c, int32_t mode) const {
  if (FCount >= kOutwardsFrom && mode >= 0 && mode < 4) {
    const auto* byAxis = FByAxis[mode].data();
    switch (mode) {
      case csmRGB:
        return SearchOutwards<1, 1, 1, 0>(a, b, c, FR8.data(), FG8.data(), FB8.data(), byAxis, FCount);
      case csmYUV111:
        return SearchOutwards<1, 1, 1, 0>(a, b, c, FY.data(), FU.data(), FV.data(), byAxis, FCount);
      case csmYUV411:
        return SearchOutwards<4, 1, 1, 0>(a, b, c, FY.data(), FU.data(), FV.data(), byAxis, FCount);
      default:
        return SearchOutwards<1, 4, 4, 1>(a, b, c, FY.data(), FU.data(), FV.data(), byAxis, FCount);
    }
  }
  switch (mode) {
    case csmRGB:
      return SearchWeighted<1, 1, 1>(a, b, c, FR8.data(), FG8.data(), FB8.data(), FCount);
    case csmYUV111:
      return SearchWeighted<1, 1, 1>(a, b, c, FY.data(), FU.data(), FV.data(), FCount);
    case csmYUV411:
      return SearchWeighted<4, 1, 1>(a, b, c, FY.data(), FU.data(), FV.data(), FCount);
    case csmYUV144:
      return SearchWeighted<1, 4, 4>(a, b, c, FY.data(), FU.data(), FV.data(), FCount);
    default:
      CheckMode(mode);
      return -1;  // not reached
  }
}

uint8_t* TNearestPaletteSearch::Table(int32_t mode) {
  // Cells hold index + 1 in a byte; larger palettes search every time.
  if (FCount > 255 || FTableFailed[mode]) return nullptr;
  if (!FTables[mode]) {
    // calloc hands large blocks over as untouched zero pages: a table costs
    // memory only where keys occur. Without the memory, search uncached.
    void* block = std::calloc(mode == csmRGB ? kRGBCells : kYUVCells, 1);
    if (!block) {
      FTableFailed[mode] = true;
      return nullptr;
    }
    FTables[mode].reset(static_cast<uint8_t*>(block));
  }
  return FTables[mode].get();
}

int32_t TNearestPaletteSearch::NearestUncached(const TFPColor& color, int32_t mode) const {
  CheckMode(mode);
  if (mode == csmRGB) {
    const TRGB8 c = ColorToRGB8(color);
    return Search(c.R8, c.G8, c.B8, mode);
  }
  const TYUV c = ColorToYUV(color);
  return Search(c.Y, c.U, c.V, mode);
}

uint32_t ColorCellCount(int32_t mode) {
  CheckMode(mode);
  return mode == csmRGB ? RGBCellCount : YUVCellCount;
}

int32_t TNearestPaletteSearch::NearestOfCell(uint32_t cell, int32_t mode) const {
  if (cell >= ColorCellCount(mode)) throw std::range_error("Invalid colour cell " + std::to_string(cell));
  if (FCount == 0) return -1;
  if (mode == csmRGB)
    return Search(static_cast<int32_t>(cell >> 16), static_cast<int32_t>((cell >> 8) & 255),
                  static_cast<int32_t>(cell & 255), mode);
  const auto v = static_cast<int32_t>(cell % 225) - 112;
  const auto u = static_cast<int32_t>(cell / 225 % 225) - 112;
  const auto y = static_cast<int32_t>(cell / (225 * 225));
  return Search(y, u, v, mode);
}

int32_t TNearestPaletteSearch::Nearest(const TFPColor& color, int32_t mode) {
  CheckMode(mode);
  if (FCount == 0) return -1;
  uint8_t* table = Table(mode);
  if (!table) return NearestUncached(color, mode);
  if (mode == csmRGB) {
    const TRGB8 c = ColorToRGB8(color);
    uint8_t& cell = table[RGBCell(c)];
    if (cell == 0) cell = static_cast<uint8_t>(Search(c.R8, c.G8, c.B8, mode) + 1);
    return cell - 1;
  }
  const TYUV c = ColorToYUV(color);
  uint8_t& cell = table[YUVCell(c)];
  if (cell == 0) cell = static_cast<uint8_t>(Search(c.Y, c.U, c.V, mode) + 1);
  return cell - 1;
}

// The plain search, step by step as defined: both decompositions of the
// pixel, then every entry decomposed and compared in index order. It is the
// reference that the faster search above is tested against.
int32_t NearestPaletteIndex(const TFPColor& color, const TFPPalette& palette, int32_t mode) {
  CheckMode(mode);
  const TRGB8 c8 = ColorToRGB8(color);
  const TYUV cyuv = ColorToYUVExtended(color);
  int32_t best = -1;
  int32_t bestDistance = INT32_MAX;
  for (int32_t i = 0; i < palette.EntryCount(); ++i) {
    const TFPColor e = palette.GetEntry(i);
    const int32_t d = ColorDistance(c8, cyuv, ColorToRGB8(e), ColorToYUVExtended(e), mode);
    // Strictly nearer only: among equal distances the first entry stays.
    if (d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}
