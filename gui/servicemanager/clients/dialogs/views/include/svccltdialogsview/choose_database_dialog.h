// Dialog 167 in the window: one line of text and the buttons "MSSQL" (the default, OK)
// and "Quarbase" (Cancel, as are the close box and Escape).
#pragma once

#include <QDialog>

namespace svccltdialogsview {

inline constexpr int kChooseDatabaseDialog = 167;

class CChooseDatabaseDlg : public QDialog {
 public:
  explicit CChooseDatabaseDlg(QWidget* parent = nullptr);
};

}  // namespace svccltdialogsview
