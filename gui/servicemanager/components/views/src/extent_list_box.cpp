#include "svcviews/extent_list_box.h"

#include <QFontMetrics>
#include <QScrollBar>
#include <QStyle>

namespace svcviews {

CExtentListBox::CExtentListBox(QWidget* parent) : QListWidget(parent) {
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
}

void CExtentListBox::AdjustHorizontalExtent(const QString& text) {
  const int border = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
  const int wanted = QFontMetrics(font()).horizontalAdvance(text) + 3 * border;
  if (extent_ >= wanted) return;
  extent_ = wanted;
  updateGeometries();
}

// The view sets its scroll range from its items; the extent widens it further.
// The view's own pass narrows the range to its items first; the position is kept across.
void CExtentListBox::updateGeometries() {
  QScrollBar* bar = horizontalScrollBar();
  const int position = bar->value();
  QListWidget::updateGeometries();
  const int range = extent_ - viewport()->width();
  if (range > bar->maximum()) {
    bar->setRange(0, range);
    bar->setPageStep(viewport()->width());
  }
  bar->setValue(position);
}

}  // namespace svcviews
