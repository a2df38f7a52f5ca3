#include "registry_environment.h"

#include <cstdint>

#include "gnxhost_runtime/trace.h"
#include "qfn/bss1.h"
#include "qreg/registry.h"

namespace gnxhost {

bool loadRegistryEnvironment(const std::string& product, const std::string& version, const std::string& instance) {
  GNX_TRACE_FUNCTION();
  std::string path = "SOFTWARE\\Quendal\\" + product + "\\" + version + "\\" + instance + "\\Environment";
  QREG_HKEY key = nullptr;
  if (QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, path.c_str(), QREG_KEY_READ, &key) != QREG_SUCCESS) return true;
  bool added = true;
  for (uint32_t index = 0; added; ++index) {
    char name[80];
    char data[1024 + 1];
    uint32_t name_length = sizeof name, data_length = sizeof data - 1, type = 0;
    if (QREG_EnumValue(key, index, name, &name_length, &type, data, &data_length) != QREG_SUCCESS) break;
    // Text values end with their terminator; others get one here.
    data[data_length] = '\0';
    std::string value = data;
    if (type == QREG_EXPAND_SZ) {
      char expanded[1024];
      if (QREG_ExpandEnvironmentStrings(data, expanded, sizeof expanded) > sizeof expanded) break;
      value = expanded;
    }
    std::string assignment = std::string(name) + "=" + value;
    GNX_TRACE(trace::kState, "Environment from the registry: %s\n", name);
    added = BSS1_PutEnv(assignment.c_str()) == 0;
  }
  bool closed = QREG_CloseKey(key) == QREG_SUCCESS;
  return added && closed;
}

}  // namespace gnxhost
