// Colour distance for the palette statistics: a colour's 8-bit RGB and its
// studio-range BT.601 Y, U, V (computed in x87 extended precision so that
// every build gives the same integers), and the search for the nearest
// palette entry under one of four colour-space modes. An unknown mode
// raises std::range_error.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "image/fpimage.h"

// Colour-space modes, numbered like the items of the window's colour-space box.
enum TColorSpaceMode : int32_t {
  csmRGB = 0,       // squared 8-bit RGB differences
  csmYUV111 = 1,    // Y, U, V weighted 1, 1, 1
  csmYUV411 = 2,    // Y, U, V weighted 4, 1, 1 (the window's start value)
  csmYUV144 = 3,    // Y, U, V weighted 1, 4, 4
};

struct TRGB8 {
  uint8_t R8 = 0;
  uint8_t G8 = 0;
  uint8_t B8 = 0;
  friend constexpr bool operator==(const TRGB8&, const TRGB8&) = default;
};

// Y in 0..220; U and V in -112..112 (no +16 / +128 offsets).
struct TYUV {
  uint8_t Y = 0;
  int16_t U = 0;
  int16_t V = 0;
  friend constexpr bool operator==(const TYUV&, const TYUV&) = default;
};

// BT.601 studio-range coefficients, each the 80-bit extended value nearest to
// its six-digit decimal. Written as hexadecimal literals of the exact 64-bit
// significand so that no decimal-to-binary conversion is involved.
struct TYUVCoefficients {
  static constexpr long double YR = 0x8379B77C02AFDDA9p-65L;   //  0.256788
  static constexpr long double YG = 0x810E991FF7164C73p-64L;   //  0.504129
  static constexpr long double YB = 0xC882F0E0A84BE404p-67L;   //  0.097906
  static constexpr long double UR = -0x97C7C5260F5E41D5p-66L;  // -0.148223
  static constexpr long double UG = 0x94FD08D4BAD7D7C3p-65L;   //  0.290993
  static constexpr long double UBVR = 0xE0E0EB67C286F8ADp-65L; //  0.439216 (U's blue, V's red)
  static constexpr long double VG = 0xBC4EB56FB8F57F73p-65L;   //  0.367788
  static constexpr long double VB = 0x924851A86940357Ap-67L;   //  0.071427
};

// The high byte of each channel; alpha is ignored.
TRGB8 ColorToRGB8(const TFPColor& color);

// Y, U, V from the 16-bit channels, rounded half to even; alpha is ignored.
// Computed in double and redone in extended precision only when a value
// lies so close to a rounding boundary that the two could disagree: the
// same integers as ColorToYUVExtended, several times faster.
TYUV ColorToYUV(const TFPColor& color);
// ColorToYUV of `count` colours into `out`: four at a time with AVX where
// the processor has it (the same operations in the same order, so the same
// integers), one at a time otherwise.
void ColorsToYUV(const TFPColor* colors, size_t count, TYUV* out);
// The defining computation, all in x87 extended precision.
TYUV ColorToYUVExtended(const TFPColor& color);

// The signed 32-bit distance between two decomposed colours in `mode`.
int32_t ColorDistance(const TRGB8& a8, const TYUV& ayuv, const TRGB8& b8, const TYUV& byuv,
                      int32_t mode);

// Nearest-entry search over a palette whose entries are decomposed once,
// for the statistics stage, which searches the same palette for every pixel.
// Copies the entries: later changes to the palette are not seen.
//
// The answer depends only on the pixel's 8-bit RGB (mode 0) or its Y, U, V
// (modes 1 to 3), and photos repeat those keys a lot, so each mode keeps a
// table from key to index, filled on first sight of a key. Tables are
// allocated lazily as zero pages (only the touched ones cost memory) and
// are used while the palette has at most 255 entries (cell = index + 1,
// 0 = not searched yet). Not thread-safe: Nearest fills the tables.
class TNearestPaletteSearch {
 public:
  explicit TNearestPaletteSearch(const TFPPalette& palette);

  int32_t EntryCount() const { return FCount; }
  // Index of the nearest entry (lowest index among equals), -1 when empty.
  int32_t Nearest(const TFPColor& color, int32_t mode);
  // The same answer without the tables: a full search over the entries.
  int32_t NearestUncached(const TFPColor& color, int32_t mode) const;
  // The answer for a pixel whose key is `cell`: its 8-bit RGB as
  // RGBCell gives it (mode 0), its Y, U, V as YUVCell does (modes 1 to 3).
  // The key is all the search depends on, so counts per key can be folded
  // into the statistics without the pixels.
  int32_t NearestOfCell(uint32_t cell, int32_t mode) const;

 private:
  struct TFreeDeleter {
    void operator()(uint8_t* p) const;
  };
  using TTable = std::unique_ptr<uint8_t, TFreeDeleter>;

  // Searches for the decomposed key (a, b, c) = (R8, G8, B8) in mode 0,
  // (Y, U, V) otherwise.
  int32_t Search(int32_t a, int32_t b, int32_t c, int32_t mode) const;
  uint8_t* Table(int32_t mode);

  int32_t FCount = 0;
  // The entries' decompositions, one array per component, so that a
  // search runs over plain integer arrays.
  std::vector<int32_t> FR8, FG8, FB8, FY, FU, FV;
  TTable FTables[4];
  bool FTableFailed[4] = {false, false, false, false};
  // Per mode, the entries in ascending order of the component that weighs
  // most in that mode's distance (R8, Y, Y, U), as (value, index) pairs:
  // the search walks outwards from the pixel's value and stops once that
  // component alone puts every further entry beyond the best distance.
  std::vector<std::pair<int32_t, int32_t>> FByAxis[4];
};

// The keys of the nearest-entry search: 8-bit RGB (mode 0), Y, U, V
// (modes 1 to 3), each as a cell number below its count.
inline constexpr uint32_t RGBCellCount = uint32_t{1} << 24;
inline constexpr uint32_t YUVCellCount = uint32_t{221} * 225 * 225;
inline uint32_t RGBCell(const TRGB8& c) {
  return (uint32_t{c.R8} << 16) | (uint32_t{c.G8} << 8) | uint32_t{c.B8};
}
inline uint32_t YUVCell(const TYUV& c) {
  return (uint32_t{c.Y} * 225 + static_cast<uint32_t>(c.U + 112)) * 225 +
         static_cast<uint32_t>(c.V + 112);
}
// The cell count of a mode's keys; raises std::range_error for an unknown mode.
uint32_t ColorCellCount(int32_t mode);
// The key of a pixel in `mode`.
inline uint32_t ColorCell(const TFPColor& color, int32_t mode) {
  return mode == csmRGB ? RGBCell(ColorToRGB8(color)) : YUVCell(ColorToYUV(color));
}

// Index of the entry of `palette` nearest to `color` under `mode` (0..3);
// among entries at the same distance the lowest index wins; -1 when the
// palette is empty.
int32_t NearestPaletteIndex(const TFPColor& color, const TFPPalette& palette, int32_t mode);
