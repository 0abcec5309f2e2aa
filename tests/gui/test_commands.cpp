// The window's three commands driven through its buttons: a full run on
// JPEG fixtures (status texts and event points in order, progress bar,
// result, preview pixels), the preview's edge cases, saving by filter entry,
// errors in the error box with the previous result kept, and the decided
// behaviour of clicks and a close during a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <new>
#include <numeric>
#include <string>
#include <vector>

#include <QApplication>
#include <QTest>

#include "app/inmemoryrun.h"
#include "app/paletteimage.h"
#include "gui/testutil_gui.h"
#include "imagefiles/fpimgformats.h"
#include "imagefiles/testutil_files.h"
#include "testutil.h"
#include "testutil_statustexts.h"
#include "testutil_run.h"

namespace {

using testutil::EncodeJpeg;
using testutil::MakePicture;
using testutil::TempDir;

// Written out in full on purpose: most error checks build their expected text with ErrorBoxText
// itself, so this literal is what pins the wording of the box's ending.
const char* const EndOfErrorBox =
    "\n\nPress OK to ignore and risk data corruption.\nPress Cancel to kill the program.";

// The colour value keeps red in its lowest byte, then green, then blue, the reverse of the usual
// hex notation. 0x00102030 becomes red 0x30, green 0x20, blue 0x10.
QRgb Rgb(TGraphicsColor color) {
  return qRgb(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

// Works on a copy and orders the lines by text, so two results compare equal even when lines with
// the same pixel count were emitted in a different order.
std::vector<std::string> SortedLines(const TPaletteStats& stats) {
  std::vector<std::string> lines = stats.Lines();
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Drives the window as a user would: a helper queues the answer of the next dialog in the scripted
// platform and then clicks the button. The clicks run synchronously, so when a helper returns the
// command is over and its effects can be checked at once.
class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform.Watch(form);
    // Four colour bands with soft JPEG edges: many colours, a full palette.
    testutil::WriteFileBytes(Bands(), EncodeJpeg(MakePicture(64, 48, 3, [](int x, int y, uint8_t* p) {
                                         // The picture is four columns by two rows of blocks, and
                                         // the lower row is shifted by one colour: at x = 0 the
                                         // index is 0 for y below 24 and 1 from there on.
                                         static const uint8_t bands[4][3] = {
                                             {200, 30, 30}, {30, 160, 60}, {40, 60, 200}, {240, 230, 90}};
                                         const uint8_t* c = bands[(x / 16 + y / 24) % 4];
                                         // Flipping the low three bits of blue by the column gives
                                         // a band up to eight neighbouring blues, for example 30 ^
                                         // 7 = 25. This helps to supply enough different colours
                                         // for the 100 lines that the tests expect.
                                         p[0] = c[0], p[1] = c[1], p[2] = static_cast<uint8_t>(c[2] ^ (x & 7));
                                       })));
    testutil::WriteFileBytes(Gradient(), EncodeJpeg(MakePicture(40, 30, 3, [](int x, int y, uint8_t* p) {
                                           // The factors keep the ramps inside a byte: 39 * 6 =
                                           // 234 for red and 29 * 8 = 232 for green, so neither
                                           // wraps round.
                                           p[0] = static_cast<uint8_t>(x * 6);
                                           p[1] = static_cast<uint8_t>(y * 8);
                                           p[2] = 128;
                                         })));
    // One flat colour decodes to one colour: a palette of one entry.
    testutil::WriteFileBytes(Flat(), EncodeJpeg(MakePicture(16, 16, 3, [](int, int, uint8_t* p) {
                                       p[0] = 90, p[1] = 140, p[2] = 200;
                                     })));
    // Plain text under a .jpg name: the file exists and can be opened, so the failure has to come
    // from decoding its content.
    testutil::WriteFileBytes(Bad(), {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'});
  }

  std::string Bands() const { return dir.File("bands.jpg"); }
  std::string Gradient() const { return dir.File("gradient.jpg"); }
  std::string Flat() const { return dir.File("flat.jpg"); }
  std::string Bad() const { return dir.File("bad.jpg"); }

  // The answer has to be in the queue before the click, because the click opens the dialog and
  // expects its answer there and then.
  void Choose(std::vector<std::string> files) {
    platform.Answers.push_back({true, std::move(files)});
    form.bbtSource->click();
  }
  void Calculate() { form.bbtProcess->click(); }
  void RunOn(std::vector<std::string> files) {
    Choose(std::move(files));
    Calculate();
  }
  // The button must be enabled, or Qt ignores the click and the queued answer is left for a later
  // dialog. The tests pass pifPNG or pifJPEG as filterIndex, so those values serve both as dialog
  // entry and as image format.
  void Save(const std::string& name, int32_t filterIndex) {
    platform.Answers.push_back({true, {name}, filterIndex});
    form.bbtSave->click();
  }
  // Read from the window's palette at the time of the check, since the button colour depends on
  // the style and colour scheme the tests run under.
  QRgb ButtonFace() const { return form.palette().color(QPalette::Button).rgb(); }

  // Every pixel of the preview: the swatch colour of line k over the 11 x 11
  // pixels of cell k, the button face everywhere else.
  void ExpectPreviewShows(const TPaletteStats& stats) {
    // A size mismatch ends this helper but not the calling test, as a fatal assertion returns from
    // its own function only.
    const QImage& picture = form.imgPalette->Picture();
    ASSERT_EQ(picture.size(), QSize(120, 120));
    int wrong = 0;
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 120; ++x) {
        // Cells are 12 pixels wide and high, ten to a row. Pixel (29, 14) is in column 2 of row 1,
        // so k = 12.
        const int k = (y / 12) * 10 + x / 12;
        // The twelfth column and row of a cell are the grid line, and cells from LineCount() on
        // have no swatch. The line check must come before Name(k) is asked for below.
        const bool inSwatch = x % 12 < 11 && y % 12 < 11 && k < stats.LineCount();
        const QRgb expected = inSwatch ? Rgb(TextToGraphicsColor(stats.Name(k))) : ButtonFace();
        // The counter goes up for each differing pixel, but just the first five are reported one
        // by one, so a wholly wrong picture does not flood the log with 14400 failures.
        if (picture.pixel(x, y) != expected && ++wrong <= 5)
          ADD_FAILURE() << "preview pixel (" << x << ", " << y << ")";
      }
    EXPECT_EQ(wrong, 0);
  }

  // The order of these members matters: form is built with a reference to platform, so platform
  // must come first, and destruction in reverse order removes the window before the platform it
  // uses.
  TempDir dir;
  ScriptedPlatform platform;
  TMainForm form{platform};
};

TEST_F(CommandTest, FullRunReportsEveryStageAndShowsTheResult) {
  const std::string missing = dir.File("deleted.jpg");  // chosen, then gone
  RunOn({Bands(), missing, Gradient()});
  // The text after << is evaluated on failure only, so front() is not called on an empty list.
  ASSERT_TRUE(platform.ErrorTexts.empty()) << platform.ErrorTexts.front().toStdString();

  // Three files were chosen and two exist. The vanished one must not raise an error, but it does
  // count among the chosen files.
  std::vector<std::string> expected = statustext::Run(3, 2);
  expected.push_back(statustext::Done);
  EXPECT_EQ(platform.Statuses(), expected);
  // Events are let through twice after every status text, plus once per
  // quantizer report while quantizing.
  for (size_t i = 0; i < platform.Log.size(); ++i) {
    // Searching backwards from position 0 can match at the very start only, which makes this a
    // prefix test.
    if (platform.Log[i].rfind("status ", 0) != 0) continue;
    // Counts the unbroken row of "events" entries that follows this status. The index i stays
    // where it is, and the outer loop then passes over those entries because they lack the prefix.
    size_t events = 0;
    while (i + 1 + events < platform.Log.size() && platform.Log[i + 1 + events] == "events") ++events;
    if (platform.Log[i] == "status " + statustext::Quantizing)
      EXPECT_GT(events, 2u);
    else
      EXPECT_EQ(events, 2u) << platform.Log[i];
  }

  EXPECT_TRUE(form.pbQuant->isEnabled());
  // The maximum follows the two readable pictures, not the three chosen. The value is back at 0
  // once the run is complete.
  EXPECT_EQ(form.pbQuant->maximum(), 2);
  EXPECT_EQ(form.pbQuant->value(), 0);
  EXPECT_TRUE(form.bbtSave->isEnabled());
  ASSERT_NE(form.PaletteStats(), nullptr);
  ASSERT_NE(form.Palette(), nullptr);
  const TPaletteStats& stats = *form.PaletteStats();
  EXPECT_EQ(stats.LineCount(), form.Palette()->EntryCount());
  // One hundred lines fill the ten by ten cells of the preview exactly.
  EXPECT_EQ(stats.LineCount(), 100);
  int64_t total = 0;
  for (int32_t k = 0; k < stats.LineCount(); ++k) {
    total += stats.PixelCount(k);
    if (k > 0) {
      EXPECT_GE(stats.PixelCount(k - 1), stats.PixelCount(k));
    }
  }
  // Both pictures weigh the same whatever their size: 64 x 48 and 40 x 30 pixels each contribute
  // 65536 counts.
  EXPECT_EQ(total, 2 * 65536);
  ExpectPreviewShows(stats);
}

// Compares the window's result with a run of the core on the same files and settings, made without
// the window. A choice that the window failed to pass on would show as a different palette.
TEST_F(CommandTest, RunUsesTheChosenMethodAndColourSpace) {
  struct {
    int method, space;
  } const cases[] = {{0, 2}, {1, 0}, {0, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "method " << c.method << ", space " << c.space);
    form.cbxQuant->setCurrentIndex(c.method);
    form.cbxColorSpace->setCurrentIndex(c.space);
    RunOn({Bands(), Gradient()});
    ASSERT_NE(form.PaletteStats(), nullptr);

    FixedRunHost host({Bands(), Gradient()}, c.method, c.space);
    TInMemoryRun run(host);
    TPaletteResult reference;
    ASSERT_TRUE(run.Execute(reference));
    // Lines of equal count may come in either order.
    EXPECT_EQ(SortedLines(*form.PaletteStats()), SortedLines(reference.Stats));
  }
}

TEST_F(CommandTest, PreviewCellsAndBackground) {
  // Colours climb by a fixed step so that no two lines look alike, and counts fall from 100, which
  // keeps the list in the most-frequent-first order of a real result. With repeat set, the colour
  // is the same in each line.
  auto list = [](int lines, bool repeat = false) {
    TPaletteStats stats;
    for (int k = 0; k < lines; ++k)
      stats.Append(GraphicsColorToText(repeat ? 0x00336699 : (0x00102030 + k * 0x00020301)), 100 - k);
    return stats;
  };
  // The order of the cases is part of the test, since they paint over one another. The three-line
  // list follows a five-line one, so cells 3 and 4 must return to the background.
  struct {
    const char* name;
    TPaletteStats stats;
  } const cases[] = {
      {"full list", list(100)},
      {"37 lines: cells 37 to 99 stay in the background", list(37)},
      {"one line", list(1)},
      {"repeated colour text gives repeated swatches", list(5, true)},
      {"a shorter list leaves nothing of the one before", list(3)},
      {"empty list", list(0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    form.PaintPreview(c.stats);
    ExpectPreviewShows(c.stats);
  }
  // The swatch of cell 0 is 11 x 11: its right and lower neighbours are the
  // grid line in the background colour.
  form.PaintPreview(list(1));
  const QImage& picture = form.imgPalette->Picture();
  EXPECT_EQ(picture.pixel(10, 10), Rgb(0x00102030));
  EXPECT_EQ(picture.pixel(11, 0), ButtonFace());
  EXPECT_EQ(picture.pixel(0, 11), ButtonFace());

  // What the control shows on screen at one device pixel per pixel.
  form.PaintPreview(list(37));
  const QImage shown = form.imgPalette->grab().toImage();
  // At another device pixel ratio the grabbed image would be scaled and the fixed coordinates
  // below would hit the wrong cells.
  ASSERT_EQ(shown.devicePixelRatio(), 1.0);
  ASSERT_EQ(shown.size(), QSize(120, 120));
  EXPECT_EQ(shown.pixel(0, 0), Rgb(0x00102030));
  EXPECT_EQ(shown.pixel(11, 0), ButtonFace());
  EXPECT_EQ(shown.pixel(6 * 12 + 5, 3 * 12 + 5), Rgb(0x00102030 + 36 * 0x00020301));  // cell 36
  EXPECT_EQ(shown.pixel(7 * 12 + 5, 3 * 12 + 5), ButtonFace());                      // cell 37
}

// The names carry the opposite extension of the chosen entry, so the leading bytes of the file
// tell which of the two decided the format.
TEST_F(CommandTest, SaveWritesTheFormatOfTheChosenEntryWhateverTheName) {
  RunOn({Bands()});
  ASSERT_NE(form.PaletteStats(), nullptr);
  struct {
    const char* name;
    int32_t filterIndex;
    std::vector<uint8_t> magic;
  } const cases[] = {
      {"png-entry.jpg", pifPNG, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}},
      {"jpeg-entry.png", pifJPEG, {0xFF, 0xD8, 0xFF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A finished run leaves the bar at 0. Moving it to 1 first makes the reset by a successful
    // save observable.
    form.pbQuant->setValue(1);
    const std::string name = dir.File(c.name);
    Save(name, c.filterIndex);
    ASSERT_TRUE(platform.ErrorTexts.empty()) << platform.ErrorTexts.front().toStdString();
    const std::vector<uint8_t> bytes = testutil::ReadFileBytes(name);
    ASSERT_GE(bytes.size(), c.magic.size());
    EXPECT_TRUE(std::equal(c.magic.begin(), c.magic.end(), bytes.begin()));
    EXPECT_EQ(form.StatusText().toStdString(), "Saved as " + name);
    EXPECT_EQ(form.pbQuant->value(), 0);
    EXPECT_EQ(form.dlgSave.FilterIndex, c.filterIndex);
  }

  // The same picture the core draws for this result.
  const std::string reference = dir.File("reference.jpg");
  SavePaletteImage(*DrawPaletteImage(*form.PaletteStats()), reference, pifJPEG);
  EXPECT_EQ(testutil::ReadFileBytes(dir.File("jpeg-entry.png")), testutil::ReadFileBytes(reference));

  // A cancelled dialog changes nothing.
  form.pbQuant->setValue(1);
  platform.Answers.push_back({false, {}});
  form.bbtSave->click();
  EXPECT_EQ(form.pbQuant->value(), 1);
  // The JPEG case came last in the table, so its text is the one that must survive the cancelled
  // dialog.
  EXPECT_EQ(form.StatusText().toStdString(), "Saved as " + dir.File("jpeg-entry.png"));
}

TEST_F(CommandTest, FailedSaveShowsTheErrorAndKeepsStatusAndBar) {
  RunOn({Bands()});
  form.pbQuant->setValue(1);
  const std::string name = dir.File("no-such-folder/palette.jpg");
  Save(name, pifJPEG);
  ASSERT_EQ(platform.ErrorTexts.size(), 1u);
  EXPECT_EQ(platform.ErrorTitles[0], "Tintmill");
  // The expected text comes from making the same failing call directly, with the same path, so the
  // test does not depend on the system's wording of the error.
  const std::string message = MessageOf([&] {
    SavePaletteImage(*DrawPaletteImage(*form.PaletteStats()), name, pifJPEG);
  });
  EXPECT_EQ(platform.ErrorTexts[0], ErrorBoxText(message));
  EXPECT_TRUE(platform.ErrorTexts[0].endsWith(EndOfErrorBox));
  EXPECT_EQ(form.StatusText().toStdString(), statustext::Done);
  EXPECT_EQ(form.pbQuant->value(), 1);
  EXPECT_EQ(platform.Terminations, 0);
}

TEST_F(CommandTest, BadFileShowsTheLoadersMessageAndKeepsThePreviousResult) {
  RunOn({Bands()});
  ASSERT_NE(form.PaletteStats(), nullptr);
  const std::vector<std::string> before = form.PaletteStats()->Lines();
  // QImage shares its pixels between copies, so a deep copy is taken to compare against whatever
  // the window paints later.
  const QImage previewBefore = form.imgPalette->Picture().copy();

  // The good picture comes first, so the run has finished one of two files when it fails. That is
  // why the status stays at the second file and the bar at 1.
  RunOn({Gradient(), Bad()});
  ASSERT_EQ(platform.ErrorTexts.size(), 1u);
  TFPMemoryImage probe(0, 0);
  const std::string message = MessageOf([&] { LoadFile(probe, Bad()); });
  // Guards the comparison below: if the loader accepted the file, there would be no message to
  // compare with.
  ASSERT_NE(message, "(no exception)");
  EXPECT_EQ(platform.ErrorTexts[0], ErrorBoxText(message));
  EXPECT_EQ(platform.ErrorTitles[0], "Tintmill");
  EXPECT_EQ(form.StatusText().toStdString(), statustext::Reading(2, 2));
  EXPECT_EQ(form.pbQuant->value(), 1);
  EXPECT_EQ(form.PaletteStats()->Lines(), before);
  EXPECT_EQ(form.imgPalette->Picture(), previewBefore);
  EXPECT_TRUE(form.bbtSave->isEnabled());
  EXPECT_FALSE(form.RunInProgress());

  // After OK the window takes commands again.
  RunOn({Flat()});
  EXPECT_EQ(platform.ErrorTexts.size(), 1u);
  ASSERT_EQ(form.PaletteStats()->LineCount(), 1);
  EXPECT_EQ(form.PaletteStats()->PixelCount(0), 65536);
  ExpectPreviewShows(*form.PaletteStats());
}

TEST_F(CommandTest, RunningOutOfMemoryShowsAClearMessageAndKeepsTheWindowUsable) {
  RunOn({Bands()});
  ASSERT_NE(form.PaletteStats(), nullptr);
  const std::vector<std::string> before = form.PaletteStats()->Lines();
  struct Case {
    std::string status;  // the allocation fails when events are processed after it
    const char* message;
    bool keepsResult;
  };
  // The case that replaces the result has to be last, because both are compared with the lines of
  // the first run.
  const Case cases[] = {
      {statustext::Quantizing, SRunOutOfMemory, true},
      // After the run, while the window shows its new result.
      {statustext::Done, SCommandOutOfMemory, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    platform.ErrorTexts.clear();
    // One throw per case: events are let through several times under the same status, including
    // after the error has been handled.
    bool thrown = false;
    platform.OnEvents = [&] {
      if (!thrown && form.StatusText().toStdString() == c.status) {
        thrown = true;
        throw std::bad_alloc();
      }
    };
    RunOn({Gradient()});
    // The handler refers to variables of this loop pass, so it is removed before they go out of
    // scope.
    platform.OnEvents = nullptr;
    ASSERT_EQ(platform.ErrorTexts.size(), 1u);
    EXPECT_EQ(platform.ErrorTexts[0], ErrorBoxText(std::string(c.message)));
    EXPECT_EQ(platform.Terminations, 0);
    EXPECT_FALSE(form.RunInProgress());
    EXPECT_TRUE(form.bbtSave->isEnabled());
    EXPECT_EQ(form.PaletteStats()->Lines() == before, c.keepsResult);
  }
}

TEST_F(CommandTest, CancelInTheErrorBoxEndsTheProgram) {
  // Set before the run, since the error box is answered while the click is still being handled.
  platform.ErrorAnswerOK = false;
  RunOn({Bad()});
  ASSERT_EQ(platform.ErrorTexts.size(), 1u);
  EXPECT_EQ(platform.Terminations, 1);
}

// Cancelling the dialog empties the choice but leaves the Calculate button enabled, which is how a
// run without files can be started at all.
TEST_F(CommandTest, RunWithoutFilesReportsItAndLeavesAnEmptyBar) {
  Choose({Bands()});
  platform.Answers.push_back({false, {}});  // the cancel empties the choice
  form.bbtSource->click();
  Calculate();
  ASSERT_EQ(platform.ErrorTexts.size(), 1u);
  EXPECT_EQ(platform.ErrorTexts[0], ErrorBoxText("No source image to process."));
  EXPECT_EQ(form.PaletteStats(), nullptr);
  EXPECT_FALSE(form.bbtSave->isEnabled());
  // Qt's bar would turn into a busy indicator on an empty range.
  EXPECT_LT(form.pbQuant->minimum(), form.pbQuant->maximum());
  EXPECT_EQ(form.pbQuant->value(), 0);
}

TEST_F(CommandTest, SecondCalculateDuringARunIsIgnored) {
  Choose({Bands()});
  int clicks = 0;
  platform.OnEvents = [&] {
    if (clicks == 0 && form.StatusText().toStdString() == statustext::Quantizing) {
      // Counted before the click, so that events let through by a nested run could not click again
      // and recurse.
      ++clicks;
      EXPECT_TRUE(form.RunInProgress());
      form.bbtProcess->click();
    }
  };
  Calculate();
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(platform.ErrorTexts.empty());
  const std::vector<std::string> statuses = platform.Statuses();
  // A second run would have announced the first file again, so a single occurrence shows that the
  // inner click started nothing.
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), statustext::Reading(1, 1)), 1);
  EXPECT_EQ(statuses.back(), statustext::Done);
  EXPECT_FALSE(form.RunInProgress());
}

TEST_F(CommandTest, SaveDuringARunSavesTheLastCompletedResult) {
  RunOn({Bands()});
  ASSERT_NE(form.PaletteStats(), nullptr);
  // Written before the next run, while the window still holds the result that the save during that
  // run must use.
  const std::string reference = dir.File("reference.jpg");
  SavePaletteImage(*DrawPaletteImage(*form.PaletteStats()), reference, pifJPEG);

  const std::string during = dir.File("during.jpg");
  bool saved = false;
  platform.OnEvents = [&] {
    if (!saved && form.StatusText().startsWith("Gathering distribution statistics")) {
      // Set before saving, because the handler is called again under the same status and the save
      // must happen once.
      saved = true;
      Save(during, pifJPEG);
    }
  };
  RunOn({Gradient()});
  // Without this check the test could pass although the expected status never appeared and nothing
  // was saved.
  ASSERT_TRUE(saved);
  EXPECT_TRUE(platform.ErrorTexts.empty());
  EXPECT_EQ(testutil::ReadFileBytes(during), testutil::ReadFileBytes(reference));
  EXPECT_EQ(form.StatusText().toStdString(), statustext::Done);
}

TEST_F(CommandTest, ClosingTheWindowDuringARunEndsItQuietly) {
  // The handler closes the window only while it is visible, so it must be shown first. After the
  // close the condition is false and close() is not repeated.
  form.show();
  Choose({Bands(), Gradient()});
  platform.OnEvents = [&] {
    if (form.isVisible() && form.StatusText().toStdString() == statustext::Quantizing) form.close();
  };
  Calculate();
  EXPECT_FALSE(form.RunInProgress());
  EXPECT_TRUE(platform.ErrorTexts.empty());
  EXPECT_EQ(form.PaletteStats(), nullptr);
  // The run stops at the status under which the window was closed: no later text, no result and no
  // error box.
  EXPECT_EQ(platform.Statuses().back(), statustext::Quantizing);
  EXPECT_FALSE(form.bbtSave->isEnabled());
}

}  // namespace
