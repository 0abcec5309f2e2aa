// The main window's commands. A calculation run processes events while it
// works, so the other commands can run in the middle of it: a second
// "Calculate palette" is ignored, "Save palette image" saves the last
// completed result (the run hands its result over only at its end), and
// closing the window stops the run at its next event point without a
// message, so the program ends at once and cleanly. The preview's menu and
// Ctrl+C work on the latest completed palette, which a run replaces only at
// its end, so they are safe during a run too.
#include "gui/mainunit.h"

#include <algorithm>
#include <exception>
#include <new>

#include <QClipboard>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QShortcut>
#include <QToolTip>
#include <QUrl>

#include "app/colordistance.h"
#include "app/inmemoryrun.h"
#include "app/paletteimage.h"
#include "app/paletteoutput.h"
#include "imagefiles/common/filereplace.h"
#include "imagefiles/fpimgformats.h"

// Resources compiled into a static library need an explicit hook, and the
// hook must be called outside any namespace.
static void InitTintmillResources() { Q_INIT_RESOURCE(tintmill); }

namespace {

constexpr int ComboItemHeight = 15;
// How many colours the preview's accessible description names.
constexpr int32_t DescribedColours = 5;

// Raised at an event point of a run once the window has been closed.
struct TWindowClosed {};

// A label without a buddy shows "&" literally: draw its accelerator letter
// underlined instead (pressing it focuses nothing).
void ShowAcceleratorWithoutBuddy(QLabel* label) {
  const QString caption = label->text();
  const qsizetype amp = caption.indexOf(QLatin1Char('&'));
  if (amp < 0 || amp + 1 >= caption.size()) return;
  label->setTextFormat(Qt::RichText);
  label->setText(caption.left(amp).toHtmlEscaped() + QStringLiteral("<u>") +
                 caption.mid(amp + 1, 1).toHtmlEscaped() + QStringLiteral("</u>") +
                 caption.mid(amp + 2).toHtmlEscaped());
}

// The dropped names that can be sources: local regular files, as full
// names. Folders and other URLs are left out.
std::vector<std::string> DroppedSourceFiles(const QMimeData* data) {
  std::vector<std::string> files;
  if (!data || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) continue;
    const QFileInfo info(url.toLocalFile());
    if (info.isFile()) files.push_back(info.absoluteFilePath().toStdString());
  }
  return files;
}

QColor ToQColor(TGraphicsColor color) {
  return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

// The palette file type of the export dialog's entry `index`, through the
// same extension rule the command-line tool applies to its names.
std::optional<TPaletteFileFormat> ExportFormatOfEntry(const std::string& filter, int32_t index) {
  const QString ext = FilterExtension(filter, index);
  if (ext.isEmpty()) return std::nullopt;
  return PaletteFileFormatOfName("palette." + ext.toStdString());
}

}  // namespace

const TImageHandlersManager& WindowFormatRegistry() {
  static const std::unique_ptr<TImageHandlersManager> registry = [] {
    std::unique_ptr<TImageHandlersManager> made = NewRegistryWithExtraFormats();
    // A file no reader decodes ends with the ten formats' message, as it
    // always has in the window, even when a photo library recognised it.
    made->SetExtraFailuresReported(false);
    return made;
  }();
  return *registry;
}

std::string PixelShareText(int64_t count, int64_t total) {
  // Tenths of a percent, rounded half to even on the exact quotient (no
  // binary fraction in between to tip a tie either way). Counts stay far
  // below the range where count * 1000 could overflow.
  int64_t tenths = 0;
  if (total > 0) {
    tenths = count * 1000 / total;
    const int64_t twiceRest = 2 * (count * 1000 % total);
    if (twiceRest > total || (twiceRest == total && tenths % 2 != 0)) ++tenths;
  }
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " % of pixels";
}

