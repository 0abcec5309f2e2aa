// The main window: the form of mainunit.ui, its two file dialogs and its
// three commands. The commands are thin: the palette run, the palette
// image and the preview geometry come from src/app; the window supplies its
// controls to the run as its host and paints what the core computed.
// Every command runs inside one guard that turns an escaping error into the
// error box, so no exception ever reaches Qt's event loop.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QWidget>

#include "app/paletterun.h"
#include "gui/platform.h"
#include "ui_mainunit.h"

class TImageHandlersManager;

class TMainForm : public QWidget, public Ui::TMainForm, private TPaletteRunHost {
  Q_OBJECT

 public:
  // Sources load through `registry`; the process-wide one by default.
  explicit TMainForm(TGuiPlatform& platform, QWidget* parent = nullptr);
  TMainForm(TGuiPlatform& platform, const TImageHandlersManager& registry,
            QWidget* parent = nullptr);
  ~TMainForm() override;

  TFileDialog dlgSource;
  TFileDialog dlgSave;

  // The commands, each as its button runs it (inside the guard).
  void bbtSourceClick();
  void bbtProcessClick();
  void bbtSaveClick();

  // What a confirmed choice of sources does, however it was made (the open
  // dialog, the command line, a drop): `files`, full names, become the
  // chosen files and Calculate is enabled. Nothing is opened or
  // calculated, and an empty choice changes nothing.
  void ChooseSources(const std::vector<std::string>& files);

  // The latest completed run's palette and sorted statistics; null before
  // the first. A run in progress does not touch them until it completes.
  const TFPPalette* Palette() const { return FPalette.get(); }
  const TPaletteStats* PaletteStats() const { return FPaletteStats.get(); }
  bool RunInProgress() const { return FRunning; }

  // stbStatus's simple text.
  QString StatusText() const;

  // Paints the preview of `stats` into imgPalette: the button face, then one
  // 11 x 11 swatch per line at a 12-pixel pitch. The run's last drawing step.
  void PaintPreview(const TPaletteStats& stats);

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Files dropped onto the window are chosen as in the open dialog.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // The run's host: the window's controls.
  TQuantizeMethod QuantizeMethod() const override;
  TColorSpaceMode ColorSpaceMode() const override;
  std::vector<std::string> ChosenFiles() const override;
  void SetStatusText(const std::string& text) override;
  void SetProgressMax(int32_t value) override;
  void SetProgressPosition(int32_t value) override;
  void SetProgressEnabled(bool value) override;
  void ProcessEvents() override;

  void Guarded(void (TMainForm::*command)());
  void ShowProgress();
  void SetUpDialogs();

  TGuiPlatform& FPlatform;
  const TImageHandlersManager& FRegistry;
  std::unique_ptr<TFPPalette> FPalette;
  std::unique_ptr<TPaletteStats> FPaletteStats;
  // The progress bar's range and position as the commands set them; Qt's
  // bar cannot hold all of them (see ShowProgress).
  int32_t FProgressMax = 100;
  int32_t FProgressPosition = 0;
  bool FRunning = false;
  bool FClosing = false;
};
