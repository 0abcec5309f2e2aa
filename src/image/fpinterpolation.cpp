// Weight tables, the Mitchell kernel and the two-pass resampler. Table
// arithmetic is double with weights rounded to float when stored; pixel
// terms are exact products of a 16-bit value and a float weight, rounded
// half to even one by one.
#include "image/fpinterpolation.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <typeinfo>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

#include "image/fpcanvas.h"
#include "image/fpimgcanv.h"
#include "image/rowaccess.h"

namespace {
std::atomic<bool> avx2Disabled{false};
}  // namespace

void SetResamplerAvx2Disabled(bool disabled) { avx2Disabled = disabled; }
bool ResamplerAvx2Disabled() { return avx2Disabled; }

void TFPCustomInterpolation::Attach(const TFPCustomImage& source, TFPCustomCanvas& canvas) {
  FImage = &source;
  FCanvas = &canvas;
}

double TFPBaseInterpolation::Kernel(double t) const { return t; }

double TFPBaseInterpolation::KernelRadius() const { return 1.0; }

double TMitchelInterpolation::Kernel(double t) const {
  constexpr double k7_6 = 7.0 / 6.0;
  constexpr double k8_9 = 8.0 / 9.0;
  constexpr double k7_18 = 7.0 / 18.0;
  constexpr double k10_3 = 10.0 / 3.0;
  constexpr double k16_9 = 16.0 / 9.0;
  if (t < -2.0) return 0.0;
  if (t < -1.0) return ((k7_18 * t + 2.0) * t + k10_3) * t + k16_9;
  if (t < 0.0) return (-k7_6 * t - 2.0) * (t * t) + k8_9;
  if (t < 1.0) return (k7_6 * t - 2.0) * (t * t) + k8_9;
  if (t < 2.0) return ((-k7_18 * t + 2.0) * t - k10_3) * t + k16_9;
  return 0.0;
}

double TMitchelInterpolation::KernelRadius() const { return 2.0; }

TFPWeightTable TFPBaseInterpolation::BuildWeightTable(int32_t oldSize, int32_t newSize) const {
  TFPWeightTable table;
  if (oldSize < 1 || newSize < 1) return table;
  const size_t count = static_cast<size_t>(newSize);
  table.StartIndex.resize(count);

  if (newSize == oldSize || (newSize > oldSize && oldSize == 1)) {
    // Same size: each pixel copies its own; from one pixel: all copy pixel 0.
    table.TapCount = 1;
    table.Weights.assign(count, 1.0f);
    for (int32_t i = 0; i < newSize; ++i) table.StartIndex[i] = newSize == oldSize ? i : 0;
    return table;
  }

  if (newSize < oldSize) {
    // Area coverage: the first and last taps cover partial pixels; the last
    // one stands for all the area left after the first and middle taps.
    const int32_t taps = static_cast<int32_t>(
        std::max<int64_t>(2, (int64_t{oldSize} + newSize - 1) / newSize));
    table.TapCount = taps;
    table.Weights.resize(count * static_cast<size_t>(taps));
    const double factor = static_cast<double>(oldSize) / static_cast<double>(newSize);
    const float middle = static_cast<float>(1.0 / factor);
    float* w = table.Weights.data();
    for (int32_t i = 0; i < newSize; ++i) {
      const double p = factor * i;
      const double s = std::floor(p);
      const double first = 1.0 - (p - s);
      table.StartIndex[i] = static_cast<int32_t>(s);
      *w++ = static_cast<float>(first / factor);
      for (int32_t k = 0; k < taps - 2; ++k) *w++ = middle;
      *w++ = static_cast<float>((factor - first - (taps - 2)) / factor);
    }
    return table;
  }

  // Enlarging from two or more pixels: two taps. The kernel is evaluated at
  // the share of pixel s (1 minus the fractional position) over the radius,
  // and the second weight is 1 - v taken from the unrounded double v.
  table.TapCount = 2;
  table.Weights.resize(count * 2);
  const double factor = static_cast<double>(oldSize - 1) / static_cast<double>(newSize);
  const double radius = KernelRadius();
  float* w = table.Weights.data();
  for (int32_t i = 0; i < newSize; ++i) {
    const double p = factor * i + factor / 2.0;
    const double s = std::floor(p);
    const double first = 1.0 - (p - s);
    double v = Kernel(first / radius);
    v = std::min(1.0, std::max(0.0, v));
    table.StartIndex[i] = static_cast<int32_t>(s);
    *w++ = static_cast<float>(v);
    *w++ = static_cast<float>(1.0 - v);
  }
  return table;
}

