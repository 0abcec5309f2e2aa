// What the preview offers beyond its picture: each swatch's values as a
// tooltip (and as the accessible description of the hovered swatch), the
// menu that copies one colour or all of them and exports the palette files
// of tintmill-cli byte for byte, Ctrl+C anywhere, and the window-wide keys
// that open the menu; with the window's state after each.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCursor>
#include <QHelpEvent>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QToolTip>

#include <nlohmann/json.hpp>

#include "app/paletteoutput.h"
#include "gui/testutil_gui.h"
#include "imagefiles/common/filereplace.h"
#include "imagefiles/testutil_files.h"
#include "testutil.h"
#include "testutil_process.h"

namespace {

namespace fs = std::filesystem;
using testutil::EncodeJpeg;
using testutil::MakePicture;

// Checks the rounding of the share text, then repeats the cases under other locales. Both the C
// library and Qt keep a locale of their own, so both are switched.
TEST(PixelShareText, RoundsTenthsOfAPercentHalfToEvenWithAFullStop) {
  const struct {
    int64_t count, total;
    const char* expected;
  } cases[] = {
      {1, 3, "33.3 % of pixels"},
      {2, 3, "66.7 % of pixels"},
      {1, 1, "100.0 % of pixels"},
      {0, 7, "0.0 % of pixels"},
      {1, 16, "6.2 % of pixels"},     // 6.25: the tie goes to the even 6.2
      {3, 16, "18.8 % of pixels"},    // 18.75: to the even 18.8
      {1, 2000, "0.0 % of pixels"},   // 0.05: to 0.0
      {3, 2000, "0.2 % of pixels"},   // 0.15: to 0.2
      {1001, 2000, "50.0 % of pixels"},  // 50.05: to 50.0
      {65535, 65536, "100.0 % of pixels"},
      {1, 65536 * 40, "0.0 % of pixels"},
      {5, 0, "0.0 % of pixels"},      // an empty list has no shares
  };
  // The text is the same whatever the program's locale says about decimals
  // (German writes a decimal comma). Where no German locale is installed,
  // one is made from glibc's sources for this test.
  std::vector<const char*> locales = {"C"};
  // Declared at the level of the test because a locale built into this folder must stay on disk
  // for as long as the loops below may switch to it.
  testutil::TempDir localeDir;
  bool locPathSet = false;
  std::optional<std::string> previousLocPath;
  // The check is also the switch: a successful call leaves the whole process in the German locale.
  // The loop below sets the locale it needs each time, and the end of the test returns to "C".
  const auto german = [] { return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr; };
  if (!german() && fs::exists("/usr/bin/localedef")) {
    testutil::ProcessOptions options;
    options.folder = localeDir.Path();
    testutil::RunProcess({"/usr/bin/localedef", "-i", "de_DE", "-f", "UTF-8",
                          localeDir.File("de_DE.UTF-8")}, options);
    // The old value is copied before the variable is overwritten, since the pointer from getenv
    // need not stay valid. An empty optional records that the variable was not set at all, which
    // is restored differently from an empty value.
    if (const char* path = std::getenv("LOCPATH")) previousLocPath = path;
    ::setenv("LOCPATH", localeDir.Path().c_str(), 1);
    locPathSet = true;
  }
  // Asked again, because a locale built above can be found only now that LOCPATH points to it.
  if (german()) {
    // Shows that the locale really uses a comma. Otherwise the German pass would prove nothing.
    EXPECT_STREQ(std::localeconv()->decimal_point, ",");
    locales.push_back("de_DE.UTF-8");
  } else {
    std::printf("[  NOTE    ] no German C locale here: Qt's alone is set\n");
  }
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  for (const char* locale : locales) {
    std::setlocale(LC_ALL, locale);
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << locale << ": " << c.count << " of " << c.total);
      EXPECT_EQ(PixelShareText(c.count, c.total), c.expected);
    }
  }
  // Locale and environment belong to the whole process, so they are put back for the tests that
  // follow.
  std::setlocale(LC_ALL, "C");
  if (locPathSet && previousLocPath)
    ::setenv("LOCPATH", previousLocPath->c_str(), 1);
  else if (locPathSet)
    ::unsetenv("LOCPATH");
  QLocale::setDefault(before);
}