std::string SwatchText(const TPaletteStats& stats, int32_t index) {
  int64_t total = 0;
  for (int32_t i = 0; i < stats.LineCount(); ++i) total += stats.PixelCount(i);
  // The channels every palette output takes: colour text to 16-bit colour
  // to its high bytes.
  const TRGB8 c = ColorToRGB8(GraphicsColorToFPColor(TextToGraphicsColor(stats.Name(index))));
  return HexOfColorText(stats.Name(index)) + "\nrgb(" + std::to_string(c.R8) + ", " +
         std::to_string(c.G8) + ", " + std::to_string(c.B8) + ")\n" +
         PixelShareText(stats.PixelCount(index), total);
}

std::string ColourListText(const TPaletteStats& stats) {
  std::string text;
  for (int32_t i = 0; i < stats.LineCount(); ++i) text += HexOfColorText(stats.Name(i)) + "\n";
  return text;
}

TMainForm::TMainForm(TGuiPlatform& platform, QWidget* parent)
    : TMainForm(platform, WindowFormatRegistry(), parent) {}

TMainForm::TMainForm(TGuiPlatform& platform, const TImageHandlersManager& registry,
                     QWidget* parent)
    : QWidget(parent),
      dlgSource(platform, fdkOpen),
      dlgSave(platform, fdkSave),
      dlgExport(platform, fdkSave),
      FPlatform(platform),
      FRegistry(registry) {
  InitTintmillResources();
  setupUi(this);
  // System menu and minimise, no maximise; the frame stays sizeable.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  QFont font(QStringLiteral("DejaVu Sans Condensed"));
  font.setPixelSize(11);
  setFont(font);
  ShowAcceleratorWithoutBuddy(lblMQuant);
  auto* comboStyle = new TCompactComboStyle;
  comboStyle->setParent(this);
  for (QComboBox* combo : {cbxQuant, cbxColorSpace}) {
    combo->setStyle(comboStyle);
    combo->setItemDelegate(new TFixedItemHeightDelegate(ComboItemHeight, combo));
  }
  SetUpDialogs();
  SetUpPreviewMenu();
  setAcceptDrops(true);

  connect(bbtSource, &QPushButton::clicked, this, [this] { Guarded(&TMainForm::bbtSourceClick); });
  connect(bbtProcess, &QPushButton::clicked, this,
          [this] { Guarded(&TMainForm::bbtProcessClick); });
  connect(bbtSave, &QPushButton::clicked, this, [this] { Guarded(&TMainForm::bbtSaveClick); });
}

TMainForm::~TMainForm() = default;

void TMainForm::SetUpDialogs() {
  dlgSource.Title = "Select source image(s)";
  dlgSource.Filter = "Supported images|*.bmp;*.jpg;*.jpeg;*.pcx;*.png;*.tga;*.tif;*.tiff;*.xpm";
  dlgSource.FilterIndex = 1;
  // The working folder. (Assigned as a count and a character: g++ 12 warns
  // falsely (-Wrestrict) on assigning the one-character literal.)
  dlgSource.InitialDir.assign(1, '.');
  dlgSource.Options =
      ofAllowMultiSelect | ofPathMustExist | ofFileMustExist | ofEnableSizing | ofViewDetail;

  dlgSave.Title = "Save palette image";
  dlgSave.Filter =
      "JPEG image (immediate use)|*.jpg|PNG image (edit before saving as JPEG)|*.png";
  dlgSave.FilterIndex = pifJPEG;
  dlgSave.DefaultExt = ".jpg";
  dlgSave.Options = ofOverwritePrompt | ofPathMustExist | ofEnableSizing | ofViewDetail;

  // The palette files tintmill-cli exports, in the order designers reach
  // for them; a typed name without extension gets the entry's.
  dlgExport.Title = "Export palette";
  dlgExport.Filter =
      "GIMP palette|*.gpl|Adobe Swatch Exchange|*.ase|CSS|*.css|Hex list|*.hex|JSON|*.json";
  dlgExport.FilterIndex = 1;
  dlgExport.DefaultExt = ".gpl";
  dlgExport.Options = ofOverwritePrompt | ofPathMustExist | ofEnableSizing | ofViewDetail;
}

