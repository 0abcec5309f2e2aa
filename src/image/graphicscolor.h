// Conversions between the image model's 16-bit colours, the GUI layer's
// 32-bit colours ($00BBGGRR) and colour text: an identifier from the colour
// table or "$" and eight hexadecimal digits. Reading text accepts any
// identifier (ASCII case ignored) or a 32-bit integer in decimal, hex, octal
// or binary; anything else raises EConvertError.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "image/fpimage.h"

// Ordinary colours are 0..$FFFFFF; other values name special colours.
using TGraphicsColor = int32_t;

// Text that is neither a colour identifier nor an integer.
class EConvertError : public std::runtime_error {
 public:
  explicit EConvertError(const std::string& message) : std::runtime_error(message) {}
};

struct TGraphicsColorIdent {
  const char* Name;
  TGraphicsColor Value;
};

// The 107 identifiers in lookup order; rows 0..19 are the only ones with
// values in 0..$FFFFFF.
inline constexpr int GraphicsColorIdentCount = 107;
extern const TGraphicsColorIdent GraphicsColorIdents[GraphicsColorIdentCount];

// The special colours used by name in the code.
inline constexpr TGraphicsColor clNone = 0x1FFFFFFF;
inline constexpr TGraphicsColor clDefault = 0x20000000;
inline constexpr TGraphicsColor clBtnFace = static_cast<TGraphicsColor>(0x8000000Fu);

// High byte of each channel; alpha is dropped.
TGraphicsColor FPColorToGraphicsColor(const TFPColor& color);
// Each byte times 257, alpha 65535; bits 24..31 are ignored.
TFPColor GraphicsColorToFPColor(TGraphicsColor color);
// The first identifier with this value, else "$" and eight upper-case hex
// digits of the 32-bit pattern.
std::string GraphicsColorToText(TGraphicsColor color);
// An identifier ignoring ASCII case, else a 32-bit integer; raises
// EConvertError "\"<text>\" is an invalid integer".
TGraphicsColor TextToGraphicsColor(const std::string& text);