// A window after one run on a picture of four colour bands (many colours:
// a full palette), or on one flat colour (one line).
class PaletteMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testutil::WriteFileBytes(Bands(), EncodeJpeg(MakePicture(64, 48, 3, [](int x, int y, uint8_t* p) {
                                         static const uint8_t bands[4][3] = {
                                             {200, 30, 30}, {30, 160, 60}, {40, 60, 200}, {240, 230, 90}};
                                         const uint8_t* c = bands[(x / 16 + y / 24) % 4];
                                         p[0] = c[0], p[1] = c[1], p[2] = static_cast<uint8_t>(c[2] ^ (x & 7));
                                       })));
    testutil::WriteFileBytes(Flat(), EncodeJpeg(MakePicture(16, 16, 3, [](int, int, uint8_t* p) {
                                       p[0] = 90, p[1] = 140, p[2] = 200;
                                     })));
    // A marker text in the clipboard lets a test tell "nothing was copied" from "something was
    // copied". The clipboard is shared by the tests, so it is set anew before each.
    QGuiApplication::clipboard()->setText(Untouched);
  }
  void TearDown() override {
    // Runs before the fixture's members are destroyed, so a menu left open by a failed test is
    // closed while its window still exists.
    if (QMenu* menu = form.PreviewMenu()) menu->close();
  }

  std::string Bands() const { return dir.File("bands.jpg"); }
  std::string Flat() const { return dir.File("flat.jpg"); }

  // The fatal checks end this helper, not the calling test. Each call adds one source dialog to
  // the platform's record, which the tests that count dialogs allow for.
  void RunOn(std::vector<std::string> files) {
    platform.Answers.push_back({true, std::move(files)});
    form.bbtSource->click();
    form.bbtProcess->click();
    ASSERT_TRUE(platform.ErrorTexts.empty()) << platform.ErrorTexts.front().toStdString();
    ASSERT_NE(form.PaletteStats(), nullptr);
  }

  // The captions of the menu's entries ("-" a separator) and which are
  // enabled.
  static std::vector<std::string> Captions(const QMenu& menu) {
    std::vector<std::string> captions;
    for (const QAction* action : menu.actions())
      captions.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    return captions;
  }
  static std::vector<bool> Enabled(const QMenu& menu) {
    std::vector<bool> enabled;
    for (const QAction* action : menu.actions()) enabled.push_back(action->isEnabled());
    return enabled;
  }
  // Finds an entry by caption rather than by position, because over a swatch the menu has an
  // additional entry in front.
  static QAction* ActionCaptioned(const QMenu& menu, const QString& caption) {
    for (QAction* action : menu.actions())
      if (action->text() == caption) return action;
    ADD_FAILURE() << "no entry " << caption.toStdString();
    return nullptr;
  }
  static std::string Clipboard() { return QGuiApplication::clipboard()->text().toStdString(); }

  // What the JSON export says of line k: "#RRGGBB", and its share.
  std::string JsonHex(int32_t k) const {
    // The JSON export serves as a second source for the colour, so the menu and tooltip texts are
    // not checked against themselves.
    const auto json = nlohmann::json::parse(StatisticsJson(*form.PaletteStats()));
    return json.at(k).at("hex").get<std::string>();
  }
  // The tooltip expected from the JSON export's values of line k.
  std::string ExpectedSwatchText(int32_t k) const {
    const std::string hex = JsonHex(k);
    // Takes two hex digits per channel after the "#". For "#1A2B3C" and i = 1 it reads "2B" from
    // position 3 and gives "43".
    const auto channel = [&](int i) { return std::to_string(std::stoi(hex.substr(1 + 2 * i, 2), nullptr, 16)); };
    // The share refers to the sum over all lines, the same total that the tooltip has to use.
    int64_t total = 0;
    for (int32_t i = 0; i < form.PaletteStats()->LineCount(); ++i) total += form.PaletteStats()->PixelCount(i);
    return hex + "\nrgb(" + channel(0) + ", " + channel(1) + ", " + channel(2) + ")\n" +
           PixelShareText(form.PaletteStats()->PixelCount(k), total);
  }

  // The window's state a copy or a failed export must leave alone.
  struct State {
    QString status;
    int progress;
    bool process, save;
    std::vector<std::string> lines;
    // Compares all members, so a field added to the struct is included in the checks without
    // further work.
    bool operator==(const State&) const = default;
  };
  // Without a result the lines are an empty list, so the state can also be taken before any run.
  State StateNow() const {
    return {form.StatusText(), form.pbQuant->value(), form.bbtProcess->isEnabled(),
            form.bbtSave->isEnabled(),
            form.PaletteStats() ? form.PaletteStats()->Lines() : std::vector<std::string>{}};
  }

  // Exports through the menu of cell 0, the dialog answered with `name`
  // and entry `filterIndex`.
  void ExportAs(const std::string& name, int32_t filterIndex) {
    // Goes through the menu like a user. The answer is queued before the entry is triggered,
    // because triggering opens the dialog at once.
    QMenu* menu = form.OpenPreviewMenu(QPoint(5, 5));
    platform.Answers.push_back({true, {name}, filterIndex});
    ActionCaptioned(*menu, QString::fromUtf8("Export palette\u2026"))->trigger();
  }

  static inline const QString Untouched = QStringLiteral("(untouched)");
  testutil::TempDir dir;
  // Declared before form, which is constructed with a reference to it and destroyed first.
  ScriptedPlatform platform;
  TMainForm form{platform};
};

