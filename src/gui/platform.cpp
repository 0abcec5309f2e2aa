// Qt behind the window's dialogs, error box and event pump, and the
// program's command line. Qt's own file dialog is used on every desktop so
// that filters, the default suffix, the overwrite question and the check of
// the folder behave the same everywhere.
#include "gui/platform.h"

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <system_error>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace {

// Qt's dialog checks the folder of a typed name only when the file itself
// must exist. With `PathMustExist` a name whose folder is missing (or is not
// a folder) is refused here, as Qt refuses a missing file: a message, and
// the dialog stays open for another name.
class TCheckedFileDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;
  bool PathMustExist = false;

  void accept() override {
    const QStringList files = selectedFiles();
    if (PathMustExist && !files.isEmpty()) {
      const QFileInfo chosen(files.first());
      const QString folder = chosen.absolutePath();
      if (!chosen.isDir() && !QFileInfo(folder).isDir()) {
        QMessageBox::warning(this, windowTitle(),
                             QStringLiteral("%1\nFolder not found.\nPlease verify the correct "
                                            "folder name was given.")
                                 .arg(QDir::toNativeSeparators(folder)));
        return;
      }
    }
    QFileDialog::accept();
  }
};

// The (description, patterns) pairs of a filter text; a trailing
// description without patterns is dropped.
std::vector<std::pair<std::string, std::string>> FilterEntries(const std::string& filter) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t bar = filter.find('|', start);
    fields.push_back(filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  std::vector<std::pair<std::string, std::string>> entries;
  for (size_t i = 0; i + 1 < fields.size(); i += 2) entries.emplace_back(fields[i], fields[i + 1]);
  return entries;
}

}  // namespace

bool TFileDialog::Execute(QWidget* parent) {
  const bool confirmed = FPlatform.ExecuteFileDialog(parent, *this);
  if (!confirmed) Files.clear();
  return confirmed;
}

QStringList QtNameFilters(const std::string& filter) {
  QStringList filters;
  for (const auto& [description, patterns] : FilterEntries(filter)) {
    QString qtPatterns = QString::fromStdString(patterns);
    qtPatterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    filters << QString::fromStdString(description) + QStringLiteral(" (") + qtPatterns +
                   QStringLiteral(")");
  }
  return filters;
}

QString FilterExtension(const std::string& filter, int32_t index) {
  const auto entries = FilterEntries(filter);
  if (index < 1 || static_cast<size_t>(index) > entries.size()) return {};
  const std::string& patterns = entries[static_cast<size_t>(index - 1)].second;
  const std::string first = patterns.substr(0, patterns.find(';'));
  if (first.rfind("*.", 0) != 0) return {};
  const std::string ext = first.substr(2);
  if (ext.empty() || ext.find_first_of("*?[") != std::string::npos) return {};
  return QString::fromStdString(ext);
}

TCommandLine ParseCommandLine(int argc, const char* const* argv) {
  TCommandLine line;
  std::vector<std::string> names;
  bool optionsEnded = false;
  TCommandLine::TAction asked = TCommandLine::caOpen;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (optionsEnded || arg.empty() || arg[0] != '-') {
      names.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help" || arg == "--version") {
      // The first of the two is answered.
      if (asked == TCommandLine::caOpen)
        asked = arg == "--help" ? TCommandLine::caHelp : TCommandLine::caVersion;
    } else {
      // An unknown option is an error even beside --help: it may be a typo
      // of a name that was meant as a file.
      line.Action = TCommandLine::caUsageError;
      line.Error = "unknown option: " + arg;
      return line;
    }
  }
  line.Action = asked;
  if (asked == TCommandLine::caOpen) line.Names = std::move(names);
  return line;
}

