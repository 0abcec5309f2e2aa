// The `tintmill` Python module: the streamed palette run, partial results,
// decoding and the palette outputs of tintmill-cli, called from Python.
// Every call into the core is in this file. Runs release the GIL; the
// run's host takes it back for the progress callback and for Ctrl+C, and
// stops the run by throwing through it. Core failures become
// tintmill.Error with the command-line tool's text.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/collectionfold.h"
#include "app/processors.h"
#include "app/streamedrun.h"
#include "app/paletteimage.h"
#include "app/paletteoutput.h"
#include "app/paletterun.h"
#include "image/fpimage.h"
#include "image/fpimgcanv.h"
#include "imagefiles/common/filereplace.h"
#include "imagefiles/fpimgformats.h"

namespace py = pybind11;

namespace {

// Raised as tintmill.Error.
class TBindingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Thrown out of a host callback to stop a run once Python has an exception
// to raise (from the progress callback, or Ctrl+C). Not a std::exception,
// so that nothing on the way mistakes it for a picture's failure.
struct TStopRun {};

// The same limits as tintmill-cli's options.
constexpr int32_t MinColors = 2, MaxColors = 256;
// The bounds are inclusive and apply to the side of the square scaled copy, so size=16 and
// size=1024 both pass CheckRange. PaletteDoc spells these numbers out as plain text and has to be
// changed along with them.
constexpr int32_t MinSize = 16, MaxSize = 1024;
// Applies to a jobs value given by the caller; with jobs=None, ThreadCount takes DefaultJobCount()
// instead.
constexpr int32_t MaxJobs = 64;

// The command-line tool's registry: the fixed formats, then WebP, HEIF and
// AVIF when they are built in.
const TImageHandlersManager& Registry() {
  // Built on first use and then shared for the life of the process, so the returned reference
  // stays valid. C++ makes concurrent first calls wait for one initialisation. RunFiles gets here
  // with the GIL held and Decode with it released, so building the registry must not call into
  // Python: a waiting thread could hold the GIL that the building thread needs.
  static const std::unique_ptr<TImageHandlersManager> registry = NewRegistryWithExtraFormats();
  return *registry;
}

std::string Quoted(const std::string& value) { return "\"" + value + "\""; }

// Looks a name up in one of the core's choice tables and returns its value, or raises ValueError.
// The comparison is exact, so a name in different letter case is refused. Works for any table
// whose elements have Name and Value.
template <class Choice, size_t N>
auto ChoiceNamed(const Choice (&choices)[N], const std::string& what, const std::string& name) {
  // Collects the names passed over so far. The text is complete exactly when it is needed, after
  // the loop has gone through the whole table without a match.
  std::string list;
  for (const Choice& c : choices) {
    if (name == c.Name) return c.Value;
    list += (list.empty() ? "" : ", ") + std::string(c.Name);
  }
  throw py::value_error(what + ": " + Quoted(name) + " is not one of " + list);
}

// Both ends are allowed: with 2 to 256, the value 256 passes and 257 raises "colors: 257 is not a
// whole number from 2 to 256". A Python float does not get this far, as pybind11 refuses it for an
// int32_t parameter with a TypeError.
void CheckRange(const char* what, int32_t value, int32_t low, int32_t high) {
  if (value < low || value > high)
    throw py::value_error(std::string(what) + ": " + std::to_string(value) +
                          " is not a whole number from " + std::to_string(low) + " to " +
                          std::to_string(high));
}

// One name from str, bytes or os.PathLike, as the file system sees it.
std::string PathOf(const py::handle& item) {
  // os.fsdecode accepts exactly the three kinds of name and raises TypeError for anything else, so
  // no type check is needed here. It runs Python code, so the GIL must be held; callers turn paths
  // into std::string before they release it.
  return py::module_::import("os").attr("fsdecode")(item).cast<std::string>();
}

// Callers ask this before treating an argument as a list. A str or bytes is itself iterable, so
// without this test "ab.png" would be taken for six one-letter file names.
bool IsPathLike(const py::handle& obj) {
  return py::isinstance<py::str>(obj) || py::isinstance<py::bytes>(obj) ||
         py::hasattr(obj, "__fspath__");
}

// Raises a built-in OSError subclass by name, for instance FileNotFoundError with ENOENT.
[[noreturn]] void RaiseOSError(const char* type, int error, const std::string& name) {
  // Called with errno, text and file name, the three arguments from which OSError fills its errno,
  // strerror and filename attributes.
  const py::object exc =
      py::module_::import("builtins").attr(type)(error, std::strerror(error), name);
  // Makes the exception object Python's pending error; the error_already_set thrown next picks
  // that up and carries it through the C++ frames back to Python.
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc.ptr())), exc.ptr());
  throw py::error_already_set();
}

// A lone name, or an iterable of names; each must be an existing file.
std::vector<std::string> SourceNames(const py::object& files) {
  // All names are collected and checked before a run starts, so one missing file late in the list
  // is reported before any picture is decoded. The order given is kept, and duplicates stay in.
  std::vector<std::string> names;
  if (IsPathLike(files)) {
    names.push_back(PathOf(files));
  } else {
    if (!py::isinstance<py::iterable>(files))
      throw py::type_error("files must be a file name or an iterable of file names");
    for (const py::handle item : files) names.push_back(PathOf(item));
  }
  // Reached for an empty list and also for a generator that yields nothing, whose length could not
  // have been asked for beforehand.
  if (names.empty()) throw py::value_error("no source pictures: the list of files is empty");
  for (const std::string& name : names) {
    // The overload with an error code reports a problem through the status instead of throwing a
    // filesystem_error. It follows symbolic links, so a link whose target is gone counts as a
    // missing file.
    std::error_code ec;
    const auto status = std::filesystem::status(name, ec);
    // Tested before existence, because a directory exists too and would otherwise pass as a source
    // picture.
    if (std::filesystem::is_directory(status)) RaiseOSError("IsADirectoryError", EISDIR, name);
    if (!std::filesystem::exists(status)) RaiseOSError("FileNotFoundError", ENOENT, name);
  }
  return names;
}

