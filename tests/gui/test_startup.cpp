// Ways into the window besides the open dialog: the command line (options,
// names that are not files, the window with the named files chosen), files
// dropped onto the window, and the program answering --help, --version and
// a wrong option on its own without a display.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "gui/testutil_gui.h"
#include "imagefiles/testutil_files.h"
#include "testutil_process.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Exercises how source files reach the main window without its open dialog, and what the program
// answers on its own. Parse hands argument lists to ParseCommandLine; ExistingSourceFiles reduces
// names to usable files, and ChooseSources or a drop gives them to a TMainForm. The fixture
// supplies real files in a temporary folder and a ScriptedPlatform that stands in for dialogs and
// error boxes. The WindowProgram tests leave the form aside and start the built program as a child
// process, comparing its exit status and both output streams exactly.
TCommandLine Parse(const Names& args) {
  std::vector<const char*> argv = {"tintmill"};
  // The pointers borrow from `args`, which outlives the call. No null pointer ends the array, so
  // the count passed below is its end mark.
  for (const std::string& a : args) argv.push_back(a.c_str());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

// A wrong option wins even when it follows --help, so the parser has to read on after it has found
// an action to answer.
TEST(CommandLine, OptionsAndNames) {
  const struct {
    Names args;
    TCommandLine::TAction action;
    // Stays empty for each action but caOpen: "a.jpg --version" drops the name it has already met.
    Names names;
    // Without the program name, which the window program puts in front when it prints the text.
    std::string error;
  } cases[] = {
      {{}, TCommandLine::caOpen, {}, ""},
      {{"a.jpg", "b c.png"}, TCommandLine::caOpen, {"a.jpg", "b c.png"}, ""},
      {{"--help"}, TCommandLine::caHelp, {}, ""},
      {{"a.jpg", "--version"}, TCommandLine::caVersion, {}, ""},
      {{"--version", "--help"}, TCommandLine::caVersion, {}, ""},  // the first is answered
      {{"--bogus"}, TCommandLine::caUsageError, {}, "unknown option: --bogus"},
      {{"--help", "-x"}, TCommandLine::caUsageError, {}, "unknown option: -x"},
      {{"-"}, TCommandLine::caUsageError, {}, "unknown option: -"},
      {{"-platform", "offscreen"}, TCommandLine::caUsageError, {}, "unknown option: -platform"},
      // After "--" every argument is a name, options and "--" included.
      {{"a.jpg", "--", "--help", "-x", "--"}, TCommandLine::caOpen, {"a.jpg", "--help", "-x", "--"}, ""},
      {{""}, TCommandLine::caOpen, {""}, ""},
  };
  for (const auto& c : cases) {
    std::string trace;
    // The brackets show where an argument begins and ends, so "b c.png" reads as one name.
    for (const std::string& a : c.args) trace += "[" + a + "] ";
    SCOPED_TRACE(trace);
    const TCommandLine line = Parse(c.args);
    EXPECT_EQ(line.Action, c.action);
    EXPECT_EQ(line.Names, c.names);
    EXPECT_EQ(line.Error, c.error);
  }
}

// Runs the test's body in `folder` and returns to the previous working
// folder afterwards.
class WorkingFolder {
 public:
  // FPrevious is initialised before the body runs, so it holds the folder from before the change.
  explicit WorkingFolder(const fs::path& folder) : FPrevious(fs::current_path()) {
    fs::current_path(folder);
  }
  // The working folder belongs to the whole process. The destructor restores it even when an
  // ASSERT leaves the test early, and before the fixture's temporary folder goes away.
  ~WorkingFolder() { fs::current_path(FPrevious); }

 private:
  fs::path FPrevious;
};

// gtest builds a new fixture for each test, so the files, the scripted answers and the logs never
// carry over.
class StartupTest : public ::testing::Test {
 protected:
  // a.jpg has to be a real JPEG because some tests press bbtProcess and expect a palette from it.
  void SetUp() override {
    testutil::WriteFileBytes(dir.File("a.jpg"), testutil::EncodeJpeg(testutil::MakePicture(
                                                    24, 16, 3, [](int x, int y, uint8_t* p) {
                                                      // For x up to 23 and y up to 15 the products reach
                                                      // 230 and 225, so the casts to a byte lose nothing.
                                                      p[0] = static_cast<uint8_t>(x * 10);
                                                      p[1] = static_cast<uint8_t>(y * 15);
                                                      p[2] = 90;
                                                    })));
    testutil::WriteFileBytes(dir.File("b.jpg"), testutil::ReadFileBytes(dir.File("a.jpg")));
    fs::create_directory(dir.Path() / "folder");
    // A link to a file counts as a file and keeps its own name: the tests expect link.jpg back,
    // not b.jpg.
    fs::create_symlink(dir.Path() / "b.jpg", dir.Path() / "link.jpg");
  }

  // Everything a choice of sources may change, and what must stay.
  static void ExpectChosen(const TMainForm& form, const Names& files) {
    EXPECT_TRUE(form.bbtProcess->isEnabled());
    EXPECT_EQ(form.dlgSource.Files, files);
    // front() needs at least one name, so this helper cannot check an empty choice.
    EXPECT_EQ(form.dlgSource.FileName, files.front());
    ExpectNothingElse(form);
  }
  // What a run would change, checked to be untouched. The state of bbtProcess is left to the
  // caller, because this also serves windows in which nothing was chosen.
  static void ExpectNothingElse(const TMainForm& form) {
    EXPECT_FALSE(form.bbtSave->isEnabled());
    EXPECT_FALSE(form.pbQuant->isEnabled());
    EXPECT_EQ(form.pbQuant->value(), 0);
    EXPECT_EQ(form.StatusText(), "");
    EXPECT_EQ(form.Palette(), nullptr);
    EXPECT_EQ(form.PaletteStats(), nullptr);
    EXPECT_FALSE(form.imgPalette->HasPicture());
  }

  testutil::TempDir dir;
  // Forms keep using the platform they were built with; as locals of the test body they are
  // destroyed before this member.
  ScriptedPlatform platform;
};

// Relative names come back as full paths with "folder/.." folded away, links stay unresolved, and
// a name given twice is kept twice.
TEST_F(StartupTest, NamesThatAreNotFilesAreLeftOutWithALine) {
  WorkingFolder here(dir.Path());
  std::ostringstream err;
  const Names files = ExistingSourceFiles(
      {"a.jpg", "missing.jpg", "folder", "./folder/../b.jpg", dir.File("link.jpg"), "", "a.jpg"},
      err);
  EXPECT_EQ(files, (Names{dir.File("a.jpg"), dir.File("b.jpg"), dir.File("link.jpg"),
                          dir.File("a.jpg")}));
  // One line for each name left out, in the order given and with the name as it was typed.
  EXPECT_EQ(err.str(),
            "tintmill: not a file, left out: missing.jpg\n"
            "tintmill: not a file, left out: folder\n"
            "tintmill: not a file, left out: \n");
}

TEST_F(StartupTest, FilesFromTheCommandLineAreChosenAsByTheOpenDialog) {
  WorkingFolder here(dir.Path());
  std::ostringstream err;
  const Names files = ExistingSourceFiles({"b.jpg", "missing.jpg", "folder", "a.jpg"}, err);

  TMainForm started(platform);
  started.ChooseSources(files);
  // The order is that of the arguments, b before a; sorting would change FileName, which is the
  // first name.
  ExpectChosen(started, {dir.File("b.jpg"), dir.File("a.jpg")});
  EXPECT_TRUE(platform.Dialogs.empty());  // no dialog ran

  // The same as a window whose open dialog returned these names.
  ScriptedPlatform dialogPlatform;
  TMainForm picked(dialogPlatform);
  // The answer must be queued before the click, since a dialog without one fails the test. Its
  // FilterIndex stays 0, which leaves the dialog's own index alone for the comparison below.
  dialogPlatform.Answers.push_back({true, files});
  picked.bbtSource->click();
  EXPECT_EQ(picked.bbtProcess->isEnabled(), started.bbtProcess->isEnabled());
  EXPECT_EQ(picked.dlgSource.Files, started.dlgSource.Files);
  EXPECT_EQ(picked.dlgSource.FileName, started.dlgSource.FileName);
  EXPECT_EQ(picked.dlgSource.FilterIndex, started.dlgSource.FilterIndex);

  // The run calculates from them.
  started.bbtProcess->click();
  EXPECT_TRUE(platform.ErrorTexts.empty());
  // The result is there as soon as click() returns, so the run happens inside the click. ASSERT
  // stops here if there were no statistics.
  ASSERT_NE(started.PaletteStats(), nullptr);
  EXPECT_EQ(started.StatusText(), "Done; please save the palette image.");
}

// ChooseSources receives an empty list here and must not enable bbtProcess or touch the names.
TEST_F(StartupTest, NoUsableNameLeavesTheWindowAsWithoutArguments) {
  std::ostringstream err;
  TMainForm form(platform);
  form.ChooseSources(ExistingSourceFiles({dir.File("missing.jpg"), dir.File("folder")}, err));
  EXPECT_FALSE(form.bbtProcess->isEnabled());
  EXPECT_TRUE(form.dlgSource.Files.empty());
  ExpectNothingElse(form);
}

std::unique_ptr<QMimeData> UrlData(const QList<QUrl>& urls) {
  auto data = std::make_unique<QMimeData>();
  data->setUrls(urls);
  return data;
}

// Drops `data` onto the form as the platform would: enter, then drop.
// Returns whether the enter and the drop were accepted.
std::pair<bool, bool> Drop(TMainForm& form, const QMimeData& data) {
  const QPoint at(20, 20);
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  // Cleared first, so that an accepted result comes from handling the event and not from the
  // flag's starting value.
  enter.setAccepted(false);
  QCoreApplication::sendEvent(&form, &enter);
  // The drop is sent even when the enter was refused, so the two answers are tested apart from
  // each other.
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  drop.setAccepted(false);
  // sendEvent runs the handlers before it returns, so `data` need only live until Drop ends; a
  // temporary is enough.
  QCoreApplication::sendEvent(&form, &drop);
  return {enter.isAccepted(), drop.isAccepted()};
}

QUrl LocalUrl(const std::string& name) { return QUrl::fromLocalFile(QString::fromStdString(name)); }

// One usable file is enough for the drop to be accepted; the unusable URLs beside it are skipped
// and the order of the rest is kept.
TEST_F(StartupTest, DroppedFilesAreChosenFoldersAndOtherUrlsLeftOut) {
  TMainForm form(platform);
  // Qt offers drags only to widgets with this property set.
  EXPECT_TRUE(form.acceptDrops());
  const auto data = UrlData({LocalUrl(dir.File("a.jpg")), LocalUrl(dir.File("folder")),
                             QUrl(QStringLiteral("https://example.org/c.jpg")),
                             LocalUrl(dir.File("missing.jpg")), LocalUrl(dir.File("b.jpg"))});
  EXPECT_EQ(Drop(form, *data), std::make_pair(true, true));
  ExpectChosen(form, {dir.File("a.jpg"), dir.File("b.jpg")});

  // A later drop replaces the choice, as a second dialog does.
  EXPECT_EQ(Drop(form, *UrlData({LocalUrl(dir.File("link.jpg"))})), std::make_pair(true, true));
  ExpectChosen(form, {dir.File("link.jpg")});

  // The choice is now link.jpg alone, so this run also reads a picture through a link.
  form.bbtProcess->click();
  EXPECT_TRUE(platform.ErrorTexts.empty());
  EXPECT_NE(form.PaletteStats(), nullptr);
}

TEST_F(StartupTest, DropWithoutAUsableFileChangesNothing) {
  const struct {
    const char* name;
    // A factory rather than an object, because each case is dropped twice and each drop gets its
    // own QMimeData.
    std::function<std::unique_ptr<QMimeData>()> data;
  } cases[] = {
      {"a folder", [this] { return UrlData({LocalUrl(dir.File("folder"))}); }},
      {"a web address", [] { return UrlData({QUrl(QStringLiteral("https://example.org/a.jpg"))}); }},
      {"a missing file", [this] { return UrlData({LocalUrl(dir.File("missing.jpg"))}); }},
      {"text", [] {
         // Plain text carries no URL, so it is refused even when it reads like a file name.
         auto data = std::make_unique<QMimeData>();
         data->setText(QStringLiteral("a.jpg"));
         return data;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new window for each case; otherwise a wrongly accepted drop would also spoil the cases
    // after it.
    TMainForm fresh(platform);
    EXPECT_EQ(Drop(fresh, *c.data()), std::make_pair(false, false));
    EXPECT_FALSE(fresh.bbtProcess->isEnabled());
    EXPECT_TRUE(fresh.dlgSource.Files.empty());
    ExpectNothingElse(fresh);

    // After a choice, such a drop keeps it.
    TMainForm chosen(platform);
    chosen.ChooseSources({dir.File("a.jpg")});
    EXPECT_EQ(Drop(chosen, *c.data()), std::make_pair(false, false));
    ExpectChosen(chosen, {dir.File("a.jpg")});
  }
}

using testutil::ProcessResult;

// Runs the built window program with no display at all: no X or Wayland
// display and no Qt platform named.
ProcessResult RunWindowProgram(const testutil::TempDir& dir, const Names& args) {
  std::vector<std::string> argv = {TINTMILL_GUI};
  argv.insert(argv.end(), args.begin(), args.end());
  testutil::ProcessOptions options;
  options.folder = dir.File("");
  // An inherited value, such as QT_QPA_PLATFORM=offscreen on a build machine, would let the
  // program open its window instead of reporting that it has no display.
  options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  return testutil::RunProcess(std::move(argv), options);
}

TEST(WindowProgram, AnswersHelpVersionAndWrongOptionsWithoutADisplay) {
  testutil::TempDir dir;
  const ProcessResult version = RunWindowProgram(dir, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("tintmill ") + TINTMILL_VERSION + "\n");
  EXPECT_EQ(version.err, "");

  // The missing name stands before --help and still draws no line on the error stream.
  const ProcessResult help = RunWindowProgram(dir, {"missing.jpg", "--help"});
  EXPECT_EQ(help.status, 0);
  // rfind with position 0 can match only at the start, so this tests a prefix.
  EXPECT_EQ(help.out.rfind("Usage: tintmill [FILE...]\n", 0), 0u) << help.out;
  for (const char* word : {"--help", "--version", "--"})
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  EXPECT_EQ(help.err, "");  // names are not looked at

  for (const char* option : {"--bogus", "-platform", "-"}) {
    SCOPED_TRACE(option);
    // The --help after the wrong option must not rescue the call: status 2, and nothing on
    // standard output.
    const ProcessResult wrong = RunWindowProgram(dir, {option, "--help"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.out, "");
    EXPECT_EQ(wrong.err, std::string("tintmill: unknown option: ") + option +
                             "\nTry 'tintmill --help' for more information.\n");
  }
}

// Status 1 keeps this failure apart from the 2 of a wrong option.
TEST(WindowProgram, WithoutADisplaySaysSoInOneLine) {
  testutil::TempDir dir;
  // One byte is no picture, but the file has to exist: a missing name could add a line of its own
  // to the single one expected.
  testutil::WriteFileBytes(dir.File("a.jpg"), {'x'});
  for (const Names& args : {Names{}, Names{"a.jpg"}}) {
    SCOPED_TRACE(args.size());
    const ProcessResult r = RunWindowProgram(dir, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tintmill: no display was found; tintmill-cli makes the same palettes without one\n");
  }
}

}  // namespace
