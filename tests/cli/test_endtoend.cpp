// End-to-end runs of the built tintmill-cli on the sample pictures in
// examples/: its outputs must be exactly what the core computes for the
// same choices, and a failing command must leave no output file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/paletteimage.h"
#include "builders/pngbuilder.h"
#include "app/inmemoryrun.h"
#include "app/paletterun.h"
#include "app/paletteoutput.h"
#include "cli/pamwriter.h"
#include "imagefiles/fpimgformats.h"
#include "imagefiles/common/fpstreams.h"
#include "testutil.h"
#include "testutil_cli.h"
#include "testutil_process.h"
#include "testutil_run.h"

#if TINTMILL_PHOTO_FORMATS
#include "builders/heifbuilder.h"
#include "builders/photofiles.h"
#include "builders/webpbuilder.h"

// Sanitizer builds: see CodecLeakSuppressions.
extern "C" const char* __lsan_default_suppressions() { return bytebuild::CodecLeakSuppressions; }
#endif

namespace {

using namespace clitest;

TEST_F(CliTest, PaletteOfAllExamplesMatchesTheCore) {
  const std::vector<std::string> files = ExampleFiles();
  // An empty or incomplete examples folder has to stop the test here, or the comparisons below
  // would say little.
  ASSERT_GE(files.size(), 3u) << "sample pictures missing in " << Examples;
  std::vector<std::string> args = {"palette"};
  args.insert(args.end(), files.begin(), files.end());
  const CliResult r = Run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  // Not a terminal: no progress, no status texts.
  EXPECT_EQ(r.err, "");

  const TPaletteStats stats = ParseStats(r.out);
  ASSERT_GT(stats.LineCount(), 1);
  // 100 is the colour count of a run without --colors. It is an upper limit, not a number that
  // must be reached.
  EXPECT_LE(stats.LineCount(), 100);
  int64_t total = 0;
  for (int32_t i = 0; i < stats.LineCount(); ++i) {
    total += stats.PixelCount(i);
    // Lines come by falling pixel count, and equal counts are allowed.
    if (i > 0) {
      EXPECT_GE(stats.PixelCount(i - 1), stats.PixelCount(i)) << "line " << i;
    }
  }
  // Each picture is scaled to 256 x 256 before counting, so three pictures give 3 x 65,536 =
  // 196,608. A different sum would mean pixels lost or counted twice.
  EXPECT_EQ(total, static_cast<int64_t>(files.size()) * 256 * 256);
  // Defaults: median cut, YUV 4:1:1.
  ExpectSameStatistics(stats, CoreStats(files, 0, 2));
  // Same arguments, same output; also when loading on several threads.
  EXPECT_EQ(Run(args).out, r.out);
  // Inserting behind element 0 puts the option after the command word: palette -j 3, then the
  // files.
  args.insert(args.begin() + 1, {"-j", "3"});
  EXPECT_EQ(Run(args).out, r.out);
}

TEST_F(CliTest, MethodAndSpaceReachTheRun) {
  const std::string picture = (Examples / "harbour.jpg").string();
  // Both methods are paired with all four colour spaces. The numbers are the core's indexes for
  // the names, so the table has to follow a change of their order in the core.
  const struct {
    const char* method;
    int32_t methodIndex;
    const char* space;
    int32_t spaceMode;
  } cases[] = {
      {"median-cut", 0, "rgb", 0}, {"median-cut", 0, "yuv111", 1}, {"median-cut", 0, "yuv411", 2},
      {"median-cut", 0, "yuv144", 3}, {"octree", 1, "rgb", 0},     {"octree", 1, "yuv111", 1},
      {"octree", 1, "yuv411", 2},     {"octree", 1, "yuv144", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.space);
    const CliResult r = Run({"palette", "--method", c.method, "--space", c.space, picture});
    ASSERT_EQ(r.status, 0) << r.err;
    // The core is called with indexes and the CLI with names, so a name mapped to the wrong index
    // shows as a difference in the statistics.
    ExpectSameStatistics(ParseStats(r.out), CoreStats({picture}, c.methodIndex, c.spaceMode));
  }
}

TEST_F(CliTest, PaletteImageIsTheCoresImage) {
  const std::string picture = (Examples / "fruit.jpg").string();
  // extra holds the options under test, file the output they name, and format what the content
  // must be, which in one case contradicts the extension.
  struct Case {
    std::vector<std::string> extra;
    std::string file;
    TPaletteImageFormat format;
  };
  // p.JPG is there to show that the case of the extension does not matter.
  const Case cases[] = {
      {{"-o", "p.png"}, "p.png", TPaletteImageFormat::pifPNG},
      {{"-o", "p.JPG"}, "p.JPG", TPaletteImageFormat::pifJPEG},
      {{"-o", "p.jpeg"}, "p.jpeg", TPaletteImageFormat::pifJPEG},
      // --format wins over the name.
      {{"-o", "p.png", "--format", "jpeg"}, "p.png", TPaletteImageFormat::pifJPEG},
      {{"-o", "palette.img", "--format", "png"}, "palette.img", TPaletteImageFormat::pifPNG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> args = {"palette"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.push_back(picture);
    const CliResult r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(fs::exists(Path(c.file)));
    // The same statistics through the core's own drawing and encoder give
    // the same bytes.
    const fs::path reference = Path("reference");
    // The reference is drawn from the statistics the CLI printed, so a failure here points to the
    // drawing, the encoder or the choice of format and not to the counting.
    SavePaletteImage(*DrawPaletteImage(ParseStats(r.out)), reference.string(), c.format);
    EXPECT_EQ(ReadFile(Path(c.file)), ReadFile(reference));
    const std::string bytes = ReadFile(Path(c.file));
    // The signature is checked on its own. Byte 0 of a PNG is 0x89, so the readable letters start
    // at 1, while a JPEG starts with FF D8.
    if (c.format == TPaletteImageFormat::pifPNG)
      EXPECT_EQ(bytes.substr(1, 3), "PNG");
    else
      EXPECT_EQ(bytes.substr(0, 2), "\xFF\xD8");
    // p.png is the output of two cases. Left in place, it would satisfy the check for existence
    // even if the later run wrote nothing.
    fs::remove(Path(c.file));
    fs::remove(reference);
  }
}

TEST_F(CliTest, GimpPaletteAndJsonFollowTheStatistics) {
  const std::string picture = (Examples / "sunset.jpg").string();
  const CliResult plain = Run({"palette", picture});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const TPaletteStats stats = ParseStats(plain.out);

  const CliResult r = Run({"palette", "--json", "--gpl", "sunset.gpl", picture});
  ASSERT_EQ(r.status, 0) << r.err;
  // The palette's name inside the file comes from the output name without its extension, here
  // "sunset".
  EXPECT_EQ(ReadFile(Path("sunset.gpl")), GimpPalette(stats, "sunset"));
  const std::vector<std::string> gpl = SplitLines(ReadFile(Path("sunset.gpl")));
  // Four header lines come before one line per colour, so 100 colours make 104 lines.
  ASSERT_EQ(gpl.size(), static_cast<size_t>(stats.LineCount()) + 4);
  EXPECT_EQ(gpl[0], "GIMP Palette");
  EXPECT_EQ(gpl[2], "Columns: 10");

  const auto json = nlohmann::json::parse(r.out);
  ASSERT_EQ(json.size(), static_cast<size_t>(stats.LineCount()));
  double shares = 0;
  for (int32_t i = 0; i < stats.LineCount(); ++i) {
    EXPECT_EQ(json[i]["color"], stats.Name(i));
    EXPECT_EQ(json[i]["hex"], HexOfColorText(stats.Name(i)));
    EXPECT_EQ(json[i]["count"], stats.PixelCount(i));
    // Shares are fractions of the whole, not percentages. The sum is compared with a small
    // tolerance because adding up many doubles rounds.
    shares += json[i]["share"].get<double>();
  }
  EXPECT_NEAR(shares, 1.0, 1e-9);
}

// --export takes one file name: the pictures after it are pictures.
TEST_F(CliTest, ExportTakesOneNameAndLeavesThePicturesAfterIt) {
  const std::string a = (Examples / "sunset.jpg").string(), b = (Examples / "fruit.jpg").string();
  // Here the option comes last, so nothing after it can be swallowed. It is the reference for the
  // order that could go wrong: with the pictures taken as further export names, the second run
  // would have nothing to count.
  const CliResult before = Run({"palette", a, b, "--export", "first.hex"});
  const CliResult after = Run({"palette", "--export", "second.hex", a, b});
  ASSERT_EQ(before.status, 0) << before.err;
  ASSERT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(after.out, before.out);
  EXPECT_TRUE(fs::exists(Path("second.hex")));
}

TEST_F(CliTest, ExportsWriteEveryPaletteFileOfTheStatistics) {
  const std::string picture = (Examples / "sunset.jpg").string();
  // One run writes all five kinds, two of them GPL files by different options. p.CSS checks that
  // the extension is matched regardless of case.
  const CliResult r =
      Run({"palette", "--export", "p.ase", "--export", "p.hex", "--export", "p.CSS", "--export",
           "dusk.gpl", "--export", "p.json", "--gpl", "sunset.gpl", picture});
  ASSERT_EQ(r.status, 0) << r.err;
  const TPaletteStats stats = ParseStats(r.out);
  // ReadFile returns a string while the .ase builder returns bytes, so they are brought to one
  // type for the comparison.
  const auto bytes = [](const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); };
  // The swatch file carries a name taken from its own file name, "p" here, as the GPL files do
  // with "dusk" and "sunset".
  EXPECT_EQ(ReadFile(Path("p.ase")), bytes(AdobeSwatchExchange(stats, "p")));
  EXPECT_EQ(ReadFile(Path("p.hex")), HexPalette(stats));
  EXPECT_EQ(ReadFile(Path("p.CSS")), CssPalette(stats));
  EXPECT_EQ(ReadFile(Path("dusk.gpl")), GimpPalette(stats, "dusk"));
  EXPECT_EQ(ReadFile(Path("sunset.gpl")), GimpPalette(stats, "sunset"));
  EXPECT_EQ(ReadFile(Path("p.json")), StatisticsJson(stats));
  // The exported JSON is what --json prints.
  EXPECT_EQ(ReadFile(Path("p.json")), Run({"palette", "--json", picture}).out);
  ASSERT_GT(stats.LineCount(), 1);
  EXPECT_EQ(SplitLines(ReadFile(Path("p.hex"))).size(), static_cast<size_t>(stats.LineCount()));
}

TEST_F(CliTest, ColourCountAndScaledSizeReachTheRunAndTheImage) {
  const std::string picture = (Examples / "harbour.jpg").string();
  // The pairs include both ends of the accepted ranges, 2 and 256 colours and 16 and 1024 pixels.
  const struct {
    const char* colors;
    const char* size;
    uint32_t colorCount;
    int32_t sizeValue;
  } cases[] = {{"8", "256", 8, 256}, {"2", "16", 2, 16}, {"12", "64", 12, 64},
               {"256", "1024", 256, 1024}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.colors) + " " + c.size);
    const CliResult r =
        Run({"palette", "--colors", c.colors, "--size", c.size, "-o", "p.png", picture});
    ASSERT_EQ(r.status, 0) << r.err;
    const TPaletteStats stats = ParseStats(r.out);
    // The colour count is a ceiling: a picture may yield fewer lines than were asked for.
    EXPECT_LE(stats.LineCount(), static_cast<int32_t>(c.colorCount));
    int64_t total = 0;
    for (int32_t i = 0; i < stats.LineCount(); ++i) total += stats.PixelCount(i);
    // The size is the side of a square, so 16 gives 256 pixels and 1024 gives 1,048,576, however
    // many colours they are spread over.
    EXPECT_EQ(total, int64_t{c.sizeValue} * c.sizeValue);
    ExpectSameStatistics(stats, CoreStats({picture}, 0, 2, c.colorCount, c.sizeValue));
    const fs::path reference = Path("reference");
    // The drawing is given the requested colour count, not the number of lines found. The two can
    // differ, and the CLI has to pass on the same value for the bytes to match.
    SavePaletteImage(*DrawPaletteImage(stats, static_cast<int32_t>(c.colorCount)),
                     reference.string(), TPaletteImageFormat::pifPNG);
    EXPECT_EQ(ReadFile(Path("p.png")), ReadFile(reference));
    fs::remove(Path("p.png"));
    fs::remove(reference);
  }
}