TEST_F(PaletteMenuTest, BeforeAnyRunTheMenuHoldsOnlyDisabledEntries) {
  // There is no menu object until the first one has been opened.
  EXPECT_EQ(form.PreviewMenu(), nullptr);
  EXPECT_EQ(form.PreviewToolTip(QPoint(5, 5)), "");
  // A place inside cell 0, a grid line and the lower right corner give the same menu, as without a
  // result no place has a colour to offer.
  for (const QPoint at : {QPoint(5, 5), QPoint(11, 0), QPoint(119, 119)}) {
    QMenu* menu = form.OpenPreviewMenu(at);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Captions(*menu),
              (std::vector<std::string>{"Copy all colours", "-", "Export palette\u2026"}));
    for (QAction* action : menu->actions()) {
      EXPECT_TRUE(action->isSeparator() || !action->isEnabled()) << action->text().toStdString();
      action->trigger();  // a disabled action does nothing
    }
  }
  // An export that had started would have left a dialog in this record.
  EXPECT_TRUE(platform.Dialogs.empty());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), Untouched);
}

TEST_F(PaletteMenuTest, TooltipShowsTheSwatchsValuesAndNothingOffIt) {
  RunOn({Bands()});
  ASSERT_EQ(form.PaletteStats()->LineCount(), 100);
  const struct {
    QPoint at;
    std::optional<int32_t> cell;
  } cases[] = {
      {{0, 0}, 0},      {{10, 10}, 0},  {{5, 5}, 0},
      {{11, 5}, {}},    {{5, 11}, {}},  {{11, 11}, {}},  // grid lines
      {{12, 0}, 1},     {{12 * 3 + 4, 12 * 7 + 2}, 73},  {{119 - 1, 119 - 1}, 99},
      {{119, 50}, {}},  {{-1, 5}, {}},  {{120, 5}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.at.x() << ", " << c.at.y() << ")");
    EXPECT_EQ(form.PreviewCellAt(c.at), c.cell);
    EXPECT_EQ(form.PreviewToolTip(c.at).toStdString(), c.cell ? ExpectedSwatchText(*c.cell) : "");
  }
  // The first line in full, against the colour text it came from.
  const std::string text = form.PreviewToolTip(QPoint(0, 0)).toStdString();
  // Checks the start of the text against the palette's own colour text, a route that does not pass
  // through the JSON export.
  EXPECT_EQ(text.rfind(HexOfColorText(form.PaletteStats()->Name(0)) + "\nrgb(", 0), 0u) << text;

  // The platform's tooltip event shows it over the swatch, and none on a
  // grid line.
  form.show();
  // Sends the tooltip event directly, which avoids waiting for the hover delay and does not depend
  // on where the pointer is.
  const auto hover = [&](QPoint at) {
    QHelpEvent help(QEvent::ToolTip, at, form.imgPalette->mapToGlobal(at));
    QApplication::sendEvent(form.imgPalette, &help);
  };
  hover(QPoint(5, 5));
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text().toStdString(), ExpectedSwatchText(0));
  hover(QPoint(11, 5));
  // Qt hides a tooltip with a short delay, so the test waits instead of checking at once.
  EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
}

