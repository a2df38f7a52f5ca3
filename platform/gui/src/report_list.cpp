/*
 * Keeps a flat, multi-column list whose rows are top-level tree items addressed by row number.
 * What belongs to a row, the caller's data and its two image numbers, is stored in roles of the
 * item's first column, so it moves with the row when the list is sorted. The icon is composed from
 * the image numbers when a row is inserted or its state changes, so SetImages belongs before the
 * rows. Row numbers hold only until the next insertion before them or the next sort.
 */
#include "qgui/report_list.h"

#include <QHeaderView>
#include <QIcon>
#include <QPainter>
#include <algorithm>

namespace qgui {

namespace {

constexpr int kImageSize = 16;
// Qt::UserRole itself holds the caller's data, so the list's own numbers start one above it.
constexpr int kStateRole = Qt::UserRole + 1;
constexpr int kImageRole = Qt::UserRole + 2;

// The state image stands left of the row's own image, as one decoration of the first
// column; either may be missing.
QIcon Decoration(const std::vector<QPixmap>& states, int state, const std::vector<QPixmap>& icons,
                 int image) {
  bool haveState = state >= 0 && state < static_cast<int>(states.size());
  bool haveImage = image >= 0 && image < static_cast<int>(icons.size());
  // Without a state image the row's image is used alone, with no gap on its left.
  if (!haveState) return haveImage ? QIcon(icons[image]) : QIcon();
  QPixmap both(2 * kImageSize, kImageSize);
  both.fill(Qt::transparent);
  QPainter painter(&both);
  painter.drawPixmap(0, 0, states[state]);
  if (haveImage) painter.drawPixmap(kImageSize, 0, icons[image]);
  return QIcon(both);
}

}  // namespace

// Cuts whole 16-pixel squares from the top left: a strip 48 wide gives three images, one 40 wide
// gives two and its last 8 pixels are dropped. A null pixmap has height 0 and gives none.
std::vector<QPixmap> SplitImageStrip(const QPixmap& strip) {
  std::vector<QPixmap> images;
  if (strip.height() < kImageSize) return images;
  for (int x = 0; x + kImageSize <= strip.width(); x += kImageSize)
    images.push_back(strip.copy(x, 0, kImageSize, kImageSize));
  return images;
}

ReportList::ReportList(QWidget* parent) : QTreeWidget(parent) {
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setIconSize(QSize(kImageSize, kImageSize));
}

void ReportList::SetColumns(const std::vector<ReportColumn>& columns) {
  setColumnCount(static_cast<int>(columns.size()));
  auto* header = new QTreeWidgetItem;
  for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
    header->setText(i, columns[i].title);
    header->setToolTip(i, columns[i].toolTip);
  }
  setHeaderItem(header);
  for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
    // Width 0 hides the column but keeps its number, so texts are still given for it; a negative
    // width leaves the column at its default.
    setColumnHidden(i, columns[i].width == 0);
    if (columns[i].width > 0) setColumnWidth(i, columns[i].width);
  }
}

void ReportList::SetImages(const QPixmap& iconStrip, const QPixmap& stateStrip) {
  icons_ = SplitImageStrip(iconStrip);
  states_ = SplitImageStrip(stateStrip);
  // Twice the width leaves room for state and image side by side; at 16 by 16 the pair would be
  // scaled down.
  setIconSize(QSize(states_.empty() ? kImageSize : 2 * kImageSize, kImageSize));
}

void ReportList::SetUserFont(const QFont& font) {
  setFont(font);
  header()->setFont(font);
}

int ReportList::InsertItem(int index, const QStringList& texts, int image) {
  // An index out of range is moved to the nearest end, so with three rows 99 becomes 3; callers
  // should go on with the returned row.
  index = std::clamp(index, 0, topLevelItemCount());
  auto* item = new QTreeWidgetItem(texts);
  item->setData(0, kImageRole, image);
  // No state yet: -1 lies outside every strip, so Decoration leaves the state image out.
  item->setData(0, kStateRole, -1);
  item->setIcon(0, Decoration(states_, -1, icons_, image));
  if (checkBoxes_) item->setCheckState(0, Qt::Unchecked);
  insertTopLevelItem(index, item);
  return index;
}

QString ReportList::ItemText(int row, int column) const {
  const QTreeWidgetItem* item = topLevelItem(row);
  return item == nullptr ? QString() : item->text(column);
}

void ReportList::SetItemData(int row, const QVariant& data) {
  if (QTreeWidgetItem* item = topLevelItem(row)) item->setData(0, Qt::UserRole, data);
}

QVariant ReportList::ItemData(int row) const {
  const QTreeWidgetItem* item = topLevelItem(row);
  return item == nullptr ? QVariant() : item->data(0, Qt::UserRole);
}

void ReportList::SetItemState(int row, int stateImage) {
  QTreeWidgetItem* item = topLevelItem(row);
  if (item == nullptr) return;
  item->setData(0, kStateRole, stateImage);
  item->setIcon(0, Decoration(states_, stateImage, icons_, item->data(0, kImageRole).toInt()));
}

void ReportList::SetChecked(int row, bool checked) {
  if (QTreeWidgetItem* item = topLevelItem(row))
    item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

bool ReportList::IsChecked(int row) const {
  const QTreeWidgetItem* item = topLevelItem(row);
  // A row without a check box reads as unchecked, as does a row that does not exist.
  return item != nullptr && item->checkState(0) == Qt::Checked;
}

int ReportList::ItemState(int row) const {
  const QTreeWidgetItem* item = topLevelItem(row);
  return item == nullptr ? -1 : item->data(0, kStateRole).toInt();
}

int ReportList::ItemImage(int row) const {
  const QTreeWidgetItem* item = topLevelItem(row);
  return item == nullptr ? -1 : item->data(0, kImageRole).toInt();
}

int ReportList::HitTest(const QPoint& point) const {
  QTreeWidgetItem* item = itemAt(point);
  return item == nullptr ? -1 : indexOfTopLevelItem(item);
}

void ReportList::SortItems(const std::function<bool(const QVariant&, const QVariant&)>& less) {
  // The items are taken out, not copied, so texts, checks and roles survive; the list is empty
  // while less runs.
  std::vector<QTreeWidgetItem*> items;
  while (topLevelItemCount() > 0) items.push_back(takeTopLevelItem(0));
  // Rows that less finds equal keep their order.
  std::stable_sort(items.begin(), items.end(), [&less](QTreeWidgetItem* a, QTreeWidgetItem* b) {
    return less(a->data(0, Qt::UserRole), b->data(0, Qt::UserRole));
  });
  for (QTreeWidgetItem* item : items) addTopLevelItem(item);
}

}  // namespace qgui
