// tintmill-cli as a batch tool run over archives from scripts: outputs
// that would destroy an input, names that are no files, names with control
// bytes, failures that must leave nothing behind and say why, the exit
// statuses, --keep-going, damaged JPEGs, pictures from standard input,
// folders, NUL-separated lists and merges in a tree.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/paletterun.h"
#include "testutil_cli.h"

namespace {

using namespace clitest;

// Every line of a CLI's standard error: the program's prefix, and no
// control byte that a terminal would act on.
void ExpectCleanStderr(const std::string& err) {
  // rfind with position 0 can match nowhere but at the start, so this is a starts-with test. Empty
  // text passes too, so a caller that needs a message must check for one itself.
  for (const std::string& line : SplitLines(err))
    EXPECT_EQ(line.rfind("tintmill-cli: ", 0), 0u) << line;
  // The cast matters where char is signed: a byte from 0x80 up, as in a UTF-8 name, would
  // otherwise be negative and fail the comparison with 0x20.
  for (const char c : err)
    EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n') << "byte " << int(c);
}

// Fixture whose folder starts with three readable pictures and one that fails to decode. Commands
// use bare names such as "fruit.jpg" while the test reaches the same files through Path(), so the
// CLI has to run inside folder_.
class BatchTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    fs::copy_file(Examples / "fruit.jpg", Path("fruit.jpg"));
    fs::copy_file(Examples / "harbour.jpg", Path("harbour.jpg"));
    fs::copy_file(Examples / "meadow.jpg", Path("meadow.jpg"));
    // The bytes begin like a JPEG, so that a decoder chosen by content is also the JPEG one, and
    // the failure reads "JPEG error" by name or by content. The length 22 is 4 marker bytes plus
    // 18 characters of text.
    WriteFile(Path("broken.jpg"), std::string("\xFF\xD8\xFF\xE0 not really a JPEG", 22));
  }
  // A JPEG cut in half: libjpeg recovers and warns.
  void MakeHalfJpeg(const std::string& name) {
    // The first half keeps the headers and part of the pixel data, which is why the run still gets
    // a picture out of it and succeeds with a warning, unlike broken.jpg.
    const std::string whole = ReadFile(Path("fruit.jpg"));
    WriteFile(Path(name), whole.substr(0, whole.size() / 2));
  }
  // Every file of the folder with its bytes, to see that nothing changed.
  std::vector<std::pair<std::string, std::string>> Snapshot() const {
    std::vector<std::pair<std::string, std::string>> files;
    // Names are stored along with bytes, so comparing two snapshots finds a file that was added or
    // removed as well as one that was changed.
    for (const std::string& name : FolderContents(folder_)) {
      const fs::path path = folder_ / name;
      // What is no regular file is recorded by name with a fixed text: reading a folder fails, and
      // reading a named pipe without a writer would block. A symbolic link is followed, so
      // link.jpg is compared by the bytes of its target.
      files.emplace_back(name, fs::is_regular_file(path) ? ReadFile(path) : std::string("<other>"));
    }
    return files;
  }
};

