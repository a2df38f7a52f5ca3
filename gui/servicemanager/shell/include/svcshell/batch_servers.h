// The batch operations on the monitoring server of this machine, the portal server and the
// portal clients.
#pragma once

#include <string>

#include "svcbase/config_app.h"

namespace svcshell {

// Configures the monitoring server of the server directory (its primary descriptor) from
// the stored server defaults, or on reconfiguration of a configured server from its own
// settings, between the "preconfig" and "postconfig" call points. What the configuration
// answered: false without a server, and after a failed run no "postconfig" follows.
// Auto-start sets automatic start unless the service is manual; neither flag leaves the
// startup type; reconfiguration restores the one it had.
bool ConfigureMalvo(svcbase::CQvrConfigApp& app, bool autoStart, bool reconfigure);

// The jar load and unload lists of the command line applied to the portal client QEB or the
// browser client QJN, on reconfiguration only.
bool ConfigureCindralObject(svcbase::CQvrConfigApp& app, const std::string& productCode,
                            bool reconfigure);

// Starts the one portal desktop client; true (nothing started) when there are several, so
// that the command line goes on; false otherwise.
bool LaunchCindral(const svcbase::CQvrConfigApp& app);

// Demand start for the portal server's service.
void SetCindraxManualStartup(const svcbase::CQvrConfigApp& app);

// The release number of the portal server's version ("V630" gives 630), 0 when unknown.
int GetCindraxVersion(const svcbase::CQvrConfigApp& app);

// The seeding wait of a size letter: "S" 0, "L" 2, anything else 1 (without case).
int WaitSize(const std::string& letter);

}  // namespace svcshell
