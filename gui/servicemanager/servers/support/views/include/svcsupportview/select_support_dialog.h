// Dialog 126: the products whose application support files to add (or remove), one row
// per title and seed file, with Select All; OK leaves only the chosen files in the
// caller's three lists.
#pragma once

#include <QString>

#include "qgui/dialog.h"
#include "svcsupport/support_selection.h"

class QShowEvent;

namespace qgui {
class ReportList;
}

namespace svcsupportview {

class CSelectSupportDlg : public qgui::Dialog {
 public:
  // The lists are the caller's; on OK they hold only the chosen files. With selectAll
  // every row is selected once the list is filled.
  CSelectSupportDlg(bool levelCheck, svcsupport::SupportFileLists& files,
                    svcsupport::SupportDirectories directories, int dataKind,
                    const QString& caption, bool selectAll, QWidget* parent = nullptr);

  qgui::ReportList* List() const { return list_; }

  void accept() override;
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void OnInitDialog();
  void OnSelectAll();
  void Warn(int message);

  svcsupport::CSelectSupport model_;
  qgui::ReportList* list_ = nullptr;
  bool selectAll_;
  bool initialised_ = false;
};

}  // namespace svcsupportview
