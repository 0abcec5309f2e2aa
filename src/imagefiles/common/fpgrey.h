// What the encoders share: the grey value of a colour for grey output.
#pragma once

#include <cmath>
#include <cstdint>

#include "image/fpimage.h"

// Luma with the weights 0.299, 0.587 and 0.114 as single-precision
// constants. The sum is formed in double, where each product of a float
// weight and a 16-bit value is exact, rounded half to even and capped at
// 65535.
inline uint16_t GreyOf(const TFPColor& c) {
  const double sum = static_cast<double>(0.299f) * c.Red + static_cast<double>(0.587f) * c.Green +
                     static_cast<double>(0.114f) * c.Blue;
  const double grey = std::nearbyint(sum);
  return grey >= 65535.0 ? uint16_t{65535} : static_cast<uint16_t>(grey);
}
