// The application object's members over what outlives a run: the mode the program ends in,
// stored for the next start, and the monitoring server's directory.
#pragma once

#include <string>

#include "svcbase/config_app.h"
#include "svcbase/install_directories.h"

namespace svcshell {

inline constexpr char kInstallKey[] = "SOFTWARE\\Quendal\\Install";
inline constexpr char kExitStateValue[] = "QvrConfig_State";

// 0 when "QvrConfig_State" holds exactly "WVT", else 1 (monitoring-server mode), also
// without the key or the value.
int GetInitialMode();
// Stores "MALVO" (monitoring-server mode) or "WVT" when the key opens; nothing otherwise.
void SetExitState();
// The end of a run: an interactive one (the application's own batch flag clear) stores its
// exit state.
void ExitInstance(const svcbase::CQvrConfigApp& app);

// The monitoring server below the install home ("MALVO"), else the directory of the first
// server's service "MALVO1"; empty when the program's path gives no home.
std::string GetMalvoDirectory(const std::string& programPath = svcbase::ProgramPath());
// The directory of a service's program as its service key gives it; empty without one.
std::string GetDirectoryFromRegistry(const std::string& serviceName);

}  // namespace svcshell