TEST_F(PaletteMenuTest, EmptyCellsShowNoTooltipAndOfferNoSingleColour) {
  RunOn({Flat()});
  ASSERT_EQ(form.PaletteStats()->LineCount(), 1);
  EXPECT_EQ(form.PreviewToolTip(QPoint(5, 5)).toStdString(), ExpectedSwatchText(0));
  EXPECT_NE(form.PreviewToolTip(QPoint(5, 5)).toStdString().find("\n100.0 % of pixels"), std::string::npos);
  // (17, 5) lies inside the swatch area of cell 1, but the list has a single line, so the cell
  // counts as empty just like a grid line.
  EXPECT_EQ(form.PreviewToolTip(QPoint(17, 5)), "");  // cell 1: empty
  EXPECT_EQ(form.PreviewCellAt(QPoint(17, 5)), std::nullopt);
  QMenu* menu = form.OpenPreviewMenu(QPoint(17, 5));
  EXPECT_EQ(Captions(*menu), (std::vector<std::string>{"Copy all colours", "-", "Export palette\u2026"}));
  // A separator is an action too and reports itself as enabled, hence three values for two
  // entries.
  EXPECT_EQ(Enabled(*menu), (std::vector<bool>{true, true, true}));
}

TEST_F(PaletteMenuTest, CopyEntriesPutColourTextOnTheClipboardAndChangeNothingElse) {
  RunOn({Bands()});
  const State before = StateNow();
  const TPaletteStats& stats = *form.PaletteStats();
  std::string all;
  // The expected list has one colour per line in the order of the palette, and its last line ends
  // with a line break as well.
  for (int32_t k = 0; k < stats.LineCount(); ++k) all += JsonHex(k) + "\n";
  EXPECT_EQ(ColourListText(stats), all);

  const struct {
    QPoint at;
    // The cells are worked out from the pixels: (118, 118) is column 9 of row 9, cell 99, and (48,
    // 24) is column 4 of row 2, cell 24.
    int32_t cell;
  } cells[] = {{{3, 3}, 0}, {{12 * 9 + 10, 12 * 9 + 10}, 99}, {{12 * 4, 12 * 2}, 24}};
  for (const auto& c : cells) {
    SCOPED_TRACE(c.cell);
    QMenu* menu = form.OpenPreviewMenu(c.at);
    const std::string hex = JsonHex(c.cell);
    EXPECT_EQ(Captions(*menu),
              (std::vector<std::string>{"Copy " + hex, "Copy all colours", "-", "Export palette\u2026"}));
    EXPECT_EQ(Enabled(*menu), (std::vector<bool>{true, true, true, true}));
    // Over a swatch the single colour is entry 0 and the whole list entry 1. Triggering both in
    // turn shows that the second replaces what the first put on the clipboard.
    menu->actions()[0]->trigger();
    EXPECT_EQ(Clipboard(), hex);
    menu->actions()[1]->trigger();
    EXPECT_EQ(Clipboard(), all);
  }
  // On a grid line the single colour is left out.
  EXPECT_EQ(Captions(*form.OpenPreviewMenu(QPoint(11, 3))),
            (std::vector<std::string>{"Copy all colours", "-", "Export palette\u2026"}));
  EXPECT_EQ(StateNow(), before);
  EXPECT_EQ(platform.Dialogs.size(), 1u);  // the run's source dialog only
  EXPECT_TRUE(platform.ErrorTexts.empty());
}

