// The palette calculation run against a recording host: status texts and
// progress in order, skipped files, counts, failures that keep the previous
// result.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <numeric>
#include <set>
#include <stdexcept>
#include <functional>
#include <string>
#include <vector>

#include "app/colordistance.h"
#include "app/inmemoryrun.h"
#include "app/paletterun.h"
#include "image/fpimgcanv.h"
#include "image/graphicscolor.h"
#include "image/fpimage.h"
#include "imagefiles/fpimgformats.h"
#include "imagefiles/jpeg/fpwritejpeg.h"
#include "imagefiles/png/fpwritepng.h"
#include "testutil_statustexts.h"

namespace fs = std::filesystem;

namespace {

// Records every call the run makes, as one text per call.
class RecordingHost : public TPaletteRunHost {
 public:
  // Plain integers instead of the enums, so that a test can also ask for a value outside them, as
  // UnknownMethodChangesNothing does with method 2.
  int32_t Method = 0;
  int32_t Mode = 2;
  std::vector<std::string> Files;
  // Holds the calls of every kind in one sequence, which is what lets a test check how progress,
  // status and event calls interleave. The getters are not recorded, so an empty log means that
  // the run showed nothing, not that it asked nothing.
  std::vector<std::string> Log;
  // The status texts alone. OnEvents callbacks read the last one to find out which stage the run
  // has reached.
  std::vector<std::string> Statuses;
  // Called from ProcessEvents: lets a test act "during" the run.
  std::function<void()> OnEvents;

  TQuantizeMethod QuantizeMethod() const override { return static_cast<TQuantizeMethod>(Method); }
  TColorSpaceMode ColorSpaceMode() const override { return static_cast<TColorSpaceMode>(Mode); }
  // Returns a copy of the list as it stands at the time of the call, so a later change to Files
  // reaches the run only if it asks again.
  std::vector<std::string> ChosenFiles() const override { return Files; }
  // The text is stored before the run gets to its next ProcessEvents, so a callback sees the
  // status of the stage that is about to start.
  void SetStatusText(const std::string& text) override {
    Statuses.push_back(text);
    Log.push_back("status " + text);
  }
  void SetProgressMax(int32_t v) override { Log.push_back("max " + std::to_string(v)); }
  void SetProgressPosition(int32_t v) override { Log.push_back("pos " + std::to_string(v)); }
  void SetProgressEnabled(bool v) override { Log.push_back(v ? "enabled" : "disabled"); }
  // The event is logged before the callback runs, so it stays in the log even when the callback
  // throws. Such an exception passes straight into the run, as it would from a real event handler.
  void ProcessEvents() override {
    Log.push_back("events");
    if (OnEvents) OnEvents();
  }
};

// Gives each test a directory of its own and helpers that write source files into it. The pictures
// are made from formulas, so the tests need no stored images.
class PaletteRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tintmill_run_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted earlier run may have left under the same name; a stale file could
    // otherwise stand in for one that a test expects to be missing.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A small picture with gradients and a pattern, saved as JPEG.
  std::string WriteJpeg(const std::string& name, int w, int h, int seed) {
    TFPMemoryImage img(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // The position is spread over 0 to 255, shifted by the seed, wrapped, and widened to 16
        // bits by 257. With w = 40, x = 39 and seed 1: 39 * 255 / 39 = 255, plus 40 is 295, modulo
        // 256 is 39, times 257 is 10023. std::max keeps the divisor at 1 for a picture one pixel
        // wide.
        const uint16_t r = static_cast<uint16_t>(((x * 255 / std::max(w - 1, 1)) + seed * 40) % 256 * 257);
        const uint16_t g = static_cast<uint16_t>(((y * 255 / std::max(h - 1, 1)) + seed * 90) % 256 * 257);
        // Blue is high on every third diagonal and low elsewhere, which puts sharp edges on top of
        // the smooth red and green gradients.
        const uint16_t b = static_cast<uint16_t>(((x + y) % 3 == 0 ? 200 : 30) * 257);
        img.SetPixelColor(x, y, MakeFPColor(r, g, b));
      }
    TFPWriterJPEG writer;
    writer.Quality = 90;
    const std::string path = (dir_ / name).string();
    SaveFileWith(img, path, writer);
    return path;
  }