namespace {

// Rounds 0 <= v < 2^52 to the nearest integer, ties to even. Adding 2^52
// leaves no bits for a fraction, so that addition rounds in the default
// rounding mode (to nearest, ties to even) and the subtraction is exact: the
// same result as std::lrint, without a library call per term. The trick needs
// double arithmetic done in double (SSE), not in x87 extended precision.
static_assert(FLT_EVAL_METHOD == 0, "RoundHalfEven needs double evaluation in double");
inline double RoundHalfEven(double v) {
  constexpr double kTwo52 = 4503599627370496.0;
  return (v + kTwo52) - kTwo52;
}

// One output colour being summed, channels in the order red, green, blue,
// alpha. Each term is the exact product of a 16-bit channel and a float
// weight (at most 40 significant bits, exact in double), rounded on its own;
// the sum saturates at 65535 after every term. Sums are whole numbers far
// below 2^53, so keeping them in doubles is exact.
struct TColorSum {
  double Channel[4] = {0, 0, 0, 0};

  void Add(const TFPColor& c, double weight) {
    const double value[4] = {static_cast<double>(c.Red), static_cast<double>(c.Green),
                             static_cast<double>(c.Blue), static_cast<double>(c.Alpha)};
    for (int i = 0; i < 4; ++i)
      Channel[i] = std::min(Channel[i] + RoundHalfEven(value[i] * weight), 65535.0);
  }
  TFPColor Color() const {
    return TFPColor{static_cast<uint16_t>(Channel[0]), static_cast<uint16_t>(Channel[1]),
                    static_cast<uint16_t>(Channel[2]), static_cast<uint16_t>(Channel[3])};
  }
};

// Filters source row sy horizontally into out[0..width-1]; pixelAt(sx, sy)
// reads one source pixel.
template <typename PixelAt>
void FilterRow(const TFPWeightTable& hor, int32_t sy, TFPColor* out, PixelAt pixelAt) {
  const int32_t taps = hor.TapCount;
  const float* w = hor.Weights.data();
  for (int32_t dx = 0; dx < hor.Count(); ++dx, w += taps) {
    const int32_t start = hor.StartIndex[dx];
    TColorSum sum;
    for (int32_t k = 0; k < taps; ++k) sum.Add(pixelAt(start + k, sy), w[k]);
    out[dx] = sum.Color();
  }
}

// Moves the vertical window to destination row dy: buffer rows still
// needed move up, and only the source rows entering the window are
// filtered, by fillRow(source row, buffer row). srcY is the window's first
// source row.
template <typename FillRow>
void SlideWindow(const TFPWeightTable& ver, int32_t dy, std::vector<TFPColor>& buffer,
                 size_t rowLength, int32_t& srcY, FillRow fillRow) {
  const int32_t rows = ver.TapCount;
  int32_t fresh;
  if (dy == 0) {
    srcY = ver.StartIndex[0];
    fresh = rows;
  } else {
    const int32_t start = ver.StartIndex[dy];
    fresh = start - srcY;
    srcY = start;
    if (fresh > 0 && fresh < rows)
      std::memmove(buffer.data(), buffer.data() + static_cast<size_t>(fresh) * rowLength,
                   static_cast<size_t>(rows - fresh) * rowLength * sizeof(TFPColor));
  }
  fresh = std::min(fresh, rows);
  for (int32_t r = rows - fresh; r < rows; ++r)
    fillRow(srcY + r, buffer.data() + static_cast<size_t>(r) * rowLength);
}

// --- Whole-row passes for a source read straight from its store. Same
// terms, same order, same rounding and clamping as TColorSum, with integer
// sums (every rounded term and sum is a whole number below 2^17), the four
// channels of a pixel side by side.

inline int32_t RoundedTerm(uint16_t value, float weight) {
  return static_cast<int32_t>(RoundHalfEven(static_cast<double>(value) * weight));
}

// The rounded terms of one weight for every 16-bit value. Shrinking tables
// repeat one weight (1 / factor) for all their middle taps: a lookup then
// replaces the product and its rounding, with the same results.
struct TTermTable {
  float Weight = 0;
  std::vector<uint16_t> Rounded;

