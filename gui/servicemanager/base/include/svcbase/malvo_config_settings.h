// The monitoring server's settings as they travel through the service manager: setting
// numbers 0 to 60 to texts, with the completeness checks the server dialogs run before
// they accept a configuration.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "svcbase/config_settings.h"

namespace svcbase {

// The registry value names the settings are stored under with the defaults.
enum MalvoSetting : unsigned {
  kMalvoCase = 0,
  kMalvoProtocol1 = 1,
  kMalvoProtocol2 = 2,
  kMalvoProtocol3 = 3,
  kMalvoType = 4,
  kMalvoName = 5,
  kMalvoTcpipHost = 11,
  kMalvoTcpipPort = 12,
  kMalvoIpPipeHost = 13,
  kMalvoIpPipePort = 14,
  kMalvoIpPipePartFile = 15,
  kMalvoIpPipePartition = 16,
  kMalvoIpPipeTransFlag = 17,
  kMalvoIpsPipeHost = 18,
  kMalvoIpsPipePort = 19,
  kMalvoSnaNetname = 20,
  kMalvoSnaLogmode = 21,
  kMalvoSnaLuName = 22,
  kMalvoSnaTpName = 23,
  kMalvoFtoFlag = 26,
  kMalvoFtoHubProtocol1 = 27,
  kMalvoFtoRemoteProtocol1 = 37,
  kMalvoLdapUserFilter = 50,
  kMalvoLdapBase = 51,
  kMalvoLdapBindId = 52,
  kMalvoLdapBindPassword = 53,
  kMalvoLdapHostName = 54,
  kMalvoLdapPort = 55,
  kMalvoLdapSslEnabled = 56,
  kMalvoKeyringFile = 57,
  kMalvoKeyringStash = 58,
  kMalvoKeyringLabel = 59,
  kMalvoKeyringPassword = 60,
  kMalvoLastSetting = 60,
};

// The value name of a setting, empty for a number past the table.
const char* MalvoSettingName(unsigned setting);

class CMalvoConfigSettings : public CConfigSettings {
 public:
  CMalvoConfigSettings() = default;

  // Stores the value without the blanks at its ends, replacing what the key held; false
  // only when no storage is left, and then the map is as it was.
  bool SetValue(unsigned key, const std::string& value);
  // Empty when the key holds nothing.
  std::string GetValue(unsigned key) const;

  // The defaults kept under the install key "MalvoDefaults": loaded over the built-in
  // defaults, and stored; both answer true whatever the registry gave.
  bool LoadDefaults() override;
  bool SaveDefaults();

  // Empties the map and sets the built-in defaults; the host settings (and the server
  // name made from the host) stay unset when this host's name cannot be read.
  bool SetDefaults();
  // The built-in defaults, then every setting stored under the key of HKEY_LOCAL_MACHINE
  // that fits kSettingTextCap, of any value type; an empty stored value empties the
  // setting. False, the defaults standing, when the key cannot be opened.
  bool RetrieveDefaultsFromRegistry(const std::string& keyPath);
  // Makes the key hold exactly the map's settings: each set as a REG_SZ value, then every
  // other value of the key deleted, so that a failure half way leaves the earlier values.
  // The two passwords are stored only empty or as cipher tags and logged by name only.
  // False when the key cannot be created.
  bool StoreDefaultsInRegistry(const std::string& keyPath);
  // Appends the protocol names in the order the dialogs offer them.
  static void GetProtocolList(std::vector<std::string>* names);
  // Whether a primary or standby protocol is SNA, in any case.
  bool UsesSNA() const;

  // A hub or remote server with a name and complete communication protocols.
  bool CheckProtocols() const;
  bool CheckProtocol(unsigned setting) const;
  // The hot-standby protocols: complete, or hot standby off.
  bool CheckStandbyProtocols() const;
  bool CheckHubStandbyProtocol(unsigned setting) const;
  bool CheckRemoteStandbyProtocol(unsigned setting) const;

  static constexpr const char* kDefaultsKey = "SOFTWARE\\Quendal\\Install\\MalvoDefaults";

 private:
  bool Present(unsigned key) const;
  // The standby slot's check, given the numbers of its UDP, pipe, secure pipe and the four
  // SNA settings (net name, LU name, TP name, log mode).
  bool CheckStandbySlot(unsigned setting, unsigned udp, unsigned pipe, unsigned securePipe,
                        const unsigned (&sna)[4]) const;

  std::unordered_map<unsigned, std::string> values_;
};

}  // namespace svcbase