  std::string WriteUniformJpeg(const std::string& name, uint8_t r, uint8_t g, uint8_t b) {
    // One pixel: replicated exactly, where a larger flat source would pick
    // up rounding differences of one unit from the filter.
    TFPMemoryImage img(1, 1);
    // Multiplying by 257 repeats the byte in both halves of the 16-bit channel: 10 becomes 2570
    // and 255 becomes 65535, the full range.
    img.SetPixelColor(0, 0, MakeFPColor(r * 257, g * 257, b * 257));
    TFPWriterJPEG writer;
    writer.Quality = 100;
    const std::string path = (dir_ / name).string();
    SaveFileWith(img, path, writer);
    return path;
  }

  std::string WriteText(const std::string& name, const std::string& content) {
    const auto path = dir_ / name;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed out. Binary mode keeps the content byte for byte.
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }

  // The sum over all lines. Since every scaled pixel is counted for one palette entry, it should
  // equal the number of loaded images times the square of the scaled size, 65536 per image at the
  // default 256.
  static int64_t Total(const TPaletteStats& stats) {
    int64_t sum = 0;
    for (int32_t i = 0; i < stats.LineCount(); ++i) sum += stats.PixelCount(i);
    return sum;
  }

  // Names without their counts. A multiset keeps repeated names, so two entries with the same text
  // are not merged into one.
  static std::multiset<std::string> Names(const TPaletteStats& stats) {
    std::multiset<std::string> names;
    for (int32_t i = 0; i < stats.LineCount(); ++i) names.insert(stats.Name(i));
    return names;
  }

  fs::path dir_;
};

// Three files are chosen and the second is gone by the time the run starts. The reading stage
// still counts to 3, because a missing file is noticed only when its turn comes; the gathering
// stage counts the 2 images that were loaded.
TEST_F(PaletteRunTest, DeletedFileIsSkippedAndStagesAreReportedInOrder) {
  RecordingHost host;
  host.Files = {WriteJpeg("a.jpg", 40, 30, 1), WriteJpeg("b.jpg", 30, 40, 2),
                WriteJpeg("c.jpg", 50, 20, 3)};
  // Removed after its path went into the list, so the run is given a name that was valid when it
  // was chosen.
  fs::remove(host.Files[1]);
  TPaletteResult result;
  ASSERT_TRUE(TInMemoryRun(host).Execute(result));

  EXPECT_EQ(host.Statuses, statustext::Run(3, 2));
  EXPECT_EQ(Total(result.Stats), 2 * 65536);
  ASSERT_NE(result.Palette, nullptr);
  // One line per palette entry, including entries that no pixel chose.
  EXPECT_EQ(result.Stats.LineCount(), result.Palette->EntryCount());
  EXPECT_LE(result.Palette->EntryCount(), 100);
  for (int32_t i = 1; i < result.Stats.LineCount(); ++i)
    EXPECT_GE(result.Stats.PixelCount(i - 1), result.Stats.PixelCount(i));

  // The progress bar and event pump around the reading stage, call by call.
  const std::vector<std::string> head = {
      "pos 0", "max 3",
      "pos 0", "status " + statustext::Reading(1, 3), "events", "events",
      "pos 1", "status " + statustext::Reading(2, 3), "events", "events",
      "pos 2", "status " + statustext::Reading(3, 3), "events", "events",
      "pos 0", "max 100", "status " + statustext::Quantizing, "events", "events",
  };
  // Checked with ASSERT because the next line steps head.size() elements into the log, which would
  // run past the end of a shorter one.
  ASSERT_GE(host.Log.size(), head.size());
  EXPECT_EQ(std::vector<std::string>(host.Log.begin(), host.Log.begin() + head.size()), head);

  // Quantizer events: enabled, position, one event each; then the tail.
  const std::vector<std::string> tail = {
      "pos 0", "max 2",
      "pos 0", "status " + statustext::Gathering(1, 2), "events", "events",
      "pos 1", "status " + statustext::Gathering(2, 2), "events", "events",
      "pos 0", "status " + statustext::Sorting, "events", "events",
  };
  ASSERT_GE(host.Log.size(), tail.size());
  EXPECT_EQ(std::vector<std::string>(host.Log.end() - tail.size(), host.Log.end()), tail);
  // What remains between the two fixed parts comes from the quantizer. How many steps it reports
  // is left open; only their form is checked.
  const std::vector<std::string> middle(host.Log.begin() + head.size(), host.Log.end() - tail.size());
  ASSERT_FALSE(middle.empty());
  // Each quantizer step leaves three calls, so the loop can walk the log in strides of three.
  ASSERT_EQ(middle.size() % 3, 0u);
  for (size_t i = 0; i < middle.size(); i += 3) {
    EXPECT_EQ(middle[i], "enabled");
    // rfind with start position 0 can match only at the very beginning, which makes it a test for
    // the prefix.
    EXPECT_EQ(middle[i + 1].rfind("pos ", 0), 0u);
    EXPECT_EQ(middle[i + 2], "events");
  }
  // The last triple is enabled, position, events, so its position is the second entry from the
  // end. It must have reached the maximum of 100 that was set before the quantizing.
  EXPECT_EQ(middle[middle.size() - 2], "pos 100");
}

