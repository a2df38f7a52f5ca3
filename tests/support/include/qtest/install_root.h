// The install root that an installation's registry holds: QUENDAL_HOME of the system
// environment key, read from the registry database that QUENDAL_REGISTRY_DB names. Its
// users link qreg.
#pragma once

#include <cstdint>
#include <string>

#include "qreg/registry.h"

namespace qtest {

// The value as text; "<missing>" when the key or the value is not there.
inline std::string InstallRootInRegistry() {
  QREG_HKEY key = nullptr;
  if (QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE,
                   "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment",
                   QREG_KEY_READ, &key) != QREG_SUCCESS)
    return "<missing>";
  char value[4096] = {};
  uint32_t length = sizeof value - 1;
  uint32_t type = 0;
  int32_t status = QREG_QueryValue(key, "QUENDAL_HOME", &type, value, &length);
  QREG_CloseKey(key);
  if (status != QREG_SUCCESS) return "<missing>";
  return type == QREG_SZ ? std::string(value) : "<not text>";
}

}  // namespace qtest
