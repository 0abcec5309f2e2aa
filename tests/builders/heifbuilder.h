// HEIF and AVIF fixtures made by libheif's own encoders (x265 for HEVC, aom
// for AV1): RGB or RGBA pixels of 8 or more bits, an orientation written as
// irot/imir boxes. HeifEncoderAvailable says whether this libheif can write
// a format at all; tests skip without it.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <libheif/heif.h>

#include "builders/bytes.h"

namespace bytebuild {

struct HeifRecipe {
  heif_compression_format Format = heif_compression_HEVC;
  int Width = 1;
  int Height = 1;
  bool Alpha = false;
  int BitDepth = 8;  // 8, 10 or 12
  int Quality = 90;
  heif_orientation Orientation = heif_orientation_normal;
  const char* Chroma = nullptr;  // the encoder's "chroma" parameter ("420", "422", "444")
  bool Premultiplied = false;    // the samples' colours are premultiplied by alpha
};

// Leaks inside the codec libraries, out of our reach: libx265 keeps a small
// block per encoded picture, libdav1d one per AV1 stream it refuses. A
// program that encodes HEIC or decodes damaged AVIF under LeakSanitizer
// returns this from its (one) __lsan_default_suppressions.
inline constexpr const char* CodecLeakSuppressions = "leak:libx265.so\nleak:libdav1d.so\n";

inline bool HeifEncoderAvailable(heif_compression_format format) {
  static const bool initialized = (heif_init(nullptr), true);
  (void)initialized;
  return heif_have_encoder_for_format(format) != 0;
}

namespace heifdetail {

inline void Check(const heif_error& e, const char* what) {
  if (e.code != heif_error_Ok) throw std::runtime_error(std::string(what) + ": " + e.message);
}

// Appends what libheif writes; never throws into libheif.
inline heif_error Write(heif_context*, const void* data, size_t size, void* userdata) {
  try {
    auto* out = static_cast<Bytes*>(userdata);
    const auto* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
  } catch (...) {
    return heif_error{heif_error_Memory_allocation_error, heif_suberror_Unspecified, "no memory"};
  }
}

}  // namespace heifdetail

// samples: interleaved R, G, B (and A) per pixel, row-major, each below
// 1 << r.BitDepth.
inline Bytes HeifEncode(const HeifRecipe& r, const std::vector<uint16_t>& samples) {
  if (!HeifEncoderAvailable(r.Format)) throw std::runtime_error("no encoder for this format");
  const bool deep = r.BitDepth > 8;
  const heif_chroma chroma =
      deep ? (r.Alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
           : (r.Alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
  heif_image* rawImage = nullptr;
  heifdetail::Check(heif_image_create(r.Width, r.Height, heif_colorspace_RGB, chroma, &rawImage),
                    "heif_image_create");
  std::unique_ptr<heif_image, void (*)(const heif_image*)> image(rawImage, heif_image_release);
  heifdetail::Check(heif_image_add_plane(image.get(), heif_channel_interleaved, r.Width, r.Height,
                                         r.BitDepth),
                    "heif_image_add_plane");
  int stride = 0;
  uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
  const int n = r.Alpha ? 4 : 3;
  for (int y = 0; y < r.Height; ++y)
    for (int i = 0; i < r.Width * n; ++i) {
      const uint16_t v = samples.at(static_cast<size_t>(y * r.Width * n + i));
      uint8_t* row = plane + static_cast<size_t>(y) * static_cast<size_t>(stride);
      if (deep) {
        row[2 * i] = static_cast<uint8_t>(v & 0xFF);
        row[2 * i + 1] = static_cast<uint8_t>(v >> 8);
      } else {
        row[i] = static_cast<uint8_t>(v);
      }
    }

  if (r.Premultiplied) heif_image_set_premultiplied_alpha(image.get(), 1);

  std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(),
                                                                 heif_context_free);
  heif_encoder* rawEncoder = nullptr;
  heifdetail::Check(heif_context_get_encoder_for_format(context.get(), r.Format, &rawEncoder),
                    "heif_context_get_encoder_for_format");
  std::unique_ptr<heif_encoder, void (*)(heif_encoder*)> encoder(rawEncoder, heif_encoder_release);
  heifdetail::Check(heif_encoder_set_lossy_quality(encoder.get(), r.Quality), "quality");
  if (r.Chroma)
    heifdetail::Check(heif_encoder_set_parameter(encoder.get(), "chroma", r.Chroma), "chroma");
  std::unique_ptr<heif_encoding_options, void (*)(heif_encoding_options*)> options(
      heif_encoding_options_alloc(), heif_encoding_options_free);
  options->image_orientation = r.Orientation;
  heifdetail::Check(
      heif_context_encode_image(context.get(), image.get(), encoder.get(), options.get(), nullptr),
      "heif_context_encode_image");
  Bytes out;
  heif_writer writer{1, heifdetail::Write};
  heifdetail::Check(heif_context_write(context.get(), &writer, &out), "heif_context_write");
  return out;
}

}  // namespace bytebuild
