// The streamed strategy, the palette run for collections of any size: each
// picture is loaded, scaled, folded into the run's bounded state and
// dropped, so memory does not grow with the number of pictures. Its outputs
// are those of TInMemoryRun (which keeps every scaled copy until its
// statistics are counted, as the window's run does) to the byte; only the
// progress differs. With several threads each reads a contiguous piece of
// the file list (TRunDriver), and the pieces' folds are merged in list
// order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/collectionfold.h"
#include "app/paletterun.h"
#include "app/rundriver.h"

class TImageHandlersManager;

// Status texts of the streamed run: while reading and counting, "Reading
// source image %d/%d..." (ReadingSourceStatus) as TInMemoryRun; once every
// picture is counted, TCollectionFold's finishing stages. A merge of
// partial results shows ReadingPartialStatus while it reads them.
std::string ReadingPartialStatus(int32_t number, int32_t count);

// Adds the partial result `part`, named `name`, to `total`, whose first
// partial was `firstName`. Settings that differ, or a sum beyond
// MaxFoldPixels, raise TPartialError naming `name` and saying what is wrong.
void MergePartial(TCollectionFold& total, const TCollectionFold& part, const std::string& name,
                  const std::string& firstName);

class TStreamedRun {
 public:
  // Raises std::range_error for a side below 1.
  explicit TStreamedRun(TPaletteRunHost& host, const TRunSettings& settings = {});
  TStreamedRun(TPaletteRunHost& host, const TImageHandlersManager& registry,
               const TRunSettings& settings = {})
      : FDriver(host, registry, settings) {}

  // The settings a fold of this run gets: the host's method and colour
  // space, and the run's colour count and side.
  TCollectionSettings Settings() const;

  // Folds the host's files, in order, on the settings' threads. Files that
  // do not exist are skipped, as in TInMemoryRun; the first file in list
  // order that fails to load raises its failure (FailedSource names it),
  // unless the host keeps going. Running out of memory raises
  // std::runtime_error with SRunOutOfMemory.
  TCollectionFold Fold();

  // Fold, then finish: the result TInMemoryRun::Execute gives. Returns
  // false, changing nothing, when the host names no known method.
  bool Execute(TPaletteResult& result);

  // Folds the partial result files `names` in the order given and
  // finishes: the result of one run over all their pictures in that order.
  // Their settings must agree (TPartialError naming the file that differs);
  // without any picture in them, FPQuantizerException "No source image to
  // process.". Returns their settings (the colour count sizes the palette
  // image's grid).
  TCollectionSettings Merge(const std::vector<std::string>& names, TPaletteResult& result);
  // The partial result files `names` added up in the order given, not
  // finished: a partial of all their pictures (for merges in a tree). The
  // same checks and messages as Merge.
  TCollectionFold MergePartials(const std::vector<std::string>& names);

  const std::string& FailedSource() const { return FDriver.FailedSource(); }

 private:
  TRunDriver FDriver;
};
