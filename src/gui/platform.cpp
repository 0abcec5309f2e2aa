// Qt behind the window's dialogs, error box and event pump. Qt's own file
// dialog is used on every desktop so that filters, the default suffix and
// the overwrite question behave the same everywhere.
#include "gui/platform.h"

#include <cstdlib>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace {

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

QString ErrorBoxText(const std::string& message) {
  QString text = QString::fromStdString(message);
  if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
  return QStringLiteral("%1%2Press OK to ignore and risk data corruption.%3"
                        "Press Cancel to kill the program.")
      .arg(text, QStringLiteral("\n\n"), QStringLiteral("\n"));
}

bool TQtPlatform::ExecuteFileDialog(QWidget* parent, TFileDialog& dialog) {
  QFileDialog box(parent, QString::fromStdString(dialog.Title),
                  QString::fromStdString(dialog.InitialDir));
  box.setOption(QFileDialog::DontUseNativeDialog, true);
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
  return box.exec() == QMessageBox::Ok;
}

void TQtPlatform::ProcessEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TQtPlatform::Terminate() { std::exit(EXIT_FAILURE); }