  bool Has(float weight) const { return !Rounded.empty() && weight == Weight; }
  void Build(float weight) {
    Weight = weight;
    Rounded.resize(65536);
    for (uint32_t v = 0; v < 65536; ++v)
      Rounded[v] = static_cast<uint16_t>(RoundedTerm(static_cast<uint16_t>(v), weight));
  }
};

// The repeated middle weight of a shrinking table, worth a term table when
// it serves many more terms than the table has cells; valuesPerEntry is the
// number of channel values each entry filters.
bool MiddleWeight(const TFPWeightTable& table, int64_t valuesPerEntry, float& weight) {
  if (table.TapCount < 3 || table.Weights.empty()) return false;
  if (valuesPerEntry * table.Count() * (table.TapCount - 2) < 4 * 65536) return false;
  weight = table.Weights[1];
  return true;
}

#if defined(__SSE2__)
// Four channels at once in SSE2 lanes. Each lane does what RoundedTerm and
// a clamp at 65535 do: the product and the two additions of the rounding are the
// same IEEE double operations, and the truncating conversion of the
// (already whole) result is exact.
struct TSum4 {
  __m128i V = _mm_setzero_si128();  // red, green, blue, alpha as int32

  static __m128i Widen(const TFPColor& c) {
    return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&c)),
                              _mm_setzero_si128());
  }
  static __m128i Rounded(__m128i values, float weight) {
    const __m128d w = _mm_set1_pd(static_cast<double>(weight));
    const __m128d magic = _mm_set1_pd(4503599627370496.0);
    const __m128d lo = _mm_cvtepi32_pd(values);
    const __m128d hi = _mm_cvtepi32_pd(_mm_shuffle_epi32(values, _MM_SHUFFLE(1, 0, 3, 2)));
    const __m128d rlo = _mm_sub_pd(_mm_add_pd(_mm_mul_pd(lo, w), magic), magic);
    const __m128d rhi = _mm_sub_pd(_mm_add_pd(_mm_mul_pd(hi, w), magic), magic);
    return _mm_unpacklo_epi64(_mm_cvttpd_epi32(rlo), _mm_cvttpd_epi32(rhi));
  }
  // Sums and terms are never negative: min(sum, 65535) by one comparison.
  static __m128i Saturate(__m128i v) {
    const __m128i top = _mm_set1_epi32(65535);
    const __m128i over = _mm_cmpgt_epi32(v, top);
    return _mm_or_si128(_mm_andnot_si128(over, v), _mm_and_si128(over, top));
  }
  void Add(__m128i terms) { V = Saturate(_mm_add_epi32(V, terms)); }

  TFPColor Color() const {
    alignas(16) int32_t c[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(c), V);
    return TFPColor{static_cast<uint16_t>(c[0]), static_cast<uint16_t>(c[1]),
                    static_cast<uint16_t>(c[2]), static_cast<uint16_t>(c[3])};
  }
};

inline void AddTerm(TSum4& sum, const TFPColor& c, float weight, const TTermTable& terms) {
  if (terms.Has(weight)) {
    const uint16_t* t = terms.Rounded.data();
    sum.Add(_mm_set_epi32(t[c.Alpha], t[c.Blue], t[c.Green], t[c.Red]));
  } else {
    sum.Add(TSum4::Rounded(TSum4::Widen(c), weight));
  }
}
#else
inline int32_t Saturated(int32_t sum) { return sum < 65535 ? sum : 65535; }

struct TSum4 {
  int32_t C[4] = {0, 0, 0, 0};
  TFPColor Color() const {
    return TFPColor{static_cast<uint16_t>(C[0]), static_cast<uint16_t>(C[1]),
                    static_cast<uint16_t>(C[2]), static_cast<uint16_t>(C[3])};
  }
};

