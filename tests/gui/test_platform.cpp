// The platform layer's own pieces: filter texts as Qt name filters, the
// extension of a filter entry, the error box text, a cancelled dialog, the
// hard stop behind the error box's Cancel, and the real file dialog built
// from the window's settings (answered by the test, never by waiting),
// including its refusal of a name in a missing folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "gui/testutil_gui.h"
#include "imagefiles/testutil_files.h"

namespace {

TEST(QtNameFilters, EachDescriptionAndPatternPairBecomesOneFilter) {
  struct {
    const char* filter;
    QStringList expected;
  } const cases[] = {
      {"Supported images|*.bmp;*.jpg;*.jpeg;*.pcx;*.png;*.tga;*.tif;*.tiff;*.xpm",
       {"Supported images (*.bmp *.jpg *.jpeg *.pcx *.png *.tga *.tif *.tiff *.xpm)"}},
      {"JPEG image (immediate use)|*.jpg|PNG image (edit before saving as JPEG)|*.png",
       {"JPEG image (immediate use) (*.jpg)", "PNG image (edit before saving as JPEG) (*.png)"}},
      {"", {}},
      {"Lonely description", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    EXPECT_EQ(QtNameFilters(c.filter), c.expected);
  }
}

TEST(FilterExtension, FirstPatternOfTheEntry) {
  const std::string save = "JPEG|*.jpg|PNG|*.png";
  struct {
    std::string filter;
    int32_t index;
    QString expected;
  } const cases[] = {
      {save, 1, "jpg"},  {save, 2, "png"}, {save, 0, ""}, {save, 3, ""},
      {"Images|*.tif;*.tiff", 1, "tif"},   {"All|*.*", 1, ""}, {"All|*", 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter + " #" + std::to_string(c.index));
    EXPECT_EQ(FilterExtension(c.filter, c.index), c.expected);
  }
}

TEST(ErrorBoxText, MessageWithFullStopThenTheTwoChoices) {
  const QString tail =
      "\n\nPress OK to ignore and risk data corruption.\nPress Cancel to kill the program.";
  struct {
    const char* message;
    QString expected;
  } const cases[] = {
      {"Wrong image format", "Wrong image format." + tail},
      {"No source image to process.", "No source image to process." + tail},
      {"File \"x.jpg\" does not exist", "File \"x.jpg\" does not exist." + tail},
      {"100%s %d", "100%s %d." + tail},  // message text is not a format
      {"", "." + tail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(ErrorBoxText(c.message), c.expected);
  }
}

TEST(FileDialog, CancelEmptiesTheChosenFilesOnly) {
  ScriptedPlatform platform;
  TFileDialog dialog(platform, fdkOpen);
  platform.Answers.push_back({true, {"/x/a.jpg", "/x/b.jpg"}, 1});
  ASSERT_TRUE(dialog.Execute(nullptr));
  platform.Answers.push_back({false, {}});
  EXPECT_FALSE(dialog.Execute(nullptr));
  EXPECT_TRUE(dialog.Files.empty());
  EXPECT_EQ(dialog.FileName, "/x/a.jpg");
  EXPECT_EQ(dialog.FilterIndex, 1);
}

TEST(QtPlatformDeathTest, TerminateEndsTheProgramAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(TQtPlatform().Terminate(), ::testing::ExitedWithCode(EXIT_FAILURE), "");
}

// Answers the real save dialog once it is open: picks a filter entry and
// types a name, then accepts; rejects anything still open after a while.
class SaveDialogDriver {
 public:
  SaveDialogDriver(int filterEntry, QString typedName)
      : FFilterEntry(filterEntry), FTypedName(std::move(typedName)) {
    QTimer::singleShot(0, [this] { Answer(); });
  }
  QString Title;
  QStringList NameFilters;
  QString SuffixAfterChoice;

 private:
  void Answer() {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) {
      if (++FTries < 200) QTimer::singleShot(10, [this] { Answer(); });
      return;
    }
    Title = dialog->windowTitle();
    NameFilters = dialog->nameFilters();
    dialog->selectNameFilter(NameFilters.value(FFilterEntry - 1));
    emit dialog->filterSelected(NameFilters.value(FFilterEntry - 1));
    SuffixAfterChoice = dialog->defaultSuffix();
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (edit) edit->setText(FTypedName);
    QTimer::singleShot(0, dialog, [dialog] { static_cast<QDialog*>(dialog)->accept(); });
    QTimer::singleShot(3000, dialog, [dialog] { dialog->reject(); });
  }
  int FFilterEntry;
  QString FTypedName;
  int FTries = 0;
};

// The save dialog as the window sets it up.
void SetUpAsTheWindowsSaveDialog(TFileDialog& dialog, const std::string& folder) {
  dialog.Title = "Save palette image";
  dialog.Filter = "JPEG image (immediate use)|*.jpg|PNG image (edit before saving as JPEG)|*.png";
  dialog.DefaultExt = ".jpg";
  dialog.InitialDir = folder;
  dialog.Options = ofOverwritePrompt | ofPathMustExist;
}

TEST(QtPlatform, SaveDialogReportsTheChosenEntryAndItsExtension) {
  testutil::TempDir dir;
  struct {
    int entry;
    QString typed;
    std::string expectedName;
    QString suffix;
  } const cases[] = {
      {2, "palette", "palette.png", "png"},       // no extension: the entry's
      {2, "palette.jpg", "palette.jpg", "png"},   // a typed extension stays
      {1, "picture", "picture.jpg", "jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    TQtPlatform platform;
    TFileDialog dialog(platform, fdkSave);
    SetUpAsTheWindowsSaveDialog(dialog, dir.Path().string());
    SaveDialogDriver driver(c.entry, c.typed);
    ASSERT_TRUE(dialog.Execute(nullptr));
    EXPECT_EQ(driver.Title, "Save palette image");
    EXPECT_EQ(driver.NameFilters, QtNameFilters(dialog.Filter));
    EXPECT_EQ(driver.SuffixAfterChoice, c.suffix);
    EXPECT_EQ(dialog.FilterIndex, c.entry);
    EXPECT_EQ(dialog.FileName, dir.File(c.expectedName));
  }
}

// Answers the real save dialog in steps: types a name and accepts; if Qt
// or the dialog then shows a message, notes its text and closes it, and
// types the next name. Every dialog still open after a while is rejected.
class StepwiseDialogDriver {
 public:
  explicit StepwiseDialogDriver(QStringList typedNames) : FNames(std::move(typedNames)) {
    Poll();
    FSafety.setSingleShot(true);
    QObject::connect(&FSafety, &QTimer::timeout, [] {
      while (auto* open = qobject_cast<QDialog*>(QApplication::activeModalWidget())) open->reject();
    });
    FSafety.start(5000);
  }
  QStringList Messages;          // the texts of the message boxes, in order
  int DialogOpenAfterMessage = 0;  // times the file dialog stayed open

 private:
  void Poll() {
    QTimer::singleShot(10, &FContext, [this] { Step(); });
  }
  void Step() {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      Messages << box->text();
      box->accept();
      FAfterMessage = true;
    } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
      if (FAfterMessage) ++DialogOpenAfterMessage;
      FAfterMessage = false;
      if (FNames.isEmpty()) return;  // nothing left to type: the safety timer ends it
      auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (edit) edit->setText(FNames.takeFirst());
      // The dialog's own accept button, as a user presses it.
      QTimer::singleShot(0, dialog, [dialog] {
        for (QAbstractButton* button : dialog->findChild<QDialogButtonBox*>()->buttons())
          if (dialog->findChild<QDialogButtonBox*>()->buttonRole(button) ==
                  QDialogButtonBox::AcceptRole &&
              button->isEnabled())
            button->click();
      });
    } else if (++FTries > 400) {
      return;
    }
    Poll();
  }
  QStringList FNames;
  QObject FContext;
  QTimer FSafety;
  int FTries = 0;
  bool FAfterMessage = false;
};

TEST(QtPlatform, SaveDialogRefusesANameWhoseFolderIsMissing) {
  testutil::TempDir dir;
  testutil::WriteFileBytes(dir.File("plain.jpg"), {'x'});
  const struct {
    const char* name;
    QString typed;
    QString folder;  // the one the message names
  } cases[] = {
      {"missing folder", "nofolder/palette.jpg", QString::fromStdString(dir.File("nofolder"))},
      {"missing folders", "no/such/palette", QString::fromStdString(dir.File("no/such"))},
      {"a file for a folder", "plain.jpg/palette.jpg", QString::fromStdString(dir.File("plain.jpg"))},
      {"absolute name", QString::fromStdString(dir.File("gone/p.png")),
       QString::fromStdString(dir.File("gone"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TQtPlatform platform;
    TFileDialog dialog(platform, fdkSave);
    SetUpAsTheWindowsSaveDialog(dialog, dir.Path().string());
    // The refused name, then one in an existing folder.
    StepwiseDialogDriver driver({c.typed, "palette.jpg"});
    ASSERT_TRUE(dialog.Execute(nullptr));
    EXPECT_EQ(driver.Messages,
              QStringList{c.folder + "\nFolder not found.\nPlease verify the correct folder name was given."});
    EXPECT_EQ(driver.DialogOpenAfterMessage, 1);
    EXPECT_EQ(dialog.FileName, dir.File("palette.jpg"));
  }

  // Without the option the folder is not checked (the save itself fails).
  TQtPlatform platform;
  TFileDialog dialog(platform, fdkSave);
  dialog.Filter = "JPEG|*.jpg";
  dialog.InitialDir = dir.Path().string();
  StepwiseDialogDriver driver({"nofolder/palette.jpg"});
  ASSERT_TRUE(dialog.Execute(nullptr));
  EXPECT_TRUE(driver.Messages.isEmpty());
  EXPECT_EQ(dialog.FileName, dir.File("nofolder/palette.jpg"));
}

TEST(QtPlatform, SaveDialogAcceptsAnExistingSubfolder) {
  testutil::TempDir dir;
  std::filesystem::create_directory(dir.Path() / "sub");
  TQtPlatform platform;
  TFileDialog dialog(platform, fdkSave);
  dialog.Filter = "JPEG image (immediate use)|*.jpg|PNG image (edit before saving as JPEG)|*.png";
  dialog.DefaultExt = ".jpg";
  dialog.InitialDir = dir.Path().string();
  dialog.Options = ofOverwritePrompt | ofPathMustExist;
  StepwiseDialogDriver driver({"sub/palette"});
  ASSERT_TRUE(dialog.Execute(nullptr));
  EXPECT_TRUE(driver.Messages.isEmpty());
  EXPECT_EQ(dialog.FileName, dir.File("sub/palette.jpg"));
}

// The export dialog as the window sets it up, on the real platform: a
// name typed without extension gets the chosen entry's, a typed one stays.
TEST(QtPlatform, ExportDialogGivesANameWithoutExtensionTheEntrysExtension) {
  testutil::TempDir dir;
  ScriptedPlatform scripted;
  const TMainForm form(scripted);
  struct {
    int entry;
    QString typed;
    std::string expectedName;
  } const cases[] = {
      {1, "warm", "warm.gpl"}, {2, "warm", "warm.ase"}, {3, "warm", "warm.css"},
      {4, "warm", "warm.hex"}, {5, "warm", "warm.json"}, {2, "warm.css", "warm.css"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.toStdString() + " #" + std::to_string(c.entry));
    TQtPlatform platform;
    TFileDialog dialog(platform, fdkSave);
    dialog.Title = form.dlgExport.Title;
    dialog.Filter = form.dlgExport.Filter;
    dialog.FilterIndex = form.dlgExport.FilterIndex;
    dialog.DefaultExt = form.dlgExport.DefaultExt;
    dialog.Options = form.dlgExport.Options;
    dialog.InitialDir = dir.Path().string();
    SaveDialogDriver driver(c.entry, c.typed);
    ASSERT_TRUE(dialog.Execute(nullptr));
    EXPECT_EQ(driver.Title, "Export palette");
    EXPECT_EQ(dialog.FilterIndex, c.entry);
    EXPECT_EQ(dialog.FileName, dir.File(c.expectedName));
  }
}

// Answers the real error box once it is open, with a key or a button.
class ErrorBoxDriver {
 public:
  explicit ErrorBoxDriver(std::function<void(QMessageBox&)> answer) : FAnswer(std::move(answer)) {
    Poll();
  }
  QString CancelCaption;

 private:
  void Poll() {
    QTimer::singleShot(10, &FContext, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) {
        if (++FTries < 300) Poll();
        return;
      }
      if (QAbstractButton* cancel = box->button(QMessageBox::Cancel)) CancelCaption = cancel->text();
      FAnswer(*box);
      // Never left open: a box still there after the answer is closed.
      QTimer::singleShot(3000, box, [box] { box->done(-1); });
    });
  }
  std::function<void(QMessageBox&)> FAnswer;
  QObject FContext;
  int FTries = 0;
};

TEST(QtPlatform, EscapeInTheErrorBoxActsAsOkAndCancelKeepsItsButton) {
  const struct {
    const char* name;
    std::function<void(QMessageBox&)> answer;
    bool expectedOK;
  } cases[] = {
      {"Escape", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }, true},
      {"Return", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }, true},
      {"the OK button", [](QMessageBox& box) { box.button(QMessageBox::Ok)->click(); }, true},
      {"the Cancel button", [](QMessageBox& box) { box.button(QMessageBox::Cancel)->click(); }, false},
  };
  QString cancelCaption;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ErrorBoxDriver driver(c.answer);
    EXPECT_EQ(TQtPlatform().ShowErrorBox(nullptr, "Tintmill", ErrorBoxText("Wrong image format")),
              c.expectedOK);
    EXPECT_FALSE(driver.CancelCaption.isEmpty());
    cancelCaption = driver.CancelCaption;
  }
  // Cancel's caption is Qt's own for the button, accelerator and all.
  QMessageBox plain(QMessageBox::Critical, "", "", QMessageBox::Ok | QMessageBox::Cancel);
  EXPECT_EQ(cancelCaption, plain.button(QMessageBox::Cancel)->text());
}

}  // namespace
