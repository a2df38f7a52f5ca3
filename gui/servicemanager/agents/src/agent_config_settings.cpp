/*
 * Keeps an agent's configuration settings as trimmed texts by key, fills them in layers and checks
 * whether the chosen protocols have what they need. A retrieval without keepCurrent resets values_
 * to the built-in defaults and then lays the stored values of one settings key over them; product
 * defaults add a second stored layer. Both steps go through SetValue, which drops blank texts, so
 * a present setting has a text with something in it. Storing writes values_ back under the names
 * used for reading, without the password.
 */
#include "svcagents/agent_config_settings.h"

#include "qfn/safety.h"
#include "svcbase/config_app.h"
#include "svcbase/host_name.h"
#include "svcbase/log.h"
#include "svcbase/method_trace.h"
#include "svcbase/settings_key.h"

namespace svcagents {

namespace {

struct KeyName {
  AgentSettingKey key;
  const char* name;
};

// The names are those under which values are stored, so changing one cuts it off from values
// already saved; note the blanks in "FTO Flag" and "HALVEX Name". A key without an entry here is
// not retrieved, since AgentSettingKeys is built from this table.
constexpr KeyName kNames[] = {
    {kCase, "Case"},
    {kProtocol1, "Protocol1"},
    {kProtocol2, "Protocol2"},
    {kProtocol3, "Protocol3"},
    {kTcpipHost, "TCPIP_Host"},
    {kTcpipPort, "TCPIP_Port"},
    {kIpPipeHost, "IPPIPE_Host"},
    {kIpPipePort, "IPPIPE_Port"},
    {kIpPipePartition, "IPPIPE_Partition"},
    {kIpPipeFirewallFlag, "IPPIPE_Firewall_Flag"},
    {kIpPipeTranslationFlag, "IPPIPE_Translation_Flag"},
    {kIpPipePartitionFile, "IPPIPE_Partition_File"},
    {kIpsPipeHost, "IPSPIPE_Host"},
    {kIpsPipePort, "IPSPIPE_Port"},
    {kSnaNetname, "SNA_Netname"},
    {kSnaLogmode, "SNA_Logmode"},
    {kSnaLuName, "SNA_LUName"},
    {kSnaTpName, "SNA_TPName"},
    {kSnaLocalLu, "SNA_LocalLU"},
    {kFtoFlag, "FTO Flag"},
    {kFtoProtocol1, "FTO_Protocol1"},
    {kFtoProtocol2, "FTO_Protocol2"},
    {kFtoProtocol3, "FTO_Protocol3"},
    {kFtoTcpipHost, "FTO_TCPIP_Host"},
    {kFtoIpPipeHost, "FTO_IPPIPE_Host"},
    {kFtoIpsPipeHost, "FTO_IPSPIPE_Host"},
    {kFtoSnaNetname, "FTO_SNA_Netname"},
    {kFtoSnaLogmode, "FTO_SNA_Logmode"},
    {kFtoSnaLuName, "FTO_SNA_LUName"},
    {kFtoSnaTpName, "FTO_SNA_TPName"},
    {kHalvexName, "HALVEX Name"},
    {kStandalone, "Standalone"},
    {kOdbcDatasourceName, "ODBC_Datasource_Name"},
    {kQpsDsn, "QPS_DSN"},
    {kUserId, "UserID"},
    {kPassword, "Password"},
    {kResponseFile, "ResponseFile"},
};

// The built-in defaults in the order they are set; a null text stands for this host's
// name, and the partition file is set apart.
struct BuiltInDefault {
  AgentSettingKey key;
  const char* text;
};
constexpr BuiltInDefault kBuiltIn[] = {
    {kCase, "U"},
    {kProtocol1, "IP.PIPE"},
    {kTcpipHost, nullptr},
    {kTcpipPort, "1918"},
    {kSnaLogmode, "ZXVOLMOD"},
    {kSnaTpName, "SNASOCKETS"},
    {kFtoFlag, "N"},
    {kFtoProtocol1, "IP.PIPE"},
    {kFtoSnaLogmode, "ZXVOLMOD"},
    {kFtoSnaTpName, "SNASOCKETS"},
    {kStandalone, "N"},
    {kIpPipePartitionFile, ""},
    {kIpPipeHost, nullptr},
    {kIpPipePort, "1918"},
    {kIpsPipeHost, nullptr},
    {kIpsPipePort, "3660"},
};

constexpr const char* kBlanks = " \t\r\n\v\f";

// Blanks inside the text stay. For " 1918\n" first is 1 and the last non-blank is at 4, so 4 - 1 +
// 1 = 4 characters remain, "1918".
std::string Trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The value as the log shows it: never the warehouse user id or password, masked for
// another secret name.
std::string Shown(AgentSettingKey key, const std::string& text) {
  // Returns no "=" either, so the log line ends at the setting's name.
  if (key == kPassword || key == kUserId) return std::string();
  const char* name = AgentSettingName(key);
  return "=" + (qfn::IsSecretName(name) ? qfn::MaskSecret(text) : text);
}

}  // namespace

// An unknown key gives an empty text and not null, so callers can append the result to a
// std::string unchecked.
const char* AgentSettingName(unsigned key) {
  for (const KeyName& entry : kNames)
    if (entry.key == key) return entry.name;
  return "";
}

// Built on the first call and shared afterwards, in the order of kNames.
const std::vector<AgentSettingKey>& AgentSettingKeys() {
  static const std::vector<AgentSettingKey> keys = [] {
    std::vector<AgentSettingKey> all;
    for (const KeyName& entry : kNames) all.push_back(entry.key);
    return all;
  }();
  return keys;
}

std::string ProductDefaultsKey(const std::string& productCode) {
  return std::string(kAgentDefaultsKey) + "\\" + productCode;
}

// The settings key decides the directory: a path containing "CindralServerDefaults" anywhere takes
// the Cindrax directory, another path the RZD one.
std::string PartitionFileDefault(const std::string& keyPath, const std::string& programPath) {
  const bool portal = keyPath.find("CindralServerDefaults") != std::string::npos;
  return (portal ? svcbase::FindCindraxDirectory(programPath)
                 : svcbase::FindRZDDirectory(programPath)) +
         "/qrppartition.txt";
}

// A text that is empty after trimming removes the setting, so callers clear a value by setting it
// blank. The result is true in both cases.
bool CAgentConfigSettings::SetValue(AgentSettingKey key, const std::string& text) {
  std::string value = Trimmed(text);
  if (value.empty()) {
    RemoveValue(key);
    svcbase::LogWrite(std::string("CAgentConfigSettings::SetValue removed ") +
                      AgentSettingName(key) + "\n");
    return true;
  }
  svcbase::LogWrite(std::string("CAgentConfigSettings::SetValue added ") + AgentSettingName(key) +
                    Shown(key, value) + "\n");
  // The move comes after the log line, which still needs the value.
  values_.insert_or_assign(key, std::move(value));
  return true;
}

std::string CAgentConfigSettings::GetValue(AgentSettingKey key) const {
  auto found = values_.find(key);
  return found == values_.end() ? std::string() : found->second;
}

bool CAgentConfigSettings::RemoveValue(AgentSettingKey key) { return values_.erase(key) != 0; }

bool CAgentConfigSettings::Present(AgentSettingKey key) const { return values_.count(key) != 0; }

// Discards everything held before, including settings without a default such as the user id. If
// the host name stays empty, SetValue removes the host entries instead of storing blanks.
void CAgentConfigSettings::SetBuiltInDefaults(const std::string& keyPath) {
  values_.clear();
  std::string host;
  if (!svcbase::ThisHostName(&host))
    svcbase::LogWrite("CAgentConfigSettings: cannot read this host's name\n");
  for (const BuiltInDefault& setting : kBuiltIn) {
    // Tested by key before the text is looked at, because this default depends on keyPath.
    if (setting.key == kIpPipePartitionFile)
      SetValue(setting.key, PartitionFileDefault(keyPath));
    else
      SetValue(setting.key, setting.text != nullptr ? setting.text : host);
  }
}

// With keepCurrent the stored values go over what is already held, which is how layers are
// stacked. When the key cannot be opened the result is false, but the built-in defaults just set
// remain usable.
bool CAgentConfigSettings::RetrieveDefaultsFromRegistry(const std::string& keyPath,
                                                        bool keepCurrent) {
  svcbase::MethodTrace trace("CAgentConfigSettings::RetrieveDefaultsFromRegistry", keyPath);
  if (!keepCurrent) SetBuiltInDefaults(keyPath);
  svcbase::SettingsKey key;
  if (!key.Open(keyPath)) {
    trace.SetExitText("false");
    return false;
  }
  for (AgentSettingKey setting : AgentSettingKeys()) {
    std::string text;
    // A value that is not stored leaves the earlier layer's in place, whereas one stored blank
    // removes it.
    if (key.Query(AgentSettingName(setting), &text)) SetValue(setting, text);
  }
  // Has to follow the loop, so that it overrides a stored "N".
  if (!svcbase::IsMonitoringServerMode()) SetValue(kStandalone, "Y");
  trace.SetExitText("true");
  return true;
}

// True means that the key could be created; a single value that cannot be set is logged and the
// others are still written. Settings absent from values_ are not touched in the store.
bool CAgentConfigSettings::StoreDefaultsInRegistry(const std::string& keyPath) const {
  svcbase::MethodTrace trace("CAgentConfigSettings::StoreDefaultsInRegistry", keyPath);
  svcbase::SettingsKey key;
  if (!key.Create(keyPath)) {
    trace.SetExitText("false");
    return false;
  }
  for (const auto& [setting, text] : values_) {
    const auto known = static_cast<AgentSettingKey>(setting);
    // The password stays in memory and is not written to the settings. The user id is written,
    // though the log shows just its name.
    if (known == kPassword) continue;
    trace.Log(std::string("storing ") + AgentSettingName(known) + Shown(known, text) + "\n");
    if (!key.Set(AgentSettingName(known), text))
      trace.Log(std::string("cannot store ") + AgentSettingName(known) + "\n");
  }
  trace.SetExitText("true");
  return true;
}

bool CAgentConfigSettings::RetrieveAgentDefaults() {
  // The result is dropped because missing agent defaults are no failure: the built-in ones stand
  // in.
  RetrieveDefaultsFromRegistry(kAgentDefaultsKey, false);
  return true;
}

// The agent defaults must come first, as that step clears values_. With the built-in port "1918",
// an agent value "1920" and no product value, the result is "1920".
bool CAgentConfigSettings::RetrieveProductDefaults(const std::string& productCode) {
  RetrieveAgentDefaults();
  RetrieveDefaultsFromRegistry(ProductDefaultsKey(productCode), true);
  return true;
}

// Unlike the agent and product retrievals, this one reports whether the stored key could be
// opened.
bool CAgentConfigSettings::RetrievePortalDefaults() {
  return RetrieveDefaultsFromRegistry(kPortalDefaultsKey, false);
}

bool CAgentConfigSettings::StoreProductDefaults(const std::string& productCode) const {
  return StoreDefaultsInRegistry(ProductDefaultsKey(productCode));
}

bool CAgentConfigSettings::StorePortalDefaults() const {
  return StoreDefaultsInRegistry(kPortalDefaultsKey);
}

bool CAgentConfigSettings::StoreAgentDefaults() const {
  return StoreDefaultsInRegistry(kAgentDefaultsKey);
}

// Appends to what names already holds. The spellings must match those compared in CheckProtocol
// and CheckFTOProtocol, where an unknown name counts as complete.
void CAgentConfigSettings::GetProtocolNames(std::vector<std::string>* names) {
  names->insert(names->end(), {"IP.PIPE", "IP.SPIPE", "SNA", "IP.UDP"});
}

void CAgentConfigSettings::GetSnaTpNames(std::vector<std::string>* names) {
  names->insert(names->end(), {"SNASOCKETS", "QRPLLBD", "QMVMSNAP.VIZARAZO"});
}

bool CAgentConfigSettings::CheckProtocols() const {
  bool first = CheckProtocol(kProtocol1);
  bool second = CheckProtocol(kProtocol2);
  bool third = CheckProtocol(kProtocol3);
  return first && second && third;
}

bool CAgentConfigSettings::CheckProtocol(AgentSettingKey protocolKey) const {
  const std::string protocol = GetValue(protocolKey);
  const bool partitionNeeded = GetValue(kIpPipeTranslationFlag) == "Y";
  if (protocol == "IP.PIPE")
    return Present(kIpPipeHost) && (!partitionNeeded || Present(kIpPipePartition));
  if (protocol == "IP.SPIPE")
    return Present(kIpsPipeHost) && (!partitionNeeded || Present(kIpPipePartition));
  if (protocol == "SNA")
    return Present(kSnaNetname) && Present(kSnaLuName) && Present(kSnaTpName) &&
           Present(kSnaLogmode);
  if (protocol == "IP.UDP") return Present(kTcpipHost);
  return true;
}

bool CAgentConfigSettings::CheckFTOProtocols() const {
  bool first = CheckFTOProtocol(kFtoProtocol1);
  bool second = CheckFTOProtocol(kFtoProtocol2);
  bool third = CheckFTOProtocol(kFtoProtocol3);
  return first && second && third;
}

// Without the flag "Y" nothing is required. The built-in defaults pass with flag "N" although
// IP.PIPE has no FTO host; setting the flag to "Y" makes the same settings fail until
// kFtoIpPipeHost is given. The partition plays no part here.
bool CAgentConfigSettings::CheckFTOProtocol(AgentSettingKey protocolKey) const {
  const std::string protocol = GetValue(protocolKey);
  if (protocol.empty() || GetValue(kFtoFlag) != "Y") return true;
  if (protocol == "IP.PIPE") return Present(kFtoIpPipeHost);
  if (protocol == "IP.SPIPE") return Present(kFtoIpsPipeHost);
  if (protocol == "SNA")
    return Present(kFtoSnaNetname) && Present(kFtoSnaLuName) && Present(kFtoSnaTpName) &&
           Present(kFtoSnaLogmode);
  if (protocol == "IP.UDP") return Present(kFtoTcpipHost);
  return true;
}

}  // namespace svcagents
