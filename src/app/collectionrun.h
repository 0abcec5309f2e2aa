// The palette run for collections of any size: each picture is loaded,
// scaled, folded into the run's bounded state and dropped, so memory does
// not grow with the number of pictures. Its outputs are those of
// TPaletteRun (which keeps every scaled copy until its statistics are
// counted, as the window's run does) to the byte; only the progress
// differs. With several threads the file list is cut into contiguous
// pieces, one per thread, and their folds are merged in list order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/collectionfold.h"
#include "app/paletterun.h"

class TImageHandlersManager;

// Status texts of the streamed run: while reading and counting, "Reading
// source image %d/%d..." (ReadingSourceStatus) as TPaletteRun; once every
// picture is counted, TCollectionFold's finishing stages. A merge of
// partial results shows ReadingPartialStatus while it reads them.
std::string ReadingPartialStatus(int32_t number, int32_t count);

class TCollectionRun {
 public:
  explicit TCollectionRun(TPaletteRunHost& host);
  TCollectionRun(TPaletteRunHost& host, const TImageHandlersManager& registry)
      : FHost(host), FRegistry(registry) {}

  void SetScaledSize(int32_t value);
  int32_t ScaledSize() const { return FScaledSize; }
  void SetColorCount(uint32_t value) { FColorCount = value; }
  uint32_t ColorCount() const { return FColorCount; }

  // The settings a fold of this run gets: the host's method and colour
  // space, and the run's colour count and side.
  TCollectionSettings Settings() const;

  // Folds the host's files, in order, on `threads` threads. Files that do
  // not exist are skipped, as in TPaletteRun; the first file in list order
  // that fails to load raises its failure (FailedSource names it). Running
  // out of memory raises std::runtime_error with SRunOutOfMemory.
  TCollectionFold Fold(int32_t threads = 1);

  // Fold, then finish: the result TPaletteRun::Execute gives. Returns
  // false, changing nothing, when the host names no known method.
  bool Execute(TPaletteResult& result, int32_t threads = 1);

  // Folds the partial result files `names` in the order given and
  // finishes: the result of one run over all their pictures in that order.
  // Their settings must agree (TPartialError naming the file that differs);
  // without any picture in them, FPQuantizerException "No source image to
  // process.". Returns their settings (the colour count sizes the palette
  // image's grid).
  TCollectionSettings Merge(const std::vector<std::string>& names, TPaletteResult& result);
  // The partial result files `names` added up in the order given, not
  // finished: a partial of all their pictures (for merges in a tree). The
  // same checks and messages as Merge; no picture in them is no error.
  TCollectionFold MergePartials(const std::vector<std::string>& names);

  const std::string& FailedSource() const { return FFailedSource; }

 private:
  void Status(const std::string& text);
  TCollectionFold FoldFiles(const std::vector<std::string>& files, int32_t threads);

  TPaletteRunHost& FHost;
  const TImageHandlersManager& FRegistry;
  std::string FFailedSource;
  int32_t FScaledSize = PaletteRunScaledSize;
  uint32_t FColorCount = PaletteRunColorCount;
};
