// Dialog 102, "Configure Product Environment", in the window over its model: the list of
// variables with their values and descriptions, Add through dialog 127, Remove, and Edit
// through dialog 128.
#pragma once

#include <string>
#include <vector>

#include "qgui/dialog.h"
#include "svcsrvdialogs/product_env_model.h"

class QShowEvent;
class QTreeWidget;

namespace svcsrvdialogsview {

inline constexpr int kProductEnvDialog = 102;
inline constexpr int kEnvList = 1002, kAddVariableButton = 1005, kRemoveVariableButton = 1008,
                     kEditValueButton = 1014;

class CProductEnvDlg : public qgui::Dialog, private svcsrvdialogs::ProductEnvUi {
 public:
  // The lists are the caller's (see CProductEnvModel); names and values change in place.
  CProductEnvDlg(const std::vector<std::string>& knownNames,
                 const std::vector<std::string>& knownDescriptions, std::vector<std::string>& names,
                 std::vector<std::string>& values, QWidget* parent = nullptr);

  QTreeWidget* List() const { return list_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // ProductEnvUi
  bool RunAddVariable(const std::vector<std::string>& offers, std::string& name,
                      std::string& value) override;
  bool RunVariableEdit(const std::string& name, std::string& value) override;
  void ShowMessage(const std::string& text) override;

  void OnInitDialog();
  void OnSelectionChanged();
  void AddRow(const svcsrvdialogs::ProductEnvRow& row);
  void OnAdd();
  void OnRemove();
  void OnEdit();
  void DisableRowButtons();

  svcsrvdialogs::CProductEnvModel model_;
  QTreeWidget* list_;
  bool initialised_ = false;
};

}  // namespace svcsrvdialogsview