inline void AddTerm(TSum4& sum, const TFPColor& c, float weight, const TTermTable& terms) {
  const uint16_t v[4] = {c.Red, c.Green, c.Blue, c.Alpha};
  for (int i = 0; i < 4; ++i)
    sum.C[i] = Saturated(sum.C[i] + (terms.Has(weight) ? terms.Rounded[v[i]]
                                                       : RoundedTerm(v[i], weight)));
}
#endif

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#define TINTMILL_ROWS_AVX2 1
// The same terms four channels at a time in one AVX2 register of doubles:
// the widening and the product are exact, and the conversion to integers
// rounds to nearest with ties to even (the processor's default rounding,
// which the addition of 2^52 in RoundHalfEven relies on too), so each lane
// gives RoundedTerm's result. The sums are clamped once, at the end: every
// term is at least 0, so a sum clamped to 65535 after each term ends as
// min(total, 65535), which is what a single clamp gives (the totals stay
// far below 2^31 for the tap counts this path takes, see TRowScaler).
__attribute__((target("avx2"))) inline __m128i TermsAvx2(const TFPColor& c, __m256d weight) {
  const __m256d v =
      _mm256_cvtepi32_pd(_mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&c))));
  return _mm256_cvtpd_epi32(_mm256_mul_pd(v, weight));
}

__attribute__((target("avx2"))) inline void StoreClamped(__m128i sum, TFPColor* out) {
  // Sums are never negative: unsigned saturation to 16 bits is the clamp.
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi32(sum, sum));
}

// Horizontal pass; weights are the table's, widened to double once.
template <int Taps>
__attribute__((target("avx2"))) void FilterLineAvx2(const TFPWeightTable& hor, const double* weights,
                                                    const TFPColor* line, TFPColor* out) {
  const int32_t taps = Taps > 0 ? Taps : hor.TapCount;
  const double* w = weights;
  const int32_t* start = hor.StartIndex.data();
  for (int32_t dx = 0; dx < hor.Count(); ++dx, w += taps) {
    const TFPColor* p = line + start[dx];
    // Integer sums of terms: any grouping gives the same total.
    __m128i sum = _mm_setzero_si128(), other = _mm_setzero_si128();
    int32_t k = 0;
    for (; k + 2 <= taps; k += 2) {
      sum = _mm_add_epi32(sum, TermsAvx2(p[k], _mm256_broadcast_sd(w + k)));
      other = _mm_add_epi32(other, TermsAvx2(p[k + 1], _mm256_broadcast_sd(w + k + 1)));
    }
    if (k < taps) sum = _mm_add_epi32(sum, TermsAvx2(p[k], _mm256_broadcast_sd(w + k)));
    StoreClamped(_mm_add_epi32(sum, other), out + dx);
  }
}

