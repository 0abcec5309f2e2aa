// The pictures libheif makes while it decodes a HEIF/AVIF file's primary
// image, judged from the file's boxes before anything is decoded: the
// canvas of a grid or overlay, and every coded picture (the image itself,
// grid tiles, overlay inputs, the alpha plane) at the size its codec
// configuration gives (the HEVC sequence parameter sets, the AV1 sequence
// headers, in the configuration box and in the coded data). libheif sizes
// these from those numbers, not from the size the image declares, so a
// file of a few hundred bytes can ask for a picture far larger than its
// image: the HEIF decoder refuses such a file before libheif decodes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <libheif/heif_version.h>

namespace fpheif {

// From libheif 1.19 on, libheif holds every picture it makes to pixel and
// memory limits of its own, so the size verdicts below are left to it; the
// crash guards (a derived image over an item that is no picture, an item's
// extents coming to more bytes than the file has) stay in every build.
// Debian 12 has libheif 1.15: there every check runs.
inline constexpr bool ChecksPictureSizes = LIBHEIF_NUMERIC_VERSION < 0x01130000;

// Coded pictures are whole blocks: HEVC's largest coding block is 64
// pixels, AV1's superblock 128.
inline constexpr int64_t HevcPadding = 64;
inline constexpr int64_t Av1Padding = 128;
// Grid tiles are commonly 512 pixels square (256 in some files), whatever
// the size of the image they form.
inline constexpr int64_t TileSideFloor = 512;

// Empty when every picture of the primary image (and of its alpha plane)
// fits the size its item declares; otherwise what does not, with the
// numbers ("grid canvas of 2305 x 15680 pixels (item 2) exceeds the
// 1 x 25726 of its image").
// A picture larger than its item by more than the codec's padding, a grid
// or overlay canvas larger than its item, a tile or overlay input larger
// than its canvas (or TileSideFloor) and grid tiles covering much more than
// their canvas do not fit; nor does an item whose extents together come to
// more bytes than they are taken from (libheif joins them into one block).
// Structure this reader does not follow is left to libheif. Without
// ChecksPictureSizes only the crash guards give a verdict.
std::string OversizedPicture(const uint8_t* data, size_t size);

}  // namespace fpheif
