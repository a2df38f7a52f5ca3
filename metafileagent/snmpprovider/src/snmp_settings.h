// The SNMP provider's settings, one table, read through the suite's typed reader from
// the engine's environment (QAV0_GetEnv).
#pragma once

#include "qfn/settings.h"
#include "xdpudp/storage.h"

namespace xdpudp::snmp {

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

inline constexpr qfn::TextSetting kNetDataTTL{
    "QAVP_SNMP_NETDATA_TTL", "14400",
    "seconds the rows of the SNMP manager's key tables live, given as text to the table"};
inline constexpr qfn::IntSetting kMaxAgentsPerMIBrecord{
    "QAVP_SNMP_MAXAGENTS_PER_MIBIREC", 10, -2147483647, 2147483647,
    "target agents of one MIB interest file record; below 1 means 10"};

inline constexpr qfn::IntSetting kCustomMibGetInterval{
    "QAVP_SNMP_CUSTOM_MIBGET_INTERVAL", 600, 1, 2147483647,
    "seconds between the gets of an automatically started MIB collection"};
inline constexpr qfn::TextSetting kAutoStartMibCollection{
    "QAVP_SNMP_AUTOSTART_MIB_COLLECTION", "Y",
    "Y: a node added to a managed node list starts collection of its SNMP applications"};
inline constexpr qfn::TextSetting kAutoStartCollectionMib2{
    "QAVP_SNMP_AUTOSTART_COLLECTION_MIB2", "N",
    "Y: the automatic start also collects the application MIB-2 for every node"};

inline int64_t Read(const qfn::IntSetting& setting) {
  return qfn::ReadSetting(setting, QAV0_GetEnv(setting.name, nullptr));
}
inline const char* Read(const qfn::TextSetting& setting) {
  return qfn::ReadSetting(setting, QAV0_GetEnv(setting.name, nullptr));
}

}  // namespace xdpudp::snmp