TEST_F(PaletteMenuTest, RightClickOpensTheMenuAndKeysWorkThroughIt) {
  RunOn({Bands()});
  form.show();
  QApplication::setActiveWindow(&form);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

  // A right click on swatch 5, as the platform reports it; then Down and
  // Return take the first entry.
  const QPoint at(12 * 5 + 2, 2);
  QContextMenuEvent click(QContextMenuEvent::Mouse, at, form.imgPalette->mapToGlobal(at));
  QApplication::sendEvent(form.imgPalette, &click);
  QMenu* menu = form.PreviewMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, 2000));
  EXPECT_EQ(Captions(*menu).front(), "Copy " + JsonHex(5));
  // A menu opened by the mouse has no entry selected yet, so the first Down lands on the first
  // one.
  QTest::keyClick(menu, Qt::Key_Down);
  QTest::keyClick(menu, Qt::Key_Return);
  EXPECT_EQ(Clipboard(), JsonHex(5));
  EXPECT_FALSE(menu->isVisible());

  // Shift+F10 and the Menu key open it from whatever has the focus, at the
  // swatch under the pointer, or without a single colour when the pointer
  // is elsewhere.
  form.cbxQuant->setFocus();
  // The expected texts are taken from the palette before any key is pressed. (29, 17) is column 2
  // of row 1, cell 12.
  const struct {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    std::optional<QPoint> pointer;
    std::string expectedFirst;
    std::string expectedClipboard;
  } cases[] = {
      {"Shift+F10, pointer away", Qt::Key_F10, Qt::ShiftModifier, std::nullopt, "Copy all colours",
       ColourListText(*form.PaletteStats())},
      {"Menu key, pointer on swatch 12", Qt::Key_Menu, Qt::NoModifier, QPoint(12 * 2 + 5, 12 + 5),
       "Copy " + JsonHex(12), JsonHex(12)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The pointer decides what the menu offers, so it is placed before the key press. (290, 5)
    // lies in the window but to the right of the preview.
    QCursor::setPos(c.pointer ? form.imgPalette->mapToGlobal(*c.pointer) : form.mapToGlobal(QPoint(290, 5)));
    // Reset for each case, so a text left by the previous one cannot pass for a successful copy.
    QGuiApplication::clipboard()->setText(Untouched);
    const QMenu* previous = form.PreviewMenu();
    QTest::keyClick(QApplication::focusWidget(), c.key, c.modifiers);
    QMenu* opened = form.PreviewMenu();
    // Each opening must produce a menu object of its own. Finding the previous one here would mean
    // that the key did nothing.
    ASSERT_NE(opened, previous);
    EXPECT_TRUE(QTest::qWaitFor([opened] { return opened->isVisible(); }, 2000));
    EXPECT_EQ(Captions(*opened).front(), c.expectedFirst);
    QTest::keyClick(opened, Qt::Key_Down);
    QTest::keyClick(opened, Qt::Key_Return);
    EXPECT_EQ(Clipboard(), c.expectedClipboard);
  }
  // Opening and closing the menus must give the focus back to the control that had it, and the
  // preview itself never takes it.
  EXPECT_EQ(QApplication::focusWidget(), form.cbxQuant);
  EXPECT_EQ(form.imgPalette->focusPolicy(), Qt::NoFocus);
}