std::vector<std::string> ExistingSourceFiles(const std::vector<std::string>& names,
                                             std::ostream& err) {
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  for (const std::string& name : names) {
    std::error_code ec;
    if (!name.empty() && fs::is_regular_file(name, ec)) {
      // The full name, as the open dialog gives it.
      const fs::path full = fs::absolute(name, ec);
      if (!ec) {
        files.push_back(full.lexically_normal().string());
        continue;
      }
    }
    err << "tintmill: not a file, left out: " << name << '\n';
  }
  return files;
}

QString ErrorBoxText(const std::string& message) {
  QString text = QString::fromStdString(message);
  if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
  return QStringLiteral("%1%2Press OK to ignore and risk data corruption.%3"
                        "Press Cancel to kill the program.")
      .arg(text, QStringLiteral("\n\n"), QStringLiteral("\n"));
}

bool TQtPlatform::ExecuteFileDialog(QWidget* parent, TFileDialog& dialog) {
  TCheckedFileDialog box(parent, QString::fromStdString(dialog.Title),
                         QString::fromStdString(dialog.InitialDir));
  box.setOption(QFileDialog::DontUseNativeDialog, true);
  box.PathMustExist = (dialog.Options & ofPathMustExist) != 0;
  const bool save = dialog.Kind == fdkSave;
  box.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  if (save)
    box.setFileMode(QFileDialog::AnyFile);
  else
    box.setFileMode((dialog.Options & ofAllowMultiSelect) ? QFileDialog::ExistingFiles
                                                          : QFileDialog::ExistingFile);
  box.setOption(QFileDialog::DontConfirmOverwrite, !(dialog.Options & ofOverwritePrompt));
  box.setSizeGripEnabled((dialog.Options & ofEnableSizing) != 0);
  if (dialog.Options & ofViewDetail) box.setViewMode(QFileDialog::Detail);

  const QStringList filters = QtNameFilters(dialog.Filter);
  box.setNameFilters(filters);
  const int32_t index =
      dialog.FilterIndex >= 1 && dialog.FilterIndex <= filters.size() ? dialog.FilterIndex : 1;
  if (!filters.isEmpty()) box.selectNameFilter(filters[index - 1]);

  QString suffix = QString::fromStdString(dialog.DefaultExt);
  if (suffix.startsWith(QLatin1Char('.'))) suffix.remove(0, 1);
  box.setDefaultSuffix(suffix);
  if (save && !suffix.isEmpty()) {
    // A name typed without extension gets the extension of the chosen
    // entry: a PNG must not land in "name.jpg" just because that is the
    // first entry's.
    const std::string filter = dialog.Filter;
    QObject::connect(&box, &QFileDialog::filterSelected, &box,
                     [&box, filters, filter](const QString& chosen) {
                       const QString ext = FilterExtension(filter, filters.indexOf(chosen) + 1);
                       if (!ext.isEmpty()) box.setDefaultSuffix(ext);
                     });
    const QString first = FilterExtension(filter, index);
    if (!first.isEmpty()) box.setDefaultSuffix(first);
  }

  if (box.exec() != QDialog::Accepted) return false;
  dialog.Files.clear();
  for (const QString& name : box.selectedFiles()) dialog.Files.push_back(name.toStdString());
  if (!dialog.Files.empty()) dialog.FileName = dialog.Files.front();
  const qsizetype chosen = filters.indexOf(box.selectedNameFilter());
  if (chosen >= 0) dialog.FilterIndex = static_cast<int32_t>(chosen + 1);
  return true;
}

bool TQtPlatform::ShowErrorBox(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok | QMessageBox::Cancel,
                  parent);
  box.setDefaultButton(QMessageBox::Ok);
  // Escape dismisses the box as OK does: a person closing a message with
  // Escape expects to go back to the window, not to lose it. Cancel stays
  // on its button.
  box.setEscapeButton(QMessageBox::Ok);
  return box.exec() == QMessageBox::Ok;
}

void TQtPlatform::ProcessEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TQtPlatform::Terminate() { std::exit(EXIT_FAILURE); }
