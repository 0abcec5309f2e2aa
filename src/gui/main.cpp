// tintmill: the window program. The command line is read first, so --help
// and --version answer without a display; then the formats register, then
// the application object, then the main window, with the files named on
// the command line already chosen, shown until it is closed.
#include <cstdio>
#include <iostream>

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
  QApplication app(qtArgc, qtArgv);
  QApplication::setApplicationName(QStringLiteral("Tintmill"));
  TQtPlatform platform;
  TMainForm mainForm(platform);
  mainForm.ChooseSources(sources);
  mainForm.show();
  return QApplication::exec();
}
