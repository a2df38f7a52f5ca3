// The SSH connector's time limits. Like its other settings they come from the group's
// configuration when set there, else from the environment.
#pragma once

#include "qfn/settings.h"

namespace gnxhost::ssh {

inline constexpr qfn::IntSetting kConnectTimeout{
    "SSH_CONNECT_TIMEOUT", 30, 1, 3600,
    "seconds for the TCP connection, the SSH handshake and the login together"};
inline constexpr qfn::IntSetting kRunTimeout{
    "SSH_RUN_TIMEOUT", 600, 1, 86400,
    "seconds one remote run may take (uploads, command, output); past them the connection is "
    "dropped and the next run connects afresh"};

}  // namespace gnxhost::ssh
