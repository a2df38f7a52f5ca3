// The settings of the agent framework core, in one table.
#pragma once

#include <cstdint>

#include "qgn/settings.h"

namespace qgn_core_settings {

// ---- identity of the node ----
inline constexpr qfn::TextSetting kHistoryDir{"VEXO_HIST_DIR", nullptr,
                                              "directory of the history files"};
inline constexpr qfn::TextSetting kProductSeparator{"VEXO_PRODUCT_SEP", nullptr,
                                                    "separator between node name and product"};
inline constexpr qfn::TextSetting kSubsystemId{"VEXO_SUBSYSTEM_ID", nullptr,
                                               "subsystem part of the node name"};
inline constexpr qfn::TextSetting kHostName{"VEXO_HOSTNAME", nullptr,
                                            "host part of the node name, instead of the host's"};
inline constexpr qfn::TextSetting kNodeType{"VEXO_NODETYPE", nullptr, "node type reported"};
inline constexpr qfn::TextSetting kOsInfo{"VEXO_OS_INFO", nullptr,
                                          "operating system text reported, instead of the host's"};
inline constexpr qfn::TextSetting kSystemName{"VEXO_SYSTEM_NAME", nullptr,
                                              "system name reported, instead of the host's"};
inline constexpr qfn::TextSetting kProducts{"VEXO_PRODUCT", nullptr,
                                            "products the agent reports besides its own"};

// ---- connection to the monitoring server ----
inline constexpr qfn::TextSetting kServerList{"JQ_MALVOLIST", nullptr,
                                              "the servers to register with, in order"};
inline constexpr qfn::TextSetting kServerDirect{"JQ_MALVODIRECT", nullptr,
                                                "set: register without a broker lookup"};
inline constexpr qfn::TextSetting kCellName{"VEXO_CELL_NAME", nullptr,
                                            "cell whose broker names the server"};
inline constexpr qfn::IntSetting kReconnectTries{
    "VEXO_MAX_RECONNECT_TRIES", 720, INT32_MIN, INT32_MAX,
    "how many times the agent tries to reach a server before it stops"};
inline constexpr qfn::IntSetting kReconnectWait{"VEXO_RECONNECT_WAIT", 600, INT32_MIN, INT32_MAX,
                                                "seconds between tries to reach a server"};

// ---- the agent's RPC server ----
inline constexpr qfn::IntSetting kIpPort{"VEXO_IP_PORT", 38213, 0, UINT32_MAX,
                                         "first port the agent's RPC server listens on"};
inline constexpr qfn::TextSetting kFamilies{"QRP_FAMILIES", nullptr,
                                            "the RPC families and their port pools"};
inline constexpr qfn::TextSetting kShutdownPeers{
    "VEXO_REMOTE_SHUTDOWN_PEERS", nullptr, "addresses allowed to shut the agent down remotely"};
inline constexpr qfn::TextSetting kStandAlone{
    "VEXO_STANDALONE", nullptr, "Y/N: run without a server; unset: when no server is named"};
// ---- requests ----
inline constexpr qfn::TextSetting kNoAutonomy{
    "VEXO_NO_AUTONOMY", nullptr, "set (any value): no request may run on autonomously"};

// Off: a command, deploy request or file transfer is obeyed only from the registered
// server's own endpoint (on this host: a socket of the server's user, or root's). On: from
// any caller on the server's host, for servers that call from changing ports elsewhere.
inline constexpr qfn::FlagSetting kCallerHostOnly{
    "VEXO_CALLER_HOST_ONLY", false,
    "Y: obey commands from any caller on the server's host, not only the server's endpoint"};

inline constexpr qfn::IntSetting kListenCalls{"VEXO_RPXLISTEN", 10, INT32_MIN, INT32_MAX,
                                              "calls the agent's RPC server takes at once"};

}  // namespace qgn_core_settings
