// Dialog 146, the portal server's connection, in the window: the firewall and address
// translation boxes and three protocols, each a check box with a drop-down list, over the
// model's controls. Every click and every selection runs the model's rules; OK writes the
// map and opens dialog 147, and closes once 147 was confirmed.
#pragma once

#include <functional>
#include <string>

#include "qgui/dialog.h"
#include "svcbase/dialog_launchers.h"
#include "svcportal/portava_config_model.h"
#include "svcportal/portava_connection_model.h"

class QCheckBox;
class QComboBox;
class QShowEvent;

namespace svcagents {
class CAgentObject;
}

namespace svcportalcfgview {

inline constexpr int kPortavaConnectionDialog = 146;
inline constexpr int kFirewallCheck = 1222;
inline constexpr int kTranslationCheck = 1226;
inline constexpr int kProtocolChecks[3] = {1232, 1234, 1236};
inline constexpr int kProtocolLists[3] = {1244, 1079, 1082};

class CPortavaConnectionDlg : public qgui::Dialog, private svcportal::PortavaConnectionUi {
 public:
  // setup goes on to dialog 147. The map and the launchers (156, 172 and 173 open through
  // them) are used, not owned, and outlive the dialog.
  CPortavaConnectionDlg(svcportal::PortavaConfigSetup setup,
                        svcagents::CAgentConfigSettings& settings,
                        const svcbase::DialogLaunchers& launchers, QWidget* parent = nullptr);

  svcportal::CPortavaConnectionModel& Model() { return model_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void DoDataExchange(bool save) override;

 private:
  // PortavaConnectionUi
  bool RunConfigDialog(const svcagents::CAgentConfigSettings& previousSettings) override;

  QCheckBox* AddCheck(int number, const QString& label);
  QComboBox* AddList(int number);
  void RunRules();

  svcportal::PortavaConfigSetup setup_;
  svcagents::CAgentConfigSettings& settings_;
  svcportal::CPortavaConnectionModel model_;
  const svcbase::DialogLaunchers& launchers_;
  bool initialised_ = false;
};

// The lookup of the portal server's component by its directory.
using FindPortalObject = std::function<svcagents::CAgentObject*(const std::string& directory)>;

// Fills the launcher entry of dialog 146 (svcbase::DialogLaunchers::kPortavaConnectionDialog,
// its request as the launchers' header says): the directory is the portal server's install
// directory and goes to the lookup; the reconfigure and silent flags are the application
// object's when the dialog opens. The launchers are used, not owned, and outlive the entry.
void SetPortavaConnectionLauncher(svcbase::DialogLaunchers& launchers, FindPortalObject findPortal);

}  // namespace svcportalcfgview