// Vertical pass: out[j] = the clamped sum over the window's rows of
// rows[r][j] times weight r, rows in order.
__attribute__((target("avx2"))) void SumRowsAvx2(const TFPColor* const* rows, const double* weights,
                                                 int32_t count, size_t width, TSum4* sums,
                                                 TFPColor* out) {
  if (count == 2) {
    // Two rows per destination row (halving, enlarging): one pass.
    const __m256d w0 = _mm256_broadcast_sd(weights), w1 = _mm256_broadcast_sd(weights + 1);
    for (size_t j = 0; j < width; ++j)
      StoreClamped(_mm_add_epi32(TermsAvx2(rows[0][j], w0), TermsAvx2(rows[1][j], w1)), out + j);
    return;
  }
  for (size_t j = 0; j < width; ++j) sums[j].V = _mm_setzero_si128();
  for (int32_t r = 0; r < count; ++r) {
    const __m256d w = _mm256_broadcast_sd(weights + r);
    const TFPColor* row = rows[r];
    for (size_t j = 0; j < width; ++j) sums[j].V = _mm_add_epi32(sums[j].V, TermsAvx2(row[j], w));
  }
  for (size_t j = 0; j < width; ++j) StoreClamped(sums[j].V, out + j);
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

// Horizontal pass of one source row (line) into out[0..Count-1].
void FilterLine(const TFPWeightTable& hor, const TFPColor* line, TFPColor* out,
                const TTermTable& terms) {
  const int32_t taps = hor.TapCount;
  const float* w = hor.Weights.data();
  for (int32_t dx = 0; dx < hor.Count(); ++dx, w += taps) {
    const TFPColor* p = line + hor.StartIndex[dx];
    TSum4 sum;
    for (int32_t k = 0; k < taps; ++k) AddTerm(sum, p[k], w[k], terms);
    out[dx] = sum.Color();
  }
}

// Vertical pass: adds one buffer row (count pixels) with one weight to the
// running sums of a whole destination row.
void AddRow(TSum4* sums, const TFPColor* row, size_t count, float weight,
            const TTermTable& terms) {
  for (size_t j = 0; j < count; ++j) AddTerm(sums[j], row[j], weight, terms);
}

// The whole-row resampler, fed source rows top to bottom. Each row that a
// vertical window needs is filtered horizontally once, when it arrives, into
// a ring of TapCount rows (row sy in slot sy mod TapCount); a destination row
// is summed as soon as the last row of its window is in, from the window's
// rows in order. The window's rows are the ones the sliding buffer of the
// pixel-by-pixel path holds, so the terms, their order and the rounding are
// the same; only the bookkeeping differs, and the source never needs to be
// held as a whole.
class TRowScaler {
 public:
  TRowScaler(TFPWeightTable hor, TFPWeightTable ver, int32_t sourceHeight)
      : FHor(std::move(hor)), FVer(std::move(ver)), FWidth(static_cast<size_t>(FHor.Count())) {
    FRing.resize(static_cast<size_t>(FVer.TapCount) * FWidth);
    FOut.resize(FWidth);
#if defined(TINTMILL_ROWS_AVX2)
    // At most 32768 terms of at most 65535 each: an unclamped sum fits in
    // 31 bits.
    FAvx2 = HasAvx2() && !ResamplerAvx2Disabled() && FHor.TapCount <= 32768 &&
            FVer.TapCount <= 32768;
    if (FAvx2) {
      FWideSums.resize(FWidth);
      FWindow.resize(static_cast<size_t>(FVer.TapCount));
      FHorWeights.assign(FHor.Weights.begin(), FHor.Weights.end());
      FVerWeights.assign(FVer.Weights.begin(), FVer.Weights.end());
      return;
    }
#endif
    FSums.resize(FWidth);
    float middle = 0;
    if (MiddleWeight(FHor, int64_t{4} * sourceHeight, middle)) FHorTerms.Build(middle);
    if (MiddleWeight(FVer, int64_t{4} * FHor.Count(), middle)) FVerTerms.Build(middle);
  }

  // The last source row any destination row needs.
  int32_t LastRow() const {
    return FVer.Count() > 0 ? FVer.StartIndex.back() + FVer.TapCount - 1 : -1;
  }
  // Every destination row has been handed out.
  bool Finished() const { return FNext >= FVer.Count(); }

  // Source row sy (rows come in increasing order); emit(dy, row) receives
  // each destination row that becomes complete, in order.
  template <typename Emit>
  void Put(int32_t sy, const TFPColor* line, Emit&& emit) {
    const int32_t rows = FVer.TapCount;
    if (Finished() || sy < FVer.StartIndex[static_cast<size_t>(FNext)]) return;
#if defined(TINTMILL_ROWS_AVX2)
    if (FAvx2)
      FilterAvx2(line, Slot(sy));
    else
#endif
      FilterLine(FHor, line, Slot(sy), FHorTerms);
    while (!Finished()) {
      const int32_t first = FVer.StartIndex[static_cast<size_t>(FNext)];
      if (first + rows - 1 > sy) break;
      const float* vw =
          FVer.Weights.data() + static_cast<size_t>(FNext) * static_cast<size_t>(rows);
#if defined(TINTMILL_ROWS_AVX2)
      if (FAvx2) {
        for (int32_t r = 0; r < rows; ++r) FWindow[static_cast<size_t>(r)] = Slot(first + r);
        SumRowsAvx2(FWindow.data(),
                    FVerWeights.data() + static_cast<size_t>(FNext) * static_cast<size_t>(rows),
                    rows, FWidth, FWideSums.data(), FOut.data());
      } else
#endif
      {
        std::fill(FSums.begin(), FSums.end(), TSum4{});
        for (int32_t r = 0; r < rows; ++r)
          AddRow(FSums.data(), Slot(first + r), FWidth, vw[r], FVerTerms);
        for (size_t dx = 0; dx < FWidth; ++dx) FOut[dx] = FSums[dx].Color();
      }
      emit(FNext, FOut.data());
      ++FNext;
    }
  }

 private:
#if defined(TINTMILL_ROWS_AVX2)
  // The tap loop unrolled for the usual small tap counts.
  void FilterAvx2(const TFPColor* line, TFPColor* out) const {
    const double* w = FHorWeights.data();
    switch (FHor.TapCount) {
      case 1: FilterLineAvx2<1>(FHor, w, line, out); break;
      case 2: FilterLineAvx2<2>(FHor, w, line, out); break;
      case 3: FilterLineAvx2<3>(FHor, w, line, out); break;
      case 4: FilterLineAvx2<4>(FHor, w, line, out); break;
      default: FilterLineAvx2<0>(FHor, w, line, out); break;
    }
  }
#endif

  TFPColor* Slot(int32_t sy) {
    return FRing.data() + static_cast<size_t>(sy % FVer.TapCount) * FWidth;
  }

  TFPWeightTable FHor, FVer;
  size_t FWidth;
  std::vector<TFPColor> FRing;
  std::vector<TSum4> FSums;
  std::vector<TFPColor> FOut;
  TTermTable FHorTerms, FVerTerms;
  int32_t FNext = 0;
#if defined(TINTMILL_ROWS_AVX2)
  bool FAvx2 = false;
  std::vector<TSum4> FWideSums;
  std::vector<const TFPColor*> FWindow;
  std::vector<double> FHorWeights, FVerWeights;
#endif
};

}  // namespace

