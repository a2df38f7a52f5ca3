// Settings of the discovery tasks and the route-table walk, read through the suite's
// typed reader from the engine's environment.
#pragma once

#include "discovery_settings.h"

namespace qavsnmp::settings {

inline constexpr qfn::TextSetting kDiscoverEnterprise{
    "QAVP_SNMP_NET_DISCOVER_ENTERPRISE", "N",
    "Y (or y): every known network is swept in turn, not only the first"};
inline constexpr qfn::IntSetting kRouteGetWindow{
    "QAVP_SNMP_ROUTEGET_WINDOW", 2, 0, 1000000,
    "routes walked between two pauses of a router's route walk (below 1 counts as 1)"};
inline constexpr qfn::IntSetting kRouteGetInterval{"QAVP_SNMP_ROUTEGET_INTERVAL", 1, 0, 3600,
                                                   "seconds a route walk pauses after its window"};

// A text setting that begins with 'Y' or 'y'.
inline bool SaysYes(const qfn::TextSetting& setting) {
  const char* value = Read(setting);
  return value != nullptr && (value[0] == 'Y' || value[0] == 'y');
}

}  // namespace qavsnmp::settings