// The sources are far from square, 400 x 10 and 1 x 1, yet each must contribute a full 256 x 256
// copy: 131072 pixels together, whatever the source size.
TEST_F(PaletteRunTest, BothMethodsCountEveryScaledPixel) {
  for (int32_t method : {0, 1}) {
    RecordingHost host;
    host.Method = method;
    host.Files = {WriteJpeg("wide.jpg", 400, 10, 4), WriteJpeg("tiny.jpg", 1, 1, 5)};
    TPaletteResult result;
    ASSERT_TRUE(TInMemoryRun(host).Execute(result)) << method;
    EXPECT_EQ(Total(result.Stats), 2 * 65536) << method;
  }
}

TEST_F(PaletteRunTest, ColourCountAndScaledSizeReachTheRun) {
  const std::vector<std::string> files = {WriteJpeg("c1.jpg", 120, 80, 8),
                                          WriteJpeg("c2.jpg", 33, 70, 9)};
  struct Case {
    uint32_t colors;
    int32_t size;
  };
  // Pairs the smallest and largest values here with uneven ones: 2 colours is the least the
  // quantizer is asked to accept, and 12 and 40 are not powers of two. With two methods and two
  // thread counts this makes 16 runs.
  for (int32_t method : {0, 1})
    for (const Case c : {Case{2, 16}, Case{8, 256}, Case{12, 40}, Case{256, 1024}}) {
      SCOPED_TRACE(std::to_string(method) + " " + std::to_string(c.colors) + " " +
                   std::to_string(c.size));
      for (int32_t threads : {1, 2}) {
        RecordingHost host;
        host.Method = method;
        host.Files = files;
        TRunSettings settings;
        settings.ColorCount = c.colors;
        settings.ScaledSize = c.size;
        settings.Threads = threads;
        TInMemoryRun run(host, settings);
        TPaletteResult result;
        ASSERT_TRUE(run.Execute(result));
        EXPECT_GE(result.Stats.LineCount(), 1);
        // An upper bound only: a quantizer may find fewer colours than it was allowed.
        EXPECT_LE(result.Stats.LineCount(), static_cast<int32_t>(c.colors));
        // For size 40 this is 2 * 40 * 40 = 3200. The braces turn the product into a 64-bit one,
        // matching the type of Total.
        EXPECT_EQ(Total(result.Stats), 2 * int64_t{c.size} * c.size);
      }
    }

  // The defaults are the window's: a run left alone equals one set to them.
  RecordingHost plainHost, setHost;
  plainHost.Files = setHost.Files = files;
  TRunSettings defaults;
  EXPECT_EQ(defaults.ColorCount, 100u);
  EXPECT_EQ(defaults.ScaledSize, 256);
  EXPECT_EQ(defaults.Threads, 1);
  defaults.ColorCount = 100;
  defaults.ScaledSize = 256;
  TInMemoryRun plainRun(plainHost), setRun(setHost, defaults);
  TPaletteResult plain, set;
  ASSERT_TRUE(plainRun.Execute(plain));
  ASSERT_TRUE(setRun.Execute(set));
  // Sorted by text because the run may list lines of equal count in either order.
  auto a = plain.Stats.Lines(), b = set.Stats.Lines();
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  EXPECT_EQ(a, b);

  TRunSettings bad;
  bad.ScaledSize = 0;
  // A bad size is refused by the constructor, before any file is touched.
  EXPECT_THROW(TInMemoryRun(setHost, bad), std::range_error);
  bad.ScaledSize = 256;
  bad.ColorCount = 1;
  TInMemoryRun badRun(setHost, bad);
  TPaletteResult kept;
  // A bad colour count, by contrast, passes the constructor and is refused only once Execute runs.
  // The result handed in must then still be empty.
  EXPECT_THROW(badRun.Execute(kept), FPQuantizerException);
  EXPECT_EQ(kept.Stats.LineCount(), 0);
}

