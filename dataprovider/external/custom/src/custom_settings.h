// The custom-provider server's own settings. The action time-out is the data provider's
// (gnxhost_runtime/dp_settings.h).
#pragma once

#include <cstdint>

#include "qfn/settings.h"

namespace gnxhost::custom {

inline constexpr qfn::IntSetting kPort{
    "CP_PORT", 0, 0, 65535,
    "listening port of the custom-provider server; 0 lets the system choose"};
inline constexpr qfn::IntSetting kCollectionTimeout{
    "GNX_COLLECTION_TIMEOUT", 60, 0, 86400, "seconds a data request waits for its client's answer"};
inline constexpr qfn::IntSetting kListenTime{
    "GNX_CPS_LISTENTIME", 0, 0, 86400,
    "seconds between connection checks of the client monitor; 0: no monitor"};
inline constexpr qfn::IntSetting kMaxRestarts{"GNX_CPS_MAXRESTARTS", 3, 0, INT32_MAX,
                                              "restarts of a client program before it is given up"};
inline constexpr qfn::IntSetting kLineLimit{
    "GNX_CPS_MAX_LINE_BYTES", 16 * 1024 * 1024, 4096, 1024 * 1024 * 1024,
    "longest message line a client may send; a longer one closes its connection"};
inline constexpr qfn::TextSetting kAllowedUsers{
    "GNX_CPS_ALLOWED_UIDS", nullptr,
    "user ids (comma or blank separated) whose processes may connect besides the host's own "
    "user and root"};

inline constexpr qfn::IntSetting kMaxConnections{
    "GNX_CPS_MAX_CONNECTIONS", 64, 1, 65536,
    "client connections held at once; a connection past them is refused"};
inline constexpr qfn::IntSetting kMaxHeldBytes{
    "GNX_CPS_MAX_HELD_BYTES", 64 * 1024 * 1024, 4096, int64_t{1} << 40,
    "bytes of unfinished lines held across all connections; past them the newest connections "
    "holding some are closed"};
inline constexpr qfn::IntSetting kRegisterTimeout{
    "GNX_CPS_REGISTER_TIMEOUT", 30, 1, 3600,
    "seconds a new connection has to register a group before it is closed"};

// The variable that carries a started client's launch token: a registration of the
// client's groups must show it. Never on the command line, never traced.
inline constexpr const char* kLaunchTokenVariable = "CP_LAUNCH_TOKEN";

// Seconds a client program is given to end after SIGTERM before it is killed.
inline constexpr int kStopGraceSeconds = 3;

}  // namespace gnxhost::custom