void TFPBaseInterpolation::ExecuteRows(const TFPColor* store, int32_t x, int32_t y, int32_t width,
                                       const TFPWeightTable& hor, const TFPWeightTable& ver) {
  const TFPCustomImage& source = *Image();
  TFPCustomCanvas& canvas = *Canvas();
  const size_t sourceWidth = static_cast<size_t>(source.Width());

  // A plain memory image behind a plain image canvas takes whole rows; any
  // other target gets every pixel through the canvas.
  TFPColor* target = nullptr;
  int32_t targetWidth = 0, targetHeight = 0;
  if (typeid(canvas) == typeid(TFPImageCanvas)) {
    TFPCustomImage& image = static_cast<TFPImageCanvas&>(canvas).Image();
    target = fprows::DirectStore(image);
    targetWidth = image.Width();
    targetHeight = image.Height();
  }

  // Destination coordinates beyond the 32-bit range lie outside every
  // canvas: such rows and columns are not written.
  auto emit = [&](int32_t dy, const TFPColor* out) {
    const int64_t ty = int64_t{y} + dy;
    if (ty > std::numeric_limits<int32_t>::max()) return;
    if (target) {
      // Only the part of the row inside the image is written.
      if (ty < 0 || ty >= targetHeight) return;
      const int64_t from = std::max<int64_t>(x, 0);
      const int64_t to = std::min<int64_t>(int64_t{x} + width, targetWidth);
      TFPColor* line = target + static_cast<size_t>(ty) * static_cast<size_t>(targetWidth);
      for (int64_t tx = from; tx < to; ++tx) line[tx] = out[static_cast<size_t>(tx - x)];
    } else {
      for (int32_t dx = 0; dx < width; ++dx) {
        const int64_t tx = int64_t{x} + dx;
        if (tx > std::numeric_limits<int32_t>::max()) break;
        canvas.SetPixelColor(static_cast<int32_t>(tx), static_cast<int32_t>(ty), out[dx]);
      }
    }
  };

  TRowScaler scaler(hor, ver, source.Height());
  for (int32_t sy = 0; sy <= scaler.LastRow() && !scaler.Finished(); ++sy)
    scaler.Put(sy, store + static_cast<size_t>(sy) * sourceWidth, emit);
}

