// Dialog 131 in the window: the firewall and address translation boxes, the primary
// server's three protocols, the optional secondary server's three, each a check box with a
// drop-down list, over the model's controls. Every click (but address translation's) and
// every selection runs the model's rules; OK writes the map and opens dialog 104.
#pragma once

#include <string>

#include "qgui/dialog.h"
#include "svcagentconn/agent_server_connection_model.h"
#include "svcagentsview/nat_settings_dialog.h"
#include "svcbase/dialog_launchers.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QShowEvent;

namespace svcagentconnview {

inline constexpr int kAgentServerConnectionDialog = 131;
inline constexpr int kFirewallCheck = 1221;
inline constexpr int kTranslationCheck = 1225;
inline constexpr int kPrimaryChecks[3] = {1231, 1233, 1235};
inline constexpr int kPrimaryLists[3] = {1243, 1078, 1081};
inline constexpr int kSecondaryCheck = 1080;
inline constexpr int kSecondaryChecks[3] = {1237, 1239, 1241};
inline constexpr int kSecondaryLists[3] = {1083, 1084, 1086};

class CAgentConnectionDlg : public qgui::Dialog, private svcagentconn::AgentServerConnectionUi {
 public:
  // The map, launchers and handlers are used, not owned, and outlive the dialog; the last
  // three go to dialog 104 with the pass-on flag.
  CAgentConnectionDlg(bool noServerAllowed, const std::string& caption,
                      svcagents::CAgentConfigSettings& settings, bool passOnFlag,
                      bool secondaryEnabled, const svcbase::DialogLaunchers& launchers,
                      const svcagentsview::NatSettingsHandlers& natHandlers, bool silentMode,
                      QWidget* parent = nullptr);

  svcagentconn::CAgentServerConnectionModel& Model() { return model_; }

 protected:
  void showEvent(QShowEvent* event) override;
  // save: the boxes' checks and the lists' selections into the model; else the model's
  // whole state into the widgets.
  void DoDataExchange(bool save) override;

 private:
  // AgentServerConnectionUi
  void ShowInformation(const std::string& text) override;
  bool RunAgentConfigDialog() override;

  QCheckBox* AddCheck(int number, const QString& label, bool runsRules = true);
  QComboBox* AddList(int number);
  void RunRules();

  svcagentconn::CAgentServerConnectionModel model_;
  const svcbase::DialogLaunchers& launchers_;
  const svcagentsview::NatSettingsHandlers& natHandlers_;
  bool silentMode_;
  bool initialised_ = false;
};

}  // namespace svcagentconnview
