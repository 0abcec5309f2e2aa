// The palette calculation run. The front end's events are processed at
// fixed points (twice after each status change, once per quantizer progress
// event) so that a window stays responsive on its single thread.
#include "app/paletterun.h"

#include <filesystem>

#include "app/colordistance.h"
#include "image/fpimgcanv.h"
#include "image/graphicscolor.h"
#include "imagefiles/fpimgformats.h"
#include "quantize/fpmediancut.h"
#include "quantize/fpoctree.h"

namespace {

bool RegularFileExists(const std::string& name) {
  std::error_code ec;
  return std::filesystem::is_regular_file(name, ec);
}

}  // namespace

std::unique_ptr<TFPColorQuantizer> CreatePaletteQuantizer(int32_t methodIndex) {
  switch (methodIndex) {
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

TPaletteRun::TPaletteRun(TPaletteRunHost& host) : TPaletteRun(host, FormatRegistry()) {}

void TPaletteRun::ProcessEventsTwice() {
  FHost.ProcessEvents();
  FHost.ProcessEvents();
}

void TPaletteRun::QuantizerProgress(TFPColorQuantizer* /*sender*/, TQuantizeStage stage,
                                    uint8_t percent, const std::string& /*msg*/,
                                    bool& continueRunning) {
  FHost.SetProgressEnabled(continueRunning || stage == qsBegin || stage == qsProgress);
  FHost.SetProgressPosition(percent);
  FHost.ProcessEvents();
}

bool TPaletteRun::Execute(TPaletteResult& result) {
  FFailedSource.clear();
  auto quantizer = CreatePaletteQuantizer(FHost.QuantizerIndex());
  if (!quantizer) return false;
  quantizer->SetOnProgress([this](TFPColorQuantizer* sender, TQuantizeStage stage,
                                  uint8_t percent, const std::string& msg, bool& cont) {
    QuantizerProgress(sender, stage, percent, msg, cont);
  });

  // A copy: choosing files while events are processed during the run must
  // neither shorten the list under us nor mix two selections.
  const std::vector<std::string> files = FHost.ChosenFiles();
  const auto fileCount = static_cast<int32_t>(files.size());
  FHost.SetProgressPosition(0);
  FHost.SetProgressMax(fileCount);

  // The scaled copies live until their statistics are gathered; the
  // quantizer only refers to them.
  std::vector<std::unique_ptr<TFPMemoryImage>> scaled;
  for (int32_t i = 0; i < fileCount; ++i) {
    FHost.SetProgressPosition(i);
    FHost.SetStatusText("Reading source image " + std::to_string(i + 1) + "/" +
                        std::to_string(fileCount) + "...");
    ProcessEventsTwice();
    const std::string& name = files[static_cast<size_t>(i)];
    if (!RegularFileExists(name)) continue;

    // Starts empty so that a decoder which never sets a size is noticed
    // instead of counting as a transparent black picture.
    auto source = std::make_unique<TFPMemoryImage>(0, 0);
    FFailedSource = name;
    LoadFile(*source, name, FRegistry);
    FFailedSource.clear();
    if (source->Width() <= 0 || source->Height() <= 0)
      throw FPImageException("Source image \"" + name + "\" has no pixels");

    auto copy = std::make_unique<TFPMemoryImage>(PaletteRunScaledSize, PaletteRunScaledSize);
    {
      TFPImageCanvas canvas(*copy);
      canvas.DrawScaled(0, 0, PaletteRunScaledSize, PaletteRunScaledSize, *source);
    }
    source.reset();
    quantizer->AddImage(copy.get());
    scaled.push_back(std::move(copy));
  }

  if (scaled.empty()) throw FPQuantizerException("No source image to process.");

  FHost.SetProgressPosition(0);
  FHost.SetProgressMax(100);
  FHost.SetStatusText("Quantizing...");
  ProcessEventsTwice();

  quantizer->SetColorCount(PaletteRunColorCount);
  std::unique_ptr<TFPPalette> palette = quantizer->Quantize();
  // The run never stops the quantizer and every scaled copy has pixels, so
  // a palette always comes back; guard anyway rather than dereference null.
  if (!palette) throw FPQuantizerException("No source image to process.");

  TPaletteStats stats;
  for (int32_t j = 0; j < palette->EntryCount(); ++j)
    stats.Append(GraphicsColorToText(FPColorToGraphicsColor(palette->GetEntry(j))));

  const TNearestPaletteSearch nearest(*palette);
  const int32_t imageCount = quantizer->ImageCount();
  FHost.SetProgressPosition(0);
  FHost.SetProgressMax(imageCount);
  for (int32_t i = 0; i < imageCount; ++i) {
    FHost.SetProgressPosition(i);
    FHost.SetStatusText("Gathering distribution statistics (image " + std::to_string(i + 1) +
                        "/" + std::to_string(imageCount) + ")...");
    ProcessEventsTwice();
    const TFPCustomImage& img = *quantizer->ImageAt(i);
    // Events are processed only between images, so reading the mode once
    // per image counts exactly as reading it for every pixel.
    const int32_t mode = FHost.ColorSpaceMode();
    for (int32_t y = 0; y < img.Height(); ++y)
      for (int32_t x = 0; x < img.Width(); ++x) {
        const int32_t k = nearest.Nearest(img.GetPixelColor(x, y), mode);
        if (k >= 0) stats.AddOne(k);
      }
    scaled[static_cast<size_t>(i)].reset();
  }

  FHost.SetProgressPosition(0);
  FHost.SetStatusText("Sorting palette entries...");
  ProcessEventsTwice();
  stats.SortByCount();
  quantizer->ClearImages();
  quantizer.reset();

  result.Palette = std::move(palette);
  result.Stats = std::move(stats);
  return true;
}