TEST_F(BatchTest, OutputsThatAreInputsAreRefusedBeforeAnythingIsWritten) {
  // A genuine partial is needed: the cases below must be refused because the output is an input,
  // not because a.part cannot be read.
  ASSERT_EQ(Run({"palette", "--partial", "a.part", "meadow.jpg"}).status, 0);
  WriteFile(Path("list.txt"), "meadow.jpg\n");
  // Both links lead to fruit.jpg under another name. Comparing path texts would miss them, so the
  // cases using them require the CLI to compare the files themselves. The relative target is
  // resolved from the link's own folder.
  fs::create_symlink("fruit.jpg", Path("link.jpg"));
  fs::create_hard_link(Path("fruit.jpg"), Path("hard.jpg"));
  // In the first case --partial swallows "fruit.jpg" as its output name, leaving harbour.jpg as
  // the sole picture. No input would be overwritten there, so the refusal rests on fruit.jpg
  // existing without being a partial result.
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {"partial's name forgotten", {"palette", "--partial", "fruit.jpg", "harbour.jpg"},
       "fruit.jpg: is not a partial result"},
      {"image over its picture", {"palette", "-o", "fruit.jpg", "fruit.jpg"},
       "fruit.jpg: the palette image would overwrite the input fruit.jpg"},
      {"another spelling", {"palette", "-o", "./fruit.jpg", "harbour.jpg", "fruit.jpg"},
       "./fruit.jpg: the palette image would overwrite the input fruit.jpg"},
      {"a link to it", {"palette", "-o", "link.jpg", "fruit.jpg"}, "the input fruit.jpg"},
      {"a hard link", {"palette", "--gpl", "hard.jpg", "fruit.jpg"},
       "hard.jpg: the GPL file would overwrite the input fruit.jpg"},
      {"an export", {"palette", "--export", "fruit.jpg.css", "fruit.jpg"}, ""},
      {"the list", {"palette", "--gpl", "list.txt", "--files-from", "list.txt"},
       "list.txt: the GPL file would overwrite the input list.txt"},
      {"the partial", {"palette", "--partial", "a.part", "meadow.jpg", "a.part"}, "a.part"},
      {"merge over a partial", {"merge", "--gpl", "a.part", "a.part"},
       "a.part: the GPL file would overwrite the input a.part"},
      {"merge partial over a partial", {"merge", "--partial", "a.part", "a.part"},
       "a.part: the partial result would overwrite the input a.part"},
      {"decode over its picture", {"decode", "fruit.jpg", "-o", "hard.jpg"},
       "hard.jpg: the PAM file would overwrite the input fruit.jpg"},
  };
  // Taken after the partial, the list and the links are made, so that they belong to the expected
  // state.
  const auto before = Snapshot();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CliResult r = Run(c.args);
    if (std::string(c.name) == "an export") {
      // Not an input: a new file beside it is fine.
      EXPECT_EQ(r.status, 0) << r.err;
      // The new file must go, or the snapshots of the cases that follow would differ from the one
      // taken before the loop.
      fs::remove(Path("fruit.jpg.css"));
      continue;
    }
    // Status 2 marks a command refused for its arguments, as opposed to 1 for a run that failed on
    // the way.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    ExpectCleanStderr(r.err);
    EXPECT_EQ(r.out, "");
    // Compared after each refused command, so a damaged input is blamed on the case that did it
    // and not on a later one.
    EXPECT_EQ(Snapshot(), before);
  }
}

TEST_F(BatchTest, NamesThatAreNoFilesAreErrorsSayingWhatTheyAre) {
  // Nobody opens this pipe for writing. A CLI that opened it to find out what it is would hang, so
  // the test passes only if the kind of file is established without a blocking open.
  ASSERT_EQ(::mkfifo(Path("fifo.jpg").c_str(), 0600), 0);
  fs::create_directory(Path("folder"));
  // The device stands on the second line so that the message has to give the right line number.
  // Reading /dev/zero as a picture would not come to an end by itself.
  WriteFile(Path("list.txt"), "fruit.jpg\n/dev/zero\n");
  // The message is compared whole: the good fruit.jpg before a bad name must add nothing to
  // standard error. The hint depends on the command, too: palette suggests -r for a folder, decode
  // and merge do not.
  const struct {
    std::vector<std::string> args;
    std::string message;  // the whole of stderr
  } cases[] = {
      {{"palette", "fruit.jpg", "fifo.jpg"},
       "tintmill-cli: \"fifo.jpg\" is a named pipe (- reads a picture from standard input)\n"},
      {{"palette", "/dev/null"}, "tintmill-cli: \"/dev/null\" is a device\n"},
      {{"palette", "fruit.jpg", "/dev/zero"}, "tintmill-cli: \"/dev/zero\" is a device\n"},
      {{"palette", "folder"}, "tintmill-cli: \"folder\" is a folder (-r reads the pictures in it)\n"},
      {{"palette", "missing.jpg"}, "tintmill-cli: \"missing.jpg\" is not an existing file\n"},
      {{"palette", "--files-from", "list.txt"},
       "tintmill-cli: list.txt, line 2: \"/dev/zero\" is a device\n"},
      {{"decode", "fifo.jpg"},
       "tintmill-cli: \"fifo.jpg\" is a named pipe (- reads a picture from standard input)\n"},
      {{"decode", "folder"}, "tintmill-cli: \"folder\" is a folder\n"},
      {{"merge", "folder"}, "tintmill-cli: \"folder\" is a folder\n"},
      {{"merge", "nosuch.part"}, "tintmill-cli: \"nosuch.part\" is not an existing file\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const CliResult r = Run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
  }

  // A list may come through a pipe, as `--files-from <(find ...)` gives it.
  ASSERT_EQ(::mkfifo(Path("list.fifo").c_str(), 0600), 0);
  // Opening a pipe for writing blocks until a reader opens it, and Run returns only once the CLI
  // has ended. Writing from the same thread before calling Run would therefore wait forever.
  std::thread writer([this] { WriteFile(Path("list.fifo"), "fruit.jpg\nmeadow.jpg\n"); });
  const CliResult piped = Run({"palette", "--files-from", "list.fifo"});
  // The thread has to be joined before it goes out of scope, since destroying a joinable
  // std::thread terminates the program.
  writer.join();
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, Run({"palette", "fruit.jpg", "meadow.jpg"}).out);
}

