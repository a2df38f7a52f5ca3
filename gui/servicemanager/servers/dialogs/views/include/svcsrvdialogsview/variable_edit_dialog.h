// Dialog 128, "Variable Edit", in the window: the read-only name and the new value.
#pragma once

#include "qgui/dialog.h"
#include "svcsrvdialogs/variable_edit_model.h"

namespace svcsrvdialogsview {

inline constexpr int kVariableEditDialog = 128;
inline constexpr int kVariableNameText = 1030, kVariableValueEdit = 1033;

class CVariableEditDlg : public qgui::Dialog {
 public:
  explicit CVariableEditDlg(QWidget* parent = nullptr);

  // Before the dialog runs: the name and the value it starts from.
  void Set(const std::string& name, const std::string& value);
  // After OK.
  const std::string& Value() const { return model_.value; }

 protected:
  void DoDataExchange(bool save) override;

 private:
  bool CheckOk();

  svcsrvdialogs::CVariableEditModel model_;
};

}  // namespace svcsrvdialogsview
