// The main window: the form of mainunit.ui, its two file dialogs and its
// three commands. The commands are thin: the palette run, the palette
// image and the preview geometry come from src/app; the window supplies its
// controls to the run as its host and paints what the core computed.
// Every command runs inside one guard that turns an escaping error into the
// error box, so no exception ever reaches Qt's event loop. Beyond the three
// buttons the preview answers the pointer: each swatch's values as a tooltip,
// and a menu that copies colours and exports the palette files tintmill-cli
// writes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "app/paletteimage.h"
#include "app/paletterun.h"
#include "gui/platform.h"
#include "ui_mainunit.h"

class QMenu;
class TImageHandlersManager;

// The formats the window reads: the ten fixed ones, then (in a build with
// them) today's photo formats by content, exactly as tintmill-cli reads.
const TImageHandlersManager& WindowFormatRegistry();

// "12.3 % of pixels": count / total as a percentage rounded half to even to
// one decimal, with a full stop whatever the locale; 0.0 when total is 0.
std::string PixelShareText(int64_t count, int64_t total);

// The three lines a swatch shows for line `index`: "#RRGGBB",
// "rgb(r, g, b)" and its share of all the list's pixels.
std::string SwatchText(const TPaletteStats& stats, int32_t index);

// Every colour of the list in order as "#RRGGBB", one a line, each line
// ended by a line break.
std::string ColourListText(const TPaletteStats& stats);

class TMainForm : public QWidget, public Ui::TMainForm, private TPaletteRunHost {
  Q_OBJECT

 public:
  // Sources load through `registry`; WindowFormatRegistry() by default.
  explicit TMainForm(TGuiPlatform& platform, QWidget* parent = nullptr);
  TMainForm(TGuiPlatform& platform, const TImageHandlersManager& registry,
            QWidget* parent = nullptr);
  ~TMainForm() override;

  TFileDialog dlgSource;
  TFileDialog dlgSave;
  // The preview menu's "Export palette…" dialog: the palette file types.
  TFileDialog dlgExport;

  // The commands, each as its button runs it (inside the guard).
  void bbtSourceClick();
  void bbtProcessClick();
  void bbtSaveClick();

  // The preview menu's commands, on the latest completed palette (also
  // during a run); nothing happens before the first. Copying puts text on
  // the clipboard; the export writes the file tintmill-cli --export writes
  // under the same name, its type from the name's extension, else from the
  // dialog's chosen entry.
  void CopyAllColours();
  void ExportPalette();

  // The line of the latest palette whose 11 x 11 swatch holds `pos`
  // (preview coordinates); none on grid lines, on empty cells and before
  // the first run.
  std::optional<int32_t> PreviewCellAt(QPoint pos) const;
  // What hovering `pos` shows: SwatchText of its cell, or nothing.
  QString PreviewToolTip(QPoint pos) const;
  // Opens the preview's menu at `pos` (preview coordinates) for the cell
  // there, replacing one still open; returns it (shown, not modal).
  QMenu* OpenPreviewMenu(QPoint pos);
  // The menu opened last; null before the first.
  QMenu* PreviewMenu() const { return FPreviewMenu.get(); }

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
  // The preview's tooltip, hover and context menu.
  bool eventFilter(QObject* watched, QEvent* event) override;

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
  void Guarded(const std::function<void()>& command);
  void ShowProgress();
  void SetUpDialogs();
  void SetUpPreviewMenu();
  void OpenPreviewMenuByKeyboard();
  std::optional<TPreviewSwatch> SwatchAt(QPoint pos) const;
  void CopyText(const std::string& text);
  // The preview's accessible description: the first colours of the latest
  // palette with their shares, or the hovered swatch's text.
  void DescribePreview(std::optional<int32_t> hoveredCell);

  TGuiPlatform& FPlatform;
  const TImageHandlersManager& FRegistry;
  std::unique_ptr<TFPPalette> FPalette;
  std::unique_ptr<TPaletteStats> FPaletteStats;
  std::unique_ptr<QMenu> FPreviewMenu;
  // The progress bar's range and position as the commands set them; Qt's
  // bar cannot hold all of them (see ShowProgress).
  int32_t FProgressMax = 100;
  int32_t FProgressPosition = 0;
  bool FRunning = false;
  bool FClosing = false;
};
