// The answers of an agent's connection configuration as texts under fixed setting keys,
// and their stored defaults: those of all agents, of one product code (over the agents'),
// and of the portal server, each under its registry key of HKEY_LOCAL_MACHINE.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "svcbase/config_settings.h"
#include "svcbase/install_directories.h"

namespace svcagents {

enum AgentSettingKey : unsigned {
  kCase = 0,
  kProtocol1 = 1,
  kProtocol2 = 2,
  kProtocol3 = 3,
  kTcpipHost = 4,
  kTcpipPort = 5,
  kIpPipeHost = 6,
  kIpPipePort = 7,
  kIpPipePartition = 8,
  kIpPipeFirewallFlag = 9,
  kIpPipeTranslationFlag = 10,
  kIpPipePartitionFile = 11,
  kIpsPipeHost = 12,
  kIpsPipePort = 13,
  kSnaNetname = 14,
  kSnaLogmode = 15,
  kSnaLuName = 16,
  kSnaTpName = 17,
  kSnaLocalLu = 18,
  kFtoFlag = 19,
  kFtoProtocol1 = 20,
  kFtoProtocol2 = 21,
  kFtoProtocol3 = 22,
  kFtoTcpipHost = 23,
  kFtoIpPipeHost = 24,
  kFtoIpsPipeHost = 25,
  kFtoSnaNetname = 26,
  kFtoSnaLogmode = 27,
  kFtoSnaLuName = 28,
  kFtoSnaTpName = 29,
  kHalvexName = 30,
  kStandalone = 31,
  kOdbcDatasourceName = 32,
  kQpsDsn = 33,
  kUserId = 35,
  kPassword = 36,
  kResponseFile = 37,
};

// The key's name, which is also its registry value's; empty for a number not in the table.
const char* AgentSettingName(unsigned key);
// The keys in table order.
const std::vector<AgentSettingKey>& AgentSettingKeys();

inline constexpr char kAgentDefaultsKey[] = "SOFTWARE\\Quendal\\Install\\AgentDefaults";
inline constexpr char kPortalDefaultsKey[] = "SOFTWARE\\Quendal\\Install\\CindralServerDefaults";
// The key of one product code's defaults.
std::string ProductDefaultsKey(const std::string& productCode);

class CAgentConfigSettings : public svcbase::CConfigSettings {
 public:
  CAgentConfigSettings() = default;

  // The agents' defaults.
  bool LoadDefaults() override { return RetrieveAgentDefaults(); }

  // Stores the text without blanks at its ends; an empty text removes the key. Logs the
  // name and the value (masked for a secret name; the password never).
  bool SetValue(AgentSettingKey key, const std::string& text);
  std::string GetValue(AgentSettingKey key) const;
  bool RemoveValue(AgentSettingKey key);

  // Unless keepCurrent, the map starts from the built-in defaults. Then each key's value
  // stored under the key path that fits svcbase::kSettingTextCap is set (a blank one
  // removes the key); with the monitoring server mode off "Standalone" becomes "Y".
  // False, the map as it was after the defaults, when the key cannot be opened.
  bool RetrieveDefaultsFromRegistry(const std::string& keyPath, bool keepCurrent);
  // Writes every key but the password as a REG_SZ value; values of keys not in the map
  // stay as an earlier store left them. False when the key cannot be created.
  bool StoreDefaultsInRegistry(const std::string& keyPath) const;

  // The agents' defaults; true whatever the load gave.
  virtual bool RetrieveAgentDefaults();
  // The agents' defaults with the product's over them; true.
  virtual bool RetrieveProductDefaults(const std::string& productCode);
  // The portal server's defaults; the load's result.
  virtual bool RetrievePortalDefaults();
  virtual bool StoreProductDefaults(const std::string& productCode) const;
  virtual bool StorePortalDefaults() const;
  bool StoreAgentDefaults() const;

  // Append the protocol names and the SNA transaction programs in the order offered.
  static void GetProtocolNames(std::vector<std::string>* names);
  static void GetSnaTpNames(std::vector<std::string>* names);

  // Whether the settings of each of the three protocols are complete (all three checked).
  bool CheckProtocols() const;
  bool CheckProtocol(AgentSettingKey protocolKey) const;
  // The same for the secondary server's three protocols; complete while it is off.
  bool CheckFTOProtocols() const;
  bool CheckFTOProtocol(AgentSettingKey protocolKey) const;

 private:
  bool Present(AgentSettingKey key) const;
  void SetBuiltInDefaults(const std::string& keyPath);

  std::unordered_map<unsigned, std::string> values_;
};

// The partition file offered by default for the defaults under the key path: the portal
// server's directory for the portal's key, else the agents', and "qrppartition.txt"; the
// directories are found from the program's path.
std::string PartitionFileDefault(const std::string& keyPath,
                                 const std::string& programPath = svcbase::ProgramPath());

}  // namespace svcagents