TEST_F(CliTest, FailureLeavesNoOutputAndKeepsOldFiles) {
  const std::string good = (Examples / "meadow.jpg").string();
  // The folder holds just this file and old.png, which makes the check after each command simple:
  // exactly these two names have to remain.
  WriteFile(Path("broken.jpg"), std::string("\xFF\xD8\xFF\xE0 not really a JPEG", 22));
  WriteFile(Path("old.png"), "previous palette");
  // The cases cover the stages at which a run can fail: options, names of outputs, decoding, and
  // creating the second or third output. The later the stage, the more has to be undone.
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* message;  // part of the text on stderr
  } cases[] = {
      {"undecodable source",
       {"palette", "-o", "new.png", "--gpl", "new.gpl", good, "broken.jpg"},
       "broken.jpg: Error while reading stream: JPEG error"},
      {"undecodable source, parallel loading",
       {"palette", "-j", "2", "-o", "new.png", good, "broken.jpg", good},
       "broken.jpg: Error while reading stream: JPEG error"},
      {"no threads", {"palette", "-j", "0", good}, "-j"},
      {"existing image kept", {"palette", "-o", "old.png", "broken.jpg"}, "broken.jpg: "},
      {"missing source", {"palette", "-o", "new.png", "nosuchfile.jpg"}, "nosuchfile.jpg"},
      {"unknown image extension", {"palette", "-o", "new.gif", good}, "new.gif"},
      {"image and GPL in one file", {"palette", "-o", "new.png", "--gpl", "./new.png", good},
       "new.png"},
      {"bad method", {"palette", "--method", "kmeans", good}, "kmeans"},
      {"bad space", {"palette", "--space", "lab", good}, "lab"},
      {"no sources", {"palette", "-o", "new.png"}, "FILE"},
      {"folder for the image", {"palette", "-o", "nofolder/new.png", good}, "nofolder/new.png"},
      // The image is complete before the GPL file fails: neither may stay.
      {"folder for the GPL file", {"palette", "-o", "new.png", "--gpl", "nofolder/x.gpl", good},
       "nofolder/x.gpl"},
      {"existing image kept when the GPL file fails",
       {"palette", "-o", "old.png", "--gpl", "nofolder/x.gpl", good}, "nofolder/x.gpl"},
      {"GPL file into a folder", {"palette", "--gpl", "broken.jpg/x.gpl", good}, "x.gpl"},
      {"unknown export extension", {"palette", "--export", "new.ase", "--export", "new.txt", good},
       "new.txt"},
      {"export without extension", {"palette", "--export", "palette", good}, "palette"},
      {"export and GPL in one file", {"palette", "--gpl", "new.gpl", "--export", "new.gpl", good},
       "new.gpl"},
      {"export into a missing folder",
       {"palette", "-o", "new.png", "--export", "new.ase", "--export", "nofolder/x.css", good},
       "nofolder/x.css"},
      {"existing file kept when an export fails",
       {"palette", "-o", "old.png", "--export", "new.hex", "--export", "nofolder/x.hex", good},
       "nofolder/x.hex"},
      {"one colour", {"palette", "--colors", "1", good}, "--colors"},
      {"too many colours", {"palette", "--colors", "257", good}, "--colors"},
      {"too small", {"palette", "--size", "15", good}, "--size"},
      {"too large", {"palette", "--size", "1025", good}, "--size"},
      {"decode undecodable", {"decode", "broken.jpg", "-o", "new.pam"}, ""},
      {"no command", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CliResult r = Run(c.args);
    EXPECT_NE(r.status, 0);
    // The helper reports -1 for a process killed by a signal. That is not 0 either, so without
    // this line a crash would count as a proper failure.
    EXPECT_NE(r.status, -1) << "killed by a signal";
    EXPECT_NE(r.err, "");
    // Searching for an empty message succeeds at once, so for the last two cases the check above
    // for any text at all is the one that counts.
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // The statistics must not appear when an output file fails, or a script reading them would
    // take the run for complete.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(FolderContents(folder_), (std::vector<std::string>{"broken.jpg", "old.png"}));
    EXPECT_EQ(ReadFile(Path("old.png")), "previous palette");
  }
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports the sanitizer through __has_feature. The two conditions are nested because a
// preprocessor without __has_feature cannot parse the call, not even behind a defined() on the
// same line.
#define TINTMILL_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// GCC reports the same through a macro of its own.
#define TINTMILL_ASAN 1
#endif

TEST_F(CliTest, RunningOutOfMemoryIsAClearError) {
#ifdef TINTMILL_ASAN
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the cap allows";
#else
  // A PNG at the default pixel limit (16384 x 16384): the gate lets it
  // through, and its 2 GiB picture cannot be had in a 1 GiB address space.
  using namespace bytebuild;
  // The eight bytes of the PNG signature, which the chunks have to follow.
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // IHDR holds width and height as big-endian 32-bit numbers: 0, 0, 0x40, 0 is 0x4000 = 16384.
  // Then come 8 bits per channel, colour type 6 (RGB with alpha), and 0 for compression, filter
  // and interlacing.
  Append(png, PngChunk("IHDR", {0, 0, 0x40, 0, 0, 0, 0x40, 0, 8, 6, 0, 0, 0}));
  // There is no pixel data at all, so the file stays tiny. Expecting "Out of memory" therefore
  // means that the picture is allocated before its data is missed.
  Append(png, PngChunk("IEND", {}));
  WriteFile(Path("huge.png"), std::string(png.begin(), png.end()));
  WriteFile(Path("old.png"), "previous palette");
  // 1 << 30 is 1 GiB. The picture has 16384 x 16384 = 2^28 pixels, and at 8 bytes each that makes
  // the 2 GiB which cannot fit.
  const rlim_t cap = rlim_t{1} << 30;
  // The message is the same in the three cases: running out of memory has to be caught on a
  // loading thread as well as on the main one, and tied to the picture that caused it.
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {"palette", {"palette", "-o", "old.png", (Examples / "meadow.jpg").string(), "huge.png"},
       "tintmill-cli: huge.png: Error while reading stream: Out of memory\n"},
      {"palette, parallel loading", {"palette", "-j", "2", "-o", "old.png", "huge.png"},
       "tintmill-cli: huge.png: Error while reading stream: Out of memory\n"},
      {"decode", {"decode", "huge.png", "-o", "new.pam"},
       "tintmill-cli: huge.png: Error while reading stream: Out of memory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CliResult r = RunCli(folder_, c.args, cap);
    // Status 1 means the CLI noticed the failure and ended by itself. An uncaught bad_alloc would
    // abort it with a signal instead.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(FolderContents(folder_), (std::vector<std::string>{"huge.png", "old.png"}));
    EXPECT_EQ(ReadFile(Path("old.png")), "previous palette");
  }
#endif
}

// Pieces of a collection counted apart (--partial, --files-from from a file
// or standard input) and merged give the bytes of one run over all of it,
// as does a run on several threads.
TEST_F(CliTest, PartialsMergeToTheBytesOfOneRun) {
  const std::vector<std::string> files = ExampleFiles();
  ASSERT_GE(files.size(), 3u);
  // The list starts with the third example and takes a fourth if there is one, so the test needs
  // three pictures and uses at most four.
  WriteFile(Path("rest.txt"), files[2] + "\n" + (files.size() > 3 ? files[3] + "\n" : ""));
  const std::vector<std::vector<std::string>> choices = {
      {}, {"--method", "octree", "--space", "rgb", "--colors", "50", "--size", "64"}};
  for (const std::vector<std::string>& choice : choices) {
    SCOPED_TRACE(choice.empty() ? "defaults" : "octree");
    // The four kinds of output are requested alike from the reference and from the runs compared
    // with it.
    const std::vector<std::string> outputs = {"-o",       "p.png",    "--gpl",   "p.gpl",
                                              "--export", "p.ase",    "--export", "p.json"};
    std::vector<std::string> whole = {"palette"};
    whole.insert(whole.end(), choice.begin(), choice.end());
    whole.insert(whole.end(), outputs.begin(), outputs.end());
    for (size_t i = 0; i < std::min<size_t>(files.size(), 4); ++i) whole.push_back(files[i]);
    const CliResult reference = Run(whole);
    ASSERT_EQ(reference.status, 0) << reference.err;
    const std::vector<std::string> names = {"p.png", "p.gpl", "p.ase", "p.json"};
    // The expected bytes are kept in memory because the runs below write to the same names. They
    // have to use those names, since the GPL and .ase files contain them.
    std::vector<std::string> want;
    for (const std::string& name : names) want.push_back(ReadFile(Path(name)));

    std::vector<std::string> first = {"palette", "--partial", "a.part"};
    first.insert(first.end(), choice.begin(), choice.end());
    first.insert(first.end(), {files[0], files[1]});
    // Here the dash stands for a list of names on standard input, not for a picture. rest.txt is
    // connected to it below.
    std::vector<std::string> second = {"palette", "--partial", "b.part", "--files-from", "-"};
    second.insert(second.end(), choice.begin(), choice.end());
    ASSERT_EQ(Run(first).status, 0);
    const CliResult fromStdin = RunCli(folder_, second, 0, 0, Path("rest.txt"));
    ASSERT_EQ(fromStdin.status, 0) << fromStdin.err;
    // With --partial the counts go into the file, so nothing is printed.
    EXPECT_EQ(fromStdin.out, "");
    // The choices are not repeated: method, colour space, colour count and size have to come out
    // of the partials for the result to match.
    std::vector<std::string> merge = {"merge", "a.part", "b.part"};
    merge.insert(merge.end(), outputs.begin(), outputs.end());

    std::vector<std::string> threaded = whole;
    threaded.insert(threaded.begin() + 1, {"-j", "3"});
    std::vector<std::string> listed = {"palette", "--files-from", "all.txt"};
    listed.insert(listed.end(), choice.begin(), choice.end());
    listed.insert(listed.end(), outputs.begin(), outputs.end());
    listed.push_back(files[0]);  // arguments come first, then the list
    // The list goes on where the argument stops: files[0] from the command line, then files[1] and
    // the rest, which is the order of the reference run. The empty line in between checks that
    // blank lines are skipped.
    WriteFile(Path("all.txt"), files[1] + "\n\n" + ReadFile(Path("rest.txt")));
    for (const std::vector<std::string>& args : {merge, threaded, listed}) {
      SCOPED_TRACE(args[0] + " " + args[1]);
      // The outputs of the run before have the expected bytes. They are removed so that a run that
      // writes nothing cannot pass with them.
      for (const std::string& name : names) fs::remove(Path(name));
      const CliResult r = Run(args);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, reference.out);
      for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(ReadFile(Path(names[i])), want[i]) << names[i];
    }
    for (const std::string& name : names) fs::remove(Path(name));
  }
}

