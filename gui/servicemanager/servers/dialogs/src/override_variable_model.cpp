/*
 * Edits one name and value pair, with the mode set at construction deciding how much is checked.
 * In add mode Names lists the map's keys and Choose copies an entry into the public texts. Ok then
 * trims those texts in place, even when it refuses them.
 */
#include "svcsrvdialogs/override_variable_model.h"

#include "svccomponents/descriptor_file.h"
#include "svcsrvdialogs/field_checks.h"

namespace svcsrvdialogs {

COverrideVariableModel::COverrideVariableModel(bool addMode, const VariableMap& variables)
    : addMode_(addMode), variables_(variables) {}

std::string COverrideVariableModel::Caption() const {
  return addMode_ ? "Add Environment Setting Override" : "Edit Environment Setting Override";
}

std::vector<std::string> COverrideVariableModel::Names() const {
  std::vector<std::string> names;
  if (!addMode_) return names;
  for (const auto& entry : variables_) names.push_back(entry.first);
  return names;
}

void COverrideVariableModel::Choose(const std::string& chosen) {
  name = chosen;
  auto found = variables_.find(chosen);
  // A name outside the map leaves the value as it was.
  if (found != variables_.end()) value = found->second;
}

bool COverrideVariableModel::Ok() {
  name = svccomponents::TrimLine(name);
  value = svccomponents::TrimLine(value);
  // In either mode a line break or NUL would add lines to the ENV file the entry goes to.
  if (!IsSingleLine(name) || !IsSingleLine(value)) return false;
  // Edit mode skips the name rules below; an empty value is accepted in both modes.
  if (!addMode_) return true;
  return !name.empty() && name.find_first_of("=.,\\") == std::string::npos;
}

}  // namespace svcsrvdialogs
