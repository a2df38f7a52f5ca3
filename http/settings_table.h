// The settings of the HTTP layer, in one table (the README's settings table lists them).
#pragma once

#include <cstdint>

#include "qfn/settings.h"

namespace qwb::settings {

inline constexpr qfn::TextSetting kServicePoint{
    "QWB_SERVICEPOINT", nullptr, "this process's service-point name (under 128 characters)"};
inline constexpr qfn::TextSetting kHome{"QWB_HOME", ".", "root of the file service"};
inline constexpr qfn::TextSetting kConfig{"QWB_CONFIG", "qwbcfg",
                                          "configuration file (filetype, publish statements)"};
inline constexpr qfn::TextSetting kClientVersion{"QWB_CLIENTHTTPVERSION", nullptr,
                                                 "HTTP version of the default client"};
inline constexpr qfn::TextSetting kClientProxy{"QWB_CLIENTPROXY", nullptr,
                                               "proxy of the default client"};
inline constexpr qfn::IntSetting kMaxHead{"QWB_MAXHEAD", 65536, 1, 0x7FFFFFFF,
                                          "largest request or response head, bytes"};
inline constexpr qfn::IntSetting kMaxHeaders{"QWB_MAXHEADERS", 100, 1, 0x7FFFFFFF,
                                             "most header lines in one head"};
inline constexpr qfn::IntSetting kMaxEntity{"QWB_MAXENTITY", 16 * 1024 * 1024, 1, 0x7FFFFFFF,
                                            "largest request entity the server accepts, bytes"};
inline constexpr qfn::IntSetting kMaxResponse{"QWB_MAXRESPONSE", 64 * 1024 * 1024, 1, 0x7FFFFFFF,
                                              "largest response entity the client accepts, bytes"};
// What one peer may hold of the server.
inline constexpr qfn::IntSetting kPipelineLimit{"QWB_MAXPIPELINE", 32, 1, 100000,
                                                "requests of one connection read but not yet answered"};
inline constexpr qfn::IntSetting kOutputLimit{
    "QWB_MAXOUTPUT", 256 * 1024, 4096, 1 << 30,
    "bytes of output waiting for one connection's peer to read"};
inline constexpr qfn::IntSetting kConnectionLimit{"QWB_MAXCONNECTIONS", 1000, 1, 1000000,
                                                  "connections the server keeps open at once"};
// A peer address may hold this many of the connection slots; 0: a tenth of kConnectionLimit.
inline constexpr qfn::IntSetting kPeerConnectionLimit{
    "QWB_MAXPEERCONNECTIONS", 0, 0, 1000000,
    "connections one peer address may keep open at once (0: a tenth of QWB_MAXCONNECTIONS)"};
// A network (an IPv4 /24, an IPv6 /64) may hold this many; 0: a fifth of kConnectionLimit,
// at least kPeerConnectionLimit. One host with many addresses counts as one network.
inline constexpr qfn::IntSetting kPrefixConnectionLimit{
    "QWB_MAXPREFIXCONNECTIONS", 0, 0, 1000000,
    "connections one network (IPv4 /24, IPv6 /64) may keep open at once (0: a fifth of "
    "QWB_MAXCONNECTIONS, at least QWB_MAXPEERCONNECTIONS)"};
inline constexpr qfn::IntSetting kIdleTimeout{
    "QWB_IDLETIMEOUT", 30, 1, 86400, "seconds a connection may wait for a request or stall output"};
inline constexpr qfn::IntSetting kHeadTimeout{
    "QWB_HEADTIMEOUT", 30, 1, 86400,
    "seconds from the first byte of a request head to its end, however the bytes trickle"};
inline constexpr qfn::IntSetting kRequestTimeout{
    "QWB_REQUESTTIMEOUT", 300, 1, 86400,
    "seconds the client gives one request: sending it and reading the whole response"};
inline constexpr qfn::IntSetting kEntityBudget{"QWB_ENTITYBUDGET", 64 * 1024 * 1024, 4096,
                                               int64_t{1} << 40,
                                               "bytes of request entities the process holds at once"};
// What one peer address may hold of kEntityBudget across its connections; 0: an eighth of
// it, so that a few connections, or many of one address, cannot hold it all.
inline constexpr qfn::IntSetting kConnectionEntityShare{
    "QWB_CONNECTIONENTITY", 0, 0, int64_t{1} << 40,
    "bytes of the entity budget one peer address may hold across its connections (0: an "
    "eighth of QWB_ENTITYBUDGET)"};
// What one network (an IPv4 /24, an IPv6 /64) may hold of it across its addresses; 0: a
// quarter of it, at least kConnectionEntityShare. One host with many addresses counts as one.
inline constexpr qfn::IntSetting kNetworkEntityShare{
    "QWB_NETWORKENTITY", 0, 0, int64_t{1} << 40,
    "bytes of the entity budget one network (IPv4 /24, IPv6 /64) may hold across its addresses "
    "(0: a quarter of QWB_ENTITYBUDGET, at least QWB_CONNECTIONENTITY)"};
// A request entity has to be whole within kBodyTimeout of the end of its head and, once
// kBodyGrace has passed, keep up kBodyMinRate: on average until kBodyRateWindow has passed
// as well, then over each last kBodyRateWindow seconds. A body dripped a byte at a time, or
// sent almost whole at once and then dripped, holds its share of the budget no longer than
// that.
inline constexpr qfn::IntSetting kBodyTimeout{
    "QWB_BODYTIMEOUT", 300, 1, 86400,
    "seconds from the end of a request head to the end of its entity"};
inline constexpr qfn::IntSetting kBodyGrace{
    "QWB_BODYGRACE", 10, 0, 86400,
    "seconds a request entity may take before QWB_BODYMINRATE applies"};
inline constexpr qfn::IntSetting kBodyMinRate{
    "QWB_BODYMINRATE", 1024, 0, 1 << 30,
    "bytes a second a request entity must keep after QWB_BODYGRACE (0: no rate)"};
inline constexpr qfn::IntSetting kBodyRateWindow{
    "QWB_BODYRATEWINDOW", 10, 1, 60,
    "seconds of the sliding window over which a request entity keeps QWB_BODYMINRATE"};
inline constexpr qfn::IntSetting kProxyTimeout{
    "QWB_PROXYTIMEOUT", 30, 1, 3600, "seconds the proxy waits for each piece of an upstream's answer"};
inline constexpr qfn::IntSetting kMaxWaiting{
    "QWB_MAXWAITING", 8, 1, 10000,
    "threads of one service that may wait on a logon check or an upstream at once, beyond its "
    "allowed threads"};
inline constexpr qfn::IntSetting kLogonFailures{
    "QWB_LOGONFAILURES", 5, 1, 1000, "failed console logons one peer host may make within the window"};
inline constexpr qfn::IntSetting kLogonWindow{
    "QWB_LOGONWINDOW", 60, 1, 86400, "seconds over which a peer host's failed console logons count"};
// Units of 2 KiB, at least 128, rounded up to a multiple of 64; the ceiling keeps the size in
// 32 bits.
inline constexpr qfn::IntSetting kThreadStackSize{"QWB_THREADSTACKSIZE=MOVANTA_THREADSTACKSIZE",
                                                  128,
                                                  0,
                                                  2097088,
                                                  "stack of the service threads, units of 2 KiB",
                                                  qfn::OutOfRange::kClamp};

}  // namespace qwb::settings
