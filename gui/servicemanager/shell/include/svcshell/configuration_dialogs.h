// The batch options that show one configuration dialog (or reconfigure the portal server
// without one): the agents' connection defaults (dialog 131), the portal server (dialog
// 146) and the monitoring server of this machine (dialog 121). Each first renames a stored
// protocol "TCP/IP" of its defaults key, and runs the call points around the
// configuration. The dialogs open through the application's dialog launchers.
#pragma once

#include <functional>
#include <string>

#include "svcbase/config_app.h"

namespace svcshell {

inline constexpr char kWarehouseKey[] = "SOFTWARE\\Quendal\\OSTRAVAN";
inline constexpr char kPortalEnvironmentKey[] =
    "SOFTWARE\\Quendal\\QPS\\CINDRAX\\QPSSRV\\Environment";

// Rewrites the value "Protocol1" of the key when it is "TCP/IP" (any case) to "IP.UDP";
// log is handed the line of the rewrite. A missing key or value changes nothing.
void MigrateProtocolName(const std::string& keyPath,
                         const std::function<void(const std::string& text)>& log);

// Dialog 131 over the agents' defaults ("no server" offered, the optional secondary server
// as the flag says); OK stores them.
void AgentDefaultDialog(svcbase::CQvrConfigApp& app, bool secondaryServer);

// The portal server's configuration from its stored defaults with the warehouse flag and
// the data-source name of the database type: on reconfiguration without a dialog (the
// response file for this run only), otherwise after OK in dialog 146. False when the
// configuration failed; true otherwise (also when nothing was configured).
bool CindraxConfigDialog(svcbase::CQvrConfigApp& app, bool reconfigure,
                         const std::string& responseFile);

// Dialog 121 over the monitoring server's current settings; after OK the server is
// configured and the settings become the server defaults. False when the configuration
// failed: then no "Configured" line and no "postconfig" follow.
bool MalvoConfigDialog(svcbase::CQvrConfigApp& app);

}  // namespace svcshell
