// Netpbm decoder. The header is a run of number tokens separated by blanks
// and "#" comments; the raw forms then hold rows of packed bits, bytes or
// big-endian 16-bit samples, the plain forms one text token per sample.
#include "imagefiles/pnm/fpreadpnm.h"

#include <algorithm>
#include <string>

#include "image/rowaccess.h"
#include "image/graphicscolor.h"
#include "imagefiles/common/fpsizes.h"

namespace {

// A number token is at most this long; the character after it is dropped.
constexpr int MaxTokenLength = 7;

bool IsBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The next byte, or -1 at the end of the stream.
int NextByte(TStream& stream) {
  uint8_t b = 0;
  return stream.Read(&b, 1) == 1 ? b : -1;
}

// Optional sign, then decimal digits only (at most 7 characters, so no
// overflow); anything else is the conversion error.
int32_t ToInteger(const std::string& token) {
  size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
  if (i == token.size()) throw EConvertError("\"" + token + "\" is an invalid integer");
  int32_t value = 0;
  for (; i < token.size(); ++i) {
    if (token[i] < '0' || token[i] > '9') throw EConvertError("\"" + token + "\" is an invalid integer");
    value = value * 10 + (token[i] - '0');
  }
  return negative ? -value : value;
}

}  // namespace

bool TFPReaderPNM::Detect(TStream&) { return true; }

int32_t TFPReaderPNM::ReadToken(TStream& stream) {
  int c = NextByte(stream);
  for (;;) {
    if (c < 0) throw StreamException(SStreamReadError);
    if (c == '#') {
      while (c >= 0 && c != '\n' && c != '\r') c = NextByte(stream);
    } else if (IsBlank(c)) {
      c = NextByte(stream);
    } else {
      break;
    }
  }
  std::string token;
  // The end of the stream also ends a token: the last sample of a plain
  // file often has no line break after it.
  while (c >= 0 && !IsBlank(c)) {
    token.push_back(static_cast<char>(c));
    if (static_cast<int>(token.size()) == MaxTokenLength) {
      NextByte(stream);
      break;
    }
    c = NextByte(stream);
  }
  return ToInteger(token);
}

void TFPReaderPNM::ReadHeader(TStream& stream) {
  // An empty stream is no more a Netpbm file than one starting with "Q".
  const int magic = NextByte(stream);
  if (magic != 'P') throw std::runtime_error(SPNMNotValid);
  const uint8_t subtype = stream.ReadByte();
  if (subtype < '1' || subtype > '6') {
    std::string text = SPNMUnknownSubtype;
    text.replace(text.find("%s"), 2, std::string(1, static_cast<char>(subtype)));
    throw std::runtime_error(text);
  }
  FSubtype = subtype - '0';
  FWidth = ReadToken(stream);
  FHeight = ReadToken(stream);
  const bool bitmap = FSubtype == 1 || FSubtype == 4;
  FMaxValue = bitmap ? 1 : ReadToken(stream);
  // A negative maximum would scale every sample to garbage, like 0.
  if (FWidth <= 0 || FHeight <= 0 || FMaxValue <= 0) throw std::runtime_error(SPNMInvalidHeader);
  switch (FSubtype) {
    case 1:
    case 4: FBitsPerPixel = 1; break;
    case 2: FBitsPerPixel = 16; break;
    case 3: FBitsPerPixel = 48; break;
    case 5: FBitsPerPixel = FMaxValue <= 255 ? 8 : 16; break;
    default: FBitsPerPixel = FMaxValue <= 255 ? 24 : 48; break;
  }
}

void TFPReaderPNM::DecodeBody(TStream& stream, TFPCustomImage& image) {
  FSubtype = FWidth = FHeight = FMaxValue = FBitsPerPixel = 0;
  ReadHeader(stream);
  CheckImageSize(FWidth, FHeight);

  const int64_t pixels = fpsizes::CheckedMul(FWidth, FHeight);
  const int64_t remaining = stream.Size() - stream.Position();
  if (FSubtype >= 4) {
    // The raw rows must all be there before the image is sized.
    FRow.resize(fpsizes::ToSize(fpsizes::RowBytes(FWidth, FBitsPerPixel)));
    if (remaining < fpsizes::CheckedMul(static_cast<int64_t>(FRow.size()), FHeight))
      throw StreamException(SStreamReadError);
  } else {
    // Every plain sample takes at least one character: a few bytes cannot
    // stand for a picture of millions of pixels.
    const int64_t samples = fpsizes::CheckedMul(pixels, FSubtype == 3 ? 3 : 1);
    if (remaining < samples) throw StreamException(SStreamReadError);
  }
  FColors.resize(static_cast<size_t>(FWidth));

  image.Resize(FWidth, FHeight);
  for (int32_t y = 0; y < FHeight; ++y) ReadRow(stream, y, image);
}

void TFPReaderPNM::ReadRow(TStream& stream, int32_t y, TFPCustomImage& image) {
  const int64_t maxValue = FMaxValue;
  // A sample above the maximum would scale past 65535 and wrap: it counts
  // as the maximum (and a negative plain sample as 0).
  auto scale = [maxValue](int64_t v) -> uint16_t {
    v = std::clamp<int64_t>(v, 0, maxValue);
    if (maxValue == 255) return static_cast<uint16_t>(v * 257);
    if (maxValue == 65535) return static_cast<uint16_t>(v);
    return static_cast<uint16_t>(v * 65535 / maxValue);
  };
  const TFPColor black = MakeFPColor(0, 0, 0);
  const TFPColor white = MakeFPColor(0xFFFF, 0xFFFF, 0xFFFF);

  if (FSubtype <= 3) {
    for (int32_t x = 0; x < FWidth; ++x) {
      TFPColor& c = FColors[static_cast<size_t>(x)];
      if (FSubtype == 1) {
        // 1 is ink (black), 0 is paper (white).
        c = std::clamp<int32_t>(ReadToken(stream), 0, 1) != 0 ? black : white;
      } else if (FSubtype == 2) {
        const uint16_t grey = scale(ReadToken(stream));
        c = MakeFPColor(grey, grey, grey);
      } else {
        const uint16_t r = scale(ReadToken(stream));
        const uint16_t g = scale(ReadToken(stream));
        const uint16_t b = scale(ReadToken(stream));
        c = MakeFPColor(r, g, b);
      }
    }
  } else {
    stream.ReadBuffer(FRow.data(), static_cast<int64_t>(FRow.size()));
    const uint8_t* p = FRow.data();
    const bool wide = FBitsPerPixel == 16 || FBitsPerPixel == 48;
    auto sample = [&p, wide]() -> int64_t {
      if (!wide) return *p++;
      const int64_t v = (p[0] << 8) | p[1];
      p += 2;
      return v;
    };
    for (int32_t x = 0; x < FWidth; ++x) {
      TFPColor& c = FColors[static_cast<size_t>(x)];
      if (FSubtype == 4) {
        // Eight pixels a byte, the first in the most significant bit.
        c = (p[x / 8] & (0x80 >> (x % 8))) != 0 ? black : white;
      } else if (FSubtype == 5) {
        const uint16_t grey = scale(sample());
        c = MakeFPColor(grey, grey, grey);
      } else {
        const uint16_t r = scale(sample());
        const uint16_t g = scale(sample());
        const uint16_t b = scale(sample());
        c = MakeFPColor(r, g, b);
      }
    }
  }
  fprows::StoreRow(image, y, FColors.data(), FWidth);
}
