// The palette calculation run behind the window's "Calculate palette"
// command, without any GUI: load every chosen file, scale it to 256 x 256,
// quantize all scaled copies together to at most 100 colours, count every
// pixel for its nearest palette entry and sort the entries by that count.
// A front end (the window, the CLI) supplies its controls through
// TPaletteRunHost. Any failure raises and leaves the caller's previous
// result untouched.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/palettestats.h"
#include "image/fpimage.h"
#include "quantize/fpquantizer.h"

// What the run reads from and reports to its front end.
class TPaletteRunHost {
 public:
  virtual ~TPaletteRunHost() = default;

  // Index of the quantization method: 0 median cut, 1 octree; any other
  // value makes the run return at once.
  virtual int32_t QuantizerIndex() const = 0;
  // Colour-space mode 0..3 of the statistics (TColorSpaceMode).
  virtual int32_t ColorSpaceMode() const = 0;
  // Full names of the chosen source files, in order.
  virtual std::vector<std::string> ChosenFiles() const = 0;

  virtual void SetStatusText(const std::string& text) = 0;
  virtual void SetProgressMax(int32_t value) = 0;
  virtual void SetProgressPosition(int32_t value) = 0;
  virtual void SetProgressEnabled(bool value) = 0;
  // Lets the platform handle the pending events once.
  virtual void ProcessEvents() = 0;
};

// What a completed run hands back: the quantizer's palette and the sorted
// statistics, one line per palette entry.
struct TPaletteResult {
  std::unique_ptr<TFPPalette> Palette;
  TPaletteStats Stats;
};

inline constexpr int32_t PaletteRunScaledSize = 256;
inline constexpr uint32_t PaletteRunColorCount = 100;

class TPaletteRun {
 public:
  explicit TPaletteRun(TPaletteRunHost& host) : FHost(host) {}

  // Runs the whole calculation. Returns false, changing nothing, when the
  // host names no known method. On success `result` is replaced and true
  // returned; on failure the exception passes and `result` is unchanged.
  bool Execute(TPaletteResult& result);

  // The quantizer's progress handler: mirrors its stage and percent on the
  // progress bar and keeps the front end responsive. Never stops the run.
  void QuantizerProgress(TFPColorQuantizer* sender, TQuantizeStage stage, uint8_t percent,
                         const std::string& msg, bool& continueRunning);

  // The source file being read when Execute last raised; empty when the
  // failure was not a source's. The loader's messages do not name the file,
  // and a front end with many files may want to.
  const std::string& FailedSource() const { return FFailedSource; }

 private:
  void ProcessEventsTwice();

  TPaletteRunHost& FHost;
  std::string FFailedSource;
};

// The run's quantizer for a method index (median cut in its finest mode,
// or octree); null for any other index.
std::unique_ptr<TFPColorQuantizer> CreatePaletteQuantizer(int32_t methodIndex);
