// A report-style list over QTreeWidget: rows of columns, with state images, icons,
// check boxes and item data, inserted at any index and sorted by the caller's comparison.
#pragma once

#include <QFont>
#include <QPixmap>
#include <QStringList>
#include <QTreeWidget>
#include <QVariant>
#include <functional>
#include <vector>

namespace qgui {

struct ReportColumn {
  QString title;
  int width = 100;  // 0 hides the column
  QString toolTip;
};

// The 16 x 16 images of a horizontal PNG strip, left to right.
std::vector<QPixmap> SplitImageStrip(const QPixmap& strip);

class ReportList : public QTreeWidget {
 public:
  explicit ReportList(QWidget* parent = nullptr);

  void SetColumns(const std::vector<ReportColumn>& columns);
  void SetImages(const QPixmap& iconStrip, const QPixmap& stateStrip);
  void SetUserFont(const QFont& font);
  void SetCheckBoxes(bool on) { checkBoxes_ = on; }

  // Inserts a row at index (clamped to the row count); returns the index it got.
  int InsertItem(int index, const QStringList& texts, int image = -1);
  int ItemCount() const { return topLevelItemCount(); }
  QString ItemText(int row, int column) const;
  void SetItemData(int row, const QVariant& data);
  QVariant ItemData(int row) const;
  void SetItemState(int row, int stateImage);
  int ItemState(int row) const;  // -1: none
  int ItemImage(int row) const;  // the icon's index; -1: none
  void SetChecked(int row, bool checked);
  bool IsChecked(int row) const;
  // The row under a point of the viewport, or -1 over empty space.
  int HitTest(const QPoint& point) const;
  // Sorts the rows with the caller's ordering of their data, as a stable sort.
  void SortItems(const std::function<bool(const QVariant&, const QVariant&)>& less);

 private:
  std::vector<QPixmap> icons_;
  std::vector<QPixmap> states_;
  bool checkBoxes_ = false;
};

}  // namespace qgui