// The mode decides which entry a pixel is counted for, not which entries exist. All four runs must
// therefore produce the same palette in the same order, the same names and the same total, while
// the counts may move between entries.
TEST_F(PaletteRunTest, ColourSpaceChangesOnlyCountsAndOrder) {
  const std::vector<std::string> files = {WriteJpeg("a.jpg", 64, 48, 6), WriteJpeg("b.jpg", 48, 64, 7)};
  std::vector<TPaletteResult> results(4);
  for (int32_t mode = 0; mode < 4; ++mode) {
    RecordingHost host;
    host.Mode = mode;
    host.Files = files;
    ASSERT_TRUE(TInMemoryRun(host).Execute(results[mode]));
  }
  for (int32_t mode = 1; mode < 4; ++mode) {
    // ASSERT, because the loop uses the first palette's size to index the other one.
    ASSERT_EQ(results[mode].Palette->EntryCount(), results[0].Palette->EntryCount());
    for (int32_t j = 0; j < results[0].Palette->EntryCount(); ++j)
      EXPECT_EQ(results[mode].Palette->GetEntry(j), results[0].Palette->GetEntry(j));
    EXPECT_EQ(Names(results[mode].Stats), Names(results[0].Stats));
    EXPECT_EQ(Total(results[mode].Stats), 2 * 65536);
  }
}

// The picture holds one colour, so the palette shrinks to one entry although 100 are allowed, and
// all 256 * 256 = 65536 pixels must land there in each mode.
TEST_F(PaletteRunTest, SingleEntryPaletteTakesEveryPixel) {
  for (int32_t mode = 0; mode < 4; ++mode) {
    RecordingHost host;
    host.Mode = mode;
    host.Files = {WriteUniformJpeg("flat.jpg", 10, 200, 30)};
    TPaletteResult result;
    ASSERT_TRUE(TInMemoryRun(host).Execute(result));
    ASSERT_EQ(result.Stats.LineCount(), 1);
    EXPECT_EQ(result.Stats.PixelCount(0), 65536);
  }
}

