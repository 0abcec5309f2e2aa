// The thin layer between the window and Qt for everything that blocks or
// leaves the program: the file dialogs, the error box, the event pump and
// the hard stop. The window reaches them only through TGuiPlatform, so a
// test can answer a dialog or the error box with a canned result instead of
// waiting on a modal window. The file dialogs are plain settings plus
// results; TQtPlatform turns them into QFileDialog. Also the program's
// command line, which is read before there is any window.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

class QWidget;
class TGuiPlatform;

enum TFileDialogKind { fdkOpen, fdkSave };

// Options of a file dialog, combined as bits.
enum TFileDialogOption : uint32_t {
  ofAllowMultiSelect = 1u << 0,
  ofPathMustExist = 1u << 1,
  ofFileMustExist = 1u << 2,
  ofOverwritePrompt = 1u << 3,
  ofEnableSizing = 1u << 4,
  ofViewDetail = 1u << 5,
};

class TFileDialog {
 public:
  TFileDialog(TGuiPlatform& platform, TFileDialogKind kind) : Kind(kind), FPlatform(platform) {}

  // Runs the dialog modally. Confirmed: Files holds the chosen full names
  // (FileName the first), FilterIndex the chosen filter entry (1-based).
  // Cancelled: Files is emptied, the rest keeps its values.
  bool Execute(QWidget* parent);

  const TFileDialogKind Kind;
  std::string Title;
  // "description|patterns|description|patterns...", patterns separated by ";".
  std::string Filter;
  int32_t FilterIndex = 1;
  std::string DefaultExt;  // with or without the leading dot; empty for none
  std::string InitialDir;  // empty: the platform's choice
  uint32_t Options = 0;

  std::vector<std::string> Files;
  std::string FileName;

 private:
  TGuiPlatform& FPlatform;
};

// The filter text as Qt name filters: "Supported images (*.bmp *.jpg)".
QStringList QtNameFilters(const std::string& filter);
// The first pattern's extension of name filter `index` (1-based) without the
// dot ("jpg"), empty when there is none or the pattern has a wildcard in it.
QString FilterExtension(const std::string& filter, int32_t index);

// "%s%sPress OK to ignore and risk data corruption.%sPress Cancel to kill
// the program." with the message (a full stop added when it has none), two
// line breaks and one line break.
QString ErrorBoxText(const std::string& message);

// The window program's command line: `tintmill [--help | --version]
// [--] [FILE...]`. It is read before Qt sees it, so --help and --version
// answer without a display, and no name is taken for one of Qt's options.
struct TCommandLine {
  enum TAction { caOpen, caHelp, caVersion, caUsageError };
  TAction Action = caOpen;
  std::vector<std::string> Names;  // caOpen: the names given, in order
  std::string Error;               // caUsageError: what is wrong
};
TCommandLine ParseCommandLine(int argc, const char* const* argv);

// The names that are existing regular files (symbolic links to one
// included), as full names, in the given order; every other name is left
// out with a line on `err`.
std::vector<std::string> ExistingSourceFiles(const std::vector<std::string>& names,
                                             std::ostream& err);

class TGuiPlatform {
 public:
  virtual ~TGuiPlatform() = default;

  virtual bool ExecuteFileDialog(QWidget* parent, TFileDialog& dialog) = 0;
  // The modal error box with OK and Cancel; true for OK (also for Escape).
  virtual bool ShowErrorBox(QWidget* parent, const QString& title, const QString& text) = 0;
  // Lets the platform handle all pending events once, then returns.
  virtual void ProcessEvents() = 0;
  // Ends the program at once (the error box's Cancel).
  virtual void Terminate() = 0;
};

class TQtPlatform : public TGuiPlatform {
 public:
  bool ExecuteFileDialog(QWidget* parent, TFileDialog& dialog) override;
  bool ShowErrorBox(QWidget* parent, const QString& title, const QString& text) override;
  void ProcessEvents() override;
  [[noreturn]] void Terminate() override;
};
