// The colour identifier table and the four colour conversions. Special
// values: system colours are $80000000 plus the platform's system colour
// number, theme roles are -(1 + role + 32 * group) with the groups plain,
// Normal, Disabled and Active; all distinct and outside 0..$FFFFFF.
#include "image/graphicscolor.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace {

constexpr TGraphicsColor System(uint32_t number) {
  return static_cast<TGraphicsColor>(0x80000000u + number);
}

// Theme roles in the order Foreground, Button, Light, Midlight, Dark, Mid,
// Text, BrightText, ButtonText, Base, Background, Shadow, Highlight,
// HighlightedText.
constexpr TGraphicsColor Role(int group, int role) { return -(1 + role + 32 * group); }

}  // namespace

const TGraphicsColorIdent GraphicsColorIdents[GraphicsColorIdentCount] = {
    {"clBlack", 0x000000},
    {"clMaroon", 0x000080},
    {"clGreen", 0x008000},
    {"clOlive", 0x008080},
    {"clNavy", 0x800000},
    {"clPurple", 0x800080},
    {"clTeal", 0x808000},
    {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},
    {"clLime", 0x00FF00},
    {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},
    {"clFuchsia", 0xFF00FF},
    {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0},
    {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},
    {"clMedGray", 0xA4A0A0},
    {"clNone", clNone},
    {"clDefault", clDefault},
    {"clScrollBar", System(0)},
    {"clBackground", System(1)},
    {"clActiveCaption", System(2)},
    {"clInactiveCaption", System(3)},
    {"clMenu", System(4)},
    {"clMenuBar", System(30)},
    {"clMenuHighlight", System(29)},
    {"clMenuText", System(7)},
    {"clWindow", System(5)},
    {"clWindowFrame", System(6)},
    {"clWindowText", System(8)},
    {"clCaptionText", System(9)},
    {"clActiveBorder", System(10)},
    {"clInactiveBorder", System(11)},
    {"clAppWorkspace", System(12)},
    {"clHighlight", System(13)},
    {"clHighlightText", System(14)},
    {"clBtnFace", System(15)},
    {"clBtnShadow", System(16)},
    {"clGrayText", System(17)},
    {"clBtnText", System(18)},
    {"clInactiveCaptionText", System(19)},
    {"clBtnHighlight", System(20)},
    {"cl3DDkShadow", System(21)},
    {"cl3DLight", System(22)},
    {"clInfoText", System(23)},
    {"clInfoBk", System(24)},
    {"clHotLight", System(26)},
    {"clGradientActiveCaption", System(27)},
    {"clGradientInactiveCaption", System(28)},
    {"clForm", System(31)},
    {"clForeground", Role(0, 0)},
    {"clButton", Role(0, 1)},
    {"clLight", Role(0, 2)},
    {"clMidlight", Role(0, 3)},
    {"clDark", Role(0, 4)},
    {"clMid", Role(0, 5)},
    {"clText", Role(0, 6)},
    {"clBrightText", Role(0, 7)},
    {"clButtonText", Role(0, 8)},
    {"clBase", Role(0, 9)},
    {"clShadow", Role(0, 11)},
    {"clHighlightedText", Role(0, 13)},
    {"clNormalForeground", Role(1, 0)},
    {"clNormalButton", Role(1, 1)},
    {"clNormalLight", Role(1, 2)},
    {"clNormalMidlight", Role(1, 3)},
    {"clNormalDark", Role(1, 4)},
    {"clNormalMid", Role(1, 5)},
    {"clNormalText", Role(1, 6)},
    {"clNormalBrightText", Role(1, 7)},
    {"clNormalButtonText", Role(1, 8)},
    {"clNormalBase", Role(1, 9)},
    {"clNormalBackground", Role(1, 10)},
    {"clNormalShadow", Role(1, 11)},
    {"clNormalHighlight", Role(1, 12)},
    {"clNormalHighlightedText", Role(1, 13)},
    {"clDisabledForeground", Role(2, 0)},
    {"clDisabledButton", Role(2, 1)},
    {"clDisabledLight", Role(2, 2)},
    {"clDisabledMidlight", Role(2, 3)},
    {"clDisabledDark", Role(2, 4)},
    {"clDisabledMid", Role(2, 5)},
    {"clDisabledText", Role(2, 6)},
    {"clDisabledBrightText", Role(2, 7)},
    {"clDisabledButtonText", Role(2, 8)},
    {"clDisabledBase", Role(2, 9)},
    {"clDisabledBackground", Role(2, 10)},
    {"clDisabledShadow", Role(2, 11)},
    {"clDisabledHighlight", Role(2, 12)},
    {"clDisabledHighlightedText", Role(2, 13)},
    {"clActiveForeground", Role(3, 0)},
    {"clActiveButton", Role(3, 1)},
    {"clActiveLight", Role(3, 2)},
    {"clActiveMidlight", Role(3, 3)},
    {"clActiveDark", Role(3, 4)},
    {"clActiveMid", Role(3, 5)},
    {"clActiveText", Role(3, 6)},
    {"clActiveBrightText", Role(3, 7)},
    {"clActiveButtonText", Role(3, 8)},
    {"clActiveBase", Role(3, 9)},
    {"clActiveBackground", Role(3, 10)},
    {"clActiveShadow", Role(3, 11)},
    {"clActiveHighlight", Role(3, 12)},
    {"clActiveHighlightedText", Role(3, 13)},
};

