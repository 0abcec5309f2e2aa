// The in-memory strategy: pieces are lists of scaled copies, the quantizer
// refers to all of them, and the statistics walk every pixel of each copy,
// reading the host's colour space anew for each. The front end's events are
// processed at fixed points (twice after each status change, once per
// quantizer progress event) so that a window stays responsive on its single
// thread.
#include "app/inmemoryrun.h"

#include <utility>
#include <vector>

#include "app/colordistance.h"
#include "image/graphicscolor.h"
#include "imagefiles/fpimgformats.h"

namespace {

// The scaled copies of one piece of the file list, in list order.
class TScaledCopies : public TRunPiece {
 public:
  std::unique_ptr<TFPMemoryImage> Add(std::unique_ptr<TFPMemoryImage> scaled) override {
    Copies.push_back(std::move(scaled));
    return nullptr;
  }
  void Append(TRunPiece& next) override {
    auto& more = static_cast<TScaledCopies&>(next).Copies;
    for (auto& copy : more) Copies.push_back(std::move(copy));
    more.clear();
  }

  std::vector<std::unique_ptr<TFPMemoryImage>> Copies;
};

}  // namespace

TInMemoryRun::TInMemoryRun(TPaletteRunHost& host, const TRunSettings& settings)
    : TInMemoryRun(host, FormatRegistry(), settings) {}

void TInMemoryRun::QuantizerProgress(TFPColorQuantizer* /*sender*/, TQuantizeStage stage,
                                     uint8_t percent, const std::string& /*msg*/,
                                     bool& continueRunning) {
  TPaletteRunHost& host = FDriver.Host();
  host.SetProgressEnabled(continueRunning || stage == qsBegin || stage == qsProgress);
  host.SetProgressPosition(percent);
  host.ProcessEvents();
}

bool TInMemoryRun::Execute(TPaletteResult& result) {
  return TRunDriver::ReportingMemory([&] { return Run(result); });
}

bool TInMemoryRun::Run(TPaletteResult& result) {
  TPaletteRunHost& host = FDriver.Host();
  auto quantizer = CreatePaletteQuantizer(host.QuantizeMethod());
  if (!quantizer) return false;
  quantizer->SetOnProgress([this](TFPColorQuantizer* sender, TQuantizeStage stage,
                                  uint8_t percent, const std::string& msg, bool& cont) {
    QuantizerProgress(sender, stage, percent, msg, cont);
  });

  // The scaled copies live until their statistics are gathered; the
  // quantizer only refers to them.
  std::unique_ptr<TRunPiece> piece =
      FDriver.ReadSources([] { return std::make_unique<TScaledCopies>(); });
  std::vector<std::unique_ptr<TFPMemoryImage>> scaled =
      std::move(static_cast<TScaledCopies&>(*piece).Copies);
  piece.reset();
  for (const auto& copy : scaled) quantizer->AddImage(copy.get());

  if (scaled.empty()) throw FPQuantizerException("No source image to process.");

  host.SetProgressPosition(0);
  host.SetProgressMax(100);
  FDriver.Status(SQuantizingStatus);

  quantizer->SetColorCount(FDriver.Settings().ColorCount);
  std::unique_ptr<TFPPalette> palette = quantizer->Quantize();
  // The run never stops the quantizer and every scaled copy has pixels, so
  // a palette always comes back; guard anyway rather than dereference null.
  if (!palette) throw FPQuantizerException("No source image to process.");

  TPaletteStats stats;
  for (int32_t j = 0; j < palette->EntryCount(); ++j)
    stats.Append(GraphicsColorToText(FPColorToGraphicsColor(palette->GetEntry(j))));

  TNearestPaletteSearch nearest(*palette);
  const int32_t imageCount = quantizer->ImageCount();
  host.SetProgressPosition(0);
  host.SetProgressMax(imageCount);
  for (int32_t i = 0; i < imageCount; ++i) {
    host.SetProgressPosition(i);
    FDriver.Status(GatheringStatisticsStatus(i + 1, imageCount));
    const TFPCustomImage& img = *quantizer->ImageAt(i);
    // Events are processed only between images, so reading the mode once
    // per image counts exactly as reading it for every pixel.
    const TColorSpaceMode mode = host.ColorSpaceMode();
    CountNearest(img, nearest, mode, stats);
    scaled[static_cast<size_t>(i)].reset();
  }

  host.SetProgressPosition(0);
  FDriver.Status(SSortingStatus);
  stats.SortByCount();
  quantizer->ClearImages();
  quantizer.reset();

  result.Palette = std::move(palette);
  result.Stats = std::move(stats);
  return true;
}