// --- Scaling rows as a decoder delivers them.

struct TFPScalingRowSink::TState {
  std::unique_ptr<TRowScaler> Scaler;
};

TFPScalingRowSink::TFPScalingRowSink(TFPMemoryImage& target, const TFPBaseInterpolation& filter)
    : FTarget(target), FFilter(filter), FState(std::make_unique<TState>()) {}

TFPScalingRowSink::~TFPScalingRowSink() = default;

void TFPScalingRowSink::Begin(int32_t width, int32_t height) {
  FComplete = false;
  FSourceWidth = width;
  FSourceHeight = height;
  FState->Scaler.reset();
  if (width <= 0 || height <= 0 || FTarget.Width() <= 0 || FTarget.Height() <= 0) return;
  FState->Scaler = std::make_unique<TRowScaler>(FFilter.BuildWeightTable(width, FTarget.Width()),
                                                FFilter.BuildWeightTable(height, FTarget.Height()),
                                                height);
}

void TFPScalingRowSink::PutRow(int32_t y, const TFPColor* row) {
  if (!FState->Scaler) return;
  FState->Scaler->Put(y, row, [this](int32_t dy, const TFPColor* out) {
    fprows::StoreRow(FTarget, dy, out, FTarget.Width());
  });
}

void TFPScalingRowSink::End() {
  // Every destination row must have been written; a decoder that stopped
  // short leaves the sink incomplete.
  FComplete = FSourceWidth > 0 && FSourceHeight > 0 &&
              (!FState->Scaler || FState->Scaler->Finished());
}

void TFPBaseInterpolation::Execute(int32_t x, int32_t y, int32_t width, int32_t height) {
  const TFPCustomImage* source = Image();
  TFPCustomCanvas* canvas = Canvas();
  if (!source || !canvas) return;
  if (width <= 0 || height <= 0 || source->Width() <= 0 || source->Height() <= 0) return;

  const TFPWeightTable hor = BuildWeightTable(source->Width(), width);
  const TFPWeightTable ver = BuildWeightTable(source->Height(), height);
  const int32_t rows = ver.TapCount;
  const size_t rowLength = static_cast<size_t>(width);
  std::vector<TFPColor> buffer(static_cast<size_t>(rows) * rowLength);

  // A plain memory image in direct mode is read straight from its store,
  // in whole rows: the tables keep every index inside the image, so the
  // checked read would never fail and gives the same colours.
  if (const TFPColor* store = fprows::DirectStore(*source)) {
    ExecuteRows(store, x, y, width, hor, ver);
    return;
  }

  // Any other source: pixel by pixel through the checked read.
  auto fillRow = [&](int32_t sy, TFPColor* out) {
    FilterRow(hor, sy, out,
              [source](int32_t sx, int32_t row) { return source->GetPixelColor(sx, row); });
  };

  int32_t srcY = 0;
  for (int32_t dy = 0; dy < height; ++dy) {
    SlideWindow(ver, dy, buffer, rowLength, srcY, fillRow);

    // Destination coordinates beyond the 32-bit range lie outside every
    // canvas; skip them rather than overflow.
    const int64_t ty = int64_t{y} + dy;
    if (ty > std::numeric_limits<int32_t>::max()) break;
    const float* vw = ver.Weights.data() + static_cast<size_t>(dy) * static_cast<size_t>(rows);
    for (int32_t dx = 0; dx < width; ++dx) {
      const int64_t tx = int64_t{x} + dx;
      if (tx > std::numeric_limits<int32_t>::max()) break;
      TColorSum sum;
      for (int32_t r = 0; r < rows; ++r)
        sum.Add(buffer[static_cast<size_t>(r) * rowLength + static_cast<size_t>(dx)], vw[r]);
      canvas->SetPixelColor(static_cast<int32_t>(tx), static_cast<int32_t>(ty), sum.Color());
    }
  }
}
