// HEIF decoder over libheif. libheif reports failures as heif_error values
// (a code and a message); none of our code runs inside its calls, so no
// exception of ours can pass through it. The primary image's size (after
// its transformations) and its stored size both pass the size gate before
// libheif decodes anything; libheif then decodes into an interleaved RGB(A)
// image of its own, which is copied row by row into ours.
#include "imagefiles/photo/fpreadheif.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <libheif/heif.h>

#include "image/rowaccess.h"
#include "imagefiles/photo/heifprecheck.h"
#include "imagefiles/photo/fpphotocommon.h"
#include "imagefiles/common/fpsizes.h"

namespace {

// The side below which libheif may always make pictures: grid tiles (512
// or 256 pixels in practice) can be larger than a small image they form.
constexpr int MinDecodeBound = 4096;

// The image brands of HEIF (HEVC coded) and AVIF, still and sequence.
constexpr const char* ImageBrands[] = {"heic", "heix", "hevc", "hevx", "heim", "heis",
                                       "hevm", "hevs", "mif1", "msf1", "avif", "avis"};

bool IsImageBrand(const uint8_t* brand) {
  for (const char* known : ImageBrands)
    if (std::memcmp(brand, known, 4) == 0) return true;
  return false;
}

uint32_t Be32At(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

[[noreturn]] void RaiseHeifError(const std::string& what) {
  throw FPImageException(SHEIFErrorPrefix + what);
}

void Check(const heif_error& error) {
  if (error.code == heif_error_Ok) return;
  std::string message = error.message ? error.message : "unknown error";
  // Some of libheif's messages end in a line break.
  while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
    message.pop_back();
  RaiseHeifError(message);
}

// Once per process; libheif counts the calls and nothing here ends it, so
// its decoders stay registered until the program exits.
void InitLibheif() {
  static const bool initialized = (heif_init(nullptr), true);
  (void)initialized;
}

struct ContextFree {
  void operator()(heif_context* p) const { heif_context_free(p); }
};
struct HandleRelease {
  void operator()(heif_image_handle* p) const { heif_image_handle_release(p); }
};
struct ImageRelease {
  void operator()(heif_image* p) const { heif_image_release(p); }
};
struct OptionsFree {
  void operator()(heif_decoding_options* p) const { heif_decoding_options_free(p); }
};

// A sample v of `bits` bits (v <= maximum = (1 << bits) - 1) to 16 bits as
// v x 65535 div maximum, truncating (exactly v x 257 for 8 bits).
inline uint16_t Scale(uint32_t v, uint32_t maximum) {
  return static_cast<uint16_t>(v * 65535u / maximum);
}

}  // namespace

bool TFPReaderHEIF::Detect(TStream& stream) {
  const int64_t start = stream.Position();
  uint8_t head[MaxFileTypeBoxBytes];
  const int64_t got = stream.Read(head, MaxFileTypeBoxBytes);
  stream.SetPosition(start);
  if (got < 16 || std::memcmp(head + 4, "ftyp", 4) != 0) return false;
  // Box size 0 (to the end) and 1 (a 64-bit size follows) are not what a
  // file-type box at the start of a picture uses; the box must hold the
  // major brand and minor version, be whole in what was read, and end on a
  // brand boundary.
  const uint32_t boxSize = Be32At(head);
  if (boxSize < 16 || boxSize > got || boxSize % 4 != 0) return false;
  if (IsImageBrand(head + 8)) return true;
  for (uint32_t at = 16; at + 4 <= boxSize; at += 4)
    if (IsImageBrand(head + at)) return true;
  return false;
}

void TFPReaderHEIF::DecodeBody(TStream& stream, TFPCustomImage& image) {
  FWidth = 0;
  FHeight = 0;
  FHasAlpha = false;
  FBitDepth = 0;
  bool continueRunning = true;
  ReportProgress(TFPImgProgressStage::psStarting, 0, false, TRect{}, std::string(),
                 continueRunning);
  if (!continueRunning) return;

  InitLibheif();
  fpphoto::TEncodedBytes bytes;
  fpphoto::TakeEncodedBytes(stream, bytes);
  std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
  if (!context) RaiseHeifError("out of memory");
  // libheif reads the boxes in place: bytes outlives the context.
  Check(heif_context_read_from_memory_without_copy(context.get(), bytes.Data, bytes.Size, nullptr));
  heif_image_handle* rawHandle = nullptr;
  Check(heif_context_get_primary_image_handle(context.get(), &rawHandle));
  std::unique_ptr<heif_image_handle, HandleRelease> handle(rawHandle);

  FWidth = heif_image_handle_get_width(handle.get());
  FHeight = heif_image_handle_get_height(handle.get());
  FHasAlpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
  FBitDepth = heif_image_handle_get_luma_bits_per_pixel(handle.get());
  CheckImageSize(FWidth, FHeight);
  // libheif decodes at the stored size before it rotates or crops.
  const int storedWidth = heif_image_handle_get_ispe_width(handle.get());
  const int storedHeight = heif_image_handle_get_ispe_height(handle.get());
  if (storedWidth > 0 || storedHeight > 0) CheckImageSize(storedWidth, storedHeight);
  // A limit on sides alone lets a long thin image hide a canvas or coded
  // picture of the same sides but far more pixels: every picture libheif
  // will make is held to the size of the image it belongs to first.
  const std::string oversized = fpheif::OversizedPicture(bytes.Data, bytes.Size);
  if (!oversized.empty()) RaiseHeifError(oversized);
  // libheif sizes a grid's or an overlay's canvas from the item's own
  // description, not from the sizes gated above: a file can declare a small
  // image whose grid fills gigabytes. Nothing libheif makes may be wider or
  // taller than the gated image, except tiles of a small grid and coded
  // pictures padded to whole blocks: up to MinDecodeBound on a side, less
  // when the reader's limit is lower, but never under 512 (a few of AV1's
  // 128-pixel blocks).
  const int limitSide = static_cast<int>(std::clamp<int64_t>(
      static_cast<int64_t>(std::sqrt(double(MaxImagePixels()))), 512, MinDecodeBound));
  // libheif refuses a side equal to its limit, hence the one more.
  heif_context_set_maximum_image_size_limit(
      context.get(), std::max({FWidth, FHeight, storedWidth, storedHeight, limitSide}) + 1);

  const bool deep = FBitDepth > 8;
  const heif_chroma chroma =
      deep ? (FHasAlpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
           : (FHasAlpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
  std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
  if (!options) RaiseHeifError("out of memory");
  options->ignore_transformations = 0;  // rotation and mirroring as a viewer shows them
  // AV1 goes to aom: dav1d 1.0, libheif's first choice, crashes in its
  // worker threads on some damaged streams. AV1 decoding is exact, so the
  // pictures are the same. Any other codec has no decoder of that name and
  // is decoded by libheif's own choice.
  options->decoder_id = "aom";
  heif_image* rawImage = nullptr;
  heif_error decoded =
      heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, chroma, options.get());
  if (decoded.code == heif_error_Unsupported_feature &&
      decoded.subcode == heif_suberror_Unsupported_codec) {
    options->decoder_id = nullptr;
    decoded = heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, chroma, options.get());
  }
  std::unique_ptr<heif_image, ImageRelease> picture(rawImage);
  Check(decoded);
  if (!picture) RaiseHeifError("no picture decoded");

  const int width = heif_image_get_width(picture.get(), heif_channel_interleaved);
  const int height = heif_image_get_height(picture.get(), heif_channel_interleaved);
  if (width != FWidth || height != FHeight)
    RaiseHeifError("decoded picture of " + std::to_string(width) + " x " +
                   std::to_string(height) + " pixels for an image of " + std::to_string(FWidth) +
                   " x " + std::to_string(FHeight));
  const int samples = FHasAlpha ? 4 : 3;
  const int bytesPerSample = deep ? 2 : 1;
  const int bits = heif_image_get_bits_per_pixel_range(picture.get(), heif_channel_interleaved);
  const int storage = heif_image_get_bits_per_pixel(picture.get(), heif_channel_interleaved);
  int stride = 0;
  const uint8_t* plane = heif_image_get_plane_readonly(picture.get(), heif_channel_interleaved, &stride);
  const int64_t rowBytes = fpsizes::CheckedMul(width, int64_t{samples} * bytesPerSample);
  // What libheif handed back must be the layout asked for before a row is
  // read from it.
  if (!plane || storage != samples * 8 * bytesPerSample || bits < 1 || bits > 8 * bytesPerSample ||
      stride < rowBytes)
    RaiseHeifError("unexpected decoded layout (" + std::to_string(storage) + " bits per pixel, " +
                   std::to_string(bits) + " per sample, stride " + std::to_string(stride) + ")");

  // libheif hands premultiplied pictures over as they are stored; the
  // image model's colours are straight, as a viewer shows them.
  const bool premultiplied = FHasAlpha && heif_image_is_premultiplied_alpha(picture.get()) != 0;

  image.Resize(width, height);
  const fprows::TSampleLayout layout =
      FHasAlpha ? fprows::TSampleLayout::RGBA : fprows::TSampleLayout::RGB;
  const uint32_t maximum = (1u << bits) - 1;
  const bool plain8 = bits == 8 && !deep && !premultiplied;
  std::vector<uint16_t> wide(plain8 ? 0 : static_cast<size_t>(width) * samples);
  fpphoto::StoreRowsReporting(*this, height, [&](int32_t y) {
    const uint8_t* row = plane + static_cast<size_t>(stride) * static_cast<size_t>(y);
    if (plain8) {
      fprows::StoreRow8(image, y, layout, row, width);
      return;
    }
    for (size_t x = 0; x < static_cast<size_t>(width); ++x) {
      uint32_t v[4] = {};
      for (int i = 0; i < samples; ++i) {
        const size_t at = x * static_cast<size_t>(samples) + static_cast<size_t>(i);
        v[i] = std::min(maximum, deep ? (uint32_t{row[2 * at]} | (uint32_t{row[2 * at + 1]} << 8))
                                      : uint32_t{row[at]});
      }
      if (premultiplied) {
        const uint32_t a = v[3];
        for (int i = 0; i < 3; ++i)
          v[i] = a == 0 ? 0 : std::min(maximum, (v[i] * maximum + a / 2) / a);  // to nearest
      }
      for (int i = 0; i < samples; ++i)
        wide[x * static_cast<size_t>(samples) + static_cast<size_t>(i)] = Scale(v[i], maximum);
    }
    fprows::StoreRow16(image, y, layout, wide.data(), width);
  });
  ReportProgress(TFPImgProgressStage::psEnding, 100, false, TRect{}, std::string(),
                 continueRunning);
}