TEST_F(PaletteMenuTest, CtrlCCopiesAllColoursFromAnyControlOnceAPaletteExists) {
  form.show();
  QApplication::setActiveWindow(&form);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  // The first press comes before any run, when there is nothing to copy and the clipboard must
  // stay as it is.
  form.bbtSource->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), Untouched);  // no palette yet

  RunOn({Bands()});
  const State before = StateNow();
  // The save button can be in this list because the run has enabled it. A disabled control could
  // not take the focus.
  for (QWidget* control : std::initializer_list<QWidget*>{form.bbtSource, form.cbxQuant, form.cbxColorSpace, form.bbtSave}) {
    SCOPED_TRACE(control->objectName().toStdString());
    // The marker is written back for each control, so each has to do the copying itself.
    QGuiApplication::clipboard()->setText(Untouched);
    control->setFocus();
    QTest::keyClick(control, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Clipboard(), ColourListText(*form.PaletteStats()));
  }
  EXPECT_EQ(StateNow(), before);
  EXPECT_EQ(platform.Dialogs.size(), 1u);  // the run's source dialog only
}

TEST_F(PaletteMenuTest, ExportDialogCarriesItsSettings) {
  RunOn({Flat()});
  platform.Answers.push_back({false, {}});
  // Calls the command directly instead of through the menu. The dialog is cancelled, so just its
  // settings matter.
  form.ExportPalette();
  ASSERT_EQ(platform.Dialogs.size(), 2u);
  // Entry 0 is the source dialog of the run, so the export dialog is entry 1.
  const DialogSeen& seen = platform.Dialogs[1];
  EXPECT_EQ(seen.Kind, fdkSave);
  EXPECT_EQ(seen.Title, "Export palette");
  EXPECT_EQ(seen.Filter, "GIMP palette|*.gpl|Adobe Swatch Exchange|*.ase|CSS|*.css|Hex list|*.hex|JSON|*.json");
  EXPECT_EQ(seen.FilterIndex, 1);
  // Agrees with the GIMP entry selected above, so a name typed without an extension fits the
  // preselected type.
  EXPECT_EQ(seen.DefaultExt, ".gpl");
  EXPECT_EQ(seen.Options, ofOverwritePrompt | ofPathMustExist | ofEnableSizing | ofViewDetail);
}

// A known extension in the name decides the format, whatever its case; with no extension, or one
// that is not a palette type, the chosen entry decides. So "typed.ASE" with entry 1 gives ASE, and
// "other.txt" with entry 4 a hex list.
TEST_F(PaletteMenuTest, ExportWritesThePaletteFileOfTheNamesTypeElseOfTheEntry) {
  RunOn({Bands()});
  const struct {
    const char* name;
    int32_t filterIndex;
    TPaletteFileFormat format;
  } cases[] = {
      {"sunset.gpl", 1, TPaletteFileFormat::GPL},
      {"sunset.ase", 2, TPaletteFileFormat::ASE},
      {"sunset.css", 3, TPaletteFileFormat::CSS},
      {"sunset.hex", 4, TPaletteFileFormat::Hex},
      {"sunset.json", 5, TPaletteFileFormat::JSON},
      {"typed.ASE", 1, TPaletteFileFormat::ASE},       // the typed extension wins
      {"typed.json", 4, TPaletteFileFormat::JSON},
      {"no-extension", 2, TPaletteFileFormat::ASE},    // the chosen entry's
      {"other.txt", 4, TPaletteFileFormat::Hex},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Moved away from 0 so that the reset after a successful export can be seen.
    form.pbQuant->setValue(1);
    const std::string name = dir.File(c.name);
    ExportAs(name, c.filterIndex);
    ASSERT_TRUE(platform.ErrorTexts.empty()) << platform.ErrorTexts.front().toStdString();
    // The file name is passed along because it can become part of the content, as with the palette
    // name in a .gpl file.
    EXPECT_EQ(testutil::ReadFileBytes(name), PaletteFileBytes(*form.PaletteStats(), c.format, name));
    EXPECT_EQ(form.StatusText().toStdString(), "Exported as " + name);
    EXPECT_EQ(form.pbQuant->value(), 0);
    EXPECT_TRUE(form.bbtSave->isEnabled());
  }
  // A GIMP palette is named after its file.
  const std::string gpl = testutil::ReadWholeFile(dir.File("sunset.gpl"));
  EXPECT_EQ(gpl.rfind("GIMP Palette\nName: sunset\n", 0), 0u) << gpl;

  // Exporting again over the same name replaces the file; a cancelled
  // dialog changes nothing.
  ExportAs(dir.File("sunset.gpl"), 1);
  // Equal text also shows that the second export did not append to the first.
  EXPECT_EQ(testutil::ReadWholeFile(dir.File("sunset.gpl")), gpl);
  form.pbQuant->setValue(1);
  const State before = StateNow();
  platform.Answers.push_back({false, {}});
  form.ExportPalette();
  EXPECT_EQ(StateNow(), before);
}

