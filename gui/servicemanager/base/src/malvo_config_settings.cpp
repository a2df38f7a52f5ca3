#include "svcbase/malvo_config_settings.h"

#include <iterator>
#include <new>

#include "svcbase/log.h"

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

bool NotAvailable(const char* what) {
  LogWrite(std::string("CMalvoConfigSettings::") + what + ": not available yet\n");
  return false;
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

bool CMalvoConfigSettings::LoadDefaults() { return NotAvailable("LoadDefaults"); }

bool CMalvoConfigSettings::SaveDefaults() { return NotAvailable("SaveDefaults"); }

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
