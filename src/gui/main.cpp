// tintmill: the window program. Takes no arguments; formats register
// first, then the application object, then the main window, shown until it
// is closed.
#include <QApplication>

#include "gui/mainunit.h"
#include "gui/platform.h"
#include "imagefiles/fpimgformats.h"

int main(int argc, char** argv) {
  FormatRegistry();  // registers every image format, in their fixed order

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tintmill"));
  TQtPlatform platform;
  TMainForm mainForm(platform);
  mainForm.show();
  return QApplication::exec();
}
