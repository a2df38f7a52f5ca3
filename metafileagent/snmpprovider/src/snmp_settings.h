// The SNMP provider's settings, one table, read through the suite's typed reader from
// the engine's environment (QAV0_GetEnv).
#pragma once

#include "qfn/settings.h"
#include "xdpudp/storage.h"

namespace xdpudp::snmp {

// Declares the provider's tunables as constants, each carrying the name of its environment
// variable, a default and a help text, the numeric ones also a range. The environment is looked at
// when a constant is passed to one of the Read overloads, which hands what it finds to the typed
// reader. NetDataTTL alone keeps its result; a direct Read asks the environment again at each
// call.
inline constexpr qfn::IntSetting kGetInitWait{
    "QAVP_SNMP_GET_INIT_WAIT", 5, 0, 86400,
    "seconds of the first wait for an agent's answer; 0 means 5; above 25 cut to 25 except "
    "for product VZ"};
inline constexpr qfn::TextSetting kNetCommunity{"QAVP_SNMP_NET_COMMUNITY", "public",
                                                "the default community of SNMP requests"};
inline constexpr qfn::TextSetting kConstructMibList{
    "QAVP_SNMP_CONSTRUCT_MIBLIST", "Y",
    "N (or n): a network address of a target agent is not expanded into its hosts"};
inline constexpr qfn::TextSetting kDebugMibManager{
    "QAVP_SNMP_DEBUG_MIB_MANAGER", "N",
    "Y: every trace point of the SNMP manager routines, whatever the trace level"};

inline constexpr qfn::IntSetting kNetDataTTL{
    "QAVP_SNMP_NETDATA_TTL", 14400, 0, 86400 * 365,
    "seconds the rows of the SNMP manager's key tables live; MIB interest is refreshed every "
    "half of it"};
// The range admits zero and negative numbers, so turning those into 10 is left to the code that
// uses the value.
inline constexpr qfn::IntSetting kMaxAgentsPerMIBrecord{
    "QAVP_SNMP_MAXAGENTS_PER_MIBIREC", 10, -2147483647, 2147483647,
    "target agents of one MIB interest file record; below 1 means 10"};

// Shares its variable with kRequestMibGetInterval: set to 120 it gives 120 in both, unset it gives
// 600 here and 300 there.
inline constexpr qfn::IntSetting kCustomMibGetInterval{
    "QAVP_SNMP_CUSTOM_MIBGET_INTERVAL", 600, 1, 2147483647,
    "seconds between the gets of an automatically started MIB collection"};
// The same setting for a start request without INTERVAL=, whose default is 300.
inline constexpr qfn::IntSetting kRequestMibGetInterval{
    "QAVP_SNMP_CUSTOM_MIBGET_INTERVAL", 300, 1, 2147483647,
    "seconds between the gets of a start request without INTERVAL="};
inline constexpr qfn::TextSetting kAutoStartMibCollection{
    "QAVP_SNMP_AUTOSTART_MIB_COLLECTION", "Y",
    "Y: a node added to a managed node list starts collection of its SNMP applications"};
inline constexpr qfn::TextSetting kAutoStartCollectionMib2{
    "QAVP_SNMP_AUTOSTART_COLLECTION_MIB2", "N",
    "Y: the automatic start also collects the application MIB-2 for every node"};

inline int64_t Read(const qfn::IntSetting& setting) {
  // QAV0_GetEnv gets no default of its own, so the one in the constant is the single place to
  // change it.
  return qfn::ReadSetting(setting, QAV0_GetEnv(setting.name, nullptr));
}
inline const char* Read(const qfn::TextSetting& setting) {
  return qfn::ReadSetting(setting, QAV0_GetEnv(setting.name, nullptr));
}

// Read once per process: the scheduler asks on every pass.
inline int64_t NetDataTTL() {
  // The static is initialized once even when threads race for it; a later change of the
  // environment is not seen.
  static const int64_t seconds = Read(kNetDataTTL);
  return seconds;
}

}  // namespace xdpudp::snmp
