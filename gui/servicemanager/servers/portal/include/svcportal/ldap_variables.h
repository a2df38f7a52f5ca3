// The portal server's "QPS_LDAP" variables of its ENV file while the portal server's
// configuration dialog is open: LDAP user validation, single sign-on and the LDAP bind
// password, which the ENV file holds enciphered and the map holds in clear text only as
// long as this object lives.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "svcagents/agent_env_variables.h"

namespace svcagents {
class CAgentObject;
}

namespace svcportal {

inline constexpr char kLdapPrefix[] = "QPS_LDAP";
inline constexpr char kLdapEnabled[] = "QPS_LDAP_ENABLED";
inline constexpr char kLdapSingleSignOnEnabled[] = "QPS_LDAP_SSO_ENABLED";
inline constexpr char kLdapBindPassword[] = "QPS_LDAP_BIND_PWD";

// Replaces a clear text by its enciphered form; false when it cannot.
using Encipher = std::function<bool(std::string& text)>;

// The map's "NAME=VALUE" lines in name order, the bind password enciphered first unless it
// is empty or the kept tag (a stored one that did not decipher, written back as it was).
// False, and no lines, when the password cannot be enciphered.
bool LdapEnvLines(const svcagents::EnvVariableMap& map, const Encipher& encipher,
                  const std::string& keptTag, std::vector<std::string>* lines);

class LdapVariables {
 public:
  LdapVariables() = default;
  ~LdapVariables() { Wipe(); }
  LdapVariables(const LdapVariables&) = delete;
  LdapVariables& operator=(const LdapVariables&) = delete;

  // The portal server's variables of the prefix, the bind password deciphered. A stored
  // password that does not decipher stays as stored, and is written back as it was.
  void Read(const svcagents::CAgentObject& portal);

  // The "NAME=VALUE" lines, the bind password enciphered when it is not empty; false when it
  // cannot be enciphered (no line then holds it in clear text).
  bool Lines(const svcagents::CAgentObject& portal, std::vector<std::string>* lines) const;
  // Replaces the portal server's variables of the prefix with the lines; false when they
  // cannot be made or the ENV file refuses them (a value holding a line break, say).
  bool Write(const svcagents::CAgentObject& portal) const;

  bool Is(const char* name, const char* value) const;
  void Set(const std::string& name, const std::string& value) { map_[name] = value; }

  // The map the LDAP and single sign-on dialogs edit.
  svcagents::EnvVariableMap& Map() { return map_; }
  const svcagents::EnvVariableMap& Map() const { return map_; }

  // Zeroes the clear bind password and empties the map.
  void Wipe();

 private:
  svcagents::EnvVariableMap map_;
  std::string undecipheredTag_;
};

}  // namespace svcportal