TEST_F(PaletteRunTest, ModeChangedBetweenImagesAppliesFromTheNextImage) {
  const std::vector<std::string> files = {WriteJpeg("a.jpg", 64, 48, 8), WriteJpeg("b.jpg", 48, 64, 9)};
  // Mode 0 for the first image, switched to 3 while the second one's status
  // is shown (events are processed between images only).
  RecordingHost host;
  host.Mode = 0;
  host.Files = files;
  // The run sets the status and then processes events before it counts the image, so the switch
  // made here takes effect for the whole second image. The check for an empty list comes first
  // because back() on an empty vector is undefined.
  host.OnEvents = [&] {
    if (!host.Statuses.empty() &&
        host.Statuses.back() == statustext::Gathering(2, 2))
      host.Mode = 3;
  };
  TPaletteResult mixed;
  ASSERT_TRUE(TInMemoryRun(host).Execute(mixed));

  // Expected: image 1 counted in mode 0 and image 2 in mode 3 against the
  // same palette, summed per palette entry.
  std::vector<int64_t> perEntry(static_cast<size_t>(mixed.Palette->EntryCount()), 0);
  // Repeats the counting by hand: load, scale to 256 x 256, then the plain nearest-entry search
  // for each pixel, with mode 0 for the first file and mode 3 for the second. The palette is taken
  // from the run, so only the counting is under test.
  for (int k = 0; k < 2; ++k) {
    TFPMemoryImage source(0, 0);
    LoadFile(source, files[static_cast<size_t>(k)]);
    TFPMemoryImage scaled(256, 256);
    TFPImageCanvas canvas(scaled);
    canvas.DrawScaled(0, 0, 256, 256, source);
    for (int32_t y = 0; y < 256; ++y)
      for (int32_t x = 0; x < 256; ++x)
        ++perEntry[static_cast<size_t>(
            NearestPaletteIndex(scaled.GetPixelColor(x, y), *mixed.Palette, k == 0 ? 0 : 3))];
  }
  // The statistics are sorted by count while perEntry follows the palette, so the two are compared
  // as unordered pairs of name and count. Pairs that occur twice are kept.
  std::multiset<std::pair<std::string, int64_t>> expected, actual;
  for (int32_t j = 0; j < mixed.Palette->EntryCount(); ++j)
    expected.insert({GraphicsColorToText(FPColorToGraphicsColor(mixed.Palette->GetEntry(j))),
                     perEntry[static_cast<size_t>(j)]});
  for (int32_t i = 0; i < mixed.Stats.LineCount(); ++i)
    actual.insert({mixed.Stats.Name(i), mixed.Stats.PixelCount(i)});
  EXPECT_EQ(actual, expected);
}

// One good run fills the result, then the same object is passed to runs that throw. It must come
// through each of them unchanged, so a run may hand over its outcome only after everything has
// succeeded.
TEST_F(PaletteRunTest, FailuresKeepThePreviousResult) {
  RecordingHost host;
  host.Files = {WriteJpeg("good.jpg", 20, 20, 10)};
  TPaletteResult result;
  ASSERT_TRUE(TInMemoryRun(host).Execute(result));
  const auto before = result.Stats.Lines();
  // The address is compared later, not the content: even replacing the palette by an equal one
  // would be noticed.
  const TFPPalette* palette = result.Palette.get();

  struct Case {
    const char* name;
    std::function<std::vector<std::string>()> files;
    std::string message;
  };
  const std::string bad = WriteText("bad.jpg", "this is not a picture");
  const std::string empty = WriteText("empty.jpg", "");
  const std::vector<Case> cases = {
      {"undecodable", [&] { return std::vector<std::string>{host.Files[0], bad}; },
       "Error while reading stream: JPEG error"},
      {"empty file", [&] { return std::vector<std::string>{empty}; },
       "Error while reading stream: JPEG error"},
      {"no files", [] { return std::vector<std::string>{}; }, "No source image to process."},
      {"all gone", [&] { return std::vector<std::string>{(dir_ / "gone.jpg").string()}; },
       "No source image to process."},
  };
  for (const auto& c : cases) {
    RecordingHost failing;
    failing.Files = c.files();
    TInMemoryRun run(failing);
    try {
      run.Execute(result);
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.name;
    }
    EXPECT_EQ(result.Palette.get(), palette) << c.name;
    // Only a load failure can name a file. Both such cases put the bad file last in the list,
    // which is why back() is the expected name; with no image at all there is no file to blame and
    // the name stays empty.
    if (c.message.rfind("Error while reading", 0) == 0) {
      EXPECT_EQ(run.FailedSource(), failing.Files.back()) << c.name;
    } else {
      EXPECT_EQ(run.FailedSource(), "") << c.name;
    }
    EXPECT_EQ(result.Stats.Lines(), before) << c.name;
  }
}

