// The palette run's host for the command-line tool: the choices come from
// the arguments, and the run's status texts and progress bar are drawn on
// one line of standard error when that is a terminal (nothing otherwise,
// so scripts and pipes see only the results). Pictures left out under
// --keep-going and the damage a reader recovered from are reported on
// standard error, on lines of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/paletterun.h"

class TTerminalHost : public TPaletteRunHost {
 public:
  // show: draw on standard error (the caller passes isatty(STDERR_FILENO)).
  TTerminalHost(std::vector<std::string> files, TQuantizeMethod method, TColorSpaceMode colorSpace,
                bool show);
  ~TTerminalHost() override;

  TQuantizeMethod QuantizeMethod() const override { return FMethod; }
  TColorSpaceMode ColorSpaceMode() const override { return FColorSpace; }
  std::vector<std::string> ChosenFiles() const override { return FFiles; }

  void SetStatusText(const std::string& text) override { FStatus = text; }
  void SetProgressMax(int32_t value) override { FMax = value; }
  void SetProgressPosition(int32_t value) override { FPosition = value; }
  void SetProgressEnabled(bool value) override { FEnabled = value; }
  void ProcessEvents() override;

  // --keep-going: a picture that cannot be read is reported and left out.
  void SetKeepGoing(bool value) { FKeepGoing = value; }
  bool KeepGoing() const override { return FKeepGoing; }
  void SourceSkipped(const std::string& name, const std::string& reason) override;
  void SourceWarning(const std::string& name, const std::string& warning) override;
  // The pictures left out so far.
  int64_t Skipped() const { return FSkipped; }

  // The file that holds the picture read from standard input: messages
  // call it "-".
  void SetStdinPath(const std::string& path) { FStdinPath = path; }
  // A source's name as messages show it.
  std::string Shown(const std::string& name) const;

  // Erases the progress line (called before results are printed).
  void Finish();

  // The line drawn for a state, without terminal controls; at most `columns`
  // characters (the bar is left out first, then the status cut).
  static std::string RenderLine(const std::string& status, int32_t max, int32_t position,
                                bool enabled, int32_t columns);

 private:
  std::vector<std::string> FFiles;
  TQuantizeMethod FMethod;
  TColorSpaceMode FColorSpace;
  bool FShow;
  bool FKeepGoing = false;
  int64_t FSkipped = 0;
  std::string FStdinPath;

  std::string FStatus;
  int32_t FMax = 100;
  int32_t FPosition = 0;
  bool FEnabled = true;
  std::string FShown;  // the line on screen, empty when none
};
