// The notebook's tab bar: fixed tab dimensions and upright text on vertical tabs.
#include "platform/drivers/qt/notebook.h"

#include <QStyleOptionTab>
#include <QStylePainter>
#include <algorithm>

namespace qtdriver {

namespace {
// Shared by measuring and painting: 6 pixels go to each side of the text.
constexpr int kTextPadding = 12;
}

TabBar::TabBar(QWidget* parent) : QTabBar(parent) {
  setDrawBase(false);
  setExpanding(false);
  setUsesScrollButtons(true);
  setElideMode(Qt::ElideRight);
}

// The driver passes the size on every notebook change; an unchanged one returns early and spares
// the measuring.
void TabBar::SetTabSize(QSize size) {
  if (size == tabSize_) return;
  tabSize_ = size;
  // Changing a tab's text makes the bar measure its tabs again.
  for (int i = 0; i < count(); ++i) {
    QString text = tabText(i);
    setTabText(i, text + QLatin1Char(' '));
    setTabText(i, text);
  }
  updateGeometry();
  update();
}

bool TabBar::Vertical() const {
  switch (shape()) {
    case RoundedEast:
    case RoundedWest:
    case TriangularEast:
    case TriangularWest:
      return true;
    default:
      return false;
  }
}

// On vertical tabs a given dimension is exact and a 0 takes the measured text; QTabBar's own hint
// there is meant for rotated text. On horizontal tabs the width is only a minimum: 80 given and 95
// needed makes 95.
QSize TabBar::tabSizeHint(int index) const {
  QFontMetrics metrics(font());
  int textWidth = metrics.horizontalAdvance(tabText(index).remove(QLatin1Char('&'))) + kTextPadding;
  int textHeight = metrics.height() + kTextPadding / 2;
  if (Vertical()) {
    return {tabSize_.width() > 0 ? tabSize_.width() : textWidth,
            tabSize_.height() > 0 ? tabSize_.height() : textHeight};
  }
  QSize natural = QTabBar::tabSizeHint(index);
  return {std::max(tabSize_.width(), natural.width()),
          tabSize_.height() > 0 ? tabSize_.height() : natural.height()};
}

// QTabBar would rotate the text of vertical tabs, so the style draws just the shape and the text
// goes upright on top.
void TabBar::paintEvent(QPaintEvent* event) {
  if (!Vertical()) {
    QTabBar::paintEvent(event);
    return;
  }
  QStylePainter painter(this);
  for (int i = 0; i < count(); ++i) {
    QStyleOptionTab option;
    initStyleOption(&option, i);
    // The option's text is elided for rotated text, which these tabs do not draw.
    QString text = tabText(i);
    option.text.clear();
    painter.drawControl(QStyle::CE_TabBarTabShape, option);
    QColor colour = tabTextColor(i);
    // An invalid colour means that the tab has none of its own, so the bar's palette decides.
    painter.setPen(colour.isValid() ? colour : palette().color(QPalette::WindowText));
    painter.drawText(tabRect(i).adjusted(kTextPadding / 2, 0, -kTextPadding / 2, 0),
                     Qt::AlignCenter | Qt::TextShowMnemonic, text);
  }
}

// As a child of this widget, the tab bar is deleted with it.
NotebookWidget::NotebookWidget(QWidget* parent) : QWidget(parent), tabs_(new TabBar(this)) {}

}  // namespace qtdriver