// An explicit count must lie in 1 to MaxJobs, so jobs=0 raises ValueError and does not mean
// "choose for me"; None does.
int32_t ThreadCount(const std::optional<int32_t>& jobs) {
  if (jobs) {
    CheckRange("jobs", *jobs, 1, MaxJobs);
    return *jobs;
  }
  return DefaultJobCount();
}

// The settings of a run, checked as tintmill-cli checks its options.
struct TRunChoices {
  TQuantizeMethod Method;
  TColorSpaceMode Space;
  int32_t Colors;
  int32_t Size;
};

// Turns the Python arguments into checked settings, numbers first, so with a bad colour count and
// a bad method name the colour count is reported. Must be called outside RunReleased:
// py::value_error is a std::runtime_error, and RunReleased would turn it into tintmill.Error.
TRunChoices Choices(const std::string& method, const std::string& space, int32_t colors,
                    int32_t size) {
  CheckRange("colors", colors, MinColors, MaxColors);
  CheckRange("size", size, MinSize, MaxSize);
  return {ChoiceNamed(MethodChoices, "method", method), ChoiceNamed(ColorSpaceChoices, "space", space),
          colors, size};
}

// Reports a run's stages to a Python callable, and stops the run for a
// Python exception (raised by the callable, or Ctrl+C). Called with the
// GIL released; takes it for the moment of each report.
class TProgress {
 public:
  // A progress argument that cannot be called is refused here, while the GIL is held and before
  // any work has begun, instead of at the first report.
  explicit TProgress(py::object callback) : FCallback(std::move(callback)) {
    if (!FCallback.is_none() && !PyCallable_Check(FCallback.ptr()))
      throw py::type_error("progress must be callable or None");
  }

  // The setters store values without touching Python, so they need no GIL; the callable sees the
  // values at the next Report. The fields have no lock, so setters and Report must not run at the
  // same time on different threads.
  void SetStatus(const std::string& text) { FStatus = text; }
  void SetMax(int32_t value) { FMax = value; }
  void SetPosition(int32_t value) { FPosition = value; }

  // One report, when anything changed since the last one.
  void Report() {
    // Held until the function is left, also when it is left by an exception, so the thread is back
    // in its released state before the run unwinds further.
    py::gil_scoped_acquire gil;
    // Comes before the tests for a missing callback and for unchanged values, so that Ctrl+C can
    // stop a run that has no progress callable or whose status stands still. Python handles
    // signals on its main thread; on another thread this call does nothing and returns 0.
    if (PyErr_CheckSignals() != 0) Stop();
    if (FCallback.is_none()) return;
    // Repeated reports of the same three values are dropped, which spares the callable when the
    // run asks often. FReported lets the first report through even if its values equal the initial
    // shown ones.
    if (FReported && FStatus == FShownStatus && FPosition == FShownPosition && FMax == FShownMax)
      return;
    FReported = true;
    FShownStatus = FStatus;
    FShownPosition = FPosition;
    FShownMax = FMax;
    try {
      FCallback(FStatus, FPosition, FMax);
    } catch (py::error_already_set& e) {
      // error_already_set is a std::exception, so letting it fly through the run could have it
      // taken for a failed picture. It is parked here, and TStopRun, which is no std::exception,
      // unwinds the run in its place.
      FError.emplace(std::move(e));
      throw TStopRun();
    }
  }

  // A status that a finishing fold announces.
  void Stage(const std::string& text) {
    // Used as the callback of TCollectionFold::Finish and for each picture in PaletteOfImages.
    // Like Report it may throw TStopRun, so the code calling it must let that pass.
    SetStatus(text);
    Report();
  }

  // After the run has unwound, with the GIL held: raises what stopped it.
  [[noreturn]] void Raise() {
    // The parked exception is moved out, so this can be done once per stop. Python then sees the
    // original exception, with its type and traceback, and not a tintmill.Error.
    if (FError) throw std::move(*FError);
    throw py::error_already_set();
  }

 private:
  [[noreturn]] void Stop() {
    // The default constructor fetches Python's pending error and clears the indicator, so no error
    // is left pending while the run unwinds.
    FError.emplace();  // takes the pending KeyboardInterrupt
    throw TStopRun();
  }

  // A Python reference, so a TProgress must be created and destroyed with the GIL held. The
  // functions here keep it as a local outside the released section.
  py::object FCallback;
  // Set between the moment a stop is thrown and Raise; empty in a run that was not stopped.
  std::optional<py::error_already_set> FError;
  std::string FStatus;
  // The maximum reported until the run sets its own.
  int32_t FMax = 100;
  int32_t FPosition = 0;
  // The fields from here on remember what the callable was last given; those above hold the
  // current values.
  bool FReported = false;
  std::string FShownStatus;
  int32_t FShownMax = 0;
  int32_t FShownPosition = 0;
};

// Answers the core's questions about a run from the checked choices and gathers what the run
// reports. Everything it stores is plain C++ data, so its methods can be called with the GIL
// released; ProcessEvents goes through TProgress, which takes the GIL itself.
class TPythonHost : public TPaletteRunHost {
 public:
  // Keeps a reference to progress, which therefore has to outlive the host. RunFiles declares the
  // TProgress first, and locals are destroyed in reverse order.
  TPythonHost(const TRunChoices& choices, std::vector<std::string> files, bool keepGoing,
              TProgress& progress)
      : FChoices(choices), FFiles(std::move(files)), FKeepGoing(keepGoing), FProgress(progress) {}

