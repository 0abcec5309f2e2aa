// What every palette run shares with its front ends: the host interface
// through which a front end (the window, the CLI) supplies its choices and
// shows progress, the result, the status texts, and the steps each picture
// goes through (load and scale, count for the nearest entry). The runs
// themselves: rundriver.h (the per-file loop), inmemoryrun.h (the window's)
// and streamedrun.h (the CLI's). Any failure raises and leaves the caller's
// previous result untouched.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/colordistance.h"
#include "app/palettestats.h"
#include "image/fpimage.h"
#include "quantize/fpquantizer.h"

class TImageHandlersManager;
class TStream;

// The quantization methods, numbered as the items of the window's method
// list.
enum TQuantizeMethod : int32_t {
  qmMedianCut = 0,
  qmOctree = 1,
};

// The choices the front ends offer, in item order: the window's captions and
// the CLI's option names map to the same values here and nowhere else.
struct TMethodChoice {
  TQuantizeMethod Value;
  const char* Caption;  // window item
  const char* Name;     // CLI value
};
struct TColorSpaceChoice {
  TColorSpaceMode Value;
  const char* Caption;
  const char* Name;
};
inline constexpr TMethodChoice MethodChoices[] = {
    {qmMedianCut, "Median cut", "median-cut"},
    {qmOctree, "Octree", "octree"},
};
inline constexpr TColorSpaceChoice ColorSpaceChoices[] = {
    {csmRGB, "RGB", "rgb"},
    {csmYUV111, "YUV 1:1:1", "yuv111"},
    {csmYUV411, "YUV 4:1:1", "yuv411"},
    {csmYUV144, "YUV 1:4:4", "yuv144"},
};
// The window's start values.
inline constexpr TQuantizeMethod DefaultQuantizeMethod = qmMedianCut;
inline constexpr TColorSpaceMode DefaultColorSpaceMode = csmYUV411;

// What the run reads from and reports to its front end.
class TPaletteRunHost {
 public:
  virtual ~TPaletteRunHost() = default;

  // The quantization method; a value outside the enumeration (a window
  // with no item chosen) makes the run return at once.
  virtual TQuantizeMethod QuantizeMethod() const = 0;
  // The colour space of the statistics.
  virtual TColorSpaceMode ColorSpaceMode() const = 0;
  // Full names of the chosen source files, in order.
  virtual std::vector<std::string> ChosenFiles() const = 0;

  virtual void SetStatusText(const std::string& text) = 0;
  virtual void SetProgressMax(int32_t value) = 0;
  virtual void SetProgressPosition(int32_t value) = 0;
  virtual void SetProgressEnabled(bool value) = 0;
  // Lets the platform handle the pending events once.
  virtual void ProcessEvents() = 0;

  // Whether a picture that fails to load is left out (reported through
  // SourceSkipped, leaving no trace in the result) while the run goes on,
  // instead of ending the run with its failure as the window's run does.
  // Running out of memory ends the run either way.
  virtual bool KeepGoing() const { return false; }
  // A picture left out under KeepGoing, with its failure's message. Called
  // on the run's thread, in file order.
  virtual void SourceSkipped(const std::string& /*name*/, const std::string& /*reason*/) {}
  virtual void SourceWarning(const std::string& /*name*/, const std::string& /*warning*/) {}
};

// What a completed run hands back: the quantizer's palette and the sorted
// statistics, one line per palette entry.
struct TPaletteResult {
  std::unique_ptr<TFPPalette> Palette;
  TPaletteStats Stats;
};

// The status texts of a run, in the order it shows them, and the window's
// text once a run has completed.
std::string ReadingSourceStatus(int32_t number, int32_t count);
inline constexpr const char* SQuantizingStatus = "Quantizing...";
std::string GatheringStatisticsStatus(int32_t number, int32_t count);
inline constexpr const char* SSortingStatus = "Sorting palette entries...";
inline constexpr const char* SRunDoneStatus = "Done; please save the palette image.";

// What the front ends show when memory runs out: in the run, and in any
// other command (saving the palette image, decoding to a file).
inline constexpr const char* SRunOutOfMemory = "Not enough memory to calculate the palette";
inline constexpr const char* SCommandOutOfMemory = "Not enough memory to finish the command";

inline constexpr int32_t PaletteRunScaledSize = 256;
inline constexpr uint32_t PaletteRunColorCount = 100;

// Whether a chosen name is an existing regular file: a run passes over the
// others (deleted since they were chosen, or folders).
bool RegularFileExists(const std::string& name);

// Loads one source file into `source` (whose pixel block is reused) and
// draws it scaled into a new size x size image (256 x 256 by default), as
// one step of the run does. Loading chooses, tries and reports as LoadFile.
// `warnings` (when set) receives what the reader recovered from
// (TLoadOptions::Warnings).
std::unique_ptr<TFPMemoryImage> LoadScaledSource(const std::string& name,
                                                 const TImageHandlersManager& registry,
                                                 TFPMemoryImage& source,
                                                 int32_t size = PaletteRunScaledSize,
                                                 std::vector<std::string>* warnings = nullptr);
// The same, drawing into `reuse` when it is a size x size image (every
// pixel is written, so whatever it held does not matter), for a name the
// caller has just found to be a regular file (RegularFileExists): the run
// tests each file once.
std::unique_ptr<TFPMemoryImage> LoadScaledSource(const std::string& name,
                                                 const TImageHandlersManager& registry,
                                                 TFPMemoryImage& source,
                                                 std::unique_ptr<TFPMemoryImage> reuse,
                                                 int32_t size,
                                                 std::vector<std::string>* warnings);
// The same from an open stream; `name` chooses the decoders by its
// extension as a file name does (LoadNamedStream).
std::unique_ptr<TFPMemoryImage> LoadScaledSource(TStream& stream, const std::string& name,
                                                 const TImageHandlersManager& registry,
                                                 TFPMemoryImage& source,
                                                 int32_t size = PaletteRunScaledSize,
                                                 std::vector<std::string>* warnings = nullptr);

// The statistics pass over one image: adds one to line k of `stats` for
// every pixel whose nearest entry is k, rows top to bottom. The in-memory
// run counts per pixel, image by image, because the window's colour space
// is read anew for each image; the streamed run, whose colour space is
// fixed, counts per key (TColorCellCounts) and searches each key once
// with the same search (TNearestPaletteSearch::NearestOfCell).
void CountNearest(const TFPCustomImage& image, TNearestPaletteSearch& nearest, int32_t mode,
                  TPaletteStats& stats);

// The run's quantizer for a method index (median cut in mode 2, its
// coarsest: 5 bits per channel, or octree); null for any other index.
std::unique_ptr<TFPColorQuantizer> CreatePaletteQuantizer(TQuantizeMethod method);
