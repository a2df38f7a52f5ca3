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

inline constexpr qfn::IntSetting kMaxUserConnections{
    "GNX_CPS_MAX_USER_CONNECTIONS", 0, 0, 65536,
    "client connections of one user id held at once; past them a new one takes the place of "
    "the oldest of that user's that is not a started client's (0: half of "
    "GNX_CPS_MAX_CONNECTIONS)"};

// The variable that names the descriptor a started client reads its launch token from: a
// pipe (its standard input) that holds the token and a line feed, written once and closed
// by the host before the client starts. A registration of the client's groups must show the
// token. It is never in an environment, on a command line or in the trace.
inline constexpr const char* kLaunchTokenDescriptorVariable = "CP_LAUNCH_TOKEN_FD";
// The variable that once carried the token itself; a value inherited from the host's own
// environment is not passed on.
inline constexpr const char* kOldLaunchTokenVariable = "CP_LAUNCH_TOKEN";

// Seconds a client program is given to end after SIGTERM before it is killed.
inline constexpr int kStopGraceSeconds = 3;

}  // namespace gnxhost::custom
