// The steps every palette run takes for each picture, and its texts.
#include "app/paletterun.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include "app/colordistance.h"
#include "image/fpimgcanv.h"
#include "image/fpinterpolation.h"
#include "image/rowaccess.h"
#include "image/graphicscolor.h"
#include "imagefiles/fpimgformats.h"
#include "quantize/fpmediancut.h"
#include "quantize/fpoctree.h"

bool RegularFileExists(const std::string& name) {
  std::error_code ec;
  return std::filesystem::is_regular_file(name, ec);
}

std::string ReadingSourceStatus(int32_t number, int32_t count) {
  return "Reading source image " + std::to_string(number) + "/" + std::to_string(count) + "...";
}

std::string GatheringStatisticsStatus(int32_t number, int32_t count) {
  return "Gathering distribution statistics (image " + std::to_string(number) + "/" +
         std::to_string(count) + ")...";
}

void CountNearest(const TFPCustomImage& image, TNearestPaletteSearch& nearest, int32_t mode,
                  TPaletteStats& stats) {
  const int32_t width = image.Width();
  std::vector<TFPColor> row(static_cast<size_t>(std::max(width, 0)));
  for (int32_t y = 0; y < image.Height(); ++y) {
    fprows::FetchRow(image, y, row.data(), width);
    for (int32_t x = 0; x < width; ++x) {
      const int32_t k = nearest.Nearest(row[static_cast<size_t>(x)], mode);
      if (k >= 0) stats.AddOne(k);
    }
  }
}

std::unique_ptr<TFPColorQuantizer> CreatePaletteQuantizer(TQuantizeMethod method) {
  switch (method) {
    case qmMedianCut: {
      auto median = std::make_unique<TFPMedianCutQuantizer>();
      median->SetMode(2);
      return median;
    }
    case qmOctree:
      return std::make_unique<TFPOctreeQuantizer>();
    default:
      return nullptr;
  }
}

namespace {

// The copy to draw into: `reuse` when it has the size, else a new one.
std::unique_ptr<TFPMemoryImage> ScaledStore(std::unique_ptr<TFPMemoryImage> reuse, int32_t size) {
  if (reuse && reuse->Width() == size && reuse->Height() == size) return reuse;
  return std::make_unique<TFPMemoryImage>(size, size);
}

std::unique_ptr<TFPMemoryImage> LoadScaledInto(TStream& stream, const std::string& name,
                                               const TImageHandlersManager& registry,
                                               TFPMemoryImage& source,
                                               std::unique_ptr<TFPMemoryImage> copy,
                                               std::vector<std::string>* warnings) {
  const int32_t size = copy->Width();
  // Starts empty so that a decoder which never sets a size is noticed
  // instead of counting as a transparent black picture. DiscardPixels keeps
  // the previous file's block for the next decode to reuse.
  source.DiscardPixels();
  // A reader that hands out its rows top to bottom (JPEG) feeds the
  // resampler, which needs each row once, in that order: such a source is
  // scaled as it is decoded, and its full 16-bit picture is never held. The
  // scaled pixels are those of DrawScaled with the default filter, which a
  // fresh canvas uses.
  TMitchelInterpolation filter;
  TFPScalingRowSink sink(*copy, filter);
  TLoadOptions options;
  options.RowConsumer = &sink;
  options.Warnings = warnings;
  LoadNamedStream(source, stream, name, registry, options);
  if (sink.Complete()) return copy;

  // Any other decoder filled the source image.
  if (source.Width() <= 0 || source.Height() <= 0)
    throw FPImageException("Source image \"" + name + "\" has no pixels");
  {
    TFPImageCanvas canvas(*copy);
    canvas.DrawScaled(0, 0, size, size, source);
  }
  return copy;
}

}  // namespace

std::unique_ptr<TFPMemoryImage> LoadScaledSource(const std::string& name,
                                                 const TImageHandlersManager& registry,
                                                 TFPMemoryImage& source, int32_t size,
                                                 std::vector<std::string>* warnings) {
  std::unique_ptr<TStream> stream = OpenFileForLoading(name, registry);
  return LoadScaledInto(*stream, name, registry, source, ScaledStore(nullptr, size), warnings);
}

std::unique_ptr<TFPMemoryImage> LoadScaledSource(const std::string& name,
                                                 const TImageHandlersManager& registry,
                                                 TFPMemoryImage& source,
                                                 std::unique_ptr<TFPMemoryImage> reuse,
                                                 int32_t size,
                                                 std::vector<std::string>* warnings) {
  std::unique_ptr<TStream> stream = OpenRegularFileForLoading(name, registry);
  return LoadScaledInto(*stream, name, registry, source, ScaledStore(std::move(reuse), size),
                        warnings);
}

std::unique_ptr<TFPMemoryImage> LoadScaledSource(TStream& stream, const std::string& name,
                                                 const TImageHandlersManager& registry,
                                                 TFPMemoryImage& source, int32_t size,
                                                 std::vector<std::string>* warnings) {
  return LoadScaledInto(stream, name, registry, source, ScaledStore(nullptr, size), warnings);
}
