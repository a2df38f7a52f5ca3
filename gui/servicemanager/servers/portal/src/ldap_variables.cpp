#include "svcportal/ldap_variables.h"

#include "svcagents/agent_object.h"
#include "svcbase/log.h"

namespace svcportal {

void LdapVariables::Read(const svcagents::CAgentObject& portal) {
  Wipe();
  svcagents::ReadEnvVariables(portal, kLdapPrefix, &map_);
  auto password = map_.find(kLdapBindPassword);
  if (password == map_.end() || password->second.empty()) return;
  if (!portal.DecryptPassword(password->second)) undecipheredTag_ = password->second;
}

bool LdapEnvLines(const svcagents::EnvVariableMap& map, const Encipher& encipher,
                  const std::string& keptTag, std::vector<std::string>* lines) {
  lines->clear();
  for (const auto& [name, value] : map) {
    if (name != kLdapBindPassword || value.empty() || value == keptTag) {
      lines->push_back(name + "=" + value);
      continue;
    }
    std::string enciphered = value;
    if (!encipher(enciphered)) {
      svcagents::WipeText(&enciphered);
      lines->clear();
      return false;
    }
    lines->push_back(name + "=" + enciphered);
  }
  return true;
}

bool LdapVariables::Lines(const svcagents::CAgentObject& portal,
                          std::vector<std::string>* lines) const {
  return LdapEnvLines(
      map_, [&portal](std::string& text) { return portal.EncryptPassword(text); }, undecipheredTag_,
      lines);
}

bool LdapVariables::Write(const svcagents::CAgentObject& portal) const {
  std::vector<std::string> lines;
  if (!Lines(portal, &lines)) {
    svcbase::LogWrite("LdapVariables::Write: the LDAP bind password cannot be enciphered; " +
                      portal.GetEnvFile() + " stays as it is\n");
    return false;
  }
  return svcagents::WriteEnvVariables(portal, kLdapPrefix, lines);
}

bool LdapVariables::Is(const char* name, const char* value) const {
  auto found = map_.find(name);
  return found != map_.end() && found->second == value;
}

void LdapVariables::Wipe() {
  auto password = map_.find(kLdapBindPassword);
  if (password != map_.end()) svcagents::WipeText(&password->second);
  map_.clear();
  undecipheredTag_.clear();
}

}  // namespace svcportal
