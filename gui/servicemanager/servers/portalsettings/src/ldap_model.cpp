/*
 * Moves the LDAP settings between the caller's variable map and the dialog's fields, and keeps the
 * bind password from lingering in freed memory. Open fills the fields, Ok writes them back into
 * the map, and both wipe the password text they are about to replace. The destructor wipes the
 * model's own copy again.
 */
#include "svcportalsettings/ldap_model.h"

#include <utility>

#include "svcagents/agent_object.h"
#include "svccomponents/descriptor_file.h"
#include "variable_lookup.h"

namespace svcportalsettings {

CLdapModel::CLdapModel(svcagents::EnvVariableMap& variables) : variables_(variables) {}

CLdapModel::~CLdapModel() { ClearPassword(); }

const std::vector<std::string>& CLdapModel::TypeNames() {
  static const std::vector<std::string> names = {"AD2000", "AD2003", "DRX6", kOtherServerType};
  return names;
}

int CLdapModel::TypeIndex() const {
  const std::vector<std::string>& names = TypeNames();
  for (size_t i = 0; i < names.size(); ++i)
    if (svccomponents::SameText(names[i], type)) return static_cast<int>(i);
  return -1;
}

bool CLdapModel::EditsEnabled(const std::string& selectedType) {
  return selectedType != kOtherServerType;
}

void CLdapModel::Open() {
  type = VariableValue(variables_, kLdapServerType);
  root = VariableValue(variables_, kLdapRoot);
  bindDn = VariableValue(variables_, kLdapBindDn);
  // Wiped before the assignment, because assigning a new text may free the old buffer with the
  // password still in it.
  ClearPassword();
  bindPassword = VariableValue(variables_, kLdapBindPassword);
  port = VariableValue(variables_, kLdapPort);
  hostName = VariableValue(variables_, kLdapHostName);
}

void CLdapModel::Ok() {
  const std::pair<const char*, const std::string*> fields[] = {
      {kLdapServerType, &type},           {kLdapRoot, &root}, {kLdapBindDn, &bindDn},
      {kLdapBindPassword, &bindPassword}, {kLdapPort, &port}, {kLdapHostName, &hostName}};
  for (const auto& [name, text] : fields) {
    // A variable the map lacks is created here as empty text, so afterwards the map holds all six.
    std::string& value = variables_[name];
    // The old password is zeroed before its memory can be reused.
    if (text == &bindPassword) svcagents::WipeText(&value);
    value = *text;
  }
}

void CLdapModel::ClearPassword() { svcagents::WipeText(&bindPassword); }

}  // namespace svcportalsettings
