// Dialog 186, "Single Sign On", in the window: the single sign-on realm and domain in the
// caller's map of the portal server's ENV variables, and the buttons that import and
// export the single sign-on keys while the portal server's service runs. exec() answers
// QDialog::Accepted after OK, which has set QPS_LDAP_SSO_REALM and QPS_LDAP_SSO_DOMAIN;
// Cancel leaves the map as it was.
#pragma once

#include "qgui/dialog.h"
#include "svcagents/agent_env_variables.h"
#include "svcportalsettings/single_sign_on_model.h"

class QShowEvent;

namespace svcportalsettingsview {

inline constexpr int kSingleSignOnDialog = 186;
inline constexpr int kSsoRealmEdit = 1499, kSsoDomainEdit = 1505, kImportKeysButton = 1509,
                     kExportKeysButton = 1510;

class CSingleSignOnDlg : public qgui::Dialog {
 public:
  // The map is used, not owned, and outlives the dialog; serviceStarted tells whether the
  // portal server's service runs.
  CSingleSignOnDlg(svcagents::EnvVariableMap& variables, bool serviceStarted,
                   QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;
  void DoDataExchange(bool save) override;

 private:
  svcportalsettings::CSingleSignOnModel model_;
  bool initialised_ = false;
};

}  // namespace svcportalsettingsview
