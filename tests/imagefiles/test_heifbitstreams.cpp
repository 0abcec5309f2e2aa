// The sizes read from HEVC sequence parameter sets and AV1 sequence
// headers, and from the containers they come in (an "hvcC" record,
// length-prefixed NAL units, an OBU stream): tiny bitstreams written field
// by field here, one row per case: valid, cut short, fields out of range.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imagefiles/photo/heifbitstreams.h"

namespace {

using Bytes = std::vector<uint8_t>;
using fpheif::TSize;

// Most significant bit first, the last byte padded with zero bits.
class TBitWriter {
 public:
  TBitWriter& Put(uint64_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (FBit % 8 == 0) FBytes.push_back(0);
      if ((value >> i) & 1) FBytes.back() |= static_cast<uint8_t>(0x80 >> (FBit % 8));
      ++FBit;
    }
    return *this;
  }
  TBitWriter& Zeros(int bits) {
    for (; bits > 0; bits -= 32) Put(0, bits < 32 ? bits : 32);
    return *this;
  }
  // Exp-Golomb: as many zeros as value + 1 has bits after its first, then
  // value + 1.
  TBitWriter& Golomb(uint64_t value) {
    int bits = 0;
    while ((value + 1) >> bits) ++bits;
    return Zeros(bits - 1).Put(value + 1, bits);
  }
  const Bytes& Data() const { return FBytes; }

 private:
  Bytes FBytes;
  int FBit = 0;
};

