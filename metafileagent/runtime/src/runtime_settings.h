// The runtime's settings, one table, read through the typed reader from the engine's
// own environment (QAV0_GetEnv: the process settings, then what QAV0_PutEnv gave).
#pragma once

#include "qfn/settings.h"
#include "xdpudp/storage.h"
#include "xdpudp/tcpip_transport.h"

namespace xdpudp::settings {

inline constexpr qfn::TextSetting kCommonProvider{
    "QAVP_COMMON_PROVIDER", "N", "Y: the provider runs inside its host, the data collector"};
inline constexpr qfn::TextSetting kConsoleServer{"QAVP_CONSOLE_SERVER", "Y",
                                                 "N: no console server is started"};
inline constexpr qfn::TextSetting kMetaPath{"QAVP_META_PATH", nullptr, "metafile directory"};
inline constexpr qfn::TextSetting kInitConfigPath{
    "QAVP_INIT_CONFIG_PATH", nullptr,
    "directory of the start-up configuration file; default: the work directory"};
inline constexpr qfn::TextSetting kTransport{"QAVP_DP_TRANSPORT", nullptr,
                                             "I (TCP/IP) or R: transport to the data collector"};
inline constexpr qfn::TextSetting kOutputDebug{"QAVP_OUTPUT_DEBUG", nullptr,
                                               "Y: the provider's debug output is on"};
inline constexpr qfn::TextSetting kLocalData{"QAVP_LOCAL_DATA", nullptr,
                                             "N: no local data is kept"};
inline constexpr qfn::TextSetting kApplNameWarning{
    "QAVP_BP_APPLNAME_WARNING", nullptr, "N: application name warnings of the parser are off"};
inline constexpr qfn::TextSetting kFileDebug{"QAVP_FILE_DEBUG", "N",
                                             "Y: the file provider says its debug is active"};
inline constexpr qfn::TextSetting kMaxScriptTimeouts{
    "QAVP_MAXSCRIPT_TIMEOUTS", nullptr,
    "a decimal of 1 or more: a script source whose time-outs exceed it ends"};
inline constexpr qfn::TextSetting kScriptDebug{"QAVP_SCRIPT_DEBUG", "N",
                                               "Y: every detail trace of the script provider"};
inline constexpr qfn::TextSetting kAutomationServer{"QAVP_AUTOMATION_SERVER", "Y",
                                                    "N: the provider starts no automation server"};
inline constexpr qfn::TextSetting kActionLogging{
    "QAVP_ACTION_LOGGING", "Y", "N: action workers write no provider log messages"};
inline constexpr qfn::IntSetting kActionResultSize{
    "QAVP_ACTION_RESULT_SIZE", 256, 5, 1048576,
    "characters of a command's output returned as its action result"};
inline constexpr qfn::TextSetting kConsoleAllow{
    "QAVP_CONSOLE_ALLOW", nullptr,
    "addresses besides loopback whose console commands are taken, separated by blanks, "
    "commas or semicolons"};
inline constexpr qfn::TextSetting kSockInaddrAny{
    "QAVP_SOCK_INADDR_ANY", "Y", "Y: the console port is bound to every local address"};
inline constexpr qfn::TextSetting kGeoLocation{
    "QAV_GEO_LOCATION", nullptr, "the location text the URL monitoring application reports"};
inline constexpr qfn::TextSetting kMetaServer{"QAVP_META_SERVER", nullptr,
                                              "the metafile server to start (its argument)"};
inline constexpr qfn::IntSetting kConsolePort{
    "QAVP_DPCONSOLE_PORT", -1, 1, 65535,
    "base of the stand-alone providers' console ports (the type code is added); "
    "default: 7700 + DP_PORT_OFFSET"};
inline constexpr qfn::IntSetting kScanDelayCycles{
    "QAVP_SCAN_DELAY_CYCLES", 30, 1, 1000000, "idle scheduler passes before its interval doubles"};
inline constexpr qfn::IntSetting kScanMaxInterval{
    "QAVP_SCAN_MAX_INTERVAL", 60, 1, 86400,
    "the scheduler's interval doubles only while below this many seconds"};
inline constexpr qfn::IntSetting kActivityDelayCycles{
    "QAVP_ACTIVITY_DELAY_CYCLES", 3, 1, 1000000,
    "activity count at which the scheduler's interval halves"};
inline constexpr qfn::IntSetting kTcpOutageWindow{
    "QAVP_TCP_OUTAGE_WINDOW", 180, -1, 86400,
    "seconds between TCP partner tests, also the scheduler's longest interval; 0: none"};

inline constexpr qfn::TextSetting kTcpDisconnectByTtl{
    "QAVP_TCP_DISCONNECT_BY_TTL", "Y",
    "exactly Y: a TCP partner that fails the outage test is disconnected once its data expired"};
inline constexpr qfn::TextSetting kVexoHostname{
    "VEXO_HOSTNAME", nullptr, "host name or address that dp_online names as the source's host"};
inline constexpr qfn::TextSetting kEnableDPlog{"QAVP_ENABLE_DPLOG", "Y",
                                               "N: the provider log is off"};
inline constexpr qfn::TextSetting kActionLogTTL{
    "QAVP_ACTIONLOG_TTL", "1800", "seconds the rows of the action status log stay shown"};

inline constexpr qfn::TextSetting kDchHost{"QAVP_DCH_HOST", nullptr,
                                           "data collector host name or address"};
inline constexpr qfn::TextSetting kDchHostAlternate{
    "QAVA_DCH_HOST", nullptr, "data collector host, when QAVP_DCH_HOST is not set"};
inline constexpr qfn::IntSetting kDchPort{"QAVA_DCH_PORT", -1, 1, 65535, "data collector port"};
inline constexpr qfn::IntSetting kDchPortAlternate{
    "QAVP_DCH_PORT", -1, 1, 65535, "data collector port, when QAVA_DCH_PORT is not set"};
inline constexpr qfn::IntSetting kDchConnectWait{"QAVP_DCH_CONNECT_WAIT",
                                                 kDefaultConnectWaitSeconds, 1, 3600,
                                                 "seconds to wait for the collector's connection"};

inline constexpr qfn::TextSetting kSnmpMibNoData{
    "QAVP_SNMP_MIBNODATA", "Y", "N: the SNMP provider sends no no-data status reports"};

}  // namespace xdpudp::settings

namespace xdpudp {

inline const char* ReadRuntimeSetting(const qfn::TextSetting& setting) {
  return qfn::ReadSetting(setting, QAV0_GetEnv(setting.name, nullptr));
}

inline int64_t ReadRuntimeSetting(const qfn::IntSetting& setting) {
  return qfn::ReadSetting(setting, QAV0_GetEnv(setting.name, nullptr));
}

// True when the setting's value begins with the letter, in either case.
inline bool SettingBeginsWith(const qfn::TextSetting& setting, char letter) {
  const char* value = ReadRuntimeSetting(setting);
  return value != nullptr && (value[0] == letter || value[0] == letter + ('a' - 'A'));
}

}  // namespace xdpudp
