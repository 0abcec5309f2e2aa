// The run driver under both strategies: pictures that fail are left out
// without a trace under keep-going (the result, and the streamed run's
// partial, equal those of a run over the readable pictures alone), skips
// and warnings reach the host in file order whatever the thread count,
// the first failure in list order ends a run otherwise, and a host
// callback that raises stops the run with its own exception.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/collectionfold.h"
#include "app/inmemoryrun.h"
#include "app/rundriver.h"
#include "app/streamedrun.h"
#include "image/fpimage.h"
#include "imagefiles/common/fpstreams.h"
#include "imagefiles/fpimgformats.h"

namespace fs = std::filesystem;

namespace {

// Pictures of a made-up format, so that a test says in one byte what a
// file does: "F" fails to decode, "W<seed>" decodes and recovers from
// damage, "P<seed>" decodes cleanly. The seed draws a 40 x 30 pattern.
class ScriptedReader : public TFPCustomImageReader {
 public:
  // Accepts content unread, so a picture meant to fail does so in DecodeBody and not as an
  // unrecognised format.
  bool Detect(TStream&) override { return true; }
  void DecodeBody(TStream& stream, TFPCustomImage& image) override {
    const uint8_t kind = stream.ReadByte();
    // Raised before the seed is read, so the single byte "F" is a complete failing file. The host
    // sees this text behind the prefix "Error while reading stream: ".
    if (kind == 'F') throw FPImageException("broken picture");
    const uint8_t seed = stream.ReadByte();
    CheckImageSize(40, 30);
    image.Resize(40, 30);
    for (int32_t y = 0; y < 30; ++y)
      for (int32_t x = 0; x < 40; ++x) {
        // Seed 1 at x = 1, y = 0 gives v = 7 * 2 + 977 = 991, hence red 36667, green 100591 cut to
        // 16 bits = 35055, and blue 3000. Different seeds thus give different pictures, and a lost
        // or doubled picture can show in the palette.
        const auto v = static_cast<uint32_t>((x * 7 + y * 13) * (seed + 1) + seed * 977);
        image.SetPixelColor(x, y,
                            TFPColor{static_cast<uint16_t>((v * 37) & 0xFFFF),
                                     static_cast<uint16_t>((v * 101 + x * 500) & 0xFFFF),
                                     static_cast<uint16_t>((seed * 3000 + y * 900) & 0xFFFF),
                                     0xFFFF});
      }
    // The warning comes after the last pixel, so "W" and "P" with one seed give the same picture.
    // The list is optional, hence the null check.
    if (kind == 'W' && Warnings()) Warnings()->push_back("recovered from damage");
  }
};

// Runs during static initialisation, before a test starts, and ties the extension tmscript to the
// scripted reader. SetUp asserts the flag.
const bool Registered = [] {
  FormatRegistry().RegisterReader("Test scripted format", "tmscript",
                                  ReaderClassOf<ScriptedReader>());
  return true;
}();

// Not derived from std::exception, so a handler for that type would not catch it; a run has to let
// it through unchanged.
struct StopRun {};

// Stands in for the user interface: it supplies the choices, ignores progress, and records skips
// and warnings in the order they arrive. Status texts go to OnCall but not into Reports.
class Host : public TPaletteRunHost {
 public:
  Host(std::vector<std::string> files, int32_t method, int32_t space, bool keepGoing)
      : Files(std::move(files)), Method(method), Space(space), Keep(keepGoing) {}

  std::vector<std::string> Files;
  int32_t Method;
  int32_t Space;
  bool Keep;
  // Skips and warnings as "skip <name>: <reason>" and "warn <name>: <text>".
  std::vector<std::string> Reports;
  // Called with every status text and every report; may raise.
  std::function<void(const std::string&)> OnCall;

  TQuantizeMethod QuantizeMethod() const override { return static_cast<TQuantizeMethod>(Method); }
  TColorSpaceMode ColorSpaceMode() const override { return static_cast<TColorSpaceMode>(Space); }
  std::vector<std::string> ChosenFiles() const override { return Files; }
  void SetStatusText(const std::string& text) override { Call(text); }
  void SetProgressMax(int32_t) override {}
  void SetProgressPosition(int32_t) override {}
  void SetProgressEnabled(bool) override {}
  void ProcessEvents() override {}
  bool KeepGoing() const override { return Keep; }
  void SourceSkipped(const std::string& name, const std::string& reason) override {
    // Only the file name is kept, as the folder differs from run to run. The report is stored
    // before OnCall runs, so a callback that raises already finds it counted.
    Reports.push_back("skip " + fs::path(name).filename().string() + ": " + reason);
    Call(Reports.back());
  }
  void SourceWarning(const std::string& name, const std::string& warning) override {
    Reports.push_back("warn " + fs::path(name).filename().string() + ": " + warning);
    Call(Reports.back());
  }

