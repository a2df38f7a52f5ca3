// Dialog 184, "LDAP", in the window: the portal server's LDAP server settings in the
// caller's map of its ENV variables (the QPS_LDAP variables, the bind password in plain
// form). exec() answers QDialog::Accepted after OK, which has set all six variables;
// Cancel leaves the map as it was. The caller reads and writes the ENV file.
#pragma once

#include "qgui/dialog.h"
#include "svcagents/agent_env_variables.h"
#include "svcportalsettings/ldap_model.h"

class QShowEvent;

namespace svcportalsettingsview {

inline constexpr int kLdapDialog = 184;
inline constexpr int kLdapTypeList = 1496, kLdapBaseEdit = 1502, kLdapBindIdEdit = 1500,
                     kLdapBindPasswordEdit = 1501, kLdapPortEdit = 1497, kLdapHostNameEdit = 1495;

class CLdapDlg : public qgui::Dialog {
 public:
  // The map is used, not owned, and outlives the dialog.
  explicit CLdapDlg(svcagents::EnvVariableMap& variables, QWidget* parent = nullptr);

  // Closing in any way clears the bind password from the dialog's edit and its own copy.
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void DoDataExchange(bool save) override;

 private:
  void OnSelchangeLdapType();

  svcportalsettings::CLdapModel model_;
  bool initialised_ = false;
};

}  // namespace svcportalsettingsview
