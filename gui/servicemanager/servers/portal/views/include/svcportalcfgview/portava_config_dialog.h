// Dialog 147, the portal server's configuration, in the window: a group per protocol,
// enabled by the protocols chosen in dialog 146, the SNA names, the case radios, the LDAP
// and single sign-on checks, "?" (dialog 156) and "NAT Settings" (dialog 172) through the
// dialog launchers. OK runs the model's sequence, which opens dialogs 184 and 186, asks the
// snapshot and warehouse questions (dialog 173 through the launchers) and writes the LDAP
// variables. Enter in a field runs OK's checks and leaves the dialog open; only OK itself,
// with the focus on it, closes it.
#pragma once

#include <string>

#include "qgui/dialog.h"
#include "svcbase/dialog_launchers.h"
#include "svcportal/portava_config_model.h"

class QShowEvent;
class QFormLayout;
class QLineEdit;

namespace svcportalcfgview {

inline constexpr int kPortavaConfigDialog = 147;
inline constexpr int kUdpHost = 1289, kUdpPort = 1290, kPortHelp = 1367;
inline constexpr int kPipeHost = 1291, kPipePort = 1292;
inline constexpr int kSpipeHost = 1294, kSpipePort = 1296;
inline constexpr int kSnaNetwork = 1312, kSnaLu = 1313, kSnaLogmode = 1314, kSnaTpList = 1316,
                     kSnaLocalLu = 1315;
inline constexpr int kAsTyped = 1317, kUpperCase = 1321;
inline constexpr int kLdapCheck = 1498, kSingleSignOnCheck = 1506;
inline constexpr int kNatSettings = 1448;

class CPortavaConfigDlg : public qgui::Dialog, private svcportal::PortavaConfigUi {
 public:
  // The maps and the launchers are used, not owned, and outlive the dialog.
  CPortavaConfigDlg(svcportal::PortavaConfigSetup setup, svcagents::CAgentConfigSettings& settings,
                    const svcagents::CAgentConfigSettings& previousSettings,
                    const svcbase::DialogLaunchers& launchers, QWidget* parent = nullptr);

  svcportal::CPortavaConfigModel& Model() { return model_; }
  // However the dialog ends, the clear bind password is wiped.
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void DoDataExchange(bool save) override;

 private:
  // PortavaConfigUi
  bool RunLdapDialog(svcagents::EnvVariableMap& map) override;
  bool RunSingleSignOnDialog(svcagents::EnvVariableMap& map, bool serviceStarted) override;
  void ShowWarning(const std::string& caption, const std::string& text) override;
  void ShowError(const std::string& text) override;
  void ShowInformation(const std::string& text) override;
  bool AskQuestion(const std::string& text) override;
  void SetBusy(bool busy) override;
  void RunWarehouseDialog(svcagents::CAgentObject& portal) override;

  QLineEdit* AddEdit(QFormLayout* form, int number, const QString& label, bool host = false);
  void UpdateOkButton();
  void OnCaseClicked();
  void OnNatSettings();

  svcportal::CPortavaConfigModel model_;
  const svcbase::DialogLaunchers& launchers_;
  bool initialised_ = false;
  bool busy_ = false;
};

}  // namespace svcportalcfgview
