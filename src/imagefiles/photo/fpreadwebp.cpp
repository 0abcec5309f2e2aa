// WebP decoder over libwebp. libwebp is C and reports failures by status
// codes; nothing of ours runs inside its calls. The headers give the canvas
// size first (no pixel buffer yet), the size gate runs, then libwebp decodes
// a still picture into a buffer we own, or the animation decoder draws the
// first frame onto its canvas. Every libwebp object has one owner.
#include "imagefiles/photo/fpreadwebp.h"

#include <memory>
#include <string>
#include <vector>

#include <webp/decode.h>
#include <webp/demux.h>

#include "image/rowaccess.h"
#include "imagefiles/photo/fpphotocommon.h"
#include "imagefiles/common/fpsizes.h"

namespace {

std::string StatusText(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OK: return "ok";
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    case VP8_STATUS_SUSPENDED: return "suspended";
    case VP8_STATUS_USER_ABORT: return "user abort";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "not enough data";
  }
  return "status " + std::to_string(static_cast<int>(status));
}

[[noreturn]] void RaiseWebPError(const std::string& what) {
  throw FPImageException(SWebPErrorPrefix + what);
}

struct AnimDecoderDelete {
  void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};
using AnimDecoderPtr = std::unique_ptr<WebPAnimDecoder, AnimDecoderDelete>;

// A still picture as RGB rows, or non-premultiplied RGBA rows when it has
// alpha, into our own buffer.
void DecodeStill(const fpphoto::TEncodedBytes& bytes, int32_t width, int32_t height,
                 bool alpha, std::vector<uint8_t>& pixels) {
  const int bytesPerPixel = alpha ? 4 : 3;
  const size_t stride = fpsizes::ToSize(fpsizes::CheckedMul(width, bytesPerPixel));
  pixels.resize(fpsizes::ToSize(fpsizes::ImageBytes(width, height, bytesPerPixel)));
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) RaiseWebPError("library version mismatch");
  // A lossless stream can hold alpha values below 255 while its header says
  // it uses none: the header decides, and such a picture stays opaque.
  config.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = pixels.data();
  config.output.u.RGBA.stride = static_cast<int>(stride);
  config.output.u.RGBA.size = pixels.size();
  const VP8StatusCode status = WebPDecode(bytes.Data, bytes.Size, &config);
  if (status != VP8_STATUS_OK) RaiseWebPError(StatusText(status));
  // The buffer was sized from the headers; a picture of another size would
  // have been refused by libwebp as too small a buffer, never over-written.
  if (config.output.width != width || config.output.height != height)
    RaiseWebPError("picture of " + std::to_string(config.output.width) + " x " +
                   std::to_string(config.output.height) + " pixels in a " +
                   std::to_string(width) + " x " + std::to_string(height) + " header");
}

// The first frame of an animation, drawn as the animation decoder shows it.
// Returns libwebp's canvas (owned by the decoder).
const uint8_t* DecodeFirstFrame(const fpphoto::TEncodedBytes& bytes, int32_t width,
                                int32_t height, AnimDecoderPtr& decoder) {
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) RaiseWebPError("library version mismatch");
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  const WebPData data{bytes.Data, bytes.Size};
  decoder.reset(WebPAnimDecoderNew(&data, &options));
  if (!decoder) RaiseWebPError("animation could not be read");
  WebPAnimInfo info;
  if (!WebPAnimDecoderGetInfo(decoder.get(), &info)) RaiseWebPError("animation could not be read");
  if (info.canvas_width != static_cast<uint32_t>(width) ||
      info.canvas_height != static_cast<uint32_t>(height))
    RaiseWebPError("animation canvas of " + std::to_string(info.canvas_width) + " x " +
                   std::to_string(info.canvas_height) + " pixels in a " + std::to_string(width) +
                   " x " + std::to_string(height) + " header");
  if (info.frame_count == 0) RaiseWebPError("animation without frames");
  uint8_t* canvas = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || !canvas)
    RaiseWebPError("first frame could not be decoded");
  return canvas;
}

}  // namespace

bool TFPReaderWebP::Detect(TStream& stream) {
  const int64_t start = stream.Position();
  uint8_t head[12] = {};
  const int64_t got = stream.Read(head, sizeof head);
  stream.SetPosition(start);
  return got == static_cast<int64_t>(sizeof head) && std::string(head, head + 4) == "RIFF" &&
         std::string(head + 8, head + 12) == "WEBP";
}

void TFPReaderWebP::DecodeBody(TStream& stream, TFPCustomImage& image) {
  FWidth = 0;
  FHeight = 0;
  FHasAlpha = false;
  FAnimation = false;
  bool continueRunning = true;
  ReportProgress(TFPImgProgressStage::psStarting, 0, false, TRect{}, std::string(),
                 continueRunning);
  if (!continueRunning) return;

  fpphoto::TEncodedBytes bytes;
  fpphoto::TakeEncodedBytes(stream, bytes);
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(bytes.Data, bytes.Size, &features);
  if (status != VP8_STATUS_OK) RaiseWebPError(StatusText(status));
  FWidth = features.width;
  FHeight = features.height;
  FHasAlpha = features.has_alpha != 0;
  FAnimation = features.has_animation != 0;
  // Before libwebp allocates anything sized by the picture.
  CheckImageSize(FWidth, FHeight);

  std::vector<uint8_t> still;
  AnimDecoderPtr animation;
  const uint8_t* pixels = nullptr;
  // Frames are drawn onto a transparent canvas, so an animation has alpha.
  const bool alpha = FHasAlpha || FAnimation;
  if (FAnimation) {
    pixels = DecodeFirstFrame(bytes, FWidth, FHeight, animation);
  } else {
    DecodeStill(bytes, FWidth, FHeight, alpha, still);
    pixels = still.data();
  }

  image.Resize(FWidth, FHeight);
  const fprows::TSampleLayout layout =
      alpha ? fprows::TSampleLayout::RGBA : fprows::TSampleLayout::RGB;
  const size_t stride = static_cast<size_t>(FWidth) * static_cast<size_t>(fprows::SamplesPerPixel(layout));
  fpphoto::StoreRowsReporting(*this, FHeight, [&](int32_t y) {
    fprows::StoreRow8(image, y, layout, pixels + stride * static_cast<size_t>(y), FWidth);
  });
  ReportProgress(TFPImgProgressStage::psEnding, 100, false, TRect{}, std::string(),
                 continueRunning);
}
