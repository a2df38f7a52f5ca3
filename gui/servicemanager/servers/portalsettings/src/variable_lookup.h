// One variable of the caller's map, as the dialogs show it.
#pragma once

#include <string>

#include "svcagents/agent_env_variables.h"

namespace svcportalsettings {

// The value, or the empty text for a variable the map does not hold.
inline std::string VariableValue(const svcagents::EnvVariableMap& variables,
                                 const std::string& name) {
  auto found = variables.find(name);
  return found == variables.end() ? std::string() : found->second;
}

}  // namespace svcportalsettings
