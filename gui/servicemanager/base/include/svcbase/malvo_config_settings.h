// The monitoring server's settings as they travel through the service manager: setting
// numbers 0 to 60 to texts, with the completeness checks the server dialogs run before
// they accept a configuration.
#pragma once

#include <string>
#include <unordered_map>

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

  // The defaults kept under the install key "MalvoDefaults"; both answer false until the
  // registry operations of the settings maps are there.
  bool LoadDefaults() override;
  bool SaveDefaults();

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