void TMainForm::SetUpPreviewMenu() {
  // The preview takes no focus (it is not in the tab order), so its menu
  // has window-wide keys, and Ctrl+C copies the palette from any control.
  imgPalette->setMouseTracking(true);
  imgPalette->installEventFilter(this);
  imgPalette->setAccessibleName(QStringLiteral("Palette preview"));
  for (const QKeySequence& keys : {QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu)}) {
    auto* shortcut = new QShortcut(keys, this);  // owned by the window
    connect(shortcut, &QShortcut::activated, this, [this] { OpenPreviewMenuByKeyboard(); });
  }
  auto* copy = new QShortcut(QKeySequence::Copy, this);
  connect(copy, &QShortcut::activated, this, [this] { Guarded(&TMainForm::CopyAllColours); });
}

void TMainForm::Guarded(void (TMainForm::*command)()) {
  Guarded([this, command] { (this->*command)(); });
}

void TMainForm::Guarded(const std::function<void()>& command) {
  std::string message;
  try {
    command();
    return;
  } catch (const TWindowClosed&) {
    return;  // the window is gone: nobody to tell
  } catch (const std::bad_alloc&) {
    // The run names its own shortage; this is any other step's (the 36 MB
    // palette image of a save, its encoding).
    message = SCommandOutOfMemory;
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "Unknown error";
  }
  if (!FPlatform.ShowErrorBox(this, QStringLiteral("Tintmill"), ErrorBoxText(message)))
    FPlatform.Terminate();
}

void TMainForm::bbtSourceClick() {
  if (dlgSource.Execute(this)) ChooseSources(dlgSource.Files);
}

void TMainForm::ChooseSources(const std::vector<std::string>& files) {
  if (files.empty()) return;
  dlgSource.Files = files;  // a no-op when the dialog's own list is passed
  dlgSource.FileName = dlgSource.Files.front();
  bbtProcess->setEnabled(true);
}

void TMainForm::bbtProcessClick() {
  if (FRunning) return;  // events are processed during a run: one at a time
  FRunning = true;
  FClosing = false;
  struct TRunning {
    bool& Flag;
    ~TRunning() { Flag = false; }
  } running{FRunning};

  TInMemoryRun run(*this, FRegistry);
  TPaletteResult result;
  if (!run.Execute(result)) return;
  FPalette = std::move(result.Palette);
  FPaletteStats = std::make_unique<TPaletteStats>(std::move(result.Stats));

  PaintPreview(*FPaletteStats);
  DescribePreview(std::nullopt);
  bbtSave->setEnabled(true);
  SetStatusText(SRunDoneStatus);
  ProcessEvents();
  ProcessEvents();
}

void TMainForm::bbtSaveClick() {
  if (!dlgSave.Execute(this)) return;
  // Enabled only after a completed run; a scripted click before one has
  // nothing to save.
  if (!FPaletteStats) return;
  {
    const std::unique_ptr<TFPMemoryImage> image = DrawPaletteImage(*FPaletteStats);
    SavePaletteImage(*image, dlgSave.FileName, static_cast<TPaletteImageFormat>(dlgSave.FilterIndex));
  }
  SetProgressPosition(0);
  SetStatusText("Saved as " + dlgSave.FileName);
}

void TMainForm::CopyAllColours() {
  if (FPaletteStats) CopyText(ColourListText(*FPaletteStats));
}

void TMainForm::ExportPalette() {
  if (!FPaletteStats) return;
  if (!dlgExport.Execute(this)) return;
  const std::string name = dlgExport.FileName;
  std::optional<TPaletteFileFormat> format = PaletteFileFormatOfName(name);
  if (!format) format = ExportFormatOfEntry(dlgExport.Filter, dlgExport.FilterIndex);
  if (!format) return;  // the dialog offers palette file entries only
  SaveBytesToFile(name, PaletteFileBytes(*FPaletteStats, *format, name));
  SetProgressPosition(0);
  SetStatusText("Exported as " + name);
}

