// Fuzz target: colour text. TextToGraphicsColor gives a value or raises
// EConvertError with its exact message; ASCII case never changes the
// outcome (identifiers and hex digits ignore it); every value's text reads
// back as the value, and ordinary colours survive the 16-bit round trip.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "image/graphicscolor.h"
#include "fuzzcheck.h"

namespace {

// The value, or nothing with the message checked.
bool Parse(const std::string& text, TGraphicsColor& value) {
  try {
    value = TextToGraphicsColor(text);
    return true;
  } catch (const EConvertError& e) {
    // what() is a C string: a NUL in the text ends the message there.
    const std::string expected = "\"" + text + "\" is an invalid integer";
    Check(e.what() == expected.substr(0, expected.find('\0')), "wrong conversion message");
    return false;
  }
}

void RoundTrip(TGraphicsColor v) {
  TGraphicsColor back = 0;
  Check(Parse(GraphicsColorToText(v), back) && back == v, "colour text does not read back");
  if (v >= 0 && v <= 0xFFFFFF)
    Check(FPColorToGraphicsColor(GraphicsColorToFPColor(v)) == v, "16-bit round trip differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string lower = text;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  TGraphicsColor value = 0, lowerValue = 0;
  const bool parsed = Parse(text, value);
  Check(Parse(lower, lowerValue) == parsed && (!parsed || lowerValue == value), "ASCII case changed the result");
  if (parsed) RoundTrip(value);
  // Values are unique in the identifier table, so every value reads back.
  if (size >= 4) {
    uint32_t raw;
    std::memcpy(&raw, data, 4);
    RoundTrip(static_cast<TGraphicsColor>(raw));
  }
  return 0;
}
