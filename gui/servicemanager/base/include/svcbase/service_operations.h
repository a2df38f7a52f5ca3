// Operations of the service manager over every component of the installation: stopping all
// services, making an agent instance by product code, the services status file, and the
// help server's clean-up after it stopped.
#pragma once

#include <string>

#include "svcbase/help_server.h"
#include "svcbase/install_directories.h"

namespace svcbase {

inline constexpr int kInstanceExistsWarning = 6019;

// False when the component list cannot be had.
bool StopAllServices(const InstallDirectories& directories);
bool CreateInstanceByCode(const InstallDirectories& directories, const std::string& productCode,
                          const std::string& instanceName, const Warn& warn);
// servicesStatus.tmp beside the log file, owner-only, one line per component.
bool WriteServicesStatus(const InstallDirectories& directories, const std::string& logFileName);
// Removes the files of the help server's state directory below home.
void PostStopEHS(const std::string& home);

}  // namespace svcbase
