// What the end-to-end tests of tintmill-cli share: running the built
// program in a folder of its own, reading its outputs, and the core's own
// result for the same pictures to compare them with.
#pragma once

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/inmemoryrun.h"
#include "app/paletterun.h"
#include "imagefiles/fpimgformats.h"
#include "testutil_process.h"
#include "testutil_run.h"

namespace clitest {

namespace fs = std::filesystem;

inline const fs::path Examples = fs::path(TINTMILL_SOURCE_DIR) / "examples";

inline std::vector<std::string> ExampleFiles() {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(Examples))
    if (entry.path().extension() == ".jpg") files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

using CliResult = testutil::ProcessResult;

// Runs tintmill-cli in `folder` (see testutil::RunProcess).
// A non-zero addressSpace caps the program's address space (RLIMIT_AS), a
// non-zero fileSize the size of the files it writes (RLIMIT_FSIZE, a full
// disk: writes beyond fail with EFBIG), both in bytes.
// A non-empty `input` names the file standard input reads (else /dev/null),
// a non-empty `output` the file standard output writes (else captured).
inline CliResult RunCli(const fs::path& folder, const std::vector<std::string>& args,
                        rlim_t addressSpace = 0, rlim_t fileSize = 0, const fs::path& input = {},
                        const fs::path& output = {}) {
  std::vector<std::string> argv = {TINTMILL_CLI};
  argv.insert(argv.end(), args.begin(), args.end());
  testutil::ProcessOptions options;
  options.folder = folder;
  options.input = input;
  options.output = output;
  options.addressSpace = addressSpace;
  options.fileSize = fileSize;
  return testutil::RunProcess(std::move(argv), options);
}

// The files a test left in its folder (the captured output excluded).
inline std::vector<std::string> FolderContents(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The statistics list printed by the palette command, read back.
inline TPaletteStats ParseStats(const std::string& text) {
  TPaletteStats stats;
  for (const std::string& line : SplitLines(text)) {
    const size_t eq = line.rfind('=');
    EXPECT_NE(eq, std::string::npos) << line;
    if (eq == std::string::npos) continue;
    stats.Append(line.substr(0, eq), std::stoll(line.substr(eq + 1)));
  }
  return stats;
}

// The core's own result for these choices. Lines of equal count may come in
// any order (the sort's pivots are random), so both sides are compared as
// sorted multisets plus the order of the counts.
inline TPaletteStats CoreStats(const std::vector<std::string>& files, int32_t method, int32_t space,
                        uint32_t colors = PaletteRunColorCount,
                        int32_t size = PaletteRunScaledSize,
                        const TImageHandlersManager& registry = FormatRegistry()) {
  FixedRunHost host(files, method, space);
  TRunSettings settings;
  settings.ColorCount = colors;
  settings.ScaledSize = size;
  TInMemoryRun run(host, registry, settings);
  TPaletteResult result;
  EXPECT_TRUE(run.Execute(result));
  return result.Stats;
}

inline void ExpectSameStatistics(const TPaletteStats& cli, const TPaletteStats& core) {
  std::vector<std::string> a = cli.Lines(), b = core.Lines();
  ASSERT_EQ(a.size(), b.size());
  for (int32_t i = 0; i < cli.LineCount(); ++i)
    EXPECT_EQ(cli.PixelCount(i), core.PixelCount(i)) << "line " << i;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  EXPECT_EQ(a, b);
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("tintmill-cli-e2e-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  CliResult Run(const std::vector<std::string>& args) { return RunCli(folder_, args); }
  fs::path Path(const std::string& name) const { return folder_ / name; }

  fs::path folder_;
};

}  // namespace clitest
