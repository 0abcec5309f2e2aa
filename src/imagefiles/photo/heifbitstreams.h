// The picture sizes written in the coded data of HEIF's two codecs: HEVC's
// sequence parameter sets (alone, in an "hvcC" configuration, or among the
// length-prefixed NAL units of an item) and AV1's sequence headers (among
// the OBUs of an "av1C" configuration or an item). Every read is bounded by
// the bytes given; what cannot be read gives no size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace fpheif {

// A view of bytes that reads big-endian numbers and fails softly: a read
// past the end gives 0, clears Ok and moves to the end.
struct TBytes {
  const uint8_t* Data = nullptr;
  size_t Size = 0;
  size_t Pos = 0;
  bool Ok = true;

  bool Has(size_t n) const { return Ok && Size - Pos >= n; }
  uint64_t Read(size_t n);
  void Skip(size_t n);
};

struct TSize {
  int64_t Width = 0;
  int64_t Height = 0;
  bool operator==(const TSize&) const = default;
};

// Sides as read, held below 2^30 so that sums of areas stay in 64 bits (no
// image passes the size gate with a side that long).
TSize HeldSides(uint64_t width, uint64_t height);

// The luma size of an HEVC sequence parameter set (a NAL unit with its
// two-byte header, emulation prevention bytes still in), or none when the
// unit is no SPS or cannot be read that far.
std::optional<TSize> HevcSpsSize(const uint8_t* nal, size_t size);

// The largest frame of an AV1 sequence header OBU's payload, or none when
// it cannot be read that far.
std::optional<TSize> Av1SequenceSize(const uint8_t* payload, size_t size);

// Appends the sizes of the SPS units in an "hvcC" box's body (the
// configuration record, then its arrays of NAL units).
void HevcConfigSizes(const uint8_t* data, size_t size, std::vector<TSize>& out);

// Appends the sizes of the SPS units among NAL units behind 4-byte
// lengths, as libheif hands an item's data to the decoder.
void HevcNalSizes(const uint8_t* data, size_t size, std::vector<TSize>& out);

// Appends the sizes of the sequence headers among AV1 OBUs (each with its
// size field, or one without that runs to the end, as in "av1C" and in
// coded items).
void Av1Sizes(const uint8_t* data, size_t size, std::vector<TSize>& out);

}  // namespace fpheif