  TQuantizeMethod QuantizeMethod() const override { return FChoices.Method; }
  TColorSpaceMode ColorSpaceMode() const override { return FChoices.Space; }
  std::vector<std::string> ChosenFiles() const override { return FFiles; }
  void SetStatusText(const std::string& text) override { FProgress.SetStatus(text); }
  void SetProgressMax(int32_t value) override { FProgress.SetMax(value); }
  void SetProgressPosition(int32_t value) override { FProgress.SetPosition(value); }
  // Does nothing, as the callable has no enabled or disabled state to pass on.
  void SetProgressEnabled(bool) override {}
  // The point at which Python gets a look at the run: the setters above only store, and this
  // reports. It can throw TStopRun, which is how Ctrl+C or an exception from the callable ends the
  // run.
  void ProcessEvents() override { FProgress.Report(); }

  bool KeepGoing() const override { return FKeepGoing; }
  // Collects a picture that was left out, with its reason, as a pair that later becomes an item of
  // Palette.skipped or Partial.skipped.
  void SourceSkipped(const std::string& name, const std::string& reason) override {
    Skipped.emplace_back(name, reason);
  }
  void SourceWarning(const std::string& name, const std::string& warning) override {
    Warnings.emplace_back(name, warning);
  }

  // Public so that RunFiles can move both lists out once the run has returned.
  std::vector<std::pair<std::string, std::string>> Skipped;
  std::vector<std::pair<std::string, std::string>> Warnings;

 private:
  TRunChoices FChoices;
  std::vector<std::string> FFiles;
  bool FKeepGoing;
  TProgress& FProgress;
};

// Runs `work` with the GIL released. A stop raises the Python exception
// behind it; any other failure raises tintmill.Error with its text, led by
// the failing source's name when `failedSource` gives one.
template <class Work, class Failed>
void RunReleased(TProgress& progress, Work&& work, Failed&& failedSource) {
  // The outcome is only noted inside the block and thrown after it. Raising a Python exception
  // needs the GIL, and the release object takes it back when the block ends, whichever way the
  // work ended. At most one of failure and stopped is set.
  std::optional<std::string> failure;
  bool stopped = false;
  {
    // From here to the end of the block `work` must not touch Python objects or their reference
    // counts, except under a gil_scoped_acquire as in TProgress::Report.
    py::gil_scoped_release release;
    try {
      work();
    } catch (const TStopRun&) {
      stopped = true;
    } catch (const std::bad_alloc&) {
      // Stands before the std::exception handler because bad_alloc derives from it and would
      // otherwise be reported with the library's own what() text and a source name.
      failure = SCommandOutOfMemory;
    } catch (const std::exception& e) {
      // Asked only once something has failed, so a caller can pass a function that looks at the
      // state of the run at that moment. An empty name leaves the message without a prefix.
      const std::string source = failedSource();
      failure = source.empty() ? std::string(e.what()) : source + ": " + e.what();
    }
  }
  // A stop takes this path without becoming a tintmill.Error, so Python code can tell a broken
  // picture from its own exception or KeyboardInterrupt.
  if (stopped) progress.Raise();
  if (failure) throw TBindingError(*failure);
}

// For work that has no source to name, or whose errors are passed on as they are.
template <class Work>
void RunReleased(TProgress& progress, Work&& work) {
  RunReleased(progress, std::forward<Work>(work), [] { return std::string(); });
}

// ---------------------------------------------------------------------------
// Results.

struct TEntry {
  // The core's text for the colour. Hex and Rgb are derived from it in TPalette's constructor, so
  // comparing this field is enough to compare colours.
  std::string ColorText;
  std::string Hex;
  // A Python tuple kept in a C++ struct: creating, copying or destroying an entry changes
  // reference counts and needs the GIL.
  py::tuple Rgb;
  int64_t Count = 0;
  double Share = 0;
};

using TReports = std::vector<std::pair<std::string, std::string>>;

// Holds the statistics twice: as the core's TPaletteStats, from which Save, Export and Json
// produce their output, and as ready-made Entries for Python to read. Both are filled in the
// constructor and not changed by any method here, so they stay in step.
class TPalette {
 public:
  // Must run with the GIL held, as it builds a Python tuple for each entry. PaletteOf is therefore
  // called after RunReleased has returned.
  TPalette(TPaletteStats stats, int32_t colors, TReports skipped, TReports warnings)
      : FStats(std::move(stats)),
        FColors(colors),
        Skipped(std::move(skipped)),
        Warnings(std::move(warnings)) {
    // Summed in a first pass because each share needs the whole total: counts of 300 and 100 give
    // 400, and shares of 0.75 and 0.25. The sum is 64 bits wide, like the counts.
    int64_t total = 0;
    for (int32_t i = 0; i < FStats.LineCount(); ++i) total += FStats.PixelCount(i);
    for (int32_t i = 0; i < FStats.LineCount(); ++i) {
      TEntry entry;
      entry.ColorText = FStats.Name(i);
      entry.Hex = HexOfColorText(entry.ColorText);
      // Reads two hex digits at a position of "#RRGGBB"; position 0 is the "#", hence 1, 3 and 5
      // below. "#FF8000" gives 255, 128 and 0.
      const auto channel = [&entry](size_t at) {
        return std::stoi(entry.Hex.substr(at, 2), nullptr, 16);
      };
      entry.Rgb = py::make_tuple(channel(1), channel(3), channel(5));
      entry.Count = FStats.PixelCount(i);
      // As the JSON output computes it.
      entry.Share = total > 0 ? static_cast<double>(entry.Count) / static_cast<double>(total) : 0.0;
      Entries.push_back(std::move(entry));
    }
  }