TEST_F(PaletteMenuTest, FailedExportShowsTheWritersMessageAndKeepsStatusAndBar) {
  RunOn({Bands()});
  // An ordinary file that the second path uses as if it were a folder, which gives a different
  // cause of failure from the missing folder in the first.
  testutil::WriteFileBytes(dir.File("plain"), {'x'});
  for (const char* relative : {"no-such-folder/palette.gpl", "plain/palette.ase"}) {
    SCOPED_TRACE(relative);
    platform.ErrorTexts.clear();
    form.pbQuant->setValue(1);
    // Taken after the bar is moved, so the comparison at the end includes the value 1.
    const State before = StateNow();
    const std::string name = dir.File(relative);
    ExportAs(name, 1);
    ASSERT_EQ(platform.ErrorTexts.size(), 1u);
    // Repeats the write with the same path to obtain the system's own message. The single byte
    // stands for any content, since the path alone makes it fail.
    const std::string message = MessageOf([&] { SaveBytesToFile(name, {'x'}); });
    EXPECT_EQ(platform.ErrorTexts[0], ErrorBoxText(message));
    EXPECT_EQ(platform.ErrorTitles[0], "Tintmill");
    EXPECT_EQ(StateNow(), before);
    EXPECT_EQ(platform.Terminations, 0);
  }
}

TEST_F(PaletteMenuTest, CopyAndExportDuringARunUseTheLastCompletedPalette) {
  RunOn({Flat()});
  // A copy by value: the next run replaces the window's palette, and the checks after it still
  // need the old one.
  const TPaletteStats previous = *form.PaletteStats();
  const std::string name = dir.File("during.json");
  bool acted = false;
  platform.OnEvents = [&] {
    // Acts once, while the run is under way and its own result does not exist yet, so the flat
    // palette must be the one in use.
    if (acted || !form.RunInProgress() || !form.StatusText().startsWith("Gathering")) return;
    // Set before the commands, because the handler may be called again while the status is still
    // the same.
    acted = true;
    form.OpenPreviewMenu(QPoint(5, 5))->actions()[0]->trigger();
    EXPECT_EQ(Clipboard(), HexOfColorText(previous.Name(0)));
    QGuiApplication::clipboard()->setText(Untouched);
    form.CopyAllColours();
    EXPECT_EQ(Clipboard(), ColourListText(previous));
    // Entry 1 is the GIMP type, but the .json in the name wins, which is why JSON is expected
    // below.
    ExportAs(name, 1);
  };
  RunOn({Bands()});
  ASSERT_TRUE(acted);
  EXPECT_EQ(testutil::ReadFileBytes(name), PaletteFileBytes(previous, TPaletteFileFormat::JSON, name));
  // The export's own status text has been overwritten by the later stages of the run.
  EXPECT_EQ(form.StatusText(), "Done; please save the palette image.");
  EXPECT_EQ(form.PaletteStats()->LineCount(), 100);
}

