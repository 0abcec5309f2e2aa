// The window's palette run (the in-memory strategy, one thread, the
// window's default method and colour space) over a folder of photos, as a
// user's click on the button runs it: every picture read and scaled, the
// copies quantized together, the statistics counted and sorted.
//   TINTMILL_BENCH_PHOTOS=FOLDER build/bench/bench_windowrun
// takes the regular files of FOLDER in name order; scripts/bench makes one
// of 40 photos under build/bench-data/window.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/inmemoryrun.h"
#include "app/paletterun.h"
#include "testutil_run.h"

namespace {

std::vector<std::string> Photos() {
  std::vector<std::string> files;
  const char* folder = std::getenv("TINTMILL_BENCH_PHOTOS");
  if (folder == nullptr) return files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

void BM_WindowRun(benchmark::State& state) {
  const std::vector<std::string> files = Photos();
  if (files.empty()) {
    state.SkipWithError("set TINTMILL_BENCH_PHOTOS to a folder of photos");
    return;
  }
  FixedRunHost host(files, DefaultQuantizeMethod, DefaultColorSpaceMode);
  for (auto _ : state) {
    TInMemoryRun run(host);
    TPaletteResult result;
    benchmark::DoNotOptimize(run.Execute(result));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(files.size()));
}
BENCHMARK(BM_WindowRun)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
