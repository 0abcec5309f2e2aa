// WebP fixtures made by libwebp's own encoders: stills (lossless with exact
// colours under transparent pixels, or lossy) and animations whose frames
// are whole canvases. Pixels are 8-bit RGBA, row-major.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

#include <webp/encode.h>
#include <webp/mux.h>

#include "builders/bytes.h"

namespace bytebuild {

struct WebPRecipe {
  int Width = 1;
  int Height = 1;
  bool Lossless = true;
  float Quality = 90;
};

namespace webpdetail {

// A picture of the RGBA pixels; the caller frees it with WebPPictureFree.
inline void ImportPicture(WebPPicture& picture, const WebPRecipe& r, const Bytes& rgba) {
  if (!WebPPictureInit(&picture)) throw std::runtime_error("WebPPictureInit failed");
  picture.use_argb = r.Lossless ? 1 : 0;
  picture.width = r.Width;
  picture.height = r.Height;
  if (!WebPPictureImportRGBA(&picture, rgba.data(), r.Width * 4))
    throw std::runtime_error("WebPPictureImportRGBA failed");
}

inline WebPConfig Config(const WebPRecipe& r) {
  WebPConfig config;
  if (!WebPConfigInit(&config)) throw std::runtime_error("WebPConfigInit failed");
  config.lossless = r.Lossless ? 1 : 0;
  config.quality = r.Quality;
  config.exact = 1;  // keep the colour of transparent pixels
  config.method = 0;
  return config;
}

}  // namespace webpdetail

inline Bytes WebPStill(const WebPRecipe& r, const Bytes& rgba) {
  WebPConfig config = webpdetail::Config(r);
  WebPPicture picture;
  webpdetail::ImportPicture(picture, r, rgba);
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  const int ok = WebPEncode(&config, &picture);
  WebPPictureFree(&picture);
  Bytes out(writer.mem, writer.mem + writer.size);
  WebPMemoryWriterClear(&writer);
  if (!ok) throw std::runtime_error("WebPEncode failed");
  return out;
}

// Every frame is a whole canvas of r.Width x r.Height pixels, 100 ms apart.
inline Bytes WebPAnimation(const WebPRecipe& r, const std::vector<Bytes>& frames) {
  WebPAnimEncoderOptions options;
  if (!WebPAnimEncoderOptionsInit(&options)) throw std::runtime_error("WebPAnimEncoderOptionsInit failed");
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(r.Width, r.Height, &options);
  if (!encoder) throw std::runtime_error("WebPAnimEncoderNew failed");
  WebPConfig config = webpdetail::Config(r);
  bool ok = true;
  int timestamp = 0;
  for (const Bytes& frame : frames) {
    WebPPicture picture;
    webpdetail::ImportPicture(picture, r, frame);
    ok = ok && WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
    WebPPictureFree(&picture);
    timestamp += 100;
  }
  ok = ok && WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
  WebPData data;
  WebPDataInit(&data);
  ok = ok && WebPAnimEncoderAssemble(encoder, &data);
  Bytes out(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(encoder);
  if (!ok) throw std::runtime_error("WebPAnimEncoder failed");
  return out;
}

}  // namespace bytebuild
