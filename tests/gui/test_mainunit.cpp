// The main window before any command: controls, captions, states, tab
// order, accelerators, dialogs' settings, pictures; and the source command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QAbstractItemView>
#include <QApplication>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>

#include "gui/testutil_gui.h"

namespace {

// Each test gets a fresh window that has run no command. The platform is declared first because
// the window is constructed with a reference to it and must be destroyed before it.
class MainFormTest : public ::testing::Test {
 protected:
  ScriptedPlatform platform;
  TMainForm form{platform};
};

// One expected control, looked up by object name. An empty caption means that the text is not
// compared here, as for the combo boxes or the method label, whose marked-up text is checked with
// the accelerators.
struct ControlCase {
  const char* name;
  QRect geometry;  // in the parent's coordinates
  QString caption;
  bool enabled;
};

TEST_F(MainFormTest, ControlsStartAtTheirPlacesWithTheirCaptionsAndStates) {
  EXPECT_EQ(form.objectName(), "MainForm");
  EXPECT_EQ(form.windowTitle(), "Tintmill");
  EXPECT_EQ(form.size(), QSize(305, 183));
  // The preview's position counts from its panel, so with the panel at (8, 8) and the preview at
  // (4, 4) it starts 12 pixels from the window's corner.
  const ControlCase cases[] = {
      {"pnlPalette", {8, 8, 128, 128}, {}, true},
      {"imgPalette", {4, 4, 120, 120}, {}, true},
      {"bbtSource", {144, 8, 153, 25}, "S&ource image(s)", true},
      {"lblMQuant", {146, 40, 69, 16}, {}, true},
      {"lblColorSpace", {224, 39, 63, 16}, "&Color space", true},
      {"cbxQuant", {144, 56, 72, 23}, {}, true},
      {"cbxColorSpace", {224, 56, 73, 23}, {}, true},
      {"bbtProcess", {144, 80, 153, 25}, "Calculate &palette", false},
      {"bbtSave", {144, 112, 153, 25}, "&Save palette image", false},
      {"pbQuant", {8, 144, 288, 11}, {}, false},
      {"stbStatus", {0, 160, 305, 23}, {}, true},
  };
  for (const ControlCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The search goes through all descendants, which is needed for the preview because it sits
    // inside the panel and not directly in the window.
    auto* widget = form.findChild<QWidget*>(c.name);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->geometry(), c.geometry);
    EXPECT_EQ(widget->isEnabled(), c.enabled);
    // The cast gives null for other kinds of widget, so one table can hold buttons, labels and
    // controls without a caption.
    if (auto* button = qobject_cast<QAbstractButton*>(widget); button && !c.caption.isEmpty()) {
      EXPECT_EQ(button->text(), c.caption);
    }
    if (auto* label = qobject_cast<QLabel*>(widget); label && !c.caption.isEmpty()) {
      EXPECT_EQ(label->text(), c.caption);
    }
  }
  EXPECT_EQ(form.imgPalette->parentWidget(), form.pnlPalette);
  EXPECT_FALSE(form.imgPalette->HasPicture());  // an empty picture until the first run
  EXPECT_EQ(form.StatusText(), "");
  EXPECT_FALSE(form.stbStatus->isSizeGripEnabled());
  EXPECT_EQ(form.pbQuant->minimum(), 0);
  // The bar has a range of 0 to 100 until a run sets its maximum to the number of pictures.
  EXPECT_EQ(form.pbQuant->maximum(), 100);
  EXPECT_EQ(form.pbQuant->value(), 0);
  EXPECT_EQ(form.Palette(), nullptr);
  EXPECT_EQ(form.PaletteStats(), nullptr);
}

