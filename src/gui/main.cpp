// tintmill: the window program. The command line is read first, so --help
// and --version answer without a display; then the formats register, then
// the application object, then the main window, with the files named on
// the command line already chosen, shown until it is closed. Without a
// display Qt's platform plugin fails inside the application object and
// aborts; the program says so in one line and ends with status 1 instead.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include <QApplication>

#include "gui/mainunit.h"
#include "gui/platform.h"
#include "imagefiles/fpimgformats.h"

namespace {

constexpr int ExitUsage = 2;

const char* const HelpText =
    "Usage: tintmill [FILE...]\n"
    "Makes a colour palette from pictures: opens the Tintmill window with the\n"
    "given pictures chosen as sources, ready for \"Calculate palette\".\n"
    "Names that are not existing files are left out, with a message.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "  --         end of options: every later argument is a file name\n"
    "\n"
    "Without a window, tintmill-cli makes the same palette (tintmill-cli --help).\n";

constexpr int ExitNoDisplay = 1;

// Qt's messages while the application object starts. They are held back:
// when the platform plugin fails (Qt then raises a fatal message and would
// abort), a person without a display gets one line that says what to do;
// otherwise they are passed on unchanged once the start has succeeded.
class TStartupMessages {
 public:
  TStartupMessages() : FPrevious(qInstallMessageHandler(&TStartupMessages::Handle)) {}
  ~TStartupMessages() { PassOn(); }
  TStartupMessages(const TStartupMessages&) = delete;
  TStartupMessages& operator=(const TStartupMessages&) = delete;

  // Restores Qt's handler and hands it what was held back.
  void PassOn() {
    if (FPassedOn) return;
    FPassedOn = true;
    qInstallMessageHandler(FPrevious);
    const std::lock_guard<std::mutex> lock(FMutex);
    for (const THeld& m : FHeld)
      FPrevious(m.Type, QMessageLogContext(m.File.c_str(), m.Line, m.Function.c_str(),
                                           m.Category.c_str()),
                m.Text);
    FHeld.clear();
  }

 private:
  struct THeld {
    QtMsgType Type;
    std::string File, Function, Category;
    int Line;
    QString Text;
  };

  static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
      const std::lock_guard<std::mutex> lock(FMutex);
      FHeld.push_back({type, context.file ? context.file : "", context.function ? context.function : "",
                       context.category ? context.category : "", context.line, text});
      return;
    }
    // A platform the user named may fail for reasons of its own: show Qt's
    // account of it first.
    if (std::getenv("QT_QPA_PLATFORM")) {
      const std::lock_guard<std::mutex> lock(FMutex);
      for (const THeld& m : FHeld) std::fprintf(stderr, "%s\n", qPrintable(m.Text));
      std::fprintf(stderr, "%s\n", qPrintable(text));
    }
    std::fputs("tintmill: no display was found; tintmill-cli makes the same palettes without one\n",
               stderr);
    std::fflush(stderr);
    // Half-built Qt objects must not be destroyed on the way out.
    std::_Exit(ExitNoDisplay);
  }

  const QtMessageHandler FPrevious;
  bool FPassedOn = false;
  static inline std::mutex FMutex;
  static inline std::vector<THeld> FHeld;
};

}  // namespace

int main(int argc, char** argv) {
  const TCommandLine line = ParseCommandLine(argc, argv);
  switch (line.Action) {
    case TCommandLine::caHelp:
      std::fputs(HelpText, stdout);
      return 0;
    case TCommandLine::caVersion:
      std::printf("tintmill %s\n", TINTMILL_VERSION);
      return 0;
    case TCommandLine::caUsageError:
      std::fprintf(stderr, "tintmill: %s\nTry 'tintmill --help' for more information.\n",
                   line.Error.c_str());
      return ExitUsage;
    case TCommandLine::caOpen:
      break;
  }
  const std::vector<std::string> sources = ExistingSourceFiles(line.Names, std::cerr);

  FormatRegistry();  // registers every image format, in their fixed order

  // Qt gets the program name only: the arguments are file names, and one
  // that looks like a Qt option must not be taken as one.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  TStartupMessages startup;
  QApplication app(qtArgc, qtArgv);
  startup.PassOn();
  QApplication::setApplicationName(QStringLiteral("Tintmill"));
  TQtPlatform platform;
  TMainForm mainForm(platform);
  mainForm.ChooseSources(sources);
  mainForm.show();
  return QApplication::exec();
}
