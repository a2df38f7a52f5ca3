// The settings the provider's start and its manager read, one table. The switches test
// the first character of the value, upper-cased.
#pragma once

#include "discovery_settings.h"

namespace qavsnmp::settings {

inline constexpr qfn::TextSetting kCommonProvider{
    "QAVP_COMMON_PROVIDER", "N", "Y: the provider runs in common-provider mode (read at start)"};
inline constexpr qfn::TextSetting kNetDiscovery{"QAVP_SNMP_NET_DISCOVERY", "Y",
                                                "N: no network or router discovery"};
inline constexpr qfn::TextSetting kMonitorTrap{"QAVP_SNMP_MONITOR_TRAP", "Y",
                                               "N: no trap monitoring"};
inline constexpr qfn::TextSetting kDebugEnterprise{"QAVP_SNMP_DEBUG_DISCOVERY_ENTERPRISE", "N",
                                                   "Y: trace switch for enterprise discovery"};
inline constexpr qfn::TextSetting kDebugNetwork{"QAVP_SNMP_DEBUG_DISCOVERY_NETWORK", "N",
                                                "Y: trace switch for network monitoring"};
inline constexpr qfn::TextSetting kDebugRoute{"QAVP_SNMP_DEBUG_DISCOVERY_ROUTE", "N",
                                              "Y: trace switch for router discovery"};
inline constexpr qfn::TextSetting kDebugTrap{"QAVP_SNMP_DEBUG_TRAP", "N",
                                             "Y: trace switch for trap reception"};

// A switch whose value begins with 'Y' or 'y'.
inline bool SaysYes(const qfn::TextSetting& setting) {
  const char* value = Read(setting);
  return value != nullptr && (value[0] == 'Y' || value[0] == 'y');
}

}  // namespace qavsnmp::settings
