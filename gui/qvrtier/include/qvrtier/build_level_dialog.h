// The lister's window: the listing of a directory's level files in a list box, with
// Print and Save As.
#pragma once

#include <QDialog>
#include <QStringList>
#include <filesystem>

class QListWidget;
class QPrinter;
class QPushButton;

namespace qvrtier {

inline constexpr int kDialogNumber = 102;
inline constexpr int kCloseButton = 1;
inline constexpr int kListBox = 1003;
inline constexpr int kPrintButton = 1004;
inline constexpr int kSaveAsButton = 1006;
inline constexpr int kHorizontalExtent = 1000;
inline constexpr int kListMargin = 7;  // from the right and bottom edges

class CBuildLevelDlg : public QDialog {
 public:
  explicit CBuildLevelDlg(const std::filesystem::path& start, QWidget* parent = nullptr);

  QStringList Items() const;
  void OnPrint();
  void OnSaveAs();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void AddItem(const QString& text);

  QListWidget* list_;
  QPushButton* close_;
  QPushButton* print_;
  QPushButton* saveAs_;
};

}  // namespace qvrtier