TEST_F(CliTest, PartialsThatDoNotFitLeaveTheOutputsAlone) {
  const std::string good = (Examples / "meadow.jpg").string();
  // Three sound partials of the same picture that differ in one setting each, so a refusal can
  // only be due to that setting.
  ASSERT_EQ(Run({"palette", "--partial", "a.part", good}).status, 0);
  ASSERT_EQ(Run({"palette", "--partial", "octree.part", "--method", "octree", good}).status, 0);
  ASSERT_EQ(Run({"palette", "--partial", "small.part", "--size", "64", good}).status, 0);
  const std::string whole = ReadFile(Path("a.part"));
  // Nine bytes are missing at the end, while the beginning still looks like a partial. It must be
  // recognised as damaged and not as some other kind of file.
  WriteFile(Path("cut.part"), whole.substr(0, whole.size() - 9));
  WriteFile(Path("list.txt"), good + "\nnosuch.jpg\n");
  WriteFile(Path("old.png"), "previous palette");
  // Taken once everything is prepared, so the list includes the partials and old.png.
  const std::vector<std::string> before = FolderContents(folder_);
  // A partial that opens but does not fit or is damaged gives status 1; a missing name or a
  // forbidden combination of options gives 2. A mismatch is reported for the later partial,
  // measured against the first.
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {"another method", {"merge", "-o", "old.png", "a.part", "octree.part"}, 1,
       "tintmill-cli: octree.part: made with octree, not median-cut as a.part\n"},
      {"another size", {"merge", "-o", "new.png", "a.part", "small.part"}, 1,
       "tintmill-cli: small.part: scaled to 64 x 64, not 256 x 256 as a.part\n"},
      {"truncated", {"merge", "-o", "old.png", "--gpl", "new.gpl", "a.part", "cut.part"}, 1,
       "tintmill-cli: cut.part: damaged partial result (checksum mismatch)\n"},
      {"not a partial", {"merge", "-o", "old.png", "list.txt"}, 1,
       "tintmill-cli: list.txt: not a partial result of tintmill-cli\n"},
      {"missing", {"merge", "nosuch.part"}, 2,
       "tintmill-cli: \"nosuch.part\" is not an existing file\n"},
      {"no partial", {"merge", "-o", "new.png"}, 2, "PARTIAL"},
      {"missing listed file", {"palette", "-o", "new.png", "--files-from", "list.txt"}, 2,
       "tintmill-cli: list.txt, line 2: \"nosuch.jpg\" is not an existing file\n"},
      {"missing list", {"palette", "--files-from", "nosuch.txt"}, 2,
       "tintmill-cli: Cannot read the file list \"nosuch.txt\": No such file or directory\n"},
      {"partial and image", {"palette", "--partial", "new.part", "-o", "new.png", good}, 2,
       "--partial"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CliResult r = Run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(FolderContents(folder_), before);
    EXPECT_EQ(ReadFile(Path("old.png")), "previous palette");
  }
}

