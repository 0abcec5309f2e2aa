// tintmill-screenshot OUT.png PICTURE...: the real window on the current
// display, its source dialog answered with the given pictures, one palette
// run with the default choices, the preview's menu opened on the first
// swatch as a right click opens it, then a picture of the window's area of
// the screen (menu included) saved as PNG. Everything else (run, preview,
// menu, error box) is the program's own.
#include <cstdio>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include "gui/mainunit.h"
#include "gui/platform.h"
#include "imagefiles/fpimgformats.h"

namespace {

class TChosenFilesPlatform : public TQtPlatform {
 public:
  explicit TChosenFilesPlatform(std::vector<std::string> files) : FFiles(std::move(files)) {}
  bool ExecuteFileDialog(QWidget* parent, TFileDialog& dialog) override {
    if (dialog.Kind != fdkOpen) return TQtPlatform::ExecuteFileDialog(parent, dialog);
    dialog.Files = FFiles;
    dialog.FileName = FFiles.front();
    return true;
  }

 private:
  std::vector<std::string> FFiles;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: tintmill-screenshot OUT.png PICTURE...\n");
    return 2;
  }
  FormatRegistry();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tintmill"));

  std::vector<std::string> files;
  for (int i = 2; i < argc; ++i)
    files.push_back(QFileInfo(QString::fromLocal8Bit(argv[i])).absoluteFilePath().toStdString());
  TChosenFilesPlatform platform(files);
  TMainForm form(platform);
  form.show();
  QApplication::processEvents();

  form.bbtSource->click();
  form.bbtProcess->click();
  QApplication::processEvents();
  if (!form.PaletteStats()) {
    std::fprintf(stderr, "tintmill-screenshot: the run did not complete\n");
    return 1;
  }
  // The menu is a window of its own: the screen shows it over the form.
  form.OpenPreviewMenu(QPoint(5, 5));
  QEventLoop settle;
  QTimer::singleShot(500, &settle, &QEventLoop::quit);
  settle.exec();
  const QPoint origin = form.mapToGlobal(QPoint(0, 0));
  const QPixmap shot =
      form.screen()->grabWindow(0, origin.x(), origin.y(), form.width(), form.height());
  if (!shot.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "tintmill-screenshot: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
