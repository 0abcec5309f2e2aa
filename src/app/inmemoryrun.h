// The palette calculation run behind the window's "Calculate palette"
// command, without any GUI: every chosen file is loaded and scaled, and the
// scaled copies are all held until the quantizer has reduced them together
// and each one's pixels are counted for their nearest palette entry; then
// the entries are sorted by that count. The window's states, status texts
// and progress are this run's. It is also the reference the streamed run
// (streamedrun.h) is checked against.
#pragma once

#include <cstdint>
#include <string>

#include "app/paletterun.h"
#include "app/rundriver.h"

class TImageHandlersManager;

class TInMemoryRun {
 public:
  // Sources load through `registry` (the process-wide one by default).
  // Raises std::range_error for a side below 1; the quantizer refuses a
  // colour count below 2 when the run starts.
  explicit TInMemoryRun(TPaletteRunHost& host, const TRunSettings& settings = {});
  TInMemoryRun(TPaletteRunHost& host, const TImageHandlersManager& registry,
               const TRunSettings& settings = {})
      : FDriver(host, registry, settings) {}

  // Runs the whole calculation. Returns false, changing nothing, when the
  // host names no known method. On success `result` is replaced and true
  // returned; on failure the exception passes and `result` is unchanged.
  // Running out of memory anywhere in the run raises std::runtime_error
  // with SRunOutOfMemory (a decoder's shortage comes as its load failure).
  bool Execute(TPaletteResult& result);

  // The quantizer's progress handler: mirrors its stage and percent on the
  // progress bar and keeps the front end responsive. Never stops the run.
  void QuantizerProgress(TFPColorQuantizer* sender, TQuantizeStage stage, uint8_t percent,
                         const std::string& msg, bool& continueRunning);

  // The source file being read when Execute last raised; empty when the
  // failure was not a source's. The loader's messages do not name the file,
  // and a front end with many files may want to.
  const std::string& FailedSource() const { return FDriver.FailedSource(); }

 private:
  bool Run(TPaletteResult& result);

  TRunDriver FDriver;
};