void TMainForm::CopyText(const std::string& text) {
  QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

std::optional<TPreviewSwatch> TMainForm::SwatchAt(QPoint pos) const {
  if (!FPaletteStats) return std::nullopt;
  for (const TPreviewSwatch& swatch : PalettePreview(*FPaletteStats).Swatches) {
    const TRect& r = swatch.Rect;  // right and bottom exclusive
    if (pos.x() >= r.Left && pos.x() < r.Right && pos.y() >= r.Top && pos.y() < r.Bottom)
      return swatch;
  }
  return std::nullopt;
}

std::optional<int32_t> TMainForm::PreviewCellAt(QPoint pos) const {
  const std::optional<TPreviewSwatch> swatch = SwatchAt(pos);
  if (!swatch) return std::nullopt;
  return swatch->Cell;
}

QString TMainForm::PreviewToolTip(QPoint pos) const {
  const std::optional<int32_t> cell = PreviewCellAt(pos);
  if (!cell) return {};
  return QString::fromStdString(SwatchText(*FPaletteStats, *cell));
}

QMenu* TMainForm::OpenPreviewMenu(QPoint pos) {
  auto menu = std::make_unique<QMenu>(this);
  const std::optional<int32_t> cell = PreviewCellAt(pos);
  if (cell) {
    const std::string hex = HexOfColorText(FPaletteStats->Name(*cell));
    menu->addAction(QString::fromStdString("Copy " + hex), this,
                    [this, hex] { Guarded([this, hex] { CopyText(hex); }); });
  }
  QAction* copyAll = menu->addAction(QStringLiteral("Copy all colours"), this,
                                     [this] { Guarded(&TMainForm::CopyAllColours); });
  menu->addSeparator();
  QAction* exportFile = menu->addAction(QString::fromUtf8("Export palette\u2026"), this,
                                        [this] { Guarded(&TMainForm::ExportPalette); });
  copyAll->setEnabled(FPaletteStats != nullptr);
  exportFile->setEnabled(FPaletteStats != nullptr);
  // The previous menu may still be delivering the event that got here (a
  // click that closed it): Qt deletes it once that is done.
  if (FPreviewMenu) {
    FPreviewMenu->close();
    FPreviewMenu.release()->deleteLater();
  }
  FPreviewMenu = std::move(menu);
  FPreviewMenu->popup(imgPalette->mapToGlobal(pos));
  return FPreviewMenu.get();
}

void TMainForm::OpenPreviewMenuByKeyboard() {
  // At the pointer when it is over the preview (so its swatch can be
  // copied), else at the preview's middle.
  const QPoint pointer = imgPalette->mapFromGlobal(QCursor::pos());
  OpenPreviewMenu(imgPalette->rect().contains(pointer) ? pointer : imgPalette->rect().center());
}

void TMainForm::DescribePreview(std::optional<int32_t> hoveredCell) {
  std::string description;
  if (FPaletteStats && hoveredCell) {
    description = SwatchText(*FPaletteStats, *hoveredCell);
  } else if (FPaletteStats) {
    int64_t total = 0;
    for (int32_t i = 0; i < FPaletteStats->LineCount(); ++i) total += FPaletteStats->PixelCount(i);
    description = std::to_string(FPaletteStats->LineCount()) + " colours, most frequent first";
    for (int32_t i = 0; i < std::min(DescribedColours, FPaletteStats->LineCount()); ++i)
      description += (i == 0 ? ": " : ", ") + HexOfColorText(FPaletteStats->Name(i)) + " " +
                     PixelShareText(FPaletteStats->PixelCount(i), total);
  }
  const QString text = QString::fromStdString(description);
  // Each change is announced to assistive technology: only real ones.
  if (imgPalette->accessibleDescription() != text) imgPalette->setAccessibleDescription(text);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched != imgPalette) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::ToolTip: {
      const auto* help = static_cast<QHelpEvent*>(event);
      const std::optional<TPreviewSwatch> swatch = SwatchAt(help->pos());
      if (!swatch) {
        QToolTip::hideText();
        event->ignore();
        return true;
      }
      // The tooltip closes when the pointer leaves this swatch.
      const TRect& r = swatch->Rect;
      QToolTip::showText(help->globalPos(),
                         QString::fromStdString(SwatchText(*FPaletteStats, swatch->Cell)),
                         imgPalette, QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top));
      return true;
    }
    case QEvent::MouseMove:
      DescribePreview(PreviewCellAt(static_cast<QMouseEvent*>(event)->position().toPoint()));
      return false;
    case QEvent::Leave:
      DescribePreview(std::nullopt);
      return false;
    case QEvent::ContextMenu:
      OpenPreviewMenu(static_cast<QContextMenuEvent*>(event)->pos());
      return true;
    default:
      return false;
  }
}

