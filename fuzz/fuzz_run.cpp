// Fuzz target: the palette run on pictures of any bytes, through both
// strategies of the run driver on the same files: the in-memory run (the
// window's, holding every scaled copy) and the streamed run (the CLI's,
// folding each into bounded counts). The bytes are written to a file under
// a name whose extension a byte picks (so both choice by extension and
// content detection are reached); another byte may add the first half of
// the bytes as a second, usually truncated, picture and a name that does
// not exist, may let the run keep going past pictures that fail, and may
// read on two threads. The last byte picks the method, the colour space,
// the side of the scaled copies and the colour count.
// Both runs must end alike: the same palette and the same statistics, or
// the same failure text and the same failing file. A run that completes
// must give a palette of 1..ColorCount entries whose counts add up to the
// pixels of its scaled copies, sorted largest first.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/inmemoryrun.h"
#include "app/paletterun.h"
#include "app/streamedrun.h"
#include "imagefiles/fpimgformats.h"
#include "fuzzcheck.h"
#include "testutil_run.h"

namespace {

std::string Folder;

class FuzzHost : public FixedRunHost {
 public:
  FuzzHost(std::vector<std::string> files, int32_t method, int32_t space, bool keepGoing)
      : FixedRunHost(std::move(files), method, space), FKeepGoing(keepGoing) {}
  bool KeepGoing() const override { return FKeepGoing; }
  void SourceSkipped(const std::string& name, const std::string& reason) override {
    Reports.push_back("skipped " + name + ": " + reason);
  }
  void SourceWarning(const std::string& name, const std::string& warning) override {
    Reports.push_back("warning " + name + ": " + warning);
  }
  std::vector<std::string> Reports;

 private:
  bool FKeepGoing;
};

struct TOutcome {
  bool Done = false;
  std::vector<TFPColor> Palette;
  std::vector<std::string> Lines;
  std::string Error;
  std::string FailedSource;
  std::vector<std::string> Reports;
};

template <class Run>
TOutcome Execute(const std::vector<std::string>& files, int32_t method, int32_t space,
                 bool keepGoing, const TRunSettings& settings) {
  FuzzHost host(files, method, space, keepGoing);
  Run run(host, settings);
  TOutcome outcome;
  TPaletteResult result;
  try {
    outcome.Done = run.Execute(result);
    Check(outcome.Done, "a known method was refused");
    for (int32_t i = 0; i < result.Palette->EntryCount(); ++i)
      outcome.Palette.push_back(result.Palette->GetEntry(i));
    outcome.Lines = result.Stats.Lines();
  } catch (const std::exception& e) {
    outcome.Error = e.what();
    outcome.FailedSource = run.FailedSource();
  }
  outcome.Reports = std::move(host.Reports);
  return outcome;
}

void Write(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  Check(static_cast<bool>(out), "cannot write the fuzz input file");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LimitDecodedPixels();
  char folder[] = "/tmp/tintmill-fuzz-run-XXXXXX";
  Check(::mkdtemp(folder) != nullptr, "cannot make a folder for the fuzz input files");
  Folder = folder;
  // Each input's files are removed after it; the folder goes at exit.
  std::atexit([] { ::rmdir(Folder.c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The last byte chooses the method, the colour-space mode, the side of
  // the scaled copies and the colour count; smaller copies than the run's
  // 256 x 256 keep the statistics from dominating each input.
  const uint8_t choice = data[size - 1];
  const int32_t method = choice & 1;
  const int32_t space = (choice >> 1) & 3;
  TRunSettings settings;
  settings.ScaledSize = 16 + 8 * ((choice >> 3) & 3);
  settings.ColorCount = (choice & 0x20) ? PaletteRunColorCount : 2 + (choice >> 6) * 5;
  // The second-last byte chooses the name, the files and the run's way.
  const uint8_t way = data[size - 2];
  const bool keepGoing = (way & 1) != 0;
  const bool twoPictures = (way & 2) != 0;
  settings.Threads = (way & 4) ? 2 : 1;
  // No extension tries every decoder by name; "pcx" goes to content
  // detection.
  static const char* const extensions[] = {".jpg", ".png", ".gif", ".tif",
                                           ".bmp", ".pnm", "",     ".pcx"};
  const std::string extension = extensions[(way >> 3) & 7];
  const size_t pictureSize = size - 2;

  std::vector<std::string> files = {Folder + "/a" + extension};
  Write(files[0], data, pictureSize);
  if (twoPictures) {
    files.push_back(Folder + "/missing" + extension);
    files.push_back(Folder + "/b" + extension);
    Write(files[2], data, pictureSize / 2);
  }

  const TOutcome inMemory = Execute<TInMemoryRun>(files, method, space, keepGoing, settings);
  const TOutcome streamed = Execute<TStreamedRun>(files, method, space, keepGoing, settings);
  for (const std::string& name : files) ::unlink(name.c_str());

  Check(inMemory.Error == streamed.Error, "the strategies fail differently");
  Check(inMemory.FailedSource == streamed.FailedSource, "the strategies name different files");
  Check(inMemory.Reports == streamed.Reports, "the strategies report differently");
  Check(inMemory.Palette == streamed.Palette, "the strategies give different palettes");
  Check(inMemory.Lines == streamed.Lines, "the strategies give different statistics");
  if (!inMemory.Done) return 0;

  const auto entries = static_cast<uint32_t>(inMemory.Palette.size());
  Check(entries >= 1 && entries <= settings.ColorCount, "palette size outside 1..ColorCount");
  int64_t total = 0;
  int64_t previous = INT64_MAX;
  for (const std::string& line : inMemory.Lines) {
    const int64_t count = std::stoll(line.substr(line.rfind('=') + 1));
    Check(count <= previous, "counts not sorted");
    previous = count;
    total += count;
  }
  Check(total % (int64_t{settings.ScaledSize} * settings.ScaledSize) == 0 && total > 0,
        "counts do not add up to the scaled pixels");
  return 0;
}