  // The name and format are settled first, with the GIL held, so a wrong argument raises
  // ValueError before anything is drawn or written. Failures while drawing, encoding or writing
  // come out as tintmill.Error.
  void Save(const py::object& path, const std::optional<std::string>& format) const {
    const std::string name = PathOf(path);
    std::optional<TPaletteImageFormat> chosen;
    // A format that is given wins over the extension, so format="png" writes PNG data even to a
    // name ending in .jpg.
    if (format) {
      chosen = PaletteImageFormatNamed(*format);
      if (!chosen) throw py::value_error("format: " + Quoted(*format) + " is not one of jpeg, png");
    } else {
      chosen = PaletteImageFormatOfName(name);
      if (!chosen)
        throw py::value_error("Cannot tell the palette image format from " + Quoted(name) +
                              ": name it .png, .jpg or .jpeg, or give format=\"png\" or \"jpeg\"");
    }
    // RunReleased needs a TProgress, but this work makes no reports, so it gets one without a
    // callable.
    TProgress none{py::none()};
    RunReleased(none, [&] {
      // FColors is the count the run was made for, not the number of entries, which can be
      // smaller.
      const std::unique_ptr<TFPMemoryImage> image = DrawPaletteImage(FStats, FColors);
      SaveBytesToFile(name, EncodePaletteImage(*image, *chosen));
    });
  }

  void Export(const py::object& path) const {
    const std::string name = PathOf(path);
    // There is no format argument here: the extension alone decides, and an unknown one raises
    // ValueError before a file is written.
    const std::optional<TPaletteFileFormat> format = PaletteFileFormatOfName(name);
    if (!format)
      throw py::value_error("Cannot tell the palette file format from " + Quoted(name) +
                            ": name it .ase, .hex, .css, .gpl or .json");
    TProgress none{py::none()};
    RunReleased(none, [&] { SaveBytesToFile(name, PaletteFileBytes(FStats, *format, name)); });
  }

  std::string Json() const { return StatisticsJson(FStats); }
  int32_t Colors() const { return FColors; }

 private:
  TPaletteStats FStats;
  int32_t FColors;

 public:
  std::vector<TEntry> Entries;
  TReports Skipped;
  TReports Warnings;
};

// The common last step of the finished runs. It keeps only the statistics of the result. The two
// lists default to empty for runs that have no skipped pictures or warnings to hand over.
TPalette PaletteOf(TPaletteResult result, int32_t colors, TReports skipped = {},
                   TReports warnings = {}) {
  return TPalette(std::move(result.Stats), colors, std::move(skipped), std::move(warnings));
}

// A fold, with what its run reported (not part of its bytes).
struct TPartial {
  // Explicit, so that a bare fold does not silently turn into a Partial without the lists of its
  // run. Partials read from a file or from bytes are made with both lists empty.
  explicit TPartial(TCollectionFold fold, TReports skipped = {}, TReports warnings = {})
      : Fold(std::move(fold)), Skipped(std::move(skipped)), Warnings(std::move(warnings)) {}
  TCollectionFold Fold;
  TReports Skipped;
  TReports Warnings;
};

// The settings for Partial's repr. The one ScaledSize is written twice because the copies are
// square: 100 colours and size 256 end the text with "100 colours, 256 x 256".
std::string SettingsText(const TCollectionSettings& s) {
  return MethodName(s.Method) + ", " + ColorSpaceName(s.ColorSpace) + ", " +
         std::to_string(s.ColorCount) + " colours, " + std::to_string(s.ScaledSize) + " x " +
         std::to_string(s.ScaledSize);
}

// ---------------------------------------------------------------------------
// Module functions.

struct TFileRun {
  // RunFiles fills exactly one of Result and Fold, chosen by its foldOnly argument. A failed or
  // stopped run throws instead of returning, so Palette and Fold may dereference the one they
  // asked for without testing it.
  std::optional<TPaletteResult> Result;
  std::optional<TCollectionFold> Fold;
  TReports Skipped;
  TReports Warnings;
};

// The streamed run over files: finished, or only folded.
TFileRun RunFiles(const py::object& files, const TRunChoices& choices,
                  const std::optional<int32_t>& jobs, bool keepGoing, const py::object& progress,
                  bool foldOnly) {
  // Names, thread count and callable are checked in this order, all with the GIL held, so that a
  // wrong argument raises its own Python exception before the run is set up.
  std::vector<std::string> names = SourceNames(files);
  const int32_t threads = ThreadCount(jobs);
  TProgress reports(progress);
  // Declared after reports and before run: the host refers to reports and the run works through
  // the host, and destruction in reverse order keeps each alive as long as it is used.
  TPythonHost host(choices, std::move(names), keepGoing, reports);
  TRunSettings settings;
  settings.ColorCount = static_cast<uint32_t>(choices.Colors);
  settings.ScaledSize = choices.Size;
  settings.Threads = threads;
  TStreamedRun run(host, Registry(), settings);
  TFileRun out;
  RunReleased(
      reports,
      [&] {
        if (foldOnly) {
          // Stops after counting. The fold can be saved, or merged with others and finished later
          // by Merge.
          out.Fold.emplace(run.Fold());
        } else {
          // Execute fills a result that already exists, so an empty one is put in place first.
          out.Result.emplace();
          run.Execute(*out.Result);
        }
      },
      [&] { return run.FailedSource(); });
  // Moved after the run has returned, when no more reports are added to the host's lists.
  out.Skipped = std::move(host.Skipped);
  out.Warnings = std::move(host.Warnings);
  return out;
}

// Behind tintmill.palette. The settings are checked before the files, so a bad method name is
// reported even if the files are missing as well.
TPalette Palette(const py::object& files, const std::string& method, const std::string& space,
                 int32_t colors, int32_t size, const std::optional<int32_t>& jobs, bool keepGoing,
                 const py::object& progress) {
  const TRunChoices choices = Choices(method, space, colors, size);
  TFileRun run = RunFiles(files, choices, jobs, keepGoing, progress, false);
  return PaletteOf(std::move(*run.Result), colors, std::move(run.Skipped), std::move(run.Warnings));
}

