// Exp-Golomb and fixed-width fields of HEVC and AV1 headers, read bit by
// bit from a copy of the bytes; a field past the end fails the whole read.
#include "imagefiles/photo/heifbitstreams.h"

#include <algorithm>
#include <cstdint>

namespace fpheif {

uint64_t TBytes::Read(size_t n) {
  if (!Has(n)) {
    Ok = false;
    Pos = Size;
    return 0;
  }
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | Data[Pos++];
  return v;
}

void TBytes::Skip(size_t n) {
  if (!Has(n)) {
    Ok = false;
    Pos = Size;
  } else {
    Pos += n;
  }
}

TSize HeldSides(uint64_t width, uint64_t height) {
  constexpr uint64_t most = uint64_t{1} << 30;
  return TSize{static_cast<int64_t>(std::min(width, most)), static_cast<int64_t>(std::min(height, most))};
}

namespace {

// Reads exp-Golomb and fixed-width fields of a coded bitstream.
struct TBits {
  std::vector<uint8_t> Data;
  size_t Bit = 0;
  bool Ok = true;

  uint64_t Read(int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) {
      if (Bit >= Data.size() * 8) {
        Ok = false;
        return 0;
      }
      v = (v << 1) | ((Data[Bit / 8] >> (7 - Bit % 8)) & 1);
      ++Bit;
    }
    return v;
  }
  uint64_t Golomb() {
    int zeros = 0;
    while (Ok && Read(1) == 0) {
      if (++zeros > 31) Ok = false;
    }
    return Ok ? (uint64_t{1} << zeros) - 1 + Read(zeros) : 0;
  }
  uint64_t Uvlc() { return Golomb(); }  // AV1's uvlc has the same form
};

}  // namespace

std::optional<TSize> HevcSpsSize(const uint8_t* nal, size_t size) {
  if (size < 2 || ((nal[0] >> 1) & 0x3F) != 33) return std::nullopt;
  TBits bits;
  // Emulation prevention: 0 0 3 stands for 0 0.
  for (size_t i = 2, zeros = 0; i < size; ++i) {
    if (zeros >= 2 && nal[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = nal[i] == 0 ? zeros + 1 : 0;
    bits.Data.push_back(nal[i]);
  }
  bits.Read(4);  // video parameter set id
  const auto subLayers = static_cast<int>(bits.Read(3));
  bits.Read(1);
  bits.Read(96);  // general profile, tier and level
  std::vector<std::pair<bool, bool>> present;
  for (int i = 0; i < subLayers; ++i) {
    // Two statements: the profile flag comes first in the stream, and the
    // order in which a call's arguments are evaluated is unspecified.
    const bool profile = bits.Read(1) != 0;
    const bool level = bits.Read(1) != 0;
    present.emplace_back(profile, level);
  }
  if (subLayers > 0)
    for (int i = subLayers; i < 8; ++i) bits.Read(2);
  for (const auto& [profile, level] : present) {
    if (profile) bits.Read(88);
    if (level) bits.Read(8);
  }
  bits.Golomb();  // sequence parameter set id
  if (bits.Golomb() == 3) bits.Read(1);  // chroma format 4:4:4: separate planes flag
  const uint64_t width = bits.Golomb();
  const uint64_t height = bits.Golomb();
  if (!bits.Ok) return std::nullopt;
  return HeldSides(width, height);
}

std::optional<TSize> Av1SequenceSize(const uint8_t* payload, size_t size) {
  TBits bits;
  bits.Data.assign(payload, payload + size);
  bits.Read(3);  // profile
  bits.Read(1);  // still picture
  if (bits.Read(1)) {  // reduced still picture header
    bits.Read(5);
  } else {
    bool decoderModel = false;
    int delayLength = 0;
    if (bits.Read(1)) {  // timing info
      bits.Read(64);
      if (bits.Read(1)) bits.Uvlc();
      decoderModel = bits.Read(1) != 0;
      if (decoderModel) {
        delayLength = static_cast<int>(bits.Read(5)) + 1;
        bits.Read(32 + 5 + 5);
      }
    }
    const bool displayDelay = bits.Read(1) != 0;
    const auto points = static_cast<int>(bits.Read(5)) + 1;
    for (int i = 0; i < points && bits.Ok; ++i) {
      bits.Read(12);
      if (bits.Read(5) > 7) bits.Read(1);
      if (decoderModel && bits.Read(1)) bits.Read(2 * delayLength + 1);
      if (displayDelay && bits.Read(1)) bits.Read(4);
    }
  }
  const auto widthBits = static_cast<int>(bits.Read(4)) + 1;
  const auto heightBits = static_cast<int>(bits.Read(4)) + 1;
  const uint64_t width = bits.Read(widthBits) + 1;
  const uint64_t height = bits.Read(heightBits) + 1;
  if (!bits.Ok) return std::nullopt;
  return HeldSides(width, height);
}

namespace {

// The SPS sizes among at most `count` NAL units behind big-endian lengths
// of `lengthBytes` bytes; a unit reaching past the end stops the walk.
void SpsSizesOfUnits(TBytes& in, size_t lengthBytes, uint64_t count, std::vector<TSize>& out) {
  for (uint64_t n = 0; n < count && in.Has(lengthBytes); ++n) {
    const uint64_t length = in.Read(lengthBytes);
    if (!in.Has(length)) return;
    if (auto s = HevcSpsSize(in.Data + in.Pos, static_cast<size_t>(length))) out.push_back(*s);
    in.Skip(length);
  }
}

}  // namespace

void HevcConfigSizes(const uint8_t* data, size_t size, std::vector<TSize>& out) {
  TBytes in{data, size};
  in.Skip(22);  // the configuration record before its arrays
  const uint64_t arrays = in.Read(1);
  for (uint64_t a = 0; a < arrays && in.Ok; ++a) {
    in.Skip(1);
    const uint64_t nals = in.Read(2);
    SpsSizesOfUnits(in, 2, nals, out);
  }
}

void HevcNalSizes(const uint8_t* data, size_t size, std::vector<TSize>& out) {
  TBytes in{data, size};
  SpsSizesOfUnits(in, 4, UINT64_MAX, out);
}

void Av1Sizes(const uint8_t* data, size_t size, std::vector<TSize>& out) {
  TBytes in{data, size};
  while (in.Has(1)) {
    const auto header = static_cast<uint8_t>(in.Read(1));
    if (header & 0x04) in.Skip(1);  // extension
    uint64_t length = 0;
    if (header & 0x02) {
      for (int i = 0; i < 8; ++i) {
        const uint64_t byte = in.Read(1);
        length |= (byte & 0x7F) << (7 * i);
        if ((byte & 0x80) == 0) break;
      }
    } else {
      length = in.Size - in.Pos;
    }
    if (!in.Ok || length > in.Size - in.Pos) return;
    if (((header >> 3) & 0x0F) == 1)
      if (auto s = Av1SequenceSize(in.Data + in.Pos, static_cast<size_t>(length))) out.push_back(*s);
    in.Pos += static_cast<size_t>(length);
  }
}

}  // namespace fpheif
