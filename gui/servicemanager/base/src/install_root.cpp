#include "svcbase/install_root.h"

#include <cstdlib>
#include <cstring>

#include "qfn/bss1.h"
#include "qreg/registry.h"
#include "svcbase/method_trace.h"

namespace svcbase {

namespace {

constexpr size_t kMaxVariable = 1024;
constexpr uint32_t kMaxDirectory = 260;

std::string FromRegistry(const MethodTrace& trace) {
  trace.Log("Get MOVANTAHOME from registry");
  QREG_HKEY key = nullptr;
  if (QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, "SOFTWARE\\Quendal\\OSTRAVAN", QREG_KEY_READ, &key) !=
      0) {
    trace.Log("Warning: Unable to find MOVANTA home directory key in the registry.");
    return std::string();
  }
  char directory[kMaxDirectory] = {};
  uint32_t type = 0;
  uint32_t length = sizeof directory;
  int32_t result = QREG_QueryValue(key, "Directory", &type, directory, &length);
  QREG_CloseKey(key);
  if (result != 0 || (type != QREG_SZ && type != QREG_EXPAND_SZ)) {
    trace.Log("Warning: Unable to find MOVANTA home directory value in the registry.");
    return std::string();
  }
  return std::string(directory, strnlen(directory, std::min<size_t>(length, sizeof directory)));
}

}  // namespace

std::string GetMovantaHome() {
  MethodTrace trace("CQvrConfigApp::GetMovantaHome");
  std::string home;
  const char* variable = BSS1_GetEnv("QUENDAL_HOME", nullptr);
  if (variable != nullptr && *variable != '\0' && strnlen(variable, kMaxVariable) < kMaxVariable) {
    home = variable;
  } else {
    // A path's short form is the path itself here. The process environment stays as it is
    // (threads may run): the basic services and the children get the value.
    home = FromRegistry(trace);
    if (!home.empty()) BSS1_PutEnv(("QUENDAL_HOME=" + home).c_str());
  }
  trace.SetExitText(home);
  return home;
}

}  // namespace svcbase