// Takes the same path as Palette, but with foldOnly true, so both check their arguments and count
// the pictures alike.
TPartial Fold(const py::object& files, const std::string& method, const std::string& space,
              int32_t colors, int32_t size, const std::optional<int32_t>& jobs, bool keepGoing,
              const py::object& progress) {
  const TRunChoices choices = Choices(method, space, colors, size);
  TFileRun run = RunFiles(files, choices, jobs, keepGoing, progress, true);
  return TPartial(std::move(*run.Fold), std::move(run.Skipped), std::move(run.Warnings));
}

// A picture in memory as a C-contiguous H x W x 3|4 array of uint8 or
// uint16.
struct TPixels {
  // Holds a reference to the array, which keeps its samples in memory while PaletteOfImages reads
  // them with the GIL released.
  py::array Array;
  // True for uint16 samples; selects the sample type StorePixels is called with.
  bool Wide = false;
};

// Everything that needs Python is done here, with the GIL held: conversion, type and shape checks,
// and the contiguous layout. The loop in PaletteOfImages can then read plain memory.
TPixels PixelsOf(const py::handle& image) {
  py::array array = py::module_::import("numpy").attr("asarray")(image);
  const py::dtype type = array.dtype();
  TPixels pixels;
  // Compares the identity of the dtype objects, not just the kind and width of the sample. A
  // uint16 array in the other byte order has a different dtype object and is refused, so its
  // samples are not read with their bytes swapped.
  if (type.is(py::dtype::of<uint16_t>()))
    pixels.Wide = true;
  else if (!type.is(py::dtype::of<uint8_t>()))
    throw py::type_error("a picture's samples must be uint8 or uint16, not " +
                         type.attr("name").cast<std::string>());
  // The number of dimensions is tested first, because shape(2) exists only with three of them. A
  // grey picture of height x width is refused here, and so is a stack of pictures in one
  // four-dimensional array.
  if (array.ndim() != 3 || (array.shape(2) != 3 && array.shape(2) != 4))
    throw py::value_error("a picture must be an array of height x width x 3 or 4 samples, not " +
                          py::str(py::module_::import("builtins").attr("tuple")(
                                      array.attr("shape")))
                              .cast<std::string>());
  if (array.shape(0) < 1 || array.shape(1) < 1) throw py::value_error("a picture has no pixels");
  // Height and width are cast to int32_t for TFPMemoryImage later on; a larger value would not
  // survive the cast.
  if (array.shape(0) > INT32_MAX || array.shape(1) > INT32_MAX)
    throw py::value_error("a picture is too large");
  // StorePixels walks the samples with a single pointer, so rows must follow each other without
  // gaps. A slice such as a[:, ::2] is copied into that layout; an array that already has it is
  // used as it is.
  pixels.Array = py::module_::import("numpy").attr("ascontiguousarray")(array);
  return pixels;
}

// The picture as the PNG decoder leaves it: 8-bit samples widened by 257,
// alpha opaque without an alpha channel.
template <class Sample>
void StorePixels(const Sample* data, int32_t channels, TFPMemoryImage& image) {
  // Widened before the multiplication, since the product of two int32_t sides can exceed 32 bits.
  const size_t count = static_cast<size_t>(image.Width()) * static_cast<size_t>(image.Height());
  // Multiplying by 257 repeats the byte in both halves: 200 becomes 51400 (0xC8C8), and 255
  // becomes 65535, so full 8-bit intensity maps to full 16-bit intensity. uint16 samples are
  // stored unchanged.
  constexpr uint16_t scale = sizeof(Sample) == 1 ? 257 : 1;
  TFPColor* out = image.ColorData();
  // The pointer advances by the number of channels, so RGB and RGBA share the loop. It relies on
  // the image having been resized to the array's own height and width.
  for (size_t i = 0; i < count; ++i, data += channels) {
    out[i].Red = static_cast<uint16_t>(data[0] * scale);
    out[i].Green = static_cast<uint16_t>(data[1] * scale);
    out[i].Blue = static_cast<uint16_t>(data[2] * scale);
    out[i].Alpha = channels == 4 ? static_cast<uint16_t>(data[3] * scale) : uint16_t{65535};
  }
}

TPalette PaletteOfImages(const py::object& images, const std::string& method,
                         const std::string& space, int32_t colors, int32_t size,
                         const py::object& progress) {
  const TRunChoices choices = Choices(method, space, colors, size);
  std::vector<TPixels> pictures;
  // Anything with a shape or a buffer is one picture, even though iterating an array would give
  // its rows. A plain nested list has neither and is therefore read as an iterable of pictures.
  if (py::hasattr(images, "shape") || py::isinstance<py::buffer>(images)) {
    pictures.push_back(PixelsOf(images));
  } else {
    // A str or a path object gets a clear TypeError here instead of being iterated; file names
    // belong to palette().
    if (!py::isinstance<py::iterable>(images) || IsPathLike(images))
      throw py::type_error("images must be an array or an iterable of arrays");
    // All pictures are converted and checked before the first is counted, so a wrong array at the
    // end of the list raises before any progress report.
    for (const py::handle image : images) pictures.push_back(PixelsOf(image));
  }
  if (pictures.empty()) throw py::value_error("no source pictures: the list of images is empty");

  TProgress reports(progress);
  // Progress values are int32_t, so the number of pictures is capped for display. The loop itself
  // runs over the full size_t count.
  const auto count = static_cast<int32_t>(std::min<size_t>(pictures.size(), INT32_MAX));
  reports.SetMax(count);
  TCollectionFold fold(TCollectionSettings{choices.Method, choices.Space,
                                           static_cast<uint32_t>(choices.Colors), choices.Size});
  std::optional<TPaletteResult> result;
  RunReleased(reports, [&] {
    // One image reused for all pictures. StorePixels writes each pixel after the resize, so
    // nothing of the previous picture remains.
    TFPMemoryImage source(0, 0);
    for (size_t i = 0; i < pictures.size(); ++i) {
      // The position is the number of pictures already done, while the status names the one being
      // read. With three pictures the positions are 0, 1 and 2, and the texts are made for 1, 2
      // and 3.
      reports.SetPosition(static_cast<int32_t>(std::min<size_t>(i, INT32_MAX)));
      reports.Stage(ReadingSourceStatus(static_cast<int32_t>(std::min<size_t>(i + 1, INT32_MAX)),
                                        count));
      const py::array& array = pictures[i].Array;
      source.DiscardPixels();
      // NumPy's shape is height first, while Resize takes the width first, hence 1 before 0.
      source.Resize(static_cast<int32_t>(array.shape(1)), static_cast<int32_t>(array.shape(0)));
      const auto channels = static_cast<int32_t>(array.shape(2));
      if (pictures[i].Wide)
        StorePixels(static_cast<const uint16_t*>(array.data()), channels, source);
      else
        StorePixels(static_cast<const uint8_t*>(array.data()), channels, source);
      // Scaled as a file's picture that the decoder filled.
      TFPMemoryImage scaled(choices.Size, choices.Size);
      {
        // Lives in its own block, so the canvas is gone before the fold reads the scaled picture.
        TFPImageCanvas canvas(scaled);
        canvas.DrawScaled(0, 0, choices.Size, choices.Size, source);
      }
      fold.AddPicture(scaled);
    }
    // Finishing is a new stage, so the position starts again from 0. Finish announces its steps
    // through Stage, where a stop can also be thrown.
    reports.SetPosition(0);
    result.emplace(fold.Finish([&reports](const std::string& text) { reports.Stage(text); }));
  });
  return PaletteOf(std::move(*result), colors);
}

