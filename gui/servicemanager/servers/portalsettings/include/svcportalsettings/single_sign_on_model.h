// Dialog 186, "Single Sign On", without widgets: the single sign-on realm and domain in
// the caller's map of the portal server's ENV variables, and whether the key import and
// export may run.
#pragma once

#include <string>

#include "svcagents/agent_env_variables.h"

namespace svcportalsettings {

inline constexpr char kSsoRealm[] = "QPS_LDAP_SSO_REALM";
inline constexpr char kSsoDomain[] = "QPS_LDAP_SSO_DOMAIN";

class CSingleSignOnModel {
 public:
  // The map is the caller's and outlives the model; serviceStarted tells whether the
  // portal server's service runs.
  CSingleSignOnModel(svcagents::EnvVariableMap& variables, bool serviceStarted);

  std::string realm, domain;

  // At opening: both fields from their variables, empty for one that is missing.
  void Open();
  // The key import and export go through the portal server's running application server.
  bool KeyButtonsEnabled() const { return serviceStarted_; }
  // OK: both variables set to the fields' texts.
  void Ok();

 private:
  svcagents::EnvVariableMap& variables_;
  bool serviceStarted_;
};

}  // namespace svcportalsettings
