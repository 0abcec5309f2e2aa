// The streamed strategy: pieces are folds, merged in list order, and the
// merge of partial result files. The host is only ever called from the
// calling thread.
#include "app/streamedrun.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>

#include "image/fpimage.h"
#include "imagefiles/fpimgformats.h"

namespace {

// Names only the first difference, in the order method, colour space, colour count, side. The side
// is not compared but assumed, so call this only for settings already found unequal: sides 128 and
// 256 give "scaled to 128 x 128, not 256 x 256".
std::string SettingsDifference(const TCollectionSettings& a, const TCollectionSettings& b) {
  if (a.Method != b.Method) return "made with " + MethodName(a.Method) + ", not " + MethodName(b.Method);
  if (a.ColorSpace != b.ColorSpace)
    return "counted in " + ColorSpaceName(a.ColorSpace) + ", not " + ColorSpaceName(b.ColorSpace);
  if (a.ColorCount != b.ColorCount)
    return "made for " + std::to_string(a.ColorCount) + " colours, not " +
           std::to_string(b.ColorCount);
  return "scaled to " + std::to_string(a.ScaledSize) + " x " + std::to_string(a.ScaledSize) +
         ", not " + std::to_string(b.ScaledSize) + " x " + std::to_string(b.ScaledSize);
}

}  // namespace

void MergePartial(TCollectionFold& total, const TCollectionFold& part, const std::string& name,
                  const std::string& firstName) {
  // The part goes first and the total second, so the text reads as a complaint about the part: "b:
  // made for 64 colours, not 100 as a".
  if (!(part.Settings() == total.Settings()))
    throw TPartialError(name + ": " + SettingsDifference(part.Settings(), total.Settings()) +
                        " as " + firstName);
  // Only the overflow gets the file's name here; a shortage of memory passes through to
  // ReportingMemory in MergePartials.
  try {
    total.Merge(part);
  } catch (const std::overflow_error& e) {
    throw TPartialError(name + ": " + e.what());
  }
}

std::string ReadingPartialStatus(int32_t number, int32_t count) {
  return "Reading partial result " + std::to_string(number) + "/" + std::to_string(count) + "...";
}

namespace {

// The fold of one piece of the file list.
class TFoldPiece : public TRunPiece {
 public:
  explicit TFoldPiece(const TCollectionSettings& settings) : Fold(settings) {}
  // Only the counts stay in the piece, so the picture goes straight back for reuse.
  std::unique_ptr<TFPMemoryImage> Add(std::unique_ptr<TFPMemoryImage> scaled) override {
    Fold.AddPicture(*scaled);
    return scaled;
  }
  void Append(TRunPiece& next) override {
    // The cast holds because Fold's factory makes nothing but TFoldPiece, all from one settings
    // value; hence no settings check as in MergePartial.
    TCollectionFold& more = static_cast<TFoldPiece&>(next).Fold;
    Fold.Merge(more);
  }

  TCollectionFold Fold;
};

}  // namespace

TStreamedRun::TStreamedRun(TPaletteRunHost& host, const TRunSettings& settings)
    : TStreamedRun(host, FormatRegistry(), settings) {}

TCollectionSettings TStreamedRun::Settings() const {
  TPaletteRunHost& host = FDriver.Host();
  return TCollectionSettings{host.QuantizeMethod(), host.ColorSpaceMode(),
                             FDriver.Settings().ColorCount, FDriver.Settings().ScaledSize};
}

TCollectionFold TStreamedRun::Fold() {
  return TRunDriver::ReportingMemory([&] {
    // Asked of the host once, before reading starts, so that all pieces count under the same
    // settings.
    const TCollectionSettings settings = Settings();
    std::unique_ptr<TRunPiece> all =
        FDriver.ReadSources([&settings] { return std::make_unique<TFoldPiece>(settings); });
    return std::move(static_cast<TFoldPiece&>(*all).Fold);
  });
}

bool TStreamedRun::Execute(TPaletteResult& result) {
  const TQuantizeMethod method = FDriver.Host().QuantizeMethod();
  // Tested before Fold, so an unknown method costs no reading.
  if (method != qmMedianCut && method != qmOctree) return false;
  TCollectionFold fold = Fold();
  TRunDriver::ReportingMemory([&] {
    FDriver.Host().SetProgressPosition(0);
    // Assigned only once Finish has returned; if it raises, the caller's result is untouched.
    result = fold.Finish([this](const std::string& text) { FDriver.Status(text); });
  });
  return true;
}

TCollectionFold TStreamedRun::MergePartials(const std::vector<std::string>& names) {
  TPaletteRunHost& host = FDriver.Host();
  return TRunDriver::ReportingMemory([&] {
    const auto count = static_cast<int32_t>(names.size());
    host.SetProgressPosition(0);
    host.SetProgressMax(count);
    std::optional<TCollectionFold> total;
    for (int32_t i = 0; i < count; ++i) {
      const std::string& name = names[static_cast<size_t>(i)];
      // The position counts partials already added: for three files it goes 0, 1, 2 while the text
      // says 1/3, 2/3, 3/3.
      host.SetProgressPosition(i);
      FDriver.Status(ReadingPartialStatus(i + 1, count));
      // Lives for one turn of the loop, so no more than the total and one partial are held at a
      // time.
      TCollectionFold part = ReadPartialFile(name);
      if (!total) {
        // The first partial becomes the total, and its settings are the ones the later files must
        // match.
        total.emplace(std::move(part));
        continue;
      }
      MergePartial(*total, part, name, names.front());
    }
    // Reached only with an empty list of names; a partial without pictures still sets the total.
    if (!total) throw FPQuantizerException("No source image to process.");
    return std::move(*total);
  });
}

TCollectionSettings TStreamedRun::Merge(const std::vector<std::string>& names,
                                        TPaletteResult& result) {
  TCollectionFold total = MergePartials(names);
  return TRunDriver::ReportingMemory([&] {
    FDriver.Host().SetProgressPosition(0);
    // These come from the partial files, not from the host, whose method and colour space play no
    // part in a merge.
    const TCollectionSettings settings = total.Settings();
    result = total.Finish([this](const std::string& text) { FDriver.Status(text); });
    return settings;
  });
}
