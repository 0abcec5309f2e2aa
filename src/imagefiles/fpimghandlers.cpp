// The decoder and encoder bases: binding a stream and image for one read or
// write, progress reports, the content test, and the size gate every
// decoder passes before it allocates anything.
#include <climits>

#include "imagefiles/fpimgformats.h"

// Reads and writes take the same path: a public entry point checks its pointers, a Binding records
// the stream and image on the handler, and a virtual method does the format's work. The Binding
// clears both pointers on return or exception. Progress depends on this: without a ProgressEvent,
// reports go to the bound image, and outside a read or write they are dropped.
void TFPCustomImageHandler::ReportProgress(TFPImgProgressStage stage, uint8_t percent,
                                           bool redraw, const TRect& rect,
                                           const std::string& message, bool& continueRunning) {
  if (ProgressEvent)
    ProgressEvent(this, stage, percent, redraw, rect, message, continueRunning);
  else if (FImage)
    FImage->Progress(this, stage, percent, redraw, rect, message, continueRunning);
}

TFPCustomImageReader::TFPCustomImageReader() : FallbackImageClass(TFPMemoryImage::Class()) {}

TFPCustomImage& TFPCustomImageReader::ReadImage(TStream* stream, TFPCustomImage& image) {
  if (!stream) throw FPImageException::Create(StrNoStream);
  Binding binding(*this, stream, &image);
  // This precedes the content test, so even a refused stream leaves a palette image with its
  // entries cleared.
  if (image.PaletteMode()) image.Palette()->ClearEntries();
  if (!Accepts(stream)) throw FPImageException(SWrongImageFormat);
  DecodeBody(*stream, image);
  return image;
}

std::unique_ptr<TFPCustomImage> TFPCustomImageReader::ReadImage(TStream* stream) {
  if (!stream) throw FPImageException::Create(StrNoStream);
  std::unique_ptr<TFPCustomImage> image = FallbackImageClass(0, 0);
  ReadImage(stream, *image);
  return image;
}

bool TFPCustomImageReader::Accepts(TStream* stream) {
  if (!stream) throw FPImageException::Create(StrNoStream);
  // Keep the stream recorded while Detect runs; restore what was there.
  TStream* const before = FStream;
  FStream = stream;
  try {
    const bool accepted = Detect(*stream);
    // Within ReadImage this puts back the bound stream that DecodeBody still needs; after a direct
    // call it is normally null again.
    FStream = before;
    return accepted;
  } catch (...) {
    FStream = before;
    throw;
  }
}

int64_t TFPCustomImageReader::MaxImagePixels() const {
  // Zero or a negative value counts as unset.
  return FMaxImagePixels > 0 ? FMaxImagePixels : FormatRegistry().MaxImagePixels();
}

void TFPCustomImageReader::CheckImageSize(int64_t width, int64_t height) const {
  const int64_t limit = MaxImagePixels();
  int64_t pixels = 0;
  // A size equal to the limit passes: at the default 268435456, 16384 x 16384 is accepted, while
  // 16385 x 16384 = 268451840 is refused.
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX ||
      __builtin_mul_overflow(width, height, &pixels) || pixels > limit) {
    throw FPImageException("Image size " + std::to_string(width) + " x " +
                           std::to_string(height) + " is not supported (limit " +
                           std::to_string(limit) + " pixels)");
  }
}

void TFPCustomImageWriter::WriteImage(TStream* stream, TFPCustomImage* image) {
  if (!image) throw FPImageException::Create(StrNoImageToWrite);
  if (!stream) throw FPImageException::Create(StrNoStream);
  Binding binding(*this, stream, image);
  // The old contents are gone before encoding starts, so a throwing InternalWrite cannot bring
  // them back.
  stream->SetPosition(0);
  stream->SetSize(0);
  InternalWrite(*stream, *image);
}

std::string TFPCustomImageWriter::UnwritableSizeText(const TFPCustomImage& image,
                                                     const std::string& format) {
  return "Cannot write an image of " + std::to_string(image.Width()) + " x " +
         std::to_string(image.Height()) + " pixels as " + format;
}
