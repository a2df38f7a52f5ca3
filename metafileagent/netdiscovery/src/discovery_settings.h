// The discovery settings, one table, read through the suite's typed reader from the
// engine's environment (QAV0_GetEnv: the process settings, then what QAV0_PutEnv gave).
#pragma once

#include "qfn/settings.h"
#include "xdpudp/storage.h"

namespace qavsnmp::settings {

inline constexpr qfn::IntSetting kCheckConfigInterval{
    "QAVP_SNMP_CHECK_CONFIG_INTERVAL", 1800, 1, 86400 * 7,
    "seconds between checks of the discovery configuration"};
inline constexpr qfn::IntSetting kPingTimeout{"QAVP_SNMP_PING_TIMEOUT", 500, 1, 600000,
                                              "milliseconds a node check waits for an echo"};
// The upper bound is a year, 31536000 seconds, which still fits a 32-bit int.
inline constexpr qfn::IntSetting kNetDataTtl{"QAVP_SNMP_NETDATA_TTL", 14400, 0, 86400 * 365,
                                             "seconds discovered network data stays valid"};
inline constexpr qfn::TextSetting kNetCommunity{"QAVP_SNMP_NET_COMMUNITY", "public",
                                                "default SNMP community of discovery"};
inline constexpr qfn::TextSetting kManageLocalNetwork{
    "QAVP_SNMP_MANAGE_LOCAL_NETWORK", "Y", "N (or n): the host's own network is not monitored"};
inline constexpr qfn::TextSetting kSeedFile{"QAVP_SNMP_NETCONFIG_SEEDFILE", "QAVSINIT",
                                            "file of networks an operator seeds discovery with"};
inline constexpr qfn::TextSetting kShowPassiveRouters{
    "QAVP_SNMP_SHOW_PASSIVE_ROUTERS", "Y", "N (or n): passive routers get no ROUTER row"};

// Looks the name up on each call and keeps nothing, so a value given later through QAV0_PutEnv can
// be seen by the next read. It also serves settings defined outside this table, such as the daemon
// port of the ICMP check.
inline int64_t Read(const qfn::IntSetting& setting) {
  return qfn::ReadSetting(setting, QAV0_GetEnv(setting.name, nullptr));
}
inline const char* Read(const qfn::TextSetting& setting) {
  return qfn::ReadSetting(setting, QAV0_GetEnv(setting.name, nullptr));
}
// A text setting that begins with 'N' or 'n'.
inline bool SaysNo(const qfn::TextSetting& setting) {
  // The first character decides: "No" and "never" both count as N, while "0" or "off" do not. A
  // null or empty value is not a no either, so whatever the setting controls stays on.
  const char* value = Read(setting);
  return value != nullptr && (value[0] == 'N' || value[0] == 'n');
}

}  // namespace qavsnmp::settings
