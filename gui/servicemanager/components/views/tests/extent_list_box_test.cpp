// The list box's horizontal extent: widened to a long text's measured width plus three
// frame widths, never narrowed by a shorter one, and scrollable that far; a screenshot.
#include "svcviews/extent_list_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QScrollBar>
#include <QStyle>

#include "qgui_testing/offscreen.h"

namespace {

class ExtentListBoxTest : public qgui_testing::OffscreenTest {};

TEST_F(ExtentListBoxTest, WidensToTheLongestTextOnly) {
  svcviews::CExtentListBox list;
  list.resize(160, 120);
  list.show();
  const int border = list.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &list);
  const QFontMetrics metrics(list.font());
  const QString longText = QStringLiteral("/opt/quendal/logs/host_kx9_kx9agent_0001.log and more");
  const QString shortText = QStringLiteral("x.log");

  EXPECT_EQ(list.HorizontalExtent(), 0);
  list.addItem(longText);
  list.AdjustHorizontalExtent(longText);
  const int wide = metrics.horizontalAdvance(longText) + 3 * border;
  EXPECT_EQ(list.HorizontalExtent(), wide);
  list.addItem(shortText);
  list.AdjustHorizontalExtent(shortText);
  EXPECT_EQ(list.HorizontalExtent(), wide) << "a shorter text never narrows the extent";
  list.AdjustHorizontalExtent(longText + longText);
  EXPECT_EQ(list.HorizontalExtent(), metrics.horizontalAdvance(longText + longText) + 3 * border);

  // Scrolled to the right end, the far edge of the extent is at the viewport's edge.
  EXPECT_GE(list.horizontalScrollBar()->maximum(),
            list.HorizontalExtent() - list.viewport()->width());
  list.horizontalScrollBar()->setValue(list.horizontalScrollBar()->maximum());
  QApplication::processEvents();
  list.resize(170, 120);
  QApplication::processEvents();
  EXPECT_EQ(list.horizontalScrollBar()->maximum(),
            list.HorizontalExtent() - list.viewport()->width())
      << "a new layout keeps the extent past the items";
  list.addItem(longText + longText);
  QApplication::processEvents();
  list.horizontalScrollBar()->setValue(list.horizontalScrollBar()->maximum());
  EXPECT_FALSE(qgui_testing::Screenshot(&list, "extent_list_box").empty());
}

}  // namespace