// Method 2 is outside the known values. Execute answers with false instead of throwing, and does
// so before the first status or progress call, so the window would show no trace of the attempt.
TEST_F(PaletteRunTest, UnknownMethodChangesNothing) {
  RecordingHost host;
  host.Method = 2;
  host.Files = {WriteJpeg("a.jpg", 8, 8, 11)};
  TPaletteResult result;
  EXPECT_FALSE(TInMemoryRun(host).Execute(result));
  EXPECT_TRUE(host.Log.empty());
  EXPECT_EQ(result.Palette, nullptr);
}

// The list is emptied at the first event, while files are still to be read. Both images must be
// counted all the same, which holds only if the run works from the list it fetched at the start.
TEST_F(PaletteRunTest, ChoosingFilesDuringTheRunDoesNotAffectIt) {
  RecordingHost host;
  host.Files = {WriteJpeg("a.jpg", 20, 20, 12), WriteJpeg("b.jpg", 20, 20, 13)};
  host.OnEvents = [&] { host.Files.clear(); };  // the user cancels a new selection
  TPaletteResult result;
  ASSERT_TRUE(TInMemoryRun(host).Execute(result));
  EXPECT_EQ(Total(result.Stats), 2 * 65536);
}

// A decoder that accepts anything and never sizes the image.
class SilentReader : public TFPCustomImageReader {
 public:
  bool Detect(TStream&) override { return true; }
  void DecodeBody(TStream&, TFPCustomImage&) override {}
};

// The decoder reports success but leaves the image without pixels, so it is the run itself that
// must notice. A good file comes first, to show that one usable image does not hide the empty one.
TEST_F(PaletteRunTest, SourceWithoutPixelsIsAnError) {
  // Registered once for this process under an extension of its own.
  static const bool registered = [] {
    FormatRegistry().RegisterReader("Test silent format", "tmsilent",
                                    ReaderClassOf<SilentReader>());
    return true;
  }();
  ASSERT_TRUE(registered);
  RecordingHost host;
  const std::string path = WriteText("nothing.tmsilent", "x");
  host.Files = {WriteJpeg("a.jpg", 8, 8, 14), path};
  TPaletteResult result;
  try {
    TInMemoryRun(host).Execute(result);
    FAIL() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "Source image \"" + path + "\" has no pixels");
  }
  EXPECT_EQ(result.Palette, nullptr);
}

