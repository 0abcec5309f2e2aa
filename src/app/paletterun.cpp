// The palette calculation run. The front end's events are processed at
// fixed points (twice after each status change, once per quantizer progress
// event) so that a window stays responsive on its single thread.
#include "app/paletterun.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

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

std::unique_ptr<TFPMemoryImage> LoadScaledSource(const std::string& name,
                                                 const TImageHandlersManager& registry,
                                                 TFPMemoryImage& source, int32_t size,
                                                 std::vector<std::string>* warnings) {
  std::unique_ptr<TStream> stream = OpenFileForLoading(name, registry);
  return LoadScaledSource(*stream, name, registry, source, size, warnings);
}

std::unique_ptr<TFPMemoryImage> LoadScaledSource(TStream& stream, const std::string& name,
                                                 const TImageHandlersManager& registry,
                                                 TFPMemoryImage& source, int32_t size,
                                                 std::vector<std::string>* warnings) {
  // Starts empty so that a decoder which never sets a size is noticed
  // instead of counting as a transparent black picture. DiscardPixels keeps
  // the previous file's block for the next decode to reuse.
  source.DiscardPixels();
  auto copy = std::make_unique<TFPMemoryImage>(size, size);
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
  copy = std::make_unique<TFPMemoryImage>(size, size);
  {
    TFPImageCanvas canvas(*copy);
    canvas.DrawScaled(0, 0, size, size, source);
  }
  return copy;
}

void TPaletteRun::SetScaledSize(int32_t value) {
  if (value < 1) throw std::range_error("Invalid scaled size " + std::to_string(value));
  FScaledSize = value;
}

bool TPaletteRun::Execute(TPaletteResult& result) {
  return RunReportingMemory(result, 1);
}

bool TPaletteRun::ExecuteParallel(TPaletteResult& result, int32_t threads) {
  return RunReportingMemory(result, std::max(threads, 1));
}

bool TPaletteRun::RunReportingMemory(TPaletteResult& result, int32_t threads) {
  try {
    return Run(result, threads);
  } catch (const std::bad_alloc&) {
    // Everything the run made is released by now; say why it stopped in
    // words instead of the library's type name.
    throw std::runtime_error(SRunOutOfMemory);
  }
}

namespace {

// Loads and scales the files of a run on worker threads. Workers take files
// in order; the run collects the scaled copies in file order, so the
// quantizer sees exactly what the single-threaded run gives it. A failure
// stays in its file's slot until the run reaches that file: files before it
// still count, and nothing after it does.
class TParallelLoader {
 public:
  TParallelLoader(const std::vector<std::string>& files, const TImageHandlersManager& registry,
                  int32_t threads, int32_t size)
      : FFiles(files), FRegistry(registry), FSize(size), FSlots(files.size()) {
    const auto count = std::min<size_t>(static_cast<size_t>(threads), files.size());
    for (size_t t = 0; t < count; ++t) FWorkers.emplace_back([this] { Work(); });
  }
  ~TParallelLoader() {
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FStop = true;
    }
    for (std::thread& w : FWorkers) w.join();
  }
  TParallelLoader(const TParallelLoader&) = delete;
  TParallelLoader& operator=(const TParallelLoader&) = delete;

  // Waits for file i; its scaled copy, or null when the file does not
  // exist; raises the file's own failure.
  std::unique_ptr<TFPMemoryImage> Take(size_t i) {
    std::unique_lock<std::mutex> lock(FMutex);
    FDone.wait(lock, [&] { return FSlots[i].Finished; });
    TSlot& slot = FSlots[i];
    if (slot.Error) {
      FStop = true;
      std::rethrow_exception(slot.Error);
    }
    return std::move(slot.Scaled);
  }

 private:
  struct TSlot {
    bool Finished = false;
    std::unique_ptr<TFPMemoryImage> Scaled;
    std::exception_ptr Error;
  };

