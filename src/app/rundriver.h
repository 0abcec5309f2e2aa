// The part of a palette run that both of its strategies share: the loop
// over the chosen files (the skip rule, the reading status and progress,
// keep-going and reader warnings), threading with its "first failing file
// in list order" rule, and the out-of-memory text. A strategy says only
// what becomes of each scaled picture: TInMemoryRun keeps them all for the
// quantizer, TStreamedRun folds each into bounded counts and drops it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/paletterun.h"

class TImageHandlersManager;

// What decides a run besides the host's choices and the pictures: the
// quantizer's colour count, the side of the scaled copies and the number
// of threads that read the pictures. The window keeps the defaults.
struct TRunSettings {
  uint32_t ColorCount = PaletteRunColorCount;
  int32_t ScaledSize = PaletteRunScaledSize;
  int32_t Threads = 1;
};

// What one worker keeps of the pictures it read, in list order. The driver
// makes one piece per worker, gives it each picture that was read to the
// end (a picture that fails leaves no trace in it), and appends the pieces
// in list order.
class TRunPiece {
 public:
  virtual ~TRunPiece() = default;
  // Takes one scaled copy. Returns it when the piece does not keep it, so
  // that the worker's next picture reuses its store; null otherwise.
  virtual std::unique_ptr<TFPMemoryImage> Add(std::unique_ptr<TFPMemoryImage> scaled) = 0;
  // Appends the pictures of `next`, the piece after this one in list order.
  virtual void Append(TRunPiece& next) = 0;
};

class TRunDriver {
 public:
  // Raises std::range_error for a side below 1.
  TRunDriver(TPaletteRunHost& host, const TImageHandlersManager& registry,
             const TRunSettings& settings);

  TPaletteRunHost& Host() const { return FHost; }
  const TRunSettings& Settings() const { return FSettings; }

  // Reads the host's chosen files in order into pieces made by `newPiece`
  // and returns the piece of all of them. Names that are not existing
  // regular files are passed over. A picture that fails ends the run with
  // its failure (FailedSource names it), or under the host's KeepGoing is
  // reported and left out; with several threads it is still the first
  // failure in list order, and no picture after it counts. Skips and
  // warnings reach the host on this thread, in file order.
  std::unique_ptr<TRunPiece> ReadSources(const std::function<std::unique_ptr<TRunPiece>()>& newPiece);

  // Shows a stage's status text and lets the front end handle its events
  // twice, as every step of a run does.
  void Status(const std::string& text);

  // The source file being read when the run last raised; empty when the
  // failure was not a source's.
  const std::string& FailedSource() const { return FFailedSource; }

  // Runs `step`, turning a shortage of memory anywhere in it into
  // std::runtime_error with SRunOutOfMemory: everything the run made is
  // released by then, and the front end shows words, not a type name.
  template <class F>
  static auto ReportingMemory(F&& step) -> decltype(step()) {
    try {
      return step();
    } catch (const std::bad_alloc&) {
      throw std::runtime_error(SRunOutOfMemory);
    }
  }

 private:
  std::unique_ptr<TRunPiece> ReadInOrder(const std::vector<std::string>& files,
                                         const std::function<std::unique_ptr<TRunPiece>()>& newPiece);
  std::unique_ptr<TRunPiece> ReadInPieces(const std::vector<std::string>& files, size_t pieces,
                                          const std::function<std::unique_ptr<TRunPiece>()>& newPiece);
  void ShowReading(size_t index, size_t count);

  TPaletteRunHost& FHost;
  const TImageHandlersManager& FRegistry;
  TRunSettings FSettings;
  std::string FFailedSource;
};
