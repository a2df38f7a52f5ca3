/*
 * Keeps the program's last mode in the registry's install key and finds the monitoring server's
 * directory. A run that is not a batch run writes the mode on exit through SetExitState, and
 * GetInitialMode reads the same value back at a later start. The directory search tries the place
 * around the program first and the registry second.
 */
#include "svcshell/app_state.h"

#include "qreg/registry.h"
#include "svcbase/config_app.h"
#include "svcbase/log.h"
#include "svcbase/settings_key.h"

namespace svcshell {

// Gives 0 only for a stored "WVT"; any other text, a missing value or a missing key gives 1.
int GetInitialMode() {
  svcbase::LogWrite(std::string("CQvrConfigApp::GetInitialMode opening registry key HKLM ") +
                    kInstallKey + "\n");
  svcbase::SettingsKey key;
  std::string state;
  if (key.Open(kInstallKey) && key.Query(kExitStateValue, &state) && state == "WVT") return 0;
  return 1;
}

void SetExitState() {
  const std::string value = svcbase::IsMonitoringServerMode() ? "MALVO" : "WVT";
  svcbase::LogWrite(std::string("CQvrConfigApp::SetExitState opening registry key HKLM ") +
                    kInstallKey + "\n");
  // The key is opened, never made: without it nothing is stored.
  QREG_HKEY key = nullptr;
  if (QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, kInstallKey, QREG_KEY_ALL_ACCESS, &key) != 0) return;
  svcbase::LogWrite(std::string("CQvrConfigApp::SetExitState set registry ") + kExitStateValue +
                    "=" + value + "\n");
  QREG_SetValue(key, kExitStateValue, QREG_SZ, value.c_str(),
                static_cast<uint32_t>(value.size() + 1));
  QREG_CloseKey(key);
}

void ExitInstance(const svcbase::CQvrConfigApp& app) {
  // A batch run leaves the stored mode of the last window session untouched.
  if (!app.batch) SetExitState();
}

std::string GetMalvoDirectory(const std::string& programPath) {
  const std::string programDirectory = svcbase::GetModuleDirectory(programPath);
  // An unchanged path means there is no directory above it. Both the program's directory and its
  // parent must exist, otherwise the result is empty and the registry is not asked.
  if (programDirectory.empty() || programDirectory == programPath) return {};
  const std::string home = svcbase::GetModuleDirectory(programDirectory);
  if (home.empty() || home == programDirectory) return {};
  const std::string below = svcbase::FindMalvoDirectory(programPath);
  if (!below.empty()) return below;
  return GetDirectoryFromRegistry("MALVO1");
}

std::string GetDirectoryFromRegistry(const std::string& serviceName) {
  return svcbase::GetDirectoryFromRegistry(serviceName, "CQvrConfigApp::GetDirectoryFromRegistry");
}

}  // namespace svcshell