// A partial, or the name of a partial result file.
TCollectionFold FoldOf(const py::handle& item) {
  // Returns a fold that the caller may change. Merge adds the other partials to the first one it
  // gets, so handing out the Partial's own fold would alter an object that Python still holds and
  // may merge again.
  if (py::isinstance<TPartial>(item)) {
    const TCollectionFold& fold = item.cast<const TPartial&>().Fold;
    // Copies by merging into an empty fold with the same settings.
    TCollectionFold copy(fold.Settings());
    copy.Merge(fold);
    return copy;
  }
  if (!IsPathLike(item))
    throw py::type_error("partials must be Partial objects or names of partial result files");
  const std::string name = PathOf(item);
  std::optional<TCollectionFold> fold;
  TProgress none{py::none()};
  // The file is read with the GIL released, and a file that cannot be read or understood raises
  // tintmill.Error.
  RunReleased(none, [&] { fold.emplace(ReadPartialFile(name)); });
  return std::move(*fold);
}

TPalette Merge(const py::object& partials, const py::object& progress) {
  // A single path is refused although a str is iterable; a lone Partial is refused as well,
  // because it is not iterable. One partial has to be passed as a list of one.
  if (!py::isinstance<py::iterable>(partials) || IsPathLike(partials))
    throw py::type_error("partials must be an iterable of partials");
  std::optional<TCollectionFold> total;
  size_t number = 0;
  for (const py::handle item : partials) {
    ++number;
    // Partials are loaded and added one at a time, so apart from the running total just one is
    // held here, however long the list.
    TCollectionFold part = FoldOf(item);
    if (!total) {
      // The first partial becomes the total and sets the settings that the later ones are compared
      // with.
      total.emplace(std::move(part));
      continue;
    }
    // Named by position, as a partial made in memory has no file name.
    TProgress none{py::none()};
    // Failures name both sides by position, counting from 1: the third item is "partial 3", held
    // against "partial 1". The GIL is released for each merge and retaken to fetch the next item,
    // as that may run Python code.
    RunReleased(none,
                [&] { MergePartial(*total, part, "partial " + std::to_string(number), "partial 1"); });
  }
  // Known only after the loop, since the iterable may be a generator.
  if (!total) throw py::value_error("no partials: the list is empty");
  TProgress reports(progress);
  // Taken from the merged settings, as merge() has no colors argument; it goes with the palette to
  // size its image.
  const auto colors = static_cast<int32_t>(total->Settings().ColorCount);
  std::optional<TPaletteResult> result;
  RunReleased(reports, [&] {
    reports.SetPosition(0);
    result.emplace(total->Finish([&reports](const std::string& text) { reports.Stage(text); }));
  });
  return PaletteOf(std::move(*result), colors);
}

py::array_t<uint16_t> Decode(const py::object& path) {
  const std::string name = PathOf(path);
  TFPMemoryImage image(0, 0);
  TProgress none{py::none()};
  // Only the decoding runs without the GIL. The array below is a Python object, so it is created
  // and filled after the GIL is back.
  RunReleased(none, [&] { LoadFile(image, name, Registry()); });
  const auto height = static_cast<py::ssize_t>(image.Height());
  const auto width = static_cast<py::ssize_t>(image.Width());
  // Allocated in C order, the default, so one running pointer can fill it row by row in the same
  // order as the loops below: y, then x, then the channel.
  py::array_t<uint16_t> out({height, width, py::ssize_t{4}});
  uint16_t* data = out.mutable_data();
  for (int32_t y = 0; y < image.Height(); ++y)
    for (int32_t x = 0; x < image.Width(); ++x) {
      // Reads through GetPixelColor and not the raw colour data, so the copy does not depend on
      // how the image stores its pixels.
      const TFPColor c = image.GetPixelColor(x, y);
      *data++ = c.Red;
      *data++ = c.Green;
      *data++ = c.Blue;
      *data++ = c.Alpha;
    }
  return out;
}

std::string EntryRepr(const TEntry& e) {
  return "Entry(hex='" + e.Hex + "', count=" + std::to_string(e.Count) + ")";
}

// Written by hand, so the signature's defaults must match the py::arg values of m.def("palette")
// below, and the ranges must match MinColors, MaxColors, MinSize, MaxSize and MaxJobs.
const char* const PaletteDoc = R"doc(palette(files, method="median-cut", space="yuv411", colors=100, size=256, jobs=None, keep_going=False, progress=None) -> Palette

