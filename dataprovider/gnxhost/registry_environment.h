// The per-installation environment the registry holds for the host.
#pragma once

#include <string>

namespace gnxhost {

// Adds each value of HKEY_LOCAL_MACHINE\SOFTWARE\Quendal\<product>\<version>\<instance>\Environment
// to the settings as "name=data", expandable text expanded first, in index order until the
// first value that cannot be read. An absent key loads nothing. False when a value cannot
// be added or the key cannot be closed.
bool loadRegistryEnvironment(const std::string& product, const std::string& version, const std::string& instance);

}  // namespace gnxhost
