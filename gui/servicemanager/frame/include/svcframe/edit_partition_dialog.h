// Dialog 143, the partition file: one row per partition with its hosts, added and edited
// through the partition entry dialog 144; OK rewrites the file.
#pragma once

#include <string>

#include "qgui/dialog.h"
#include "svcbase/dialog_launchers.h"

class QShowEvent;
class QTreeWidget;
class QTreeWidgetItem;

namespace svcframe {

constexpr int kEditPartitionDialog = 143;
constexpr int kPartitionList = 1126;
constexpr int kPartitionAdd = 1127;
constexpr int kPartitionRemove = 1128;
constexpr int kPartitionEdit = 1129;

class CEditPartitionDlg : public qgui::Dialog {
 public:
  // The launchers are used, not owned.
  CEditPartitionDlg(std::string path, const svcbase::DialogLaunchers& launchers,
                    QWidget* parent = nullptr);

  QTreeWidget* List() const { return list_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void OnInitDialog();
  void OnAdd();
  void OnRemove();
  void OnEdit();
  void UpdateOk();
  QTreeWidgetItem* FirstSelected() const;
  bool WriteFile();

  std::string path_;
  const svcbase::DialogLaunchers& launchers_;
  QTreeWidget* list_ = nullptr;
  bool initialised_ = false;
};

}  // namespace svcframe
