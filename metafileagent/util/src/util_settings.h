// The utility library's settings, one table, read through the typed reader from the
// library's own environment (QAV0_GetEnv: the process settings, then what QAV0_PutEnv
// gave; an empty value counts as unset).
#pragma once

#include "qfn/settings.h"
#include "xdpudp/storage.h"

namespace xdpudp::settings {

// Each setting is an inline constexpr object, so the source files that include this header share
// one definition and a new setting needs no line elsewhere. The default here is "Y": an unset
// variable leaves the domain name in use, and it takes an N to turn it off.
inline constexpr qfn::TextSetting kUseDomainName{"QAV_USE_DOMAIN_NAME", "Y",
                                                 "N (or n): the host has no DNS domain name"};
inline constexpr qfn::TextSetting kDomainName{"QAV_TCPIP_DOMAIN_NAME", nullptr,
                                              "the DNS domain, in place of the resolver's"};
inline constexpr qfn::TextSetting kConsoleUsesPzl{"QAV_PZL", "Y",
                                                  "N (or n): the console message facility is off"};
inline constexpr qfn::TextSetting kWorkPath{"QAV_WORK_PATH", nullptr,
                                            "directory of the engine's work files"};
inline constexpr qfn::TextSetting kPreferIpVersion{"QAV_PREFER_IP_VERSION", nullptr,
                                                   "4 or 6: the address family tried first"};
// The default runs the other way from QAV_USE_DOMAIN_NAME: unset means N, and the extra search has
// to be asked for.
inline constexpr qfn::TextSetting kBestMatchingIpv6{
    "QAV_USE_BEST_MATCHING_IPV6_ADDRESS", "N",
    "Y: with IPv4 available, the best matching IPv6 source address is still looked for"};
inline constexpr qfn::TextSetting kCollectorHostName{
    "QAV_DCH_HOSTNAME", nullptr, "host name the data collector knows this host by"};
inline constexpr qfn::TextSetting kProviderHostName{
    "QAV_DP_HOSTNAME", nullptr, "host name of the data provider, beside the collector's"};
inline constexpr qfn::TextSetting kRpcHostName{"QRPB0_HOSTNAME", nullptr,
                                               "the RPC runtime's host name"};
inline constexpr qfn::TextSetting kInterfaceList{
    "QTRB_INTERFACELIST", nullptr,
    "the transport's interface list; its first name may name the host"};
inline constexpr qfn::TextSetting kAgentHostName{"VEXO_HOSTNAME", nullptr,
                                                 "the agent framework's host name"};
// The null default keeps a third state apart from Y and N. A default of either letter would make
// an unset variable look like an explicit choice.
inline constexpr qfn::TextSetting kUseAgentHostName{
    "QAV_USE_VEXO_HOSTNAME", nullptr,
    "Y: the agent framework's host name is taken first; N: it is never taken"};
inline constexpr qfn::TextSetting kMessagesToEventLog{
    "QBS_MSG2_EVENTLOG", nullptr,
    "the message log file (\"...vq.msg\"); a named instance is given a file of its own"};
inline constexpr qfn::TextSetting kResourceBundlePath{"QAVP_RB_PATH", nullptr,
                                                      "directory of the message resource bundles"};
// The default is a relative path, so it is resolved against the working directory of the process,
// not against the place of its program file.
inline constexpr qfn::TextSetting kLocaleDirectory{"NLS1_LOCALEDIR", "./rb",
                                                   "directory of the bundles without QAVP_RB_PATH"};
inline constexpr qfn::TextSetting kMessageBundle{"QAVP_MSG_BUNDLE", "QAVMSENU",
                                                 "name of the message bundle"};
inline constexpr qfn::TextSetting kProductProfilePath{"QAV_PRODSPEC_PATH", nullptr,
                                                      "directory of the product profile file"};
inline constexpr qfn::TextSetting kProductProfileName{"QAV_PRODSPEC_NAME", "QAVPSF",
                                                      "name of the product profile file"};
// An entry of the product profile file, not of the environment: its text is handed in.
inline constexpr qfn::IntSetting kPortOffset{"DP_PORT_OFFSET", 0, 0, 65535 - 7800,
                                             "added to the providers' base ports"};
// The upper bound is the largest signed 32-bit number, so an accepted count of seconds fits an
// int32_t; adding it to a time needs a wider type.
inline constexpr qfn::IntSetting kReportExpiration{
    "REPORT_REQUEST_EXPIRATION", 0, 0, 2147483647,
    "seconds after which a demand request counts as expired when its run ends"};

}  // namespace xdpudp::settings

namespace xdpudp {

// Looks the variable up by the setting's own name and hands the raw text to the typed reader
// together with the setting, which carries the default. It takes text settings only, so
// DP_PORT_OFFSET and REPORT_REQUEST_EXPIRATION cannot be read through it. Settings declared with
// nullptr have no default text: test the result before using it.
inline const char* ReadUtilSetting(const qfn::TextSetting& setting) {
  return qfn::ReadSetting(setting, QAV0_GetEnv(setting.name, nullptr));
}

}  // namespace xdpudp
