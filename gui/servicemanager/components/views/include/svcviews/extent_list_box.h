// A list box whose horizontal scroll range is set by its caller: it widens to fit each
// text the caller measures, as long lines (log file paths) are added.
#pragma once

#include <QListWidget>
#include <QString>

namespace svcviews {

class CExtentListBox : public QListWidget {
 public:
  explicit CExtentListBox(QWidget* parent = nullptr);

  // Widens the horizontal extent to the text's width in the list's font plus three frame
  // widths, when it is narrower; it never shrinks.
  void AdjustHorizontalExtent(const QString& text);
  int HorizontalExtent() const { return extent_; }

 protected:
  void updateGeometries() override;

 private:
  int extent_ = 0;
};

}  // namespace svcviews
