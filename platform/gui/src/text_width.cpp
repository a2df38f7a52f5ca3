#include "qgui/text_width.h"

#include <QLineEdit>
#include <QString>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>

namespace qgui {

namespace {

// The pixels a line edit keeps on each side of its text besides its text margins.
constexpr int kEditInnerMargin = 2;

}  // namespace

void FitText(QLineEdit* edit, const QString& text) {
  if (edit == nullptr) return;
  QStyleOptionFrame frame;
  frame.initFrom(edit);
  frame.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, edit);
  const QMargins margins = edit->textMargins();
  // One pixel more for the cursor after the last character.
  const int inner = edit->fontMetrics().horizontalAdvance(text) + margins.left() + margins.right() +
                    2 * kEditInnerMargin + 1;
  const QSize size = edit->style()->sizeFromContents(
      QStyle::CT_LineEdit, &frame, QSize(inner, edit->fontMetrics().height()), edit);
  edit->setMinimumWidth(std::max(edit->minimumWidth(), size.width()));
}

}  // namespace qgui
