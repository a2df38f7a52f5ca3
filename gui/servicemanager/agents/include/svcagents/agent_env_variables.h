// An agent component's own default values and its ENV file's variables of one prefix:
// the portal server keeps its interface, LDAP and single sign-on definitions this way.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "svccomponents/service_config_object.h"

namespace svcagents {

// Names to values, as the ENV file's lines give them.
using EnvVariableMap = std::map<std::string, std::string>;

// The value of the component's product key below the agents' defaults; empty when the
// key or the value is missing or the value does not fit svcbase::kSettingTextCap.
std::string GetAgentDefaultValue(const svccomponents::CServiceConfigObject& component,
                                 const std::string& valueName);

// Each line of the ENV file whose name (the text before its first "=", untrimmed) begins
// with the prefix sets that name to the rest of the line; a later line wins. A file that
// cannot be read leaves the map; so does a symbolic link at the ENV path, which is never
// followed (logged).
void ReadEnvVariables(const svccomponents::CServiceConfigObject& component,
                      const std::string& prefix, EnvVariableMap* variables);

// Rewrites the ENV file with the lines in place of every line that begins with the
// prefix: where the first of them stood, or at the end when none did; CR LF line ends.
// False, the file untouched, when it cannot be read or replaced (a missing file is not
// made), when the ENV path is a symbolic link (logged; neither it nor its target changes),
// or a new line holds CR, LF or NUL.
bool WriteEnvVariables(const svccomponents::CServiceConfigObject& component,
                       const std::string& prefix, const std::vector<std::string>& lines);

}  // namespace svcagents
