// Dialog 120, the entry of one local variable override, in the window over its model: an
// editable name list over the caller's map (disabled in edit mode) and the value.
#pragma once

#include "qgui/dialog.h"
#include "svcsrvdialogs/override_variable_model.h"

class QComboBox;
class QShowEvent;

namespace svcsrvdialogsview {

inline constexpr int kOverrideVariableDialog = 120;
inline constexpr int kOverrideNameList = 1178, kOverrideValueEdit = 1176;

class COverrideVariableDlg : public qgui::Dialog {
 public:
  // The map is used, not owned, and outlives the dialog.
  COverrideVariableDlg(bool addMode, const svcsrvdialogs::VariableMap& variables,
                       QWidget* parent = nullptr);

  // The name and value, set before the dialog runs and read after OK.
  svcsrvdialogs::COverrideVariableModel& Model() { return model_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void DoDataExchange(bool save) override;

 private:
  void OnInitDialog();
  bool CheckOk();

  svcsrvdialogs::COverrideVariableModel model_;
  QComboBox* names_;
  bool initialised_ = false;
};

}  // namespace svcsrvdialogsview