void TMainForm::PaintPreview(const TPaletteStats& stats) {
  const TPalettePreview preview = PalettePreview(stats);
  QImage& canvas = imgPalette->Canvas();
  QPainter painter(&canvas);
  // The button face of the current style stands for the system colour.
  painter.fillRect(QRect(0, 0, canvas.width(), canvas.height()),
                   palette().color(QPalette::Button));
  for (const TPreviewSwatch& swatch : preview.Swatches) {
    const TRect& r = swatch.Rect;  // right and bottom exclusive
    painter.fillRect(QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top),
                     ToQColor(swatch.Color));
  }
  painter.end();
  imgPalette->update();
}

QString TMainForm::StatusText() const { return stbStatus->currentMessage(); }

void TMainForm::closeEvent(QCloseEvent* event) {
  if (FRunning) FClosing = true;
  QWidget::closeEvent(event);
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  if (!DroppedSourceFiles(event->mimeData()).empty()) event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event) {
  const std::vector<std::string> files = DroppedSourceFiles(event->mimeData());
  if (files.empty()) return;  // nothing usable: the drop changes nothing
  event->acceptProposedAction();
  ChooseSources(files);
}

// The lists hold the choices in the order of their enumerations.
TQuantizeMethod TMainForm::QuantizeMethod() const {
  return static_cast<TQuantizeMethod>(cbxQuant->currentIndex());
}

TColorSpaceMode TMainForm::ColorSpaceMode() const {
  return static_cast<TColorSpaceMode>(cbxColorSpace->currentIndex());
}

std::vector<std::string> TMainForm::ChosenFiles() const { return dlgSource.Files; }

void TMainForm::SetStatusText(const std::string& text) {
  stbStatus->showMessage(QString::fromStdString(text));
}

void TMainForm::SetProgressMax(int32_t value) {
  FProgressMax = value;
  ShowProgress();
}

void TMainForm::SetProgressPosition(int32_t value) {
  FProgressPosition = value;
  ShowProgress();
}

void TMainForm::SetProgressEnabled(bool value) { pbQuant->setEnabled(value); }

void TMainForm::ShowProgress() {
  // QProgressBar ignores a value outside its range and turns into a busy
  // indicator when its range is empty; show the position clamped into the
  // range, and an empty range as an empty bar.
  if (FProgressMax <= 0) {
    pbQuant->setRange(0, 1);
    pbQuant->setValue(0);
    return;
  }
  pbQuant->setRange(0, FProgressMax);
  pbQuant->setValue(std::clamp(FProgressPosition, 0, FProgressMax));
}

void TMainForm::ProcessEvents() {
  FPlatform.ProcessEvents();
  if (FClosing) throw TWindowClosed{};
}
