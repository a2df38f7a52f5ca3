// The environment the suite's libraries and the programs the service manager starts expect:
// the security toolkit's directory, the key files and key ring, and the install home; the
// same two directories handed to the basic-services environment; and an agent's
// environment-path values in the registry repaired from its descriptor.
#pragma once

#include <string>

namespace svcbase {

// Sets each variable that is not set (or empty) and logs every value.
void SetEnv4Movanta();
// Gives PXURTE_DIR and KEYFILE_DIR of the process to the basic-services environment.
void SetupBSSEnv();
// Creates or repairs the values of HKLM "Software\Quendal\QFN_ENVPATH" that the agent's
// descriptor (<code>rzd.ini in the agents' binary directory) lists in its
// "REG:QFN_ENVPATH" section; an agent whose descriptor is in the agents' directory is left
// alone.
void CheckFixQFNENVPATH(const std::string& productCode, const std::string& instanceName,
                        const std::string& agentsDirectory,
                        const std::string& agentsBinaryDirectory);

}  // namespace svcbase