The palette of the pictures in `files`, exactly as `tintmill-cli palette`
makes it: each picture is decoded, scaled to size x size and counted, and
the counts of all of them are quantized to at most `colors` colours and
sorted by the number of pixels nearest to each.

files       a file name (str, bytes or os.PathLike) or an iterable of them;
            every name must be an existing file (FileNotFoundError,
            IsADirectoryError otherwise).
method      "median-cut" or "octree".
space       colour space of the pixel statistics: "rgb", "yuv111",
            "yuv411" or "yuv144".
colors      2 to 256.
size        side of the scaled copies, 16 to 1024.
jobs        threads, 1 to 64 (the result is the same for any number);
            None: one per CPU this process may use, as tintmill-cli counts them.
keep_going  False: the first picture that fails raises tintmill.Error.
            True: such pictures are left out and listed in
            Palette.skipped as (name, reason) pairs.
progress    None, or a callable progress(status, position, maximum) called
            at every stage of the run, with the texts of the command-line
            tool's progress line. An exception it raises stops the run and
            is raised from this call; so does Ctrl+C.

The GIL is released while the run works.)doc";

}  // namespace

// Runs when the module is imported. The classes are registered before the functions that return
// them, so the signatures pybind11 generates show Palette and Partial and not the C++ type names.
PYBIND11_MODULE(tintmill, m) {
  m.doc() =
      "Tintmill: the palette of up to 256 colours that best represents a set of pictures,\n"
      "computed by the same exact engine as tintmill-cli.\n\n"
      "palette(files) and palette_of(arrays) give a Palette; fold(files) gives a Partial,\n"
      "and merge(partials) the Palette of all their pictures; decode(path) gives the\n"
      "decoded picture as an array.";

  // Without this registration pybind11 would turn TBindingError into RuntimeError, its mapping for
  // the base class std::runtime_error.
  py::register_exception<TBindingError>(m, "Error", PyExc_Exception)
      .attr("__doc__") = "A picture, partial result or output failed; the message is tintmill-cli's.";

  py::class_<TEntry>(m, "Entry", "One palette entry: a colour and the pixels nearest to it.")
      .def_readonly("color_text", &TEntry::ColorText, "The colour as tintmill-cli prints it.")
      .def_readonly("hex", &TEntry::Hex, "\"#RRGGBB\", upper case.")
      .def_readonly("rgb", &TEntry::Rgb, "(red, green, blue), 0 to 255 each.")
      .def_readonly("count", &TEntry::Count, "Pixels of the scaled copies nearest to this colour.")
      .def_readonly("share", &TEntry::Share, "count divided by the pixels of all entries.")
      .def("__repr__", &EntryRepr)
      .def("__eq__",
           [](const TEntry& a, const TEntry& b) {
             // The share is left out, as it depends on the other entries too: the same colour with
             // the same count is equal even across two palettes.
             return a.ColorText == b.ColorText && a.Count == b.Count;
           })
      .def("__hash__", [](const TEntry& e) {
        // Hashes exactly the two fields that equality compares. If one of the two functions
        // changes, the other has to follow, or equal entries could land in different places of a
        // set or dict.
        return py::hash(py::make_tuple(e.ColorText, e.Count));
      });

  py::class_<TPalette>(m, "Palette",
                       "A finished run's palette: its entries, most pixels first.\n\n"
                       "len(), iteration and indexing give the entries (Entry).")
      .def("__len__", [](const TPalette& p) { return p.Entries.size(); })
      .def("__getitem__",
           [](const TPalette& p, py::ssize_t index) {
             const auto size = static_cast<py::ssize_t>(p.Entries.size());
             // Negative indexes count from the end: with 5 entries -1 becomes 4, while -6 becomes
             // -1 and raises IndexError. The entry is returned as a copy, so it stays valid after
             // the palette is gone.
             if (index < 0) index += size;
             if (index < 0 || index >= size) throw py::index_error("palette index out of range");
             return p.Entries[static_cast<size_t>(index)];
           })
      .def("__getitem__",
           [](const TPalette& p, const py::slice& slice) {
             size_t start = 0, stop = 0, step = 0, length = 0;
             if (!slice.compute(p.Entries.size(), &start, &stop, &step, &length))
               throw py::error_already_set();
             py::list out;
             // The step is a size_t, so a negative one arrives as a huge value and the addition
             // wraps around, which is defined for unsigned numbers. For p[::-1] over 4 entries
             // start goes 3, 2, 1, 0. The loop counts up to length and does not compare start,
             // which would fail after the wrap.
             for (size_t i = 0; i < length; ++i, start += step) out.append(p.Entries[start]);
             return out;
           })
      .def(
          "__iter__",
          [](const TPalette& p) { return py::make_iterator(p.Entries.begin(), p.Entries.end()); },
          py::keep_alive<0, 1>())
      .def("__repr__",
           [](const TPalette& p) {
             return "<tintmill.Palette of " + std::to_string(p.Entries.size()) + " colours>";
           })
      .def_property_readonly(
          "skipped", [](const TPalette& p) { return p.Skipped; },
          "Pictures left out under keep_going=True: (name, reason) pairs in file order.")
      .def_property_readonly(
          "warnings", [](const TPalette& p) { return p.Warnings; },
          "What readers recovered from in damaged pictures: (name, warning) pairs.")
      .def_property_readonly("colors", &TPalette::Colors,
                             "The colour count the run was made for (sizes the image's grid).")
      .def("to_json", &TPalette::Json, "The statistics as tintmill-cli --json prints them.")
      .def("save", &TPalette::Save, py::arg("path"), py::arg("format") = py::none(),
           "Writes the 3000 x 3000 palette image as tintmill-cli -o does: format \"jpeg\" or\n"
           "\"png\", or None to choose by the extension (.jpg, .jpeg, .png).")
      .def("export", &TPalette::Export, py::arg("path"),
           "Writes a palette file chosen by the extension (.ase, .gpl, .hex, .css, .json),\n"
           "byte for byte tintmill-cli --export's file of the same name.");

  py::class_<TPartial>(m, "Partial",
                       "The counted state of some pictures (tintmill-cli's partial result):\n"
                       "merge() adds partials up into the palette of all their pictures.")
      .def("to_bytes",
           [](const TPartial& p) {
             const std::vector<uint8_t> bytes = p.Fold.Serialize();
             return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
           },
           "The partial result file's bytes.")
      .def(
          "save",
          [](const TPartial& p, const py::object& path) {
            // The path is resolved while the GIL is held; serialising and writing then run without
            // it.
            const std::string name = PathOf(path);
            TProgress none{py::none()};
            RunReleased(none, [&] { SaveBytesToFile(name, p.Fold.Serialize()); });
          },
          py::arg("path"), "Writes the partial result file (as tintmill-cli palette --partial).")
      .def_static(
          "from_bytes",
          [](const py::buffer& data) {
            // Holds the exporter's buffer until the function returns, so the pointer stays valid
            // while Deserialize reads it with the GIL released.
            const py::buffer_info info = data.request();
            // The bytes are read as one plain run of memory. A view such as memoryview(data)[::2]
            // has a stride of 2, and an array of uint16 an item size of 2; both are refused.
            if (info.ndim != 1 || info.itemsize != 1 || info.strides[0] != 1)
              throw py::type_error("from_bytes needs a contiguous bytes-like object");
            std::optional<TCollectionFold> fold;
            TProgress none{py::none()};
            RunReleased(none, [&] {
              fold.emplace(TCollectionFold::Deserialize(static_cast<const uint8_t*>(info.ptr),
                                                        static_cast<size_t>(info.size)));
            });
            return TPartial(std::move(*fold));
          },
          py::arg("data"), "A partial from the bytes of a partial result file.")
      .def_static(
          "load", [](const py::object& path) { return TPartial(FoldOf(py::str(PathOf(path)))); },
          py::arg("path"), "Reads a partial result file.")
      .def_property_readonly("method",
                             [](const TPartial& p) { return MethodName(p.Fold.Settings().Method); })
      .def_property_readonly(
          "space", [](const TPartial& p) { return ColorSpaceName(p.Fold.Settings().ColorSpace); })
      .def_property_readonly("colors", [](const TPartial& p) { return p.Fold.Settings().ColorCount; })
      .def_property_readonly("size", [](const TPartial& p) { return p.Fold.Settings().ScaledSize; })
      .def_property_readonly(
          "skipped", [](const TPartial& p) { return p.Skipped; },
          "Pictures its run left out under keep_going=True, as Palette.skipped (not saved).")
      .def_property_readonly(
          "warnings", [](const TPartial& p) { return p.Warnings; },
          "What readers recovered from, as Palette.warnings (not saved).")
      .def_property_readonly("pictures", [](const TPartial& p) { return p.Fold.PictureCount(); },
                             "How many pictures were counted.")
      .def("__repr__", [](const TPartial& p) {
        return "<tintmill.Partial of " + std::to_string(p.Fold.PictureCount()) + " pictures: " +
               SettingsText(p.Fold.Settings()) + ">";
      });

  // jobs defaults to None and not to a number, so the thread count is worked out at each call by
  // ThreadCount.
  m.def("palette", &Palette, py::arg("files"), py::arg("method") = "median-cut",
        py::arg("space") = "yuv411", py::arg("colors") = 100, py::arg("size") = 256,
        py::arg("jobs") = py::none(), py::arg("keep_going") = false,
        py::arg("progress") = py::none(), PaletteDoc);
  m.def("palette_of", &PaletteOfImages, py::arg("images"), py::arg("method") = "median-cut",
        py::arg("space") = "yuv411", py::arg("colors") = 100, py::arg("size") = 256,
        py::arg("progress") = py::none(),
        "The palette of pictures already in memory: the palette PNG files holding the\n"
        "same pixels give. `images` is one picture or an iterable of them, each a NumPy\n"
        "array (or anything numpy.asarray takes) of height x width x 3 (RGB) or 4 (RGBA)\n"
        "samples, uint8 (widened x 257 as the PNG decoder does) or uint16 (as they are).\n"
        "The other arguments are those of palette().");
  m.def("fold", &Fold, py::arg("files"), py::arg("method") = "median-cut",
        py::arg("space") = "yuv411", py::arg("colors") = 100, py::arg("size") = 256,
        py::arg("jobs") = py::none(), py::arg("keep_going") = false,
        py::arg("progress") = py::none(),
        "Counts the pictures of `files` as palette() does, without finishing: the Partial\n"
        "that tintmill-cli palette --partial writes. Partials of consecutive pieces of a\n"
        "file list, merged in list order, give the palette of the whole list. Pictures\n"
        "left out under keep_going=True are in Partial.skipped.");
  m.def("merge", &Merge, py::arg("partials"), py::arg("progress") = py::none(),
        "The palette of all pictures of `partials` (Partial objects or names of partial\n"
        "result files), added up in the order given: that of one run over their pictures\n"
        "in that order. Their settings must agree (tintmill.Error otherwise).");
  m.def("decode", &Decode, py::arg("path"),
        "The decoded picture of a file as a height x width x 4 uint16 array (RGBA, 0 to\n"
        "65535): the samples tintmill-cli decode writes.");
  // Built from the same tables that ChoiceNamed searches, so each name listed in METHODS or SPACES
  // is accepted as an argument, and a choice added to the core shows up here by itself. They are
  // exported as tuples so that Python code cannot change them in place.
  py::list methods, spaces;
  for (const TMethodChoice& c : MethodChoices) methods.append(c.Name);
  for (const TColorSpaceChoice& c : ColorSpaceChoices) spaces.append(c.Name);
  m.attr("METHODS") = py::tuple(methods);
  m.attr("SPACES") = py::tuple(spaces);
}