  void Work() {
    // One source image per worker: its store is reused from file to file.
    TFPMemoryImage source(0, 0);
    for (;;) {
      size_t i;
      {
        std::lock_guard<std::mutex> lock(FMutex);
        if (FStop || FNext >= FFiles.size()) return;
        i = FNext++;
      }
      TSlot done;
      try {
        if (RegularFileExists(FFiles[i])) done.Scaled = LoadScaledSource(FFiles[i], FRegistry, source, FSize);
      } catch (...) {
        done.Error = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> lock(FMutex);
        done.Finished = true;
        FSlots[i] = std::move(done);
        // Later files cannot count once one has failed.
        if (FSlots[i].Error) FStop = true;
      }
      FDone.notify_all();
    }
  }

  const std::vector<std::string>& FFiles;
  const TImageHandlersManager& FRegistry;
  const int32_t FSize;
  std::vector<TSlot> FSlots;
  std::mutex FMutex;
  std::condition_variable FDone;
  size_t FNext = 0;
  bool FStop = false;
  std::vector<std::thread> FWorkers;
};

}  // namespace

bool TPaletteRun::Run(TPaletteResult& result, int32_t threads) {
  FFailedSource.clear();
  auto quantizer = CreatePaletteQuantizer(FHost.QuantizeMethod());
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
  std::unique_ptr<TParallelLoader> loader;
  if (threads > 1) loader = std::make_unique<TParallelLoader>(files, FRegistry, threads, FScaledSize);
  TFPMemoryImage source(0, 0);
  for (int32_t i = 0; i < fileCount; ++i) {
    FHost.SetProgressPosition(i);
    FHost.SetStatusText(ReadingSourceStatus(i + 1, fileCount));
    ProcessEventsTwice();
    const std::string& name = files[static_cast<size_t>(i)];
    std::unique_ptr<TFPMemoryImage> copy;
    FFailedSource = name;
    if (loader) {
      copy = loader->Take(static_cast<size_t>(i));
    } else if (RegularFileExists(name)) {
      copy = LoadScaledSource(name, FRegistry, source, FScaledSize);
    }
    FFailedSource.clear();
    if (!copy) continue;
    quantizer->AddImage(copy.get());
    scaled.push_back(std::move(copy));
  }
  // The workers are done (or stopped) before the long stages begin.
  loader.reset();
  source.Resize(0, 0);

  if (scaled.empty()) throw FPQuantizerException("No source image to process.");

  FHost.SetProgressPosition(0);
  FHost.SetProgressMax(100);
  FHost.SetStatusText(SQuantizingStatus);
  ProcessEventsTwice();

  quantizer->SetColorCount(FColorCount);
  std::unique_ptr<TFPPalette> palette = quantizer->Quantize();
  // The run never stops the quantizer and every scaled copy has pixels, so
  // a palette always comes back; guard anyway rather than dereference null.
  if (!palette) throw FPQuantizerException("No source image to process.");

  TPaletteStats stats;
  for (int32_t j = 0; j < palette->EntryCount(); ++j)
    stats.Append(GraphicsColorToText(FPColorToGraphicsColor(palette->GetEntry(j))));

  TNearestPaletteSearch nearest(*palette);
  const int32_t imageCount = quantizer->ImageCount();
  FHost.SetProgressPosition(0);
  FHost.SetProgressMax(imageCount);
  for (int32_t i = 0; i < imageCount; ++i) {
    FHost.SetProgressPosition(i);
    FHost.SetStatusText(GatheringStatisticsStatus(i + 1, imageCount));
    ProcessEventsTwice();
    const TFPCustomImage& img = *quantizer->ImageAt(i);
    // Events are processed only between images, so reading the mode once
    // per image counts exactly as reading it for every pixel.
    const TColorSpaceMode mode = FHost.ColorSpaceMode();
    CountNearest(img, nearest, mode, stats);
    scaled[static_cast<size_t>(i)].reset();
  }

  FHost.SetProgressPosition(0);
  FHost.SetStatusText(SSortingStatus);
  ProcessEventsTwice();
  stats.SortByCount();
  quantizer->ClearImages();
  quantizer.reset();

  result.Palette = std::move(palette);
  result.Stats = std::move(stats);
  return true;
}
