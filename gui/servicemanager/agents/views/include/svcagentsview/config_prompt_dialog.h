// Dialog 108 over its model: the prompt text, the answer (masked for a password prompt),
// and the range check's box that keeps the dialog open.
#pragma once

#include "qgui/dialog.h"
#include "svcagents/config_prompt_model.h"

namespace svcagentsview {

class CConfigPromptDlg : public qgui::Dialog {
 public:
  explicit CConfigPromptDlg(svcagents::CConfigPromptModel& model, QWidget* parent = nullptr);
  void reject() override;

 protected:
  void DoDataExchange(bool save) override;

 private:
  svcagents::CConfigPromptModel& model_;
  QString typed_;
};

}  // namespace svcagentsview