TGraphicsColor FPColorToGraphicsColor(const TFPColor& color) {
  const uint32_t value = (uint32_t{color.Red} >> 8) | (uint32_t{color.Green} & 0xFF00u) |
                         ((uint32_t{color.Blue} << 8) & 0xFF0000u);
  return static_cast<TGraphicsColor>(value);
}

TFPColor GraphicsColorToFPColor(TGraphicsColor color) {
  const uint32_t v = static_cast<uint32_t>(color);
  // byte * 257 repeats the byte in the low half: 0 stays 0, 255 is 65535.
  auto channel = [](uint32_t byte) { return static_cast<uint16_t>(byte * 257u); };
  return TFPColor{channel(v & 0xFFu), channel((v >> 8) & 0xFFu), channel((v >> 16) & 0xFFu),
                  0xFFFF};
}

namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Lookup aids built once from the table, giving the same answers as a scan
// from the first row (the round trip over all colours calls both lookups
// 2^24 times): rows sorted by value (ties by row, so the first row wins),
// name lengths, and which characters can start a name.
struct TIdentIndex {
  int ByValue[GraphicsColorIdentCount];
  size_t Lengths[GraphicsColorIdentCount];
  bool Initial[256];
};

const TIdentIndex& IdentIndex() {
  static const TIdentIndex index = [] {
    TIdentIndex built{};
    for (int i = 0; i < GraphicsColorIdentCount; ++i) {
      built.ByValue[i] = i;
      built.Lengths[i] = std::strlen(GraphicsColorIdents[i].Name);
      built.Initial[static_cast<unsigned char>(AsciiLower(GraphicsColorIdents[i].Name[0]))] = true;
    }
    std::stable_sort(std::begin(built.ByValue), std::end(built.ByValue), [](int a, int b) {
      return GraphicsColorIdents[a].Value < GraphicsColorIdents[b].Value;
    });
    return built;
  }();
  return index;
}

}  // namespace

std::string GraphicsColorToText(TGraphicsColor color) {
  const TIdentIndex& index = IdentIndex();
  const int* row = std::lower_bound(
      std::begin(index.ByValue), std::end(index.ByValue), color,
      [](int r, TGraphicsColor value) { return GraphicsColorIdents[r].Value < value; });
  if (row != std::end(index.ByValue) && GraphicsColorIdents[*row].Value == color)
    return GraphicsColorIdents[*row].Name;
  static constexpr char digits[] = "0123456789ABCDEF";
  const uint32_t v = static_cast<uint32_t>(color);
  std::string text(9, '$');
  for (int i = 0; i < 8; ++i) text[8 - i] = digits[(v >> (4 * i)) & 0xFu];
  return text;
}

namespace {

// Equal ignoring the case of A-Z only; text and name have the same length.
bool SameIdentifier(const std::string& text, const char* name) {
  for (size_t i = 0; i < text.size(); ++i)
    if (AsciiLower(text[i]) != AsciiLower(name[i])) return false;
  return true;
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Blanks and tabs, one sign, one base prefix ($ x X 0x 0X hex, % binary,
// & octal), then digits. Decimal must fit a signed 32-bit value; the other
// bases take any 32-bit pattern, which the sign then negates.
bool ParseInteger(const std::string& text, TGraphicsColor& result) {
  const size_t n = text.size();
  size_t i = 0;
  while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < n) {
    const char c = text[i];
    if (c == '$' || c == 'x' || c == 'X') {
      base = 16;
      ++i;
    } else if (c == '0' && i + 1 < n && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
      base = 16;
      i += 2;
    } else if (c == '%') {
      base = 2;
      ++i;
    } else if (c == '&') {
      base = 8;
      ++i;
    }
  }
  bool anyDigit = false;
  while (i < n && text[i] == '0') {
    anyDigit = true;
    ++i;
  }
  const uint64_t limit =
      base == 10 ? (negative ? 2147483648u : 2147483647u) : uint64_t{0xFFFFFFFFu};
  uint64_t magnitude = 0;
  for (; i < n; ++i) {
    const int digit = DigitValue(text[i]);
    if (digit < 0 || digit >= base) return false;
    // Checked after every digit, so the magnitude never exceeds 36 bits.
    magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    if (magnitude > limit) return false;
    anyDigit = true;
  }
  if (!anyDigit) return false;
  uint32_t bits = static_cast<uint32_t>(magnitude);
  if (negative) bits = 0u - bits;
  result = static_cast<TGraphicsColor>(bits);
  return true;
}

}  // namespace

TGraphicsColor TextToGraphicsColor(const std::string& text) {
  const TIdentIndex& index = IdentIndex();
  if (!text.empty() && index.Initial[static_cast<unsigned char>(AsciiLower(text[0]))])
    for (int i = 0; i < GraphicsColorIdentCount; ++i)
      if (index.Lengths[i] == text.size() && SameIdentifier(text, GraphicsColorIdents[i].Name))
        return GraphicsColorIdents[i].Value;
  TGraphicsColor value = 0;
  if (!ParseInteger(text, value)) throw EConvertError("\"" + text + "\" is an invalid integer");
  return value;
}