// Items and start index are pinned twice: as literal texts, which fix what the user reads, and
// against the core's tables, which fix what an index means. A run passes on the index, so a
// different order would select another method or colour space without any error.
TEST_F(MainFormTest, ComboBoxesAreDropDownListsWithTheirItems) {
  struct {
    QComboBox* combo;
    QStringList items;
    int index;
  } const cases[] = {
      {form.cbxQuant, {"Median cut", "Octree"}, 0},
      {form.cbxColorSpace, {"RGB", "YUV 1:1:1", "YUV 4:1:1", "YUV 1:4:4"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.combo->objectName().toStdString());
    EXPECT_FALSE(c.combo->isEditable());
    QStringList items;
    for (int i = 0; i < c.combo->count(); ++i) items << c.combo->itemText(i);
    EXPECT_EQ(items, c.items);
    EXPECT_EQ(c.combo->currentIndex(), c.index);
    // The row height is asked of the open list's view, not of the closed box, whose height is
    // covered by the geometry table.
    EXPECT_EQ(c.combo->view()->sizeHintForRow(0), 15);
  }
  // The items are the core's choices, in the same order.
  for (int i = 0; i < form.cbxQuant->count(); ++i)
    EXPECT_EQ(form.cbxQuant->itemText(i).toStdString(), MethodChoices[i].Caption);
  for (int i = 0; i < form.cbxColorSpace->count(); ++i)
    EXPECT_EQ(form.cbxColorSpace->itemText(i).toStdString(), ColorSpaceChoices[i].Caption);
  // The start index must be the core's default as well, so that a run with untouched boxes uses
  // the core's default settings.
  EXPECT_EQ(form.cbxQuant->currentIndex(), DefaultQuantizeMethod);
  EXPECT_EQ(form.cbxColorSpace->currentIndex(), DefaultColorSpaceMode);
}

TEST_F(MainFormTest, WindowHasMinimiseAndSystemMenuButNoMaximise) {
  const Qt::WindowFlags flags = form.windowFlags();
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
}

// Compares the space that each text needs under the current font and style with the fixed
// geometry. A longer caption or a larger font fails here before it would be cut off on screen.
TEST_F(MainFormTest, EveryCaptionFitsItsControl) {
  for (QPushButton* button : {form.bbtSource, form.bbtProcess, form.bbtSave}) {
    SCOPED_TRACE(button->objectName().toStdString());
    EXPECT_LE(button->sizeHint().width(), button->width());
    EXPECT_LE(button->fontMetrics().height(), button->height());
  }
  for (QLabel* label : {form.lblMQuant, form.lblColorSpace}) {
    SCOPED_TRACE(label->objectName().toStdString());
    EXPECT_LE(label->sizeHint().width(), label->width());
    EXPECT_LE(label->sizeHint().height(), label->height());
  }
  for (QComboBox* combo : {form.cbxQuant, form.cbxColorSpace}) {
    // A combo box has no direct query for its text area, so the style is asked for it. The option
    // must carry the box's own rectangle, since the edit field is computed from it.
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.rect = combo->rect();
    const QRect field =
        combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    // The label is drawn one pixel inside the field on either side.
    for (int i = 0; i < combo->count(); ++i) {
      SCOPED_TRACE(combo->itemText(i).toStdString());
      // Two pixels go to the margins: a field 50 pixels wide leaves 48 for the longest item.
      EXPECT_LE(combo->fontMetrics().horizontalAdvance(combo->itemText(i)), field.width() - 2);
    }
  }
}

TEST_F(MainFormTest, ButtonsAndWindowCarryTheirPictures) {
  for (QPushButton* button : {form.bbtSource, form.bbtProcess, form.bbtSave}) {
    SCOPED_TRACE(button->objectName().toStdString());
    EXPECT_EQ(button->iconSize(), QSize(16, 16));
    const QImage picture = button->icon().pixmap(16, 16).toImage();
    ASSERT_FALSE(picture.isNull());  // null when the SVG icon engine is missing
    // Transparency lets the button's face show around the symbol instead of a solid square.
    EXPECT_TRUE(picture.hasAlphaChannel());
  }
  // QIcon may return a smaller pixmap than requested, so an exact size shows that the window icon
  // can supply that size.
  for (int size : {16, 32, 48}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(form.windowIcon().pixmap(size, size).size(), QSize(size, size));
  }
}

TEST_F(MainFormTest, TabOrderRunsThroughTheFocusableControls) {
  std::vector<QWidget*> chain;
  QWidget* w = form.bbtSource;
  // The focus chain is a ring, so the walk ends when it is back at its start. The condition is
  // tested at the end because it already holds before the first step.
  do {
    // The ring also contains widgets that Tab passes over, such as labels and the window itself,
    // and these are left out by their focus policy.
    if (w->focusPolicy() & Qt::TabFocus) chain.push_back(w);
    w = w->nextInFocusChain();
  } while (w != form.bbtSource);
  const std::vector<QWidget*> expected = {form.bbtSource, form.bbtProcess, form.bbtSave,
                                          form.cbxQuant, form.cbxColorSpace};
  EXPECT_EQ(chain, expected);
  for (QWidget* none : std::initializer_list<QWidget*>{form.lblMQuant, form.lblColorSpace,
                                                       form.imgPalette, form.stbStatus})
    EXPECT_EQ(none->focusPolicy(), Qt::NoFocus) << none->objectName().toStdString();
}

TEST_F(MainFormTest, AcceleratorsFocusTheColourSpaceAndNothingForTheMethod) {
  form.show();
  QApplication::setActiveWindow(&form);
  // Focus and shortcuts depend on the window being active, which the window system may grant with
  // a delay.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  // A known starting point: the first accelerator must leave the focus here, and the second must
  // move it away.
  form.bbtSource->setFocus();

  // "&Quantization" shows its letter underlined but has no control to focus.
  EXPECT_EQ(form.lblMQuant->text(), "<u>Q</u>uantization");
  EXPECT_EQ(form.lblMQuant->buddy(), nullptr);
  QTest::keyClick(&form, Qt::Key_Q, Qt::AltModifier);
  EXPECT_EQ(QApplication::focusWidget(), form.bbtSource);

  EXPECT_EQ(form.lblColorSpace->buddy(), form.cbxColorSpace);
  QTest::keyClick(&form, Qt::Key_C, Qt::AltModifier);
  EXPECT_EQ(QApplication::focusWidget(), form.cbxColorSpace);

  // A button's accelerator runs its command.
  platform.Answers.push_back({false, {}});
  QTest::keyClick(&form, Qt::Key_O, Qt::AltModifier);
  // The shortcut clicks with a short animation.
  EXPECT_TRUE(QTest::qWaitFor([this] { return platform.Dialogs.size() == 1; }, 2000));
}

TEST_F(MainFormTest, DialogsCarryTheirSettings) {
  platform.Answers.push_back({false, {}});
  form.bbtSource->click();
  // The save button is disabled until a run has given a result, and Qt ignores a click on a
  // disabled button. Enabling it by hand reaches the dialog without a run.
  form.bbtSave->setEnabled(true);
  // Cancelling matters here, as there is no result that could be saved.
  platform.Answers.push_back({false, {}});
  form.bbtSave->click();
  ASSERT_EQ(platform.Dialogs.size(), 2u);

  // Dialogs are recorded in the order in which they were opened: the source dialog first, then the
  // save dialog.
  const DialogSeen& open = platform.Dialogs[0];
  EXPECT_EQ(open.Kind, fdkOpen);
  EXPECT_EQ(open.Title, "Select source image(s)");
  EXPECT_EQ(open.Filter, "Supported images|*.bmp;*.jpg;*.jpeg;*.pcx;*.png;*.tga;*.tif;*.tiff;*.xpm");
  EXPECT_EQ(open.FilterIndex, 1);
  EXPECT_EQ(open.DefaultExt, "");
  EXPECT_EQ(open.InitialDir, ".");
  EXPECT_EQ(open.Options,
            ofAllowMultiSelect | ofPathMustExist | ofFileMustExist | ofEnableSizing | ofViewDetail);

  const DialogSeen& save = platform.Dialogs[1];
  EXPECT_EQ(save.Kind, fdkSave);
  EXPECT_EQ(save.Title, "Save palette image");
  EXPECT_EQ(save.Filter,
            "JPEG image (immediate use)|*.jpg|PNG image (edit before saving as JPEG)|*.png");
  // Filter entries are counted from 1, so this selects JPEG and agrees with the default extension
  // below.
  EXPECT_EQ(save.FilterIndex, 1);
  EXPECT_EQ(save.DefaultExt, ".jpg");
  EXPECT_EQ(save.InitialDir, "");
  EXPECT_EQ(save.Options, ofOverwritePrompt | ofPathMustExist | ofEnableSizing | ofViewDetail);
}

// One window goes through all the steps, and each builds on the one before. The Calculate button
// is enabled by the first confirmed choice that has at least one file, and a later cancel does not
// disable it again.
TEST_F(MainFormTest, ConfirmedSourceSelectionEnablesCalculateAndCancelChangesNothing) {
  platform.Answers.push_back({false, {}});
  form.bbtSource->click();
  EXPECT_FALSE(form.bbtProcess->isEnabled());

  platform.Answers.push_back({true, {}});  // confirmed with no file
  form.bbtSource->click();
  EXPECT_FALSE(form.bbtProcess->isEnabled());

  platform.Answers.push_back({true, {"/a/one.jpg", "/a/two.jpg"}});
  form.bbtSource->click();
  EXPECT_TRUE(form.bbtProcess->isEnabled());
  EXPECT_EQ(form.dlgSource.Files, (std::vector<std::string>{"/a/one.jpg", "/a/two.jpg"}));

  // A second choice replaces the first; a cancel empties the list but
  // leaves the button, the status text and everything else alone.
  platform.Answers.push_back({true, {"/b/three.jpg"}});
  form.bbtSource->click();
  EXPECT_EQ(form.dlgSource.Files, (std::vector<std::string>{"/b/three.jpg"}));
  platform.Answers.push_back({false, {}});
  form.bbtSource->click();
  EXPECT_TRUE(form.bbtProcess->isEnabled());
  EXPECT_TRUE(form.dlgSource.Files.empty());
  EXPECT_EQ(form.StatusText(), "");
  EXPECT_TRUE(platform.ErrorTexts.empty());
}

}  // namespace
