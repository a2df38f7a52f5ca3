// Dialog 184, "LDAP", without widgets: the portal server's LDAP server settings in the
// caller's map of its ENV variables, which the caller reads and writes back itself.
#pragma once

#include <string>
#include <vector>

#include "svcagents/agent_env_variables.h"

namespace svcportalsettings {

inline constexpr char kLdapServerType[] = "QPS_LDAP_SERVER_TYPE";
inline constexpr char kLdapRoot[] = "QPS_LDAP_ROOT";
inline constexpr char kLdapBindDn[] = "QPS_LDAP_BIND_DN";
inline constexpr char kLdapBindPassword[] = "QPS_LDAP_BIND_PWD";
inline constexpr char kLdapPort[] = "QPS_LDAP_PORT";
inline constexpr char kLdapHostName[] = "QPS_LDAP_HOST_NAME";

// The server type whose settings the portal server does not take from the dialog.
inline constexpr char kOtherServerType[] = "OTHER";

class CLdapModel {
 public:
  // The map is the caller's; it holds the bind password in plain form and outlives the
  // model.
  explicit CLdapModel(svcagents::EnvVariableMap& variables);
  // The model's copy of the bind password is wiped.
  ~CLdapModel();
  CLdapModel(const CLdapModel&) = delete;
  CLdapModel& operator=(const CLdapModel&) = delete;

  // The fields; type is the text of the selected type, empty for none.
  std::string type, root, bindDn, bindPassword, port, hostName;

  // The type list's entries, sorted.
  static const std::vector<std::string>& TypeNames();
  // The entry of TypeNames that the type names (letters in any case), or -1 for none.
  int TypeIndex() const;
  // The type rule: base, bind ID, bind password, port and host name are edited for any
  // type but "OTHER", and with none selected.
  static bool EditsEnabled(const std::string& selectedType);

  // At opening: each field from its variable, empty for one that is missing.
  void Open();
  // OK: all six variables set to the fields' texts, the disabled ones included.
  void Ok();
  // Zeroes the model's copy of the bind password; the dialog does it when it closes.
  void ClearPassword();

 private:
  svcagents::EnvVariableMap& variables_;
};

}  // namespace svcportalsettings