TEST_F(BatchTest, NamesWithControlBytesAreQuotedInEveryMessage) {
  ASSERT_EQ(Run({"palette", "--partial", "a.part", "meadow.jpg"}).status, 0);
  // Lines are split at the newline alone, so the carriage return stays part of the name. The first
  // name becomes "fruit.jpg" plus \r, which does not exist although fruit.jpg does.
  WriteFile(Path("crlf.txt"), "fruit.jpg\r\nmeadow.jpg\r\n");
  // This name exists but its content does not decode, so the name is printed by the decoding
  // failure and not by the check for existence.
  WriteFile(Path("bad\ttab.jpg"), ReadFile(Path("broken.jpg")));
  // Here the name reaches the third path to standard error, the warning of a run that succeeds.
  MakeHalfJpeg("warn\033.jpg");
  // Messages escape names as in C: \t, \n and \r by letter, other control bytes as three octal
  // digits, quotes and backslashes with a backslash before them. The escape byte comes out as the
  // four characters \033, which the literal here spells "\\033". The name quote"back\.jpg comes
  // out as "quote\"back\\.jpg".
  const struct {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {{"palette", "a\033[2Jb.jpg"}, 2, "\"a\\033[2Jb.jpg\" is not an existing file"},
      {{"palette", "line\nbreak.jpg"}, 2, "\"line\\nbreak.jpg\" is not an existing file"},
      {{"palette", "quote\"back\\.jpg"}, 2, "\"quote\\\"back\\\\.jpg\""},
      {{"palette", "--files-from", "crlf.txt"}, 2,
       "crlf.txt, line 1: \"fruit.jpg\\r\" is not an existing file (the line ends in a carriage "
       "return)"},
      // A partial given as a list: its bytes are names full of controls.
      {{"palette", "--files-from", "a.part"}, 2, "a.part, line 1: \"TINTPART\\001"},
      {{"palette", "fruit.jpg", "bad\ttab.jpg"}, 1,
       "tintmill-cli: \"bad\\ttab.jpg\": Error while reading stream: JPEG error\n"},
      {{"palette", "warn\033.jpg"}, 0, "tintmill-cli: warning: \"warn\\033.jpg\": JPEG data"},
      {{"merge", "a.part", "x\033.part"}, 2, "\"x\\033.part\" is not an existing file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const CliResult r = Run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // The search above proves that the escaped form is there; this proves that the raw form is
    // nowhere else. A raw newline in a name would also start a line without the program's prefix.
    ExpectCleanStderr(r.err);
  }
}

TEST_F(BatchTest, AFailedCommandWritesNoFileAndSaysWhy) {
  // An existing output, to see that a write that fails half way leaves the old bytes and not a
  // truncated file.
  WriteFile(Path("old.png"), "previous palette");
  fs::create_directory(Path("folder"));
  const auto before = Snapshot();
  const struct {
    const char* name;
    std::vector<std::string> args;
    // Status 1 is expected where writing fails during the run and 2 where the command is refused
    // beforehand. With broken.jpg as the picture, a check of the output made too late would show
    // up as status 1 and a JPEG error.
    int status;
    std::string message;  // the whole of stderr
    const char* output;   // standard output, when not captured
    // Largest file the CLI may write, in bytes, with 0 for no limit. At 4096 the palette image
    // does not fit, which gives "File too large".
    rlim_t fileSize;
  } cases[] = {
      {"standard output on a full disk", {"palette", "-o", "p.png", "--export", "p.hex", "fruit.jpg"},
       1, "tintmill-cli: standard output: Stream write error: No space left on device\n",
       "/dev/full", 0},
      {"a file on a full disk", {"palette", "-o", "old.png", "--gpl", "p.gpl", "fruit.jpg"}, 1,
       "tintmill-cli: old.png: Stream write error: File too large\n", nullptr, 4096},
      // Found before the (broken) picture is read.
      {"missing folder", {"palette", "-o", "nodir/p.png", "broken.jpg"}, 2,
       "tintmill-cli: nodir/p.png: the palette image cannot be created: No such file or "
       "directory\n", nullptr, 0},
      {"folder that is a file", {"palette", "--gpl", "fruit.jpg/p.gpl", "broken.jpg"}, 2,
       "tintmill-cli: fruit.jpg/p.gpl: the GPL file cannot be written: Not a directory\n",
       nullptr, 0},
      {"output that is a folder", {"palette", "--export", "folder", "broken.jpg"}, 2,
       "tintmill-cli: Cannot tell the palette file format from \"folder\": name it .ase, .hex, "
       ".css, .gpl or .json\n", nullptr, 0},
      {"partial that is a folder", {"palette", "--partial", "folder", "broken.jpg"}, 2,
       "tintmill-cli: folder: the partial result is a folder, not a file\n", nullptr, 0},
      {"missing list", {"palette", "--files-from", "nolist.txt"}, 2,
       "tintmill-cli: Cannot read the file list \"nolist.txt\": No such file or directory\n",
       nullptr, 0},
      {"list that is a folder", {"palette", "--files-from", "folder"}, 2,
       "tintmill-cli: Cannot read the file list \"folder\": Is a directory\n", nullptr, 0},
      {"decode into a missing folder", {"decode", "fruit.jpg", "-o", "nodir/x.pam"}, 2,
       "tintmill-cli: nodir/x.pam: the PAM file cannot be created: No such file or directory\n",
       nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The third argument, 0, sets no memory limit, and {} gives no file as standard input. An
    // empty last path leaves standard output captured; /dev/full in its place accepts the open and
    // fails writes with "No space left on device".
    const CliResult r =
        RunCli(folder_, c.args, 0, c.fileSize, {}, c.output ? fs::path(c.output) : fs::path());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
    // This covers the files named before the failure as well: when standard output fails, neither
    // p.png nor p.hex may be left behind, and no temporary file either.
    EXPECT_EQ(Snapshot(), before);
  }
}

TEST_F(BatchTest, EveryLineOnStandardErrorCarriesTheProgramsName) {
  // The mistakes differ in kind: no command, missing operands, an unknown option, a bad value,
  // missing files, and -0 without a list to apply it to. Argument parsing and the commands' own
  // checks must therefore print in the same form.
  const std::vector<std::vector<std::string>> commands = {
      {},
      {"palette"},
      {"palette", "--bogus", "fruit.jpg"},
      {"palette", "--method", "kmeans", "fruit.jpg"},
      {"palette", "missing.jpg"},
      {"decode"},
      {"decode", "missing.jpg"},
      {"merge"},
      {"palette", "-0", "fruit.jpg"},
  };
  for (const auto& args : commands) {
    // back() on an empty vector is undefined, and the first command has no arguments.
    SCOPED_TRACE(args.empty() ? "no command" : args.back());
    const CliResult r = Run(args);
    EXPECT_EQ(r.status, 2);
    // ExpectCleanStderr accepts empty text, so silence has to be ruled out separately.
    EXPECT_NE(r.err, "");
    ExpectCleanStderr(r.err);
  }
}

TEST_F(BatchTest, APartialGivenTwiceIsRefusedAndEqualBytesWarned) {
  ASSERT_EQ(Run({"palette", "--partial", "a.part", "meadow.jpg"}).status, 0);
  ASSERT_EQ(Run({"palette", "--partial", "b.part", "fruit.jpg"}).status, 0);
  // The hard link is the same file under a second name and has to be refused. The copy is another
  // file with equal bytes, which can be intended, so it merely draws a warning.
  fs::create_hard_link(Path("a.part"), Path("hard.part"));
  fs::copy_file(Path("a.part"), Path("copy.part"));
  // The same file is given by the same name, by another spelling and through a hard link. In the
  // first and last case b.part stands between the two, so comparing neighbours would not be
  // enough.
  for (const std::vector<std::string>& twice :
       {std::vector<std::string>{"a.part", "b.part", "a.part"}, {"a.part", "./a.part"},
        {"hard.part", "b.part", "a.part"}}) {
    std::vector<std::string> args = {"merge"};
    args.insert(args.end(), twice.begin(), twice.end());
    const CliResult r = Run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("is given twice"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  const CliResult copied = Run({"merge", "a.part", "b.part", "copy.part"});
  EXPECT_EQ(copied.status, 0);
  EXPECT_EQ(copied.err,
            "tintmill-cli: warning: copy.part: the same bytes as a.part; its pictures count twice\n");
  // The copy really is counted: the merge must equal a run in which meadow.jpg is given twice, in
  // the order of the partials.
  EXPECT_EQ(copied.out, Run({"palette", "meadow.jpg", "fruit.jpg", "meadow.jpg"}).out);
}

// --keep-going leaves unreadable pictures out: the result is byte for byte
// that of a run over the readable ones, on one thread or two, whole or
// through partials; the status says that some were left out.
TEST_F(BatchTest, KeepGoingEqualsARunOverTheReadablePictures) {
  // An empty file is the second kind of unreadable picture. It has no bytes to choose a decoder
  // by, and the message shows that its .jpg name does that.
  WriteFile(Path("empty.jpg"), "");
  // The unreadable pictures are at positions 0 and 2, with a readable one between and others after
  // them, so the run has to resume after a failure more than once.
  const std::vector<std::string> all = {"broken.jpg", "fruit.jpg", "empty.jpg",
                                        "harbour.jpg", "meadow.jpg"};
  const std::vector<std::string> readable = {"fruit.jpg", "harbour.jpg", "meadow.jpg"};
  const std::string skippedLines =
      "tintmill-cli: broken.jpg: Error while reading stream: JPEG error\n"
      "tintmill-cli: empty.jpg: Error while reading stream: JPEG error\n";
  const std::string summary = "tintmill-cli: 2 of 5 pictures could not be read\n";

  // The reference runs on one thread and without --keep-going, so it depends on neither of the
  // things under test.
  std::vector<std::string> plain = {"palette", "-j", "1", "-o", "want.png", "--method", "octree"};
  plain.insert(plain.end(), readable.begin(), readable.end());
  const CliResult reference = Run(plain);
  ASSERT_EQ(reference.status, 0) << reference.err;
  for (const char* jobs : {"1", "2", "3"}) {
    SCOPED_TRACE(jobs);
    std::vector<std::string> args = {"palette", "--keep-going", "-j", jobs, "-o", "got.png",
                                     "--method", "octree"};
    args.insert(args.end(), all.begin(), all.end());
    const CliResult r = Run(args);
    EXPECT_EQ(r.status, 3);
    // Comparing the whole text also fixes the order: failures are reported as the arguments stand,
    // broken.jpg before empty.jpg, whichever thread finishes first, and the summary comes last.
    EXPECT_EQ(r.err, skippedLines + summary);
    EXPECT_EQ(r.out, reference.out);
    EXPECT_EQ(ReadFile(Path("got.png")), ReadFile(Path("want.png")));

    std::vector<std::string> first = {"palette", "--keep-going", "-j", jobs, "--method",
                                      "octree", "--partial", "a.part"};
    // The first three names hold both unreadable pictures, so this piece ends with status 3 and
    // still has to write its partial. The second piece has just harbour.jpg and meadow.jpg and
    // ends with 0.
    first.insert(first.end(), all.begin(), all.begin() + 3);
    std::vector<std::string> second = {"palette", "--keep-going", "-j", jobs, "--method",
                                       "octree", "--partial", "b.part"};
    second.insert(second.end(), all.begin() + 3, all.end());
    EXPECT_EQ(Run(first).status, 3);
    EXPECT_EQ(Run(second).status, 0);
    const CliResult merged = Run({"merge", "-o", "merged.png", "a.part", "b.part"});
    // Merging ends with 0 although pictures were left out earlier: the merge itself had nothing to
    // skip.
    EXPECT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.out, reference.out);
    EXPECT_EQ(ReadFile(Path("merged.png")), ReadFile(Path("want.png")));
  }

  // Without it the first unreadable picture ends the run; with every
  // picture unreadable there is no result.
  const CliResult stopped = Run({"palette", "-o", "none.png", "fruit.jpg", "broken.jpg"});
  // A readable picture came first, yet the status is 1 and not 3: leaving pictures out happens on
  // request only.
  EXPECT_EQ(stopped.status, 1);
  EXPECT_FALSE(fs::exists(Path("none.png")));
  // With nothing counted the status is 1, not 3, and neither an image nor a partial may be
  // written. The summary is still printed, here as 2 of 2.
  for (const char* output : {"none.png", "none.part"}) {
    const std::string option = std::string(output).ends_with(".png") ? "-o" : "--partial";
    const CliResult none = Run({"palette", "--keep-going", option, output, "broken.jpg", "empty.jpg"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, skippedLines + "tintmill-cli: 2 of 2 pictures could not be read\n");
    EXPECT_FALSE(fs::exists(Path(output)));
  }

  // Counts set their thousands apart.
  std::string list = "fruit.jpg\n";
  // One readable name and 1,000 times the same unreadable one make 1,001 pictures. Repeated names
  // count separately, as the expected summary shows.
  for (int i = 0; i < 1000; ++i) list += "empty.jpg\n";
  WriteFile(Path("list.txt"), list);
  const CliResult many = Run({"palette", "--keep-going", "--files-from", "list.txt"});
  EXPECT_EQ(many.status, 3);
  // The summary follows the lines for the single pictures, so it is the last one.
  EXPECT_EQ(SplitLines(many.err).back(), "tintmill-cli: 1,000 of 1,001 pictures could not be read");
}

TEST_F(BatchTest, DamagedJpegsAreNamedInFileOrderWithResultsUnchanged) {
  MakeHalfJpeg("half.jpg");
  // A restart marker the file never declared, amid the entropy-coded data:
  // libjpeg fills the rest of that scan and says the data is corrupt.
  std::string corrupt = ReadFile(Path("harbour.jpg"));
  // Two bytes are replaced by two, so the length stays the same and nothing behind them moves.
  corrupt.replace(corrupt.size() / 2, 2, "\xFF\xD0");
  WriteFile(Path("corrupt.jpg"), corrupt);
  // half.jpg is listed twice to show that a warning belongs to a place in the list and is not
  // given once per file. The sound pictures in between must add no line.
  const std::vector<std::string> files = {"half.jpg", "fruit.jpg", "corrupt.jpg", "meadow.jpg",
                                          "half.jpg"};
  const std::string warnings =
      "tintmill-cli: warning: half.jpg: JPEG data ends early; the rest of the picture is grey\n"
      "tintmill-cli: warning: corrupt.jpg: corrupt JPEG data\n"
      "tintmill-cli: warning: half.jpg: JPEG data ends early; the rest of the picture is grey\n";
  std::vector<std::string> paths;
  // The core reads the files within the test process, which is not assumed to run in folder_, so
  // it needs full paths. The CLI gets the bare names, which is how its warnings must print them.
  for (const std::string& name : files) paths.push_back(Path(name).string());
  const TPaletteStats core = CoreStats(paths, DefaultQuantizeMethod, DefaultColorSpaceMode);
  for (const char* jobs : {"1", "2", "4"}) {
    SCOPED_TRACE(jobs);
    std::vector<std::string> args = {"palette", "-j", jobs};
    args.insert(args.end(), files.begin(), files.end());
    const CliResult r = Run(args);
    // A warning leaves the status at 0, since a damaged picture is still counted with what could
    // be recovered.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, warnings);
    // The damaged pictures must count exactly as in the core's own loading, on several threads as
    // on one.
    ExpectSameStatistics(ParseStats(r.out), core);
  }
  const CliResult decoded = Run({"decode", "half.jpg", "-o", "half.pam"});
  EXPECT_EQ(decoded.status, 0);
  EXPECT_EQ(decoded.err,
            "tintmill-cli: warning: half.jpg: JPEG data ends early; the rest of the picture is "
            "grey\n");
}

TEST_F(BatchTest, APictureFromStandardInput) {
  const CliResult named = Run({"palette", "meadow.jpg", "fruit.jpg"});
  ASSERT_EQ(named.status, 0);
  // The dash stands where fruit.jpg stood in the run above, so both runs see the same pictures in
  // the same order and their output can be compared whole.
  const CliResult piped = RunCli(folder_, {"palette", "meadow.jpg", "-"}, 0, 0, Path("fruit.jpg"));
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, named.out);

  // No extension: the content chooses the decoder.
  const CliResult decoded = RunCli(folder_, {"decode", "-"}, 0, 0, Path("fruit.jpg"));
  EXPECT_EQ(decoded.status, 0) << decoded.err;
  // EXPECT_TRUE on the comparison keeps a mismatch from dumping both binary pictures into the log.
  EXPECT_TRUE(decoded.out == Run({"decode", "fruit.jpg"}).out);

  // Its failures and warnings call it "-".
  const CliResult broken = RunCli(folder_, {"palette", "-"}, 0, 0, Path("broken.jpg"));
  EXPECT_EQ(broken.status, 1);
  EXPECT_EQ(broken.err.rfind("tintmill-cli: -: ", 0), 0u) << broken.err;
  MakeHalfJpeg("half.jpg");
  const CliResult half = RunCli(folder_, {"palette", "-"}, 0, 0, Path("half.jpg"));
  EXPECT_EQ(half.status, 0);
  EXPECT_EQ(half.err.rfind("tintmill-cli: warning: -: JPEG data ends early", 0), 0u) << half.err;

  // Standard input can be consumed once. It cannot supply two pictures, nor a list and a picture.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } refused[] = {
      {{"palette", "-", "-"}, "can be given only once"},
      {{"palette", "--files-from", "-", "-"}, "cannot be given with --files-from -"},
  };
  for (const auto& c : refused) {
    const CliResult r = RunCli(folder_, c.args, 0, 0, Path("fruit.jpg"));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // The fixture's four files and half.jpg are all there may be: reading from standard input must
  // leave no temporary file in the folder.
  EXPECT_EQ(FolderContents(folder_),
            (std::vector<std::string>{"broken.jpg", "fruit.jpg", "half.jpg", "harbour.jpg",
                                      "meadow.jpg"}));
}

TEST_F(BatchTest, FoldersAndNulSeparatedLists) {
  fs::create_directories(Path("photos/sub"));
  fs::create_directories(Path("photos/.cache"));
  fs::copy_file(Path("fruit.jpg"), Path("photos/b.jpg"));
  // The upper-case extension checks that a walk recognises pictures regardless of case.
  fs::copy_file(Path("meadow.jpg"), Path("photos/sub/a.JPG"));
  fs::copy_file(Path("harbour.jpg"), Path("photos/a-first.jpeg"));
  // The two broken pictures under hidden names are traps: a walk that entered .cache or took
  // .hidden.jpg would end with status 1 instead of 0.
  fs::copy_file(Path("broken.jpg"), Path("photos/.cache/c.jpg"));
  fs::copy_file(Path("broken.jpg"), Path("photos/.hidden.jpg"));
  WriteFile(Path("photos/notes.txt"), "not a picture");
  // The order of `find photos -type f | LC_ALL=C sort`.
  const CliResult listed = Run({"palette", "--method", "octree", "fruit.jpg", "photos/a-first.jpeg",
                                "photos/b.jpg", "photos/sub/a.JPG"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const CliResult walked = Run({"palette", "--method", "octree", "-r", "fruit.jpg", "photos"});
  EXPECT_EQ(walked.status, 0) << walked.err;
  EXPECT_EQ(walked.out, listed.out);
  // The argument passes through a hidden name but means photos itself. Skipping hidden names
  // applies to what a walk finds, not to the folder the caller asked for.
  const CliResult bare = Run({"palette", "-r", "photos/.cache/.."});
  EXPECT_EQ(bare.status, 0) << bare.err;

  // A broken picture below a folder: an error, or left out.
  fs::copy_file(Path("broken.jpg"), Path("photos/sub/z.jpg"));
  EXPECT_EQ(Run({"palette", "-r", "photos"}).status, 1);
  EXPECT_EQ(Run({"palette", "-r", "--keep-going", "photos"}).status, 3);

  // The length is given because a std::string built from the bare literal would end at the first
  // NUL.
  const std::string names = std::string("fruit.jpg\0photos/b.jpg\0meadow.jpg\0", 35);
  WriteFile(Path("list0"), names);
  const CliResult nul = Run({"palette", "-0", "--files-from", "list0"});
  EXPECT_EQ(nul.status, 0) << nul.err;
  EXPECT_EQ(nul.out, Run({"palette", "fruit.jpg", "photos/b.jpg", "meadow.jpg"}).out);
  // Between NULs a newline is an ordinary character of the name, so the second entry is one name
  // of two lines. The 26 bytes are 10 for the first entry and 16 for the second, their NULs
  // included.
  WriteFile(Path("list0"), std::string("fruit.jpg\0nosuch\nname.jpg\0", 26));
  const CliResult missing = Run({"palette", "--null", "--files-from", "list0"});
  EXPECT_EQ(missing.status, 2);
  // Entries are counted as names and not as lines here, and the newline inside the name is printed
  // escaped.
  EXPECT_EQ(missing.err,
            "tintmill-cli: list0, name 2: \"nosuch\\nname.jpg\" is not an existing file\n");
}

TEST_F(BatchTest, DecodeRefusesToWriteBinaryToATerminal) {
  // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
  // The other end can be opened only after grantpt and unlockpt.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
    GTEST_SKIP() << "no pseudo-terminal on this machine";
  const std::string terminal = ::ptsname(master);
  // The CLI's standard output is the terminal end of the pair, so it sees a real terminal. The
  // master has to stay open until the run is over, as closing it hangs up the other end.
  const CliResult r = RunCli(folder_, {"decode", "fruit.jpg"}, 0, 0, {}, terminal);
  ::close(master);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("-o FILE.pam"), std::string::npos) << r.err;
}

TEST_F(BatchTest, FormatJpgIsJpeg) {
  ASSERT_EQ(Run({"palette", "-o", "a.img", "--format", "jpeg", "fruit.jpg"}).status, 0);
  // The extension .img tells nothing about the format, so --format alone decides, and equal bytes
  // show that both spellings choose the same encoder.
  const CliResult r = Run({"palette", "-o", "b.img", "--format", "jpg", "fruit.jpg"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(Path("b.img")), ReadFile(Path("a.img")));
}

// Partials merged in a tree (pairs, then the pairs' merges) give the bytes
// of the flat merge: the partial itself and every final output.
TEST_F(BatchTest, MergesInATreeEqualTheFlatMerge) {
  // fruit.jpg falls into both halves of the tree, so its counts come together only in the last
  // merge.
  const std::vector<std::string> pictures = {"fruit.jpg", "harbour.jpg", "meadow.jpg",
                                             "fruit.jpg"};
  // The merge commands below repeat none of these choices: method and colour space have to come
  // from the partials.
  for (const std::vector<std::string>& choice :
       {std::vector<std::string>{}, {"--method", "octree", "--space", "rgb"}}) {
    SCOPED_TRACE(choice.empty() ? "defaults" : "octree");
    std::vector<std::string> parts;
    for (size_t i = 0; i < pictures.size(); ++i) {
      // Appended piecewise: g++ 12 warns falsely (-Wrestrict) on "p" + string.
      std::string part = std::to_string(i);
      part += ".part";
      std::vector<std::string> args = {"palette", "--partial", part, pictures[i]};
      args.insert(args.end(), choice.begin(), choice.end());
      ASSERT_EQ(Run(args).status, 0);
      parts.push_back(part);
    }
    // The tree is (0 + 1) + (2 + 3) against 0 + 1 + 2 + 3 at once. It works only if a merge's own
    // partial is accepted as input and keeps everything a later merge needs.
    ASSERT_EQ(Run({"merge", "--partial", "left.part", parts[0], parts[1]}).status, 0);
    ASSERT_EQ(Run({"merge", "--partial", "right.part", parts[2], parts[3]}).status, 0);
    ASSERT_EQ(Run({"merge", "--partial", "tree.part", "left.part", "right.part"}).status, 0);
    ASSERT_EQ(Run({"merge", "--partial", "flat.part", parts[0], parts[1], parts[2], parts[3]}).status, 0);
    std::vector<std::string> whole = {"palette", "--partial", "whole.part"};
    whole.insert(whole.end(), choice.begin(), choice.end());
    whole.insert(whole.end(), pictures.begin(), pictures.end());
    // The third reference involves no merge at all, which rules out that tree and flat agree on
    // the same mistake.
    ASSERT_EQ(Run(whole).status, 0);
    EXPECT_TRUE(ReadFile(Path("tree.part")) == ReadFile(Path("flat.part")));
    EXPECT_TRUE(ReadFile(Path("tree.part")) == ReadFile(Path("whole.part")));

    // The .ase is named after its file, so both go by the same name, in
    // folders of their own.
    fs::create_directories(Path("tree"));
    fs::create_directories(Path("flat"));
    // A single partial is a valid merge: it turns the tree's result into the final outputs.
    const CliResult tree =
        Run({"merge", "-o", "tree.png", "--export", "tree/p.ase", "tree.part"});
    const CliResult flat = Run({"merge", "-o", "flat.png", "--export", "flat/p.ase", parts[0],
                                parts[1], parts[2], parts[3]});
    ASSERT_EQ(tree.status, 0) << tree.err;
    ASSERT_EQ(flat.status, 0) << flat.err;
    EXPECT_EQ(tree.out, flat.out);
    EXPECT_TRUE(ReadFile(Path("tree.png")) == ReadFile(Path("flat.png")));
    EXPECT_TRUE(ReadFile(Path("tree/p.ase")) == ReadFile(Path("flat/p.ase")));
    // Without this clearing, a file left from the first choice could pass for one that the second
    // failed to write.
    fs::remove_all(Path("tree"));
    fs::remove_all(Path("flat"));
    for (const std::string& name : FolderContents(folder_))
      if (name.ends_with(".part") || name.ends_with(".png")) fs::remove(Path(name));
  }
}

}  // namespace