Bytes Cut(Bytes b, size_t drop) {
  b.resize(b.size() - drop);
  return b;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// ---------------------------------------------------------------------------
// HEVC

// A NAL unit of the type with emulation prevention bytes put in: 0 0 x
// with x at most 3 is written 0 0 3 x.
Bytes Nal(int type, const Bytes& rbsp) {
  Bytes nal = {static_cast<uint8_t>(type << 1), 0x01};
  int zeros = 0;
  for (uint8_t b : rbsp) {
    if (zeros >= 2 && b <= 3) {
      nal.push_back(3);
      zeros = 0;
    }
    nal.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return nal;
}

struct SpsFields {
  int subLayers = 0;  // sps_max_sub_layers_minus1
  bool profilePresent = false, levelPresent = false;
  uint64_t chroma = 1;
};

// An SPS up to its chroma format; the sides follow.
TBitWriter SpsHead(const SpsFields& f) {
  TBitWriter w;
  w.Put(0, 4).Put(static_cast<uint64_t>(f.subLayers), 3).Put(1, 1);
  w.Put(0x01, 8).Zeros(88);  // general profile 1, the rest of profile, tier and level zero
  for (int i = 0; i < f.subLayers; ++i) w.Put(f.profilePresent, 1).Put(f.levelPresent, 1);
  if (f.subLayers > 0)
    for (int i = f.subLayers; i < 8; ++i) w.Put(0, 2);
  for (int i = 0; i < f.subLayers; ++i) {
    if (f.profilePresent) w.Put(0xA5, 8).Zeros(80);
    if (f.levelPresent) w.Put(0x5A, 8);
  }
  w.Golomb(0).Golomb(f.chroma);
  if (f.chroma == 3) w.Put(0, 1);
  return w;
}

Bytes Sps(uint64_t width, uint64_t height, const SpsFields& f = {}) {
  return Nal(33, SpsHead(f).Golomb(width).Golomb(height).Data());
}

TEST(HeifBitstreams, HevcSpsSize) {
  const struct {
    const char* name;
    Bytes nal;
    std::optional<TSize> size;
  } cases[] = {
      {"4:2:0, 1920 x 1080", Sps(1920, 1080), TSize{1920, 1080}},
      {"4:4:4 with its separate planes flag", Sps(64, 48, {.chroma = 3}), TSize{64, 48}},
      {"two sub-layers with profile and level", Sps(640, 480, {2, true, true}), TSize{640, 480}},
      {"seven sub-layers, levels only", Sps(33, 17, {7, false, true}), TSize{33, 17}},
      {"three sub-layers, profiles only", Sps(35, 19, {3, true, false}), TSize{35, 19}},
      {"sides of 1", Sps(1, 1), TSize{1, 1}},
      {"sides beyond 2^30 held there", Sps(3'000'000'000, 16), TSize{int64_t{1} << 30, 16}},
      {"a parameter set of another type (VPS)", Nal(32, SpsHead({}).Golomb(64).Golomb(64).Data()),
       std::nullopt},
      {"header alone", Bytes{0x42, 0x01}, std::nullopt},
      {"one byte", Bytes{0x42}, std::nullopt},
      {"empty", Bytes{}, std::nullopt},
      {"cut inside the height", Cut(Sps(1920, 1080), 2), std::nullopt},
      {"cut inside the profile", Cut(Sps(1920, 1080), 14), std::nullopt},
      {"Golomb code of 32 leading zeros",
       Nal(33, SpsHead({}).Zeros(32).Put(1, 1).Zeros(32).Golomb(8).Data()), std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fpheif::HevcSpsSize(c.nal.data(), c.nal.size()), c.size) << c.name;
}

// The removal of emulation prevention bytes is what lets the sides be read
// behind the zero-filled profile: the same fields unescaped read wrong.
TEST(HeifBitstreams, HevcSpsSizeNeedsTheEscapesRemoved) {
  const Bytes rbsp = SpsHead({}).Golomb(1920).Golomb(1080).Data();
  Bytes raw = {0x42, 0x01};
  raw.insert(raw.end(), rbsp.begin(), rbsp.end());
  const Bytes escaped = Nal(33, rbsp);
  ASSERT_GT(escaped.size(), raw.size());
  EXPECT_EQ(fpheif::HevcSpsSize(escaped.data(), escaped.size()), (TSize{1920, 1080}));
}

// An "hvcC" body: 22 bytes of configuration, then arrays of NAL units.
Bytes HvcC(const std::vector<std::vector<Bytes>>& arrays) {
  Bytes out(22, 0);
  out[0] = 1;
  out.push_back(static_cast<uint8_t>(arrays.size()));
  for (const auto& nals : arrays) {
    out.push_back(nals.empty() ? 0 : static_cast<uint8_t>(0x80 | ((nals[0][0] >> 1) & 0x3F)));
    out.push_back(static_cast<uint8_t>(nals.size() >> 8));
    out.push_back(static_cast<uint8_t>(nals.size()));
    for (const Bytes& nal : nals) {
      out.push_back(static_cast<uint8_t>(nal.size() >> 8));
      out.push_back(static_cast<uint8_t>(nal.size()));
      out.insert(out.end(), nal.begin(), nal.end());
    }
  }
  return out;
}

// NAL units behind 4-byte big-endian lengths.
Bytes LengthPrefixed(const std::vector<Bytes>& nals) {
  Bytes out;
  for (const Bytes& nal : nals) {
    const auto n = static_cast<uint32_t>(nal.size());
    out.insert(out.end(), {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                           static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    out.insert(out.end(), nal.begin(), nal.end());
  }
  return out;
}

TEST(HeifBitstreams, HevcContainers) {
  const Bytes vps = Nal(32, Bytes{0x0C, 0x01, 0xFF});
  const Bytes slice = Nal(19, Bytes{0xAF, 0x00, 0x12});
  const struct {
    const char* name;
    void (*read)(const uint8_t*, size_t, std::vector<TSize>&);
    Bytes data;
    std::vector<TSize> sizes;
  } cases[] = {
      {"hvcC: VPS and SPS arrays", fpheif::HevcConfigSizes, HvcC({{vps}, {Sps(512, 512)}}),
       {{512, 512}}},
      {"hvcC: two SPS in one array", fpheif::HevcConfigSizes,
       HvcC({{Sps(512, 512), Sps(64, 64)}}), {{512, 512}, {64, 64}}},
      {"hvcC: no arrays", fpheif::HevcConfigSizes, HvcC({}), {}},
      {"hvcC: configuration cut short", fpheif::HevcConfigSizes, Bytes(21, 0), {}},
      {"hvcC: second unit's length beyond the end", fpheif::HevcConfigSizes,
       Cut(HvcC({{Sps(512, 512), Sps(64, 64)}}), 1), {{512, 512}}},
      {"hvcC: more arrays declared than present", fpheif::HevcConfigSizes,
       [] {
         Bytes b = HvcC({{Sps(96, 96)}});
         b[22] = 9;
         return b;
       }(),
       {{96, 96}}},
      {"NAL units: VPS, SPS, slice", fpheif::HevcNalSizes,
       LengthPrefixed({vps, Sps(1280, 720), slice}), {{1280, 720}}},
      {"NAL units: a later SPS too", fpheif::HevcNalSizes,
       LengthPrefixed({Sps(1280, 720), slice, Sps(4000, 3000)}), {{1280, 720}, {4000, 3000}}},
      {"NAL units: length beyond the end", fpheif::HevcNalSizes,
       Cut(LengthPrefixed({Sps(1280, 720), Sps(4000, 3000)}), 1), {{1280, 720}}},
      {"NAL units: a length field cut short", fpheif::HevcNalSizes,
       Join({LengthPrefixed({Sps(8, 8)}), Bytes{0, 0, 1}}), {{8, 8}}},
      {"NAL units: none", fpheif::HevcNalSizes, Bytes{}, {}},
  };
  for (const auto& c : cases) {
    std::vector<TSize> sizes;
    c.read(c.data.data(), c.data.size(), sizes);
    EXPECT_EQ(sizes, c.sizes) << c.name;
  }
}

// ---------------------------------------------------------------------------
// AV1

struct SequenceFields {
  bool reduced = false;
  bool timing = false, decoderModel = false, displayDelay = false;
  std::vector<int> levels = {8};  // one operating point each; above 7 a tier bit follows
  int widthBits = 11, heightBits = 11;
};

// A sequence header OBU's payload up to the frame sides.
Bytes Sequence(uint64_t width, uint64_t height, const SequenceFields& f = {}) {
  TBitWriter w;
  w.Put(0, 3).Put(f.reduced, 1).Put(f.reduced, 1);
  constexpr int delayLength = 10;
  if (f.reduced) {
    w.Put(31, 5);
  } else {
    w.Put(f.timing, 1);
    if (f.timing) {
      w.Put(1001, 32).Put(60000, 32).Put(1, 1).Golomb(0);  // equal picture interval
      w.Put(f.decoderModel, 1);
      if (f.decoderModel) w.Put(delayLength - 1, 5).Put(90000, 32).Put(31, 5).Put(31, 5);
    }
    w.Put(f.displayDelay, 1).Put(f.levels.size() - 1, 5);
    for (int level : f.levels) {
      w.Put(0xFFF, 12).Put(static_cast<uint64_t>(level), 5);
      if (level > 7) w.Put(1, 1);
      if (f.decoderModel) w.Put(1, 1).Put(0x1FFFFF, 2 * delayLength + 1);
      if (f.displayDelay) w.Put(1, 1).Put(9, 4);
    }
  }
  w.Put(static_cast<uint64_t>(f.widthBits - 1), 4).Put(static_cast<uint64_t>(f.heightBits - 1), 4);
  w.Put(width - 1, f.widthBits).Put(height - 1, f.heightBits);
  w.Put(0x5555, 16);  // the fields that follow the sides
  return w.Data();
}

TEST(HeifBitstreams, Av1SequenceSize) {
  const struct {
    const char* name;
    Bytes payload;
    std::optional<TSize> size;
  } cases[] = {
      {"reduced still picture header", Sequence(64, 48, {.reduced = true}), TSize{64, 48}},
      {"one operating point, no timing", Sequence(1920, 1080), TSize{1920, 1080}},
      {"timing, decoder model and display delay over three points",
       Sequence(391, 517, {false, true, true, true, {3, 8, 31}}), TSize{391, 517}},
      {"timing without decoder model", Sequence(100, 200, {false, true, false, false, {0}}),
       TSize{100, 200}},
      {"16-bit sides at their largest",
       Sequence(65536, 65536, {.widthBits = 16, .heightBits = 16}), TSize{65536, 65536}},
      {"1-bit sides", Sequence(2, 1, {.widthBits = 1, .heightBits = 1}), TSize{2, 1}},
      {"cut inside the height", Cut(Sequence(1920, 1080), 3), std::nullopt},
      {"cut inside the operating points",
       Cut(Sequence(391, 517, {false, true, true, true, {3, 8, 31}}), 10), std::nullopt},
      {"one byte", Bytes{0x18}, std::nullopt},
      {"empty", Bytes{}, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fpheif::Av1SequenceSize(c.payload.data(), c.payload.size()), c.size) << c.name;
}

// An OBU: header (type, extension and size flags), the extension byte,
// the size as LEB128, the payload.
Bytes Obu(int type, const Bytes& payload, bool sized = true, bool extension = false) {
  Bytes out = {static_cast<uint8_t>(type << 3 | (extension ? 0x04 : 0) | (sized ? 0x02 : 0))};
  if (extension) out.push_back(0x28);
  if (sized)
    for (size_t n = payload.size();;) {
      const auto low = static_cast<uint8_t>(n & 0x7F);
      n >>= 7;
      out.push_back(n ? (low | 0x80) : low);
      if (!n) break;
    }
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

TEST(HeifBitstreams, Av1ObuStream) {
  const Bytes delimiter = Obu(2, {});
  Bytes longPayload = Sequence(320, 240);
  longPayload.resize(300, 0);  // a size of two LEB128 bytes
  const struct {
    const char* name;
    Bytes data;
    std::vector<TSize> sizes;
  } cases[] = {
      {"one sequence header", Obu(1, Sequence(64, 64)), {{64, 64}}},
      {"temporal delimiter, sequence header, frame",
       Join({delimiter, Obu(1, Sequence(800, 600)), Obu(6, Bytes(9, 0xAA))}), {{800, 600}}},
      {"with an extension byte", Obu(1, Sequence(32, 16), true, true), {{32, 16}}},
      {"size of two LEB128 bytes", Obu(1, longPayload), {{320, 240}}},
      {"last OBU without a size runs to the end",
       Join({delimiter, Obu(1, Sequence(48, 48), false)}), {{48, 48}}},
      {"two sequence headers", Join({Obu(1, Sequence(64, 64)), Obu(1, Sequence(2048, 2048))}),
       {{64, 64}, {2048, 2048}}},
      {"a size beyond the data ends the walk",
       Join({Obu(1, Sequence(64, 64)), Cut(Obu(1, Sequence(2048, 2048)), 1)}), {{64, 64}}},
      {"a size field cut short", Join({Obu(1, Sequence(64, 64)), Bytes{0x0A, 0x80}}), {{64, 64}}},
      {"an unreadable sequence header is passed over",
       Join({Obu(1, Bytes{0x00}), Obu(1, Sequence(64, 64))}), {{64, 64}}},
      {"empty", Bytes{}, {}},
  };
  for (const auto& c : cases) {
    std::vector<TSize> sizes;
    fpheif::Av1Sizes(c.data.data(), c.data.size(), sizes);
    EXPECT_EQ(sizes, c.sizes) << c.name;
  }
}

}  // namespace
