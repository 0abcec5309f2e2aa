// The form's own controls: the bevelled panel, the image control painted
// from its canvas, and the combo box item height and style the form needs.
#include "gui/widgets.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <qdrawutil.h>

namespace {
// Outer bevel, border, inner bevel: one pixel each.
constexpr int BevelWidth = 1;
constexpr int BorderWidth = 1;
}  // namespace

TPanel::TPanel(QWidget* parent) : QFrame(parent) { setFrameShape(QFrame::NoFrame); }

void TPanel::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const QRect outer = rect();
  qDrawShadeRect(&painter, outer, palette(), /*sunken=*/true, BevelWidth);
  const int inset = BevelWidth + BorderWidth;
  qDrawShadeRect(&painter, outer.adjusted(inset, inset, -inset, -inset), palette(),
                 /*sunken=*/false, BevelWidth);
}

TImage::TImage(QWidget* parent) : QWidget(parent) {}

QImage& TImage::Canvas() {
  if (FPicture.isNull()) {
    FPicture = QImage(size(), QImage::Format_RGB32);
    FPicture.setDevicePixelRatio(1.0);
    FPicture.fill(palette().color(QPalette::Button));
  }
  return FPicture;
}

void TImage::paintEvent(QPaintEvent* /*event*/) {
  if (FPicture.isNull()) return;
  QPainter painter(this);
  painter.drawImage(QPoint(0, 0), FPicture);
}

QSize TFixedItemHeightDelegate::sizeHint(const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  size.setHeight(FHeight);
  return size;
}

namespace {
constexpr int ComboArrowWidth = 12;
constexpr int ComboFrameWidth = 2;
}  // namespace

// QProxyStyle would follow the application style, whose name is all a new
// instance can be made from.
TCompactComboStyle::TCompactComboStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

QRect TCompactComboStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                         SubControl sub, const QWidget* widget) const {
  if (control != CC_ComboBox) return QProxyStyle::subControlRect(control, option, sub, widget);
  const QRect r = option->rect;
  QRect result;
  switch (sub) {
    case SC_ComboBoxArrow:
      result = QRect(r.right() - ComboArrowWidth + 1, r.top(), ComboArrowWidth, r.height());
      break;
    case SC_ComboBoxEditField:
      result = QRect(r.left() + ComboFrameWidth, r.top() + ComboFrameWidth,
                     r.width() - ComboArrowWidth - ComboFrameWidth,
                     r.height() - 2 * ComboFrameWidth);
      break;
    default:
      return QProxyStyle::subControlRect(control, option, sub, widget);
  }
  return visualRect(option->direction, r, result);
}