 private:
  void Call(const std::string& what) {
    // Calling an empty std::function would throw std::bad_function_call, so hosts without a
    // callback are passed over.
    if (OnCall) OnCall(what);
  }
};

std::vector<TFPColor> Colors(const TPaletteResult& r) {
  std::vector<TFPColor> colors;
  for (int32_t i = 0; i < r.Palette->EntryCount(); ++i) colors.push_back(r.Palette->GetEntry(i));
  return colors;
}

enum class Strategy { InMemory, Streamed };

// Only the thread count varies, so runs with the same host choices and files can be compared
// directly.
TRunSettings SmallRun(int32_t threads) {
  TRunSettings settings;
  settings.ScaledSize = 48;
  settings.ColorCount = 12;
  settings.Threads = threads;
  return settings;
}

template <class Run>
TPaletteResult ExecuteWith(Host& host, int32_t threads, std::string* failed) {
  Run run(host, SmallRun(threads));
  TPaletteResult result;
  try {
    run.Execute(result);
  } catch (...) {
    // The run is local to this function, so the failing name has to be fetched here, before
    // unwinding destroys it. The bare throw keeps the exception's own type.
    if (failed) *failed = run.FailedSource();
    throw;
  }
  return result;
}

// Runs one strategy; on failure `failed` (when set) gets the failing file.
TPaletteResult Execute(Strategy strategy, Host& host, int32_t threads, std::string* failed = nullptr) {
  return strategy == Strategy::InMemory ? ExecuteWith<TInMemoryRun>(host, threads, failed)
                                        : ExecuteWith<TStreamedRun>(host, threads, failed);
}

// Stops after the fold and returns its serialised bytes, so that two partials can be compared byte
// for byte.
std::vector<uint8_t> Partial(Host& host, int32_t threads) {
  return TStreamedRun(host, SmallRun(threads)).Fold().Serialize();
}

class RunDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Registered);
    // Process id and test name keep tests running side by side out of each other's folders; the
    // removal below clears leftovers of an earlier process with the same id.
    dir_ = fs::temp_directory_path() /
           ("tintmill_driver_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string File(const std::string& name, const std::string& content) {
    const fs::path path = dir_ / (name + ".tmscript");
    // The temporary stream closes at the end of the statement, so the file is complete before its
    // path is handed out. Binary mode keeps seed bytes from being translated.
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }
  // Gives a path in the same folder without creating the file.
  std::string Gone(const std::string& name) { return (dir_ / (name + ".tmscript")).string(); }

  fs::path dir_;
};

const Strategy Strategies[] = {Strategy::InMemory, Strategy::Streamed};

TEST_F(RunDriverTest, KeepGoingEqualsARunOverTheReadablePicturesAlone) {
  const std::string p1 = File("p1", "P\x01"), p2 = File("p2", "W\x02"), p3 = File("p3", "W\x03"),
                    p4 = File("p4", "P\x04"), bad1 = File("bad1", "F"), bad2 = File("bad2", "F");
  const std::vector<std::string> mixed = {bad1, p1, Gone("gone"), p2, bad2, p3, p4};
  const std::vector<std::string> readable = {p1, p2, p3, p4};
  // Order follows the mixed list, not the kind of report. The missing file is expected to leave no
  // report at all.
  const std::vector<std::string> reports = {
      "skip bad1.tmscript: Error while reading stream: broken picture", "warn p2.tmscript: recovered from damage",
      "skip bad2.tmscript: Error while reading stream: broken picture", "warn p3.tmscript: recovered from damage"};
  for (int32_t method : {qmMedianCut, qmOctree})
    for (int32_t space : {csmRGB, csmYUV411}) {
      // Keep-going is off here, so an unexpected failure among the readable pictures raises
      // instead of quietly shrinking the reference.
      Host alone(readable, method, space, false);
      // One single-threaded in-memory result serves as reference for both strategies and all
      // thread counts, so they must also agree with each other.
      const TPaletteResult reference = Execute(Strategy::InMemory, alone, 1);
      const std::vector<uint8_t> referencePartial = Partial(alone, 1);
      for (Strategy strategy : Strategies)
        for (int32_t threads : {1, 2, 3}) {
          SCOPED_TRACE(std::to_string(method) + " " + std::to_string(space) + " " +
                       (strategy == Strategy::InMemory ? "in memory" : "streamed") + " " +
                       std::to_string(threads));
          Host host(mixed, method, space, true);
          const TPaletteResult result = Execute(strategy, host, threads);
          EXPECT_EQ(Colors(result), Colors(reference));
          EXPECT_EQ(result.Stats.Lines(), reference.Stats.Lines());
          EXPECT_EQ(host.Reports, reports);
          if (strategy == Strategy::Streamed) {
            Host partialHost(mixed, method, space, true);
            // Equal bytes mean that skipped pictures leave nothing in the partial, not even a
            // count.
            EXPECT_EQ(Partial(partialHost, threads), referencePartial);
          }
        }
    }
}

