// The two controls of the form that Qt has no exact match for: a panel
// framed by an outer lowered and an inner raised bevel with a border
// between them, and an image control whose picture is a canvas the program
// paints into. Both are placed by the form description like any widget.
#pragma once

#include <QFrame>
#include <QImage>
#include <QProxyStyle>
#include <QStyledItemDelegate>
#include <QWidget>

class TPanel : public QFrame {
  Q_OBJECT
 public:
  explicit TPanel(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The picture is made at the control's size the first time the canvas is
// used and keeps that size; until then the control shows nothing.
class TImage : public QWidget {
  Q_OBJECT
 public:
  explicit TImage(QWidget* parent = nullptr);

  bool HasPicture() const { return !FPicture.isNull(); }
  // The canvas, created on first use (opaque RGB, one pixel per pixel).
  QImage& Canvas();
  const QImage& Picture() const { return FPicture; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage FPicture;
};

// Gives every item of a drop-down list the same height.
class TFixedItemHeightDelegate : public QStyledItemDelegate {
 public:
  TFixedItemHeightDelegate(int height, QObject* parent)
      : QStyledItemDelegate(parent), FHeight(height) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  int FHeight;
};

// The platform style with a narrow drop-down arrow, so that the items fit
// the combo boxes' designed widths ("Median cut" in 72 pixels).
class TCompactComboStyle : public QProxyStyle {
 public:
  TCompactComboStyle();
  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                       SubControl sub, const QWidget* widget) const override;
};
