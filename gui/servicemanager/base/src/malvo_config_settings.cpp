#include "svcbase/malvo_config_settings.h"

#include <strings.h>

#include <iterator>
#include <new>
#include <utility>

#include "qfn/safety.h"
#include "svcbase/host_name.h"
#include "svcbase/log.h"
#include "svcbase/method_trace.h"
#include "svcbase/settings_key.h"

namespace svcbase {

namespace {

constexpr const char* kSettingNames[] = {
    "Case",
    "Protocol1",
    "Protocol2",
    "Protocol3",
    "Type",
    "MALVO_Name",
    "Security_Flag",
    "Audit_Flag",
    "SOAP_Flag",
    "EVANTRAOVX_Flag",
    "EVANTRA_Emitter_Flag",
    "TCPIP_Host",
    "TCPIP_Port",
    "IPPIPE_Host",
    "IPPIPE_Port",
    "IPPIPE_PartFile",
    "IPPIPE_Partition",
    "IPPIPE_TransFlag",
    "IPSPIPE_Host",
    "IPSPIPE_Port",
    "SNA_Netname",
    "SNA_Logmode",
    "SNA_LUName",
    "SNA_TPName",
    "SNA_LocalLU",
    "SNA_LocalTP",
    "FTO Flag",
    "FTO_Hub_Protocol1",
    "FTO_Hub_Protocol2",
    "FTO_Hub_Protocol3",
    "FTO_Hub_TCPIP_Host",
    "FTO_Hub_IPPIPE_Host",
    "FTO_Hub_IPSPIPE_Host",
    "FTO_Hub_SNA_Netname",
    "FTO_Hub_SNA_Logmode",
    "FTO_Hub_SNA_LUName",
    "FTO_Hub_SNA_TPName",
    "FTO_Remote_Protocol1",
    "FTO_Remote_Protocol2",
    "FTO_Remote_Protocol3",
    "FTO_Remote_TCPIP_Host",
    "FTO_Remote_IPPIPE_Host",
    "FTO_Remote_IPSPIPE_Host",
    "FTO_Remote_SNA_Netname",
    "FTO_Remote_SNA_Logmode",
    "FTO_Remote_SNA_LUName",
    "FTO_Remote_SNA_TPName",
    "EVANTRA_Server_Location",
    "EVANTRA_Port_Number",
    "QBS_LDAP_Valide",
    "QBS_LDAP_User_Filter",
    "QBS_LDAP_Base",
    "QBS_LDAP_Bind_ID",
    "QBS_LDAP_Bind_Password",
    "QBS_LDAP_Host_Name",
    "QBS_LDAP_Port",
    "QBS_LDAP_SSL_Enabled",
    "QBS_KEYRING_File",
    "QBS_KEYRING_Stash",
    "QBS_KEYRING_Label",
    "QBS_KEYRING_Password",
};
static_assert(std::size(kSettingNames) == kMalvoLastSetting + 1);

constexpr const char* kBlanks = " \t\r\n\v\f";

// The built-in defaults in the order they are set; a null text stands for this host's name
// after the prefix.
struct DefaultSetting {
  unsigned key;
  const char* text;
  const char* hostPrefix;
};
constexpr DefaultSetting kDefaults[] = {
    {kMalvoName, nullptr, "HUB_"},
    {kMalvoCase, "U", nullptr},
    {kMalvoProtocol1, "IP.PIPE", nullptr},
    {kMalvoType, "HUB", nullptr},
    {7, "Y", nullptr},
    {6, "N", nullptr},
    {8, "Y", nullptr},
    {9, "N", nullptr},
    {10, "N", nullptr},
    {kMalvoTcpipHost, nullptr, ""},
    {kMalvoTcpipPort, "1918", nullptr},
    {kMalvoIpPipeHost, nullptr, ""},
    {kMalvoIpPipePort, "1918", nullptr},
    {kMalvoIpsPipeHost, nullptr, ""},
    {kMalvoIpsPipePort, "3660", nullptr},
    {kMalvoFtoFlag, "N", nullptr},
    {47, "evantra_serverhost", nullptr},
    {48, "5529", nullptr},
    {kMalvoLdapUserFilter, "", nullptr},
    {kMalvoLdapBase, "", nullptr},
    {kMalvoLdapBindId, "", nullptr},
    {kMalvoLdapBindPassword, "", nullptr},
    {kMalvoLdapHostName, "localhost", nullptr},
    {kMalvoLdapPort, "389", nullptr},
    {kMalvoLdapSslEnabled, "N", nullptr},
    {kMalvoKeyringFile, "", nullptr},
    {kMalvoKeyringStash, "", nullptr},
    {kMalvoKeyringLabel, "", nullptr},
    {kMalvoKeyringPassword, "", nullptr},
};

constexpr unsigned kSnaSlots[] = {1, 2, 3, 27, 28, 29, 37, 38, 39};

bool IsPasswordSetting(unsigned key) {
  return key == kMalvoLdapBindPassword || key == kMalvoKeyringPassword;
}

}  // namespace

const char* MalvoSettingName(unsigned setting) {
  return setting <= kMalvoLastSetting ? kSettingNames[setting] : "";
}

bool CMalvoConfigSettings::SetValue(unsigned key, const std::string& value) {
  try {
    std::string trimmed = value;
    trimmed.erase(trimmed.find_last_not_of(kBlanks) + 1);
    trimmed.erase(0, trimmed.find_first_not_of(kBlanks));
    values_.insert_or_assign(key, std::move(trimmed));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

std::string CMalvoConfigSettings::GetValue(unsigned key) const {
  auto found = values_.find(key);
  return found == values_.end() ? std::string() : found->second;
}

bool CMalvoConfigSettings::LoadDefaults() {
  RetrieveDefaultsFromRegistry(kDefaultsKey);
  return true;
}

bool CMalvoConfigSettings::SaveDefaults() {
  StoreDefaultsInRegistry(kDefaultsKey);
  return true;
}

bool CMalvoConfigSettings::SetDefaults() {
  MethodTrace trace("CMalvoConfigSettings::SetDefaults");
  std::string host;
  bool haveHost = ThisHostName(&host);
  values_.clear();
  for (const DefaultSetting& setting : kDefaults) {
    if (setting.text != nullptr) {
      SetValue(setting.key, setting.text);
    } else if (haveHost) {
      SetValue(setting.key, setting.hostPrefix + host);
    }
  }
  if (!haveHost) trace.Log("cannot read this host's name: the host settings stay unset\n");
  return true;
}

bool CMalvoConfigSettings::RetrieveDefaultsFromRegistry(const std::string& keyPath) {
  MethodTrace trace("CMalvoConfigSettings::RetrieveDefaultsFromRegistry", keyPath);
  SetDefaults();
  SettingsKey key;
  if (!key.Open(keyPath)) {
    trace.SetExitText("false");
    return false;
  }
  for (unsigned setting = 0; setting <= kMalvoLastSetting; ++setting) {
    std::string text;
    if (key.Query(kSettingNames[setting], &text)) SetValue(setting, text);
  }
  trace.SetExitText("true");
  return true;
}

bool CMalvoConfigSettings::StoreDefaultsInRegistry(const std::string& keyPath) {
  MethodTrace trace("CMalvoConfigSettings::StoreDefaultsInRegistry", keyPath);
  SettingsKey key;
  if (!key.Create(keyPath)) {
    trace.SetExitText("false");
    return false;
  }
  std::vector<std::string> written;
  for (const auto& [setting, text] : values_) {
    if (setting > kMalvoLastSetting) continue;
    const std::string name = kSettingNames[setting];
    if (IsPasswordSetting(setting)) {
      // Only cipher text goes into the registry; a plain password stays out of it.
      if (!text.empty() && !qfn::IsCipherTag(text)) {
        trace.Log("not stored, not enciphered: " + name + "\n");
        continue;
      }
      trace.Log("storing " + name + "\n");
    } else {
      trace.Log("storing " + name + "=" + (qfn::IsSecretName(name) ? qfn::MaskSecret(text) : text) +
                "\n");
    }
    if (!key.Set(name, text)) trace.Log("cannot store " + name + "\n");
    written.push_back(name);
  }
  // What an earlier store left and this one did not write goes now.
  std::vector<std::string> present;
  if (!key.ValueNames(&present)) trace.Log("cannot list the key's values\n");
  for (const std::string& name : present) {
    bool kept = false;
    for (const std::string& mine : written)
      kept = kept || strcasecmp(mine.c_str(), name.c_str()) == 0;
    if (!kept && !key.Delete(name)) trace.Log("cannot delete " + name + "\n");
  }
  trace.SetExitText("true");
  return true;
}

void CMalvoConfigSettings::GetProtocolList(std::vector<std::string>* names) {
  names->insert(names->end(), {"IP.PIPE", "IP.SPIPE", "SNA", "IP.UDP"});
}

bool CMalvoConfigSettings::UsesSNA() const {
  for (unsigned slot : kSnaSlots)
    if (strcasecmp(GetValue(slot).c_str(), "SNA") == 0) return true;
  return false;
}

bool CMalvoConfigSettings::Present(unsigned key) const {
  auto found = values_.find(key);
  return found != values_.end() && !found->second.empty();
}

bool CMalvoConfigSettings::CheckProtocols() const {
  if (!Present(kMalvoName)) return false;
  std::string type = GetValue(kMalvoType);
  if (type != "HUB" && type != "REMOTE") return false;
  // Every slot is checked, also after one failed.
  bool first = CheckProtocol(kMalvoProtocol1);
  bool second = CheckProtocol(kMalvoProtocol2);
  bool third = CheckProtocol(kMalvoProtocol3);
  return first && second && third;
}

bool CMalvoConfigSettings::CheckProtocol(unsigned setting) const {
  std::string protocol = GetValue(setting);
  // Address translation needs the partition file for either pipe.
  bool translated = GetValue(kMalvoIpPipeTransFlag) == "Y";
  if (protocol == "IP.UDP") return Present(kMalvoTcpipHost);
  if (protocol == "SNA")
    return Present(kMalvoSnaNetname) && Present(kMalvoSnaLuName) && Present(kMalvoSnaTpName) &&
           Present(kMalvoSnaLogmode);
  if (protocol == "IP.PIPE") {
    if (!Present(kMalvoIpPipePort)) return false;
    return !translated || Present(kMalvoIpPipePartFile);
  }
  if (protocol == "IP.SPIPE") {
    if (!Present(kMalvoIpsPipePort)) return false;
    return !translated || Present(kMalvoIpPipePartFile);
  }
  return true;
}

bool CMalvoConfigSettings::CheckStandbyProtocols() const {
  if (GetValue(kMalvoFtoFlag) != "Y") return true;
  std::string type = GetValue(kMalvoType);
  bool (CMalvoConfigSettings::*check)(unsigned) const = nullptr;
  unsigned first = 0;
  if (type == "HUB") {
    check = &CMalvoConfigSettings::CheckHubStandbyProtocol;
    first = kMalvoFtoHubProtocol1;
  } else if (type == "REMOTE") {
    check = &CMalvoConfigSettings::CheckRemoteStandbyProtocol;
    first = kMalvoFtoRemoteProtocol1;
  } else {
    return false;
  }
  bool all = true;
  for (unsigned slot = first; slot < first + 3; ++slot) all = (this->*check)(slot) && all;
  return all;
}

bool CMalvoConfigSettings::CheckHubStandbyProtocol(unsigned setting) const {
  return CheckStandbySlot(setting, 30, 31, 32, {33, 35, 36, 34});
}

bool CMalvoConfigSettings::CheckRemoteStandbyProtocol(unsigned setting) const {
  return CheckStandbySlot(setting, 40, 41, 42, {43, 45, 46, 44});
}

bool CMalvoConfigSettings::CheckStandbySlot(unsigned setting, unsigned udp, unsigned pipe,
                                            unsigned securePipe, const unsigned (&sna)[4]) const {
  std::string protocol = GetValue(setting);
  if (protocol == "IP.UDP") return Present(udp);
  if (protocol == "IP.PIPE") return Present(pipe);
  if (protocol == "IP.SPIPE") return Present(securePipe);
  if (protocol == "SNA")
    return Present(sna[0]) && Present(sna[1]) && Present(sna[2]) && Present(sna[3]);
  return true;
}

}  // namespace svcbase
