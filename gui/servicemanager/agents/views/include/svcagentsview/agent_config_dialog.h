// The agent connection dialogs 104 (the primary monitoring server) and 132 (the secondary
// one) in the window over their model: a group per protocol enabled by the protocols
// chosen before, the case radios, "?" (dialog 156 through the dialog launchers) and "NAT
// Settings" (dialog 171). Enter in a field runs OK's checks and leaves the dialog open;
// only a press of OK closes it. Cancel of 104 puts back the settings of its opening.
#pragma once

#include <string>

#include "qgui/dialog.h"
#include "svcagents/agent_connection_model.h"
#include "svcagentsview/nat_settings_dialog.h"
#include "svcbase/dialog_launchers.h"

class QLineEdit;
class QPushButton;
class QShowEvent;

namespace svcagentsview {

inline constexpr int kPortPoolHelpDialog = 156;

class CAgentConfigDlg : public qgui::Dialog, private svcagents::AgentDialogUi {
 public:
  // The map, launchers and handlers are used, not owned, and outlive the dialog.
  CAgentConfigDlg(svcagents::AgentDialog dialog, const std::string& caption,
                  svcagents::CAgentConfigSettings& settings, bool partitionFileFlag,
                  const svcbase::DialogLaunchers& launchers, const NatSettingsHandlers& natHandlers,
                  bool silentMode, QWidget* parent = nullptr);

  svcagents::CAgentConnectionModel& Model() { return model_; }
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void DoDataExchange(bool save) override;

 private:
  // AgentDialogUi
  void ShowWarning(const std::string& caption, const std::string& text) override;
  void ShowTooLong(size_t limit) override;
  bool RunSecondary() override;

  QLineEdit* AddEdit(class QFormLayout* form, int number, const QString& label, int maxLength);
  void UpdateOkButton();
  void OnNatSettings();

  svcagents::CAgentConnectionModel model_;
  std::string caption_;
  svcagents::CAgentConfigSettings& settings_;
  const svcbase::DialogLaunchers& launchers_;
  const NatSettingsHandlers& natHandlers_;
  bool silentMode_;
  bool initialised_ = false;
  QPushButton* ok_ = nullptr;
};

}  // namespace svcagentsview