TEST_F(RunDriverTest, WithoutKeepGoingTheFirstFailureInListOrderEndsTheRun) {
  const std::string p1 = File("p1", "W\x01"), p2 = File("p2", "W\x02"), p3 = File("p3", "P\x03"),
                    bad1 = File("bad1", "F"), bad2 = File("bad2", "F");
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::string failed;
    std::vector<std::string> reports;  // what the host heard before the failure
  };
  // With several threads a later picture may be decoded before an earlier one fails. The expected
  // values rule out any effect: in the middle case bad2 is named although bad1 also fails, and in
  // the first case p1's warning is not reported.
  const Case cases[] = {
      {"failure first", {bad1, p1, bad2, p2}, bad1, {}},
      {"failure in the middle",
       {p1, p2, bad2, p3, bad1},
       bad2,
       {"warn p1.tmscript: recovered from damage", "warn p2.tmscript: recovered from damage"}},
      {"failure last", {p3, p1, bad1}, bad1, {"warn p1.tmscript: recovered from damage"}},
  };
  for (const Case& c : cases)
    for (Strategy strategy : Strategies)
      for (int32_t threads : {1, 2, 4}) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(threads));
        Host host(c.files, qmOctree, csmYUV411, false);
        std::string failed;
        try {
          Execute(strategy, host, threads, &failed);
          // ADD_FAILURE does not leave the test, so the checks after the catch still run and show
          // what the run reported.
          ADD_FAILURE() << "no exception";
        } catch (const FPImageException& e) {
          EXPECT_STREQ(e.what(), "Error while reading stream: broken picture");
        }
        EXPECT_EQ(failed, c.failed);
        EXPECT_EQ(host.Reports, c.reports);
      }
}

// Host callbacks may raise to stop a run (an interrupt, a failing progress
// callback of a binding): the exception passes unchanged, every worker is
// joined, and nothing is reported after it.
TEST_F(RunDriverTest, AHostCallbackThatRaisesStopsTheRun) {
  std::vector<std::string> files;
  for (int i = 0; i < 12; ++i) {
    files.push_back(File("p" + std::to_string(i), std::string(i % 3 == 0 ? "W" : "P") +
                                                       static_cast<char>('a' + i)));
    // Thirteen files in all, with the broken one seventh; p0, p3, p6 and p9 carry warnings.
    if (i == 5) files.push_back(File("bad", "F"));
  }
  struct Case {
    const char* name;
    std::function<bool(const std::string&)> raiseOn;
  };
  const Case cases[] = {
      {"reading status",
       [](const std::string& s) {
         // rfind with position 0 is a prefix test. Leaving out the first status lets the run stop
         // once reading is under way.
         return s.rfind("Reading source image ", 0) == 0 && s != ReadingSourceStatus(1, 13);
       }},
      {"last reading status", [](const std::string& s) { return s == ReadingSourceStatus(13, 13); }},
      {"skip report", [](const std::string& s) { return s.rfind("skip ", 0) == 0; }},
      {"warning report", [](const std::string& s) { return s.rfind("warn ", 0) == 0; }},
      {"quantizing", [](const std::string& s) { return s == SQuantizingStatus; }},
      {"sorting", [](const std::string& s) { return s == SSortingStatus; }},
  };
  for (const Case& c : cases)
    for (Strategy strategy : Strategies)
      for (int32_t threads : {1, 2, 3}) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(threads));
        // Keep-going must be on: otherwise the broken seventh file would end the run with its own
        // exception before the last reading, quantizing and sorting statuses.
        Host host(files, qmMedianCut, csmRGB, true);
        size_t reportsAtStop = 0;
        host.OnCall = [&](const std::string& what) {
          if (c.raiseOn(what)) {
            // The report that triggers the stop is already included: stopping at the skip gives 3,
            // for the warnings of p0 and p3 and the skip itself.
            reportsAtStop = host.Reports.size();
            throw StopRun{};
          }
        };
        EXPECT_THROW(Execute(strategy, host, threads), StopRun);
        // A report delivered after the exception would make the list longer than it was at the
        // stop.
        EXPECT_EQ(host.Reports.size(), reportsAtStop);
      }
}

}  // namespace
