// A platform layer for the window tests: dialogs and the error box answer
// from scripts instead of waiting for a user, the event pump runs Qt's and
// then an optional hook (to act "during" a run), and every status text and
// event point is logged in order.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QStatusBar>
#include <gtest/gtest.h>

#include "gui/mainunit.h"
#include "gui/platform.h"

struct DialogAnswer {
  bool Confirm = true;
  std::vector<std::string> Files;  // the chosen names; FileName is the first
  int32_t FilterIndex = 0;         // 0: keep the dialog's
};

// What a dialog looked like when the window ran it.
struct DialogSeen {
  TFileDialogKind Kind;
  std::string Title, Filter, DefaultExt, InitialDir;
  int32_t FilterIndex;
  uint32_t Options;
};

class ScriptedPlatform : public TGuiPlatform {
 public:
  std::deque<DialogAnswer> Answers;
  std::vector<DialogSeen> Dialogs;
  std::vector<QString> ErrorTitles, ErrorTexts;
  bool ErrorAnswerOK = true;
  int Terminations = 0;
  // "status <text>" and "events", in order (see Watch).
  std::vector<std::string> Log;
  std::function<void()> OnEvents;

  bool ExecuteFileDialog(QWidget* /*parent*/, TFileDialog& dialog) override {
    Dialogs.push_back({dialog.Kind, dialog.Title, dialog.Filter, dialog.DefaultExt,
                       dialog.InitialDir, dialog.FilterIndex, dialog.Options});
    if (Answers.empty()) {
      ADD_FAILURE() << "a dialog ran without a scripted answer";
      return false;
    }
    DialogAnswer answer = std::move(Answers.front());
    Answers.pop_front();
    if (!answer.Confirm) return false;
    dialog.Files = answer.Files;
    if (!answer.Files.empty()) dialog.FileName = answer.Files.front();
    if (answer.FilterIndex != 0) dialog.FilterIndex = answer.FilterIndex;
    return true;
  }
  bool ShowErrorBox(QWidget* /*parent*/, const QString& title, const QString& text) override {
    ErrorTitles.push_back(title);
    ErrorTexts.push_back(text);
    return ErrorAnswerOK;
  }
  void ProcessEvents() override {
    Log.push_back("events");
    QCoreApplication::processEvents();
    if (OnEvents) OnEvents();
  }
  void Terminate() override { ++Terminations; }

  // Logs every status text the form shows.
  void Watch(TMainForm& form) {
    QObject::connect(form.stbStatus, &QStatusBar::messageChanged, form.stbStatus,
                     [this](const QString& text) { Log.push_back("status " + text.toStdString()); });
  }
  std::vector<std::string> Statuses() const {
    std::vector<std::string> statuses;
    for (const std::string& line : Log)
      if (line.rfind("status ", 0) == 0) statuses.push_back(line.substr(7));
    return statuses;
  }
};
