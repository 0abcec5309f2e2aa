// The main window's commands. A calculation run processes events while it
// works, so the other commands can run in the middle of it: a second
// "Calculate palette" is ignored, "Save palette image" saves the last
// completed result (the run hands its result over only at its end), and
// closing the window stops the run at its next event point without a
// message, so the program ends at once and cleanly.
#include "gui/mainunit.h"

#include <algorithm>
#include <exception>
#include <new>

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

#include "app/inmemoryrun.h"
#include "app/paletteimage.h"
#include "imagefiles/fpimgformats.h"

// Resources compiled into a static library need an explicit hook, and the
// hook must be called outside any namespace.
static void InitTintmillResources() { Q_INIT_RESOURCE(tintmill); }

namespace {

constexpr int ComboItemHeight = 15;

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

}  // namespace

TMainForm::TMainForm(TGuiPlatform& platform, QWidget* parent)
    : TMainForm(platform, FormatRegistry(), parent) {}

TMainForm::TMainForm(TGuiPlatform& platform, const TImageHandlersManager& registry,
                     QWidget* parent)
    : QWidget(parent),
      dlgSource(platform, fdkOpen),
      dlgSave(platform, fdkSave),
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
}

void TMainForm::Guarded(void (TMainForm::*command)()) {
  std::string message;
  try {
    (this->*command)();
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
