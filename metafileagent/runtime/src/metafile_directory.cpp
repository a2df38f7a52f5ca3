// The metafile directory of a stand-alone provider, from the working directory and the
// instance's configuration key in the registry.
#include "xdpudp/metafile_directory.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "qfn/bss1.h"
#include "qreg/registry.h"
#include "runtime_trace.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB directory_trace = {"metafile_directory", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr size_t kPathBuffer = 256;

std::string ConfigurationKey(const char* instance) {
  std::string name = instance != nullptr && instance[0] != '\0' ? instance : "Primary";
  return "SOFTWARE\\Quendal\\QAV\\Ver620\\" + name + "\\Configuration";
}

// The working directory lies in the system directory: it holds WINDIR's value (when that
// setting exists) or "system32".
bool InSystemDirectory(const std::string& directory) {
  const char* windows = BSS1_GetEnv("WINDIR", nullptr);
  if (windows != nullptr && windows[0] != '\0' && directory.find(windows) != std::string::npos)
    return true;
  return directory.find("system32") != std::string::npos;
}

}  // namespace

namespace xdpudp {

std::string DefaultMetafileDirectory(const char* instance) {
  char buffer[kPathBuffer] = {};
  if (getcwd(buffer, sizeof buffer) == nullptr) buffer[0] = '\0';
  std::string directory = buffer;
  std::string keyPath = ConfigurationKey(instance);
  QREG_HKEY key = nullptr;
  if (QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, keyPath.c_str(), QREG_KEY_READ, &key) != QREG_SUCCESS) {
    RUNTIME_ERROR(directory_trace,
                  "ZJ registry key {%s} not found, current working directory in effect\n",
                  keyPath.c_str());
  } else {
    char binPath[kPathBuffer + 1] = {};
    uint32_t type = 0;
    uint32_t length = kPathBuffer;
    if (QREG_QueryValue(key, "BinPath", &type, binPath, &length) == QREG_SUCCESS &&
        (type == QREG_SZ || type == QREG_EXPAND_SZ)) {
      binPath[kPathBuffer] = '\0';
      if (directory.empty()) {
        RUNTIME_ERROR(directory_trace, "***** _getcwd failed\n");
        directory = binPath;
      } else if (InSystemDirectory(directory)) {
        directory = binPath;
      }
    }
    if (int rc = QREG_CloseKey(key); rc != QREG_SUCCESS)
      RUNTIME_ERROR(directory_trace, "Error: Unable to close configuration registry key, rc: %d\n",
                    rc);
  }
  if (directory.empty()) return directory;
  return directory + "\\metafiles";
}

}  // namespace xdpudp