// With several threads only the reading stage's progress differs; from the
// quantizer on, the events are the same.
TEST_F(PaletteRunTest, ParallelLoadingGivesTheSameResultAndTheSameLaterEvents) {
  // Six paths, of which one does not exist, so five images are loaded. Their sizes differ widely
  // so that parallel loads are likely to finish in another order than they started.
  const std::vector<std::string> files = {
      WriteJpeg("p1.jpg", 300, 200, 21), WriteJpeg("p2.jpg", 40, 90, 22),
      (dir_ / "gone.jpg").string(),      WriteJpeg("p3.jpg", 257, 255, 23),
      WriteJpeg("p4.jpg", 1, 1, 24),     WriteJpeg("p5.jpg", 600, 30, 25)};
  for (int32_t method : {0, 1}) {
    RecordingHost plainHost;
    plainHost.Method = method;
    plainHost.Files = files;
    TPaletteResult plain;
    ASSERT_TRUE(TInMemoryRun(plainHost).Execute(plain));
    // 8 threads are more than there are files, so some have nothing to do.
    for (int32_t threads : {2, 3, 8}) {
      RecordingHost host;
      host.Method = method;
      host.Files = files;
      TPaletteResult parallel;
      TRunSettings settings;
      settings.Threads = threads;
      ASSERT_TRUE(TInMemoryRun(host, settings).Execute(parallel));
      // Lines of equal count may come in either order after the sort.
      auto lines = parallel.Stats.Lines(), plainLines = plain.Stats.Lines();
      std::sort(lines.begin(), lines.end());
      std::sort(plainLines.begin(), plainLines.end());
      EXPECT_EQ(lines, plainLines) << method << " " << threads;
      ASSERT_EQ(parallel.Palette->EntryCount(), plain.Palette->EntryCount());
      for (int32_t i = 0; i < plain.Palette->EntryCount(); ++i)
        EXPECT_EQ(parallel.Palette->GetEntry(i), plain.Palette->GetEntry(i));
      // Cuts off everything before the quantizing status, the part in which the number of threads
      // may show.
      const auto fromQuantizing = [](const std::vector<std::string>& log) {
        return std::vector<std::string>(
            std::find(log.begin(), log.end(), std::string("status ") + SQuantizingStatus),
            log.end());
      };
      EXPECT_EQ(fromQuantizing(host.Log), fromQuantizing(plainHost.Log)) << method << " " << threads;
      EXPECT_EQ(host.Log.front(), "pos 0");
      // The maximum counts the chosen files, including the missing one, just as with a single
      // thread.
      EXPECT_EQ(host.Log[1], "max 6");
    }
  }
}

// A run with one thread stops at the first bad file it meets. Parallel runs must report that same
// file and message even when a later file fails sooner, so the outcome does not depend on timing.
TEST_F(PaletteRunTest, ParallelLoadingReportsTheFirstFailingFileInFileOrder) {
  const std::string good = WriteJpeg("good.jpg", 200, 150, 31);
  const std::string bad1 = WriteText("bad1.jpg", "not a picture");
  const std::string bad2 = WriteText("bad2.jpg", "not one either");
  // 900 x 700 pixels take much longer to decode than a short text takes to be rejected, which
  // makes a later failure likely to arrive first.
  const std::string big = WriteJpeg("big.jpg", 900, 700, 32);
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::string failed;
  };
  const Case cases[] = {
      // The slow file before the failure still has to finish first.
      {"failure after a slow file", {big, bad1, good}, bad1},
      {"two failures", {good, bad2, big, bad1}, bad2},
      {"failure first", {bad1, big, bad2}, bad1},
  };
  for (const Case& c : cases) {
    RecordingHost plainHost;
    plainHost.Files = c.files;
    TInMemoryRun plainRun(plainHost);
    TPaletteResult plain;
    std::string plainMessage;
    // The run with one thread supplies the reference message for the parallel ones.
    try {
      plainRun.Execute(plain);
    } catch (const std::exception& e) {
      plainMessage = e.what();
    }
    ASSERT_EQ(plainRun.FailedSource(), c.failed) << c.name;
    for (int32_t threads : {2, 4}) {
      RecordingHost host;
      host.Files = c.files;
      TRunSettings settings;
      settings.Threads = threads;
      TInMemoryRun run(host, settings);
      TPaletteResult result;
      try {
        run.Execute(result);
        ADD_FAILURE() << c.name << ": no exception";
      } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), plainMessage) << c.name;
      }
      EXPECT_EQ(run.FailedSource(), c.failed) << c.name;
      EXPECT_EQ(result.Palette, nullptr) << c.name;
    }
  }
}