TEST_F(PaletteMenuTest, PreviewIsDescribedToAssistiveTechnology) {
  EXPECT_EQ(form.imgPalette->accessibleName(), "Palette preview");
  EXPECT_EQ(form.imgPalette->accessibleDescription(), "");
  RunOn({Bands()});
  const TPaletteStats& stats = *form.PaletteStats();
  int64_t total = 0;
  for (int32_t i = 0; i < stats.LineCount(); ++i) total += stats.PixelCount(i);
  // The description sums up the palette: the number of colours, then the first five with their
  // shares, the first after a colon and the others after commas.
  std::string expected = "100 colours, most frequent first";
  for (int32_t k = 0; k < 5; ++k)
    expected += (k == 0 ? ": " : ", ") + JsonHex(k) + " " + PixelShareText(stats.PixelCount(k), total);
  EXPECT_EQ(form.imgPalette->accessibleDescription().toStdString(), expected);

  // The hovered swatch describes itself; a grid line and leaving give the
  // whole again.
  const auto move = [&](QPoint at) {
    // Carries both the position in the preview and the one on screen, with no button held, as for
    // plain hovering.
    QMouseEvent event(QEvent::MouseMove, QPointF(at), form.imgPalette->mapToGlobal(QPointF(at)),
                      Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(form.imgPalette, &event);
  };
  // (15, 3) is in column 1 of row 0, so cell 1 is described.
  move(QPoint(12 + 3, 3));
  EXPECT_EQ(form.imgPalette->accessibleDescription().toStdString(), ExpectedSwatchText(1));
  move(QPoint(11, 3));
  EXPECT_EQ(form.imgPalette->accessibleDescription().toStdString(), expected);
  // Hovers a swatch again first, so that the leave event has a single description to take back.
  move(QPoint(3, 3));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(form.imgPalette, &leave);
  EXPECT_EQ(form.imgPalette->accessibleDescription().toStdString(), expected);
}

#ifdef TINTMILL_CLI
// The exported files against tintmill-cli's, the same pictures and
// settings, written under the same names.
TEST_F(PaletteMenuTest, ExportedFilesEqualTheCommandLineToolsByteForByte) {
  // The pictures go to the window and to the tool in the same order, and both use their default
  // settings, which the comparison relies on.
  RunOn({Bands(), Flat()});
  // Two folders allow the same file names on both sides. The names have to match because a palette
  // file can contain its own name.
  const fs::path cliFolder = dir.Path() / "cli";
  const fs::path windowFolder = dir.Path() / "window";
  fs::create_directory(cliFolder);
  fs::create_directory(windowFolder);
  const std::vector<std::string> names = {"beach.gpl", "beach.ase", "beach.css", "beach.hex", "beach.json"};
  std::vector<std::string> args = {TINTMILL_CLI, "palette"};
  // Adds two arguments per name, so one call of the tool writes all five files.
  for (const std::string& name : names) args.insert(args.end(), {"--export", name});
  args.insert(args.end(), {Bands(), Flat()});
  testutil::ProcessOptions options;
  // The export names are relative, so the tool writes them into the folder it is started in.
  options.folder = cliFolder;
  const testutil::ProcessResult cli = testutil::RunProcess(args, options);
  ASSERT_EQ(cli.status, 0) << cli.err;

  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const std::string name = (windowFolder / names[i]).string();
    // The names are listed in the order of the dialog's entries, which count from 1, so entry and
    // extension agree here.
    ExportAs(name, static_cast<int32_t>(i + 1));
    ASSERT_TRUE(platform.ErrorTexts.empty()) << platform.ErrorTexts.front().toStdString();
    // Compared with == inside EXPECT_TRUE, so a mismatch does not print the bytes of both files.
    EXPECT_TRUE(testutil::ReadFileBytes(name) == testutil::ReadFileBytes((cliFolder / names[i]).string()));
  }
}
#endif

}  // namespace