TEST_F(CliTest, FullDiskKeepsTheExistingFiles) {
  const std::string good = (Examples / "meadow.jpg").string();
  WriteFile(Path("old.png"), "previous palette");
  WriteFile(Path("old.gpl"), "previous GPL");
  // The 0 sets no memory limit, and 4096 bytes is the largest file that may be written, less than
  // the palette image needs.
  const CliResult r = RunCli(folder_, {"palette", "-o", "old.png", "--gpl", "old.gpl", good}, 0, 4096);
  EXPECT_EQ(r.status, 1);
  // The image fails first, and it is the one error reported.
  EXPECT_EQ(r.err, "tintmill-cli: old.png: Stream write error: File too large\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(FolderContents(folder_), (std::vector<std::string>{"old.gpl", "old.png"}));
  EXPECT_EQ(ReadFile(Path("old.png")), "previous palette");
  // The GPL file alone would have been small enough to write. It has to stay old too, so that the
  // two files do not come from different runs.
  EXPECT_EQ(ReadFile(Path("old.gpl")), "previous GPL");
}

TEST_F(CliTest, DecodeWritesTheLoadedPixelsAsPam) {
  const std::string picture = (Examples / "harbour.jpg").string();
  // The size 0 x 0 is a placeholder; loading gives the image the picture's dimensions.
  TFPMemoryImage image(0, 0);
  LoadFile(image, picture);
  TMemoryStream expected;
  TPAMWriter writer;
  // The CLI's own PAM writer makes the reference, so this test compares the pixels and the way
  // they are delivered, not the format as such.
  SaveStreamWith(image, expected, writer);
  const std::string expectedBytes(expected.Bytes().begin(), expected.Bytes().end());
  // P7 is the magic number of PAM, a check that does not depend on comparing the writer with
  // itself.
  ASSERT_EQ(expectedBytes.substr(0, 3), "P7\n");

  const CliResult toStdout = Run({"decode", picture});
  ASSERT_EQ(toStdout.status, 0) << toStdout.err;
  // Both outputs are binary, and EXPECT_TRUE keeps a mismatch from printing them.
  EXPECT_TRUE(toStdout.out == expectedBytes);

  const CliResult toFile = Run({"decode", picture, "-o", "harbour.pam"});
  ASSERT_EQ(toFile.status, 0) << toFile.err;
  EXPECT_EQ(toFile.out, "");
  EXPECT_TRUE(ReadFile(Path("harbour.pam")) == expectedBytes);
}

TEST_F(CliTest, FormatsListsTheRegistryThenThePhotoFormats) {
  const CliResult r = Run({"formats"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = SplitLines(r.out);
  const TImageHandlersManager& registry = FormatRegistry();
  // A build without the photo formats lists the registry alone.
  const size_t photoFormats = TINTMILL_PHOTO_FORMATS ? 2 : 0;
  // One line per format, with no heading or trailer, so the line number is also the index in the
  // registry.
  ASSERT_EQ(lines.size(), static_cast<size_t>(registry.FormatCount()) + photoFormats);
  // The texts are taken from the registry itself, so a new format there needs no change in this
  // loop.
  for (int32_t i = 0; i < registry.FormatCount(); ++i) {
    EXPECT_EQ(lines[i].rfind(registry.FormatAt(i)->FormatName, 0), 0u) << lines[i];
    EXPECT_NE(lines[i].find(registry.FormatAt(i)->ExtensionList), std::string::npos);
  }
  EXPECT_NE(r.out.find("read by decode and palette; written by -o"), std::string::npos) << r.out;
  if (photoFormats == 0) return;
  EXPECT_EQ(lines[10].rfind("WebP Image", 0), 0u) << lines[10];
  EXPECT_NE(lines[10].find("webp"), std::string::npos);
  EXPECT_EQ(lines[11].rfind("HEIF Image", 0), 0u) << lines[11];
  EXPECT_NE(lines[11].find("heic;heif;avif"), std::string::npos);
  EXPECT_NE(lines[11].find("read"), std::string::npos);
}

#if TINTMILL_PHOTO_FORMATS
TEST_F(CliTest, PhotoFormatsYieldAPaletteUnderAnyName) {
  // The plain registry does not include the photo decoders, so the reference runs below need this
  // extended one to read the files.
  const auto extended = NewRegistryWithExtraFormats();
  for (const auto& [name, bytes] : bytebuild::PhotoFiles()) {
    // Under its own name and under a JPEG name: the JPEG decoder fails
    // first, then the photo format's decoder reads it.
    const std::string misnamed = "misnamed-" + name.substr(6) + ".jpg";
    WriteFile(Path(name), std::string(bytes.begin(), bytes.end()));
    WriteFile(Path(misnamed), std::string(bytes.begin(), bytes.end()));
    for (const std::string& file : {name, misnamed}) {
      SCOPED_TRACE(file);
      const CliResult r = Run({"palette", file});
      ASSERT_EQ(r.status, 0) << r.err;
      const TPaletteStats stats = ParseStats(r.out);
      ASSERT_GT(stats.LineCount(), 1);
      int64_t total = 0;
      for (int32_t i = 0; i < stats.LineCount(); ++i) total += stats.PixelCount(i);
      // One picture, scaled to 256 x 256, gives 65,536 pixels whatever its original size.
      EXPECT_EQ(total, 256 * 256);
      // The colour count and size are the defaults, spelled out because the registry comes after
      // them in the parameter list.
      ExpectSameStatistics(stats, CoreStats({Path(file).string()}, 0, 2, PaletteRunColorCount,
                                            PaletteRunScaledSize, *extended));

      TFPMemoryImage image(0, 0);
      LoadFile(image, Path(file).string(), *extended);
      TMemoryStream expected;
      TPAMWriter writer;
      SaveStreamWith(image, expected, writer);
      // The pixels are compared as well, since scaling and reducing colours could hide small
      // differences in decoding.
      const CliResult decoded = Run({"decode", file});
      ASSERT_EQ(decoded.status, 0) << decoded.err;
      EXPECT_TRUE(decoded.out == std::string(expected.Bytes().begin(), expected.Bytes().end()));
    }
    fs::remove(Path(name));
    fs::remove(Path(misnamed));
  }
}

#endif  // TINTMILL_PHOTO_FORMATS

TEST_F(CliTest, FilesNoDecoderReadsFailAsBefore) {
  const std::string text = "not a picture at all\n";
  // Three names belong to the photo formats and one to a registry format. Text under any of them
  // has to fail the same way.
  for (const char* name : {"notes.webp", "notes.heic", "notes.avif", "notes.jpg"}) {
    SCOPED_TRACE(name);
    WriteFile(Path(name), text);
    TFPMemoryImage image(1, 1);
    // The expected message is taken from the core at run time. Only its beginning is fixed here,
    // so the CLI is held to the core's wording and not to a copy of it.
    const std::string message = MessageOf([&] { LoadFile(image, Path(name).string()); });
    EXPECT_EQ(message.rfind("Error while reading stream: ", 0), 0u) << message;
    // The CLI adds the program's name and the file's name to the core's message and nothing else,
    // alike for both commands.
    EXPECT_EQ(Run({"decode", name}).err, "tintmill-cli: " + std::string(name) + ": " + message + "\n");
    EXPECT_EQ(Run({"palette", name}).err, "tintmill-cli: " + std::string(name) + ": " + message + "\n");
    fs::remove(Path(name));
  }
}

TEST_F(CliTest, RefusedOptionValuesAreReportedInWords) {
  const std::string good = (Examples / "meadow.jpg").string();
  // The numbers stand just outside each range, far beyond 32 bits, or in notations a lenient
  // parser would accept, such as 1e2 and 0x10. "-5" has to be taken as the value and not as
  // another option. -j is reported under its long name.
  const struct {
    std::vector<std::string> args;
    const char* message;  // the first line on stderr
  } cases[] = {
      {{"--method", "kmeans"}, "--method: \"kmeans\" is not one of median-cut, octree"},
      // Only the names: the numbers behind them are not part of the interface.
      {{"--method", "0"}, "--method: \"0\" is not one of median-cut, octree"},
      {{"--method", "1"}, "--method: \"1\" is not one of median-cut, octree"},
      {{"--method", "Octree"}, "--method: \"Octree\" is not one of median-cut, octree"},
      {{"--space", "lab"}, "--space: \"lab\" is not one of rgb, yuv111, yuv411, yuv144"},
      {{"--space", "2"}, "--space: \"2\" is not one of rgb, yuv111, yuv411, yuv144"},
      {{"-o", "x.png", "--format", "gif"}, "--format: \"gif\" is not one of jpeg, jpg, png"},
      {{"--colors", "1"}, "--colors: \"1\" is not a whole number from 2 to 256"},
      {{"--colors", "257"}, "--colors: \"257\" is not a whole number from 2 to 256"},
      {{"--colors", "many"}, "--colors: \"many\" is not a whole number from 2 to 256"},
      {{"--colors", "-5"}, "--colors: \"-5\" is not a whole number from 2 to 256"},
      {{"--colors", "1e2"}, "--colors: \"1e2\" is not a whole number from 2 to 256"},
      {{"--colors", "0x10"}, "--colors: \"0x10\" is not a whole number from 2 to 256"},
      {{"--colors", "99999999999"}, "--colors: \"99999999999\" is not a whole number from 2 to 256"},
      {{"--size", "15"}, "--size: \"15\" is not a whole number from 16 to 1024"},
      {{"--size", "1025"}, "--size: \"1025\" is not a whole number from 16 to 1024"},
      {{"-j", "0"}, "--jobs: \"0\" is not a whole number from 1 to 64"},
      {{"--jobs", "65"}, "--jobs: \"65\" is not a whole number from 1 to 64"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"palette"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The picture is a good one, so the option value is the only thing wrong with the command.
    args.push_back(good);
    SCOPED_TRACE(c.message);
    const CliResult r = Run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // Only the first line is compared, so further lines may follow it. Without a newline, find
    // gives npos and substr takes the whole text.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), std::string("tintmill-cli: ") + c.message)
        << r.err;
  }

  // A number with leading zeros is the decimal number, not octal.
  const CliResult r = Run({"palette", "--colors", "010", "--size", "0064", good});
  EXPECT_EQ(r.status, 0) << r.err;
  ExpectSameStatistics(ParseStats(r.out),
                       CoreStats({good}, DefaultQuantizeMethod, DefaultColorSpaceMode, 10, 64));
}

TEST_F(CliTest, HelpAndVersion) {
  const CliResult version = Run({"--version"});
  EXPECT_EQ(version.status, 0);
  // The whole output is fixed, name, version and newline, so that scripts can parse it. The
  // version is the one the test was built with.
  EXPECT_EQ(version.out, std::string("tintmill-cli ") + TINTMILL_VERSION + "\n");

  const CliResult help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  // Only the presence of the command names is required, which leaves the wording and layout of the
  // help free to change.
  for (const char* word : {"palette", "decode", "formats"})
    EXPECT_NE(help.out.find(word), std::string::npos) << word;

  const CliResult paletteHelp = Run({"palette", "--help"});
  EXPECT_EQ(paletteHelp.status, 0);
  for (const char* word : {"--method", "--space", "--format", "--gpl", "--json"})
    EXPECT_NE(paletteHelp.out.find(word), std::string::npos) << word;
}

}  // namespace