// A decoder that runs out of memory on every file.
class StarvedReader : public TFPCustomImageReader {
 public:
  bool Detect(TStream&) override { return true; }
  void DecodeBody(TStream&, TFPCustomImage&) override { throw std::bad_alloc(); }
};

// Running out of memory can happen inside a decoder or anywhere else in the run. The first is
// treated as a failure of that file, with its name; the second ends the run with SRunOutOfMemory
// and no file name. In both cases the earlier result survives.
TEST_F(PaletteRunTest, RunningOutOfMemoryEndsTheRunWithAClearMessage) {
  static const bool registered = [] {
    FormatRegistry().RegisterReader("Test starved format", "tmstarved",
                                    ReaderClassOf<StarvedReader>());
    return true;
  }();
  ASSERT_TRUE(registered);
  const std::string good = WriteJpeg("good.jpg", 20, 20, 41);
  const std::string starved = WriteText("huge.tmstarved", "x");
  struct Case {
    const char* name;
    std::vector<std::string> files;
    int32_t threads;
    std::string eventsStatus;  // ProcessEvents runs out of memory after this status; empty: never
    std::string message;
    std::string failed;
  };
  const Case cases[] = {
      // A decoder's shortage is its load failure, in words.
      {"decoder", {good, starved}, 1, "", "Error while reading stream: Out of memory", starved},
      {"decoder, parallel", {good, starved}, 2, "", "Error while reading stream: Out of memory",
       starved},
      // Anywhere else in the run: the run's own text.
      {"quantizing", {good}, 1, statustext::Quantizing, SRunOutOfMemory, ""},
      {"statistics", {good}, 1, statustext::Gathering(1, 1), SRunOutOfMemory,
       ""},
      {"reading, parallel", {good, good}, 2, statustext::Reading(2, 2), SRunOutOfMemory, ""},
  };
  RecordingHost first;
  first.Files = {good};
  TPaletteResult result;
  ASSERT_TRUE(TInMemoryRun(first).Execute(result));
  const TFPPalette* palette = result.Palette.get();
  const auto lines = result.Stats.Lines();
  for (const Case& c : cases) {
    RecordingHost host;
    host.Files = c.files;
    // An empty status leaves the callback unset: in those cases the exception comes from
    // StarvedReader, not from the host.
    if (!c.eventsStatus.empty())
      host.OnEvents = [&host, &c] {
        if (host.Statuses.back() == c.eventsStatus) throw std::bad_alloc();
      };
    TRunSettings settings;
    settings.Threads = c.threads;
    TInMemoryRun run(host, settings);
    // std::bad_alloc does not derive from std::runtime_error, so one that reached this point
    // untranslated would not be caught here and would fail the test.
    try {
      run.Execute(result);
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.name;
    }
    EXPECT_EQ(run.FailedSource(), c.failed) << c.name;
    EXPECT_EQ(result.Palette.get(), palette) << c.name;
    EXPECT_EQ(result.Stats.Lines(), lines) << c.name;
  }
}

}  // namespace

// The value of each choice must equal its position in the table, which is what allows a value to
// be used directly as an index.
TEST(PaletteRunChoices, ItemsAreNumberedInOrderAndTheStartValuesAreTheWindows) {
  for (size_t i = 0; i < std::size(MethodChoices); ++i)
    EXPECT_EQ(static_cast<size_t>(MethodChoices[i].Value), i);
  for (size_t i = 0; i < std::size(ColorSpaceChoices); ++i)
    EXPECT_EQ(static_cast<size_t>(ColorSpaceChoices[i].Value), i);
  // The defaults serve as indexes here, which picks the right item only because of the numbering
  // checked above.
  EXPECT_STREQ(MethodChoices[DefaultQuantizeMethod].Caption, "Median cut");
  EXPECT_STREQ(ColorSpaceChoices[DefaultColorSpaceMode].Caption, "YUV 4:1:1");
}
