// A service's registration: its creation, start type, program and dependencies, and the
// status its process recorded.
#include <string>
#include <vector>

#include "qreg/multi_string.h"
#include "qreg/registry.h"
#include "qsvc/service_control.h"
#include "service_key.h"

namespace qsvc {

namespace {

bool SetNumber(QREG_HKEY key, const char* value, uint32_t number) {
  return QREG_SetValue(key, value, QREG_DWORD, &number, sizeof number) == QREG_SUCCESS;
}

// The length handed over counts the terminating NUL, so a three-letter text is stored as 4 bytes.
bool SetText(QREG_HKEY key, const char* value, const std::string& text) {
  return QREG_SetValue(key, value, QREG_SZ, text.c_str(), static_cast<uint32_t>(text.size() + 1)) ==
         QREG_SUCCESS;
}

// Both ends of the range pass; a number below kStartAutomatic or above kStartDisabled is refused.
bool ValidStartType(uint32_t start_type) {
  return start_type >= kStartAutomatic && start_type <= kStartDisabled;
}

}  // namespace

// Returns 0 or an error code. The name and start type are checked before the registry is touched,
// so a refused call writes nothing.
uint32_t Create(const std::string& name, const std::string& display_name,
                const std::string& image_path, uint32_t start_type) {
  if (!ValidName(name) || !ValidStartType(start_type)) return kErrorInvalidParameter;
  // The temporary Key closes its handle at the end of this statement. A service found here keeps
  // its values, because nothing below has run yet.
  if (Key(name, QREG_KEY_READ).get() != nullptr) return kErrorServiceExists;
  QREG_HKEY key = nullptr;
  if (QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, KeyPath(name).c_str(), &key) != QREG_SUCCESS)
    return kErrorAccessDenied;
  // The chain stops at the first write that fails. State starts as kStopped, so a service that no
  // process has reported for still has a defined state.
  bool written =
      SetText(key, "DisplayName", display_name) && SetText(key, "ImagePath", image_path) &&
      SetNumber(key, "Type", kServiceOwnProcess) && SetNumber(key, "Start", start_type) &&
      SetText(key, "ObjectName", "LocalSystem") && SetNumber(key, "State", kStopped);
  QREG_CloseKey(key);
  return written ? 0u : static_cast<uint32_t>(kErrorAccessDenied);
}

// False covers a service that cannot be opened, a start type out of range and a failed write
// alike.
bool SetStartType(const std::string& name, uint32_t start_type) {
  Key key(name, QREG_KEY_ALL_ACCESS);
  return key.get() != nullptr && ValidStartType(start_type) &&
         SetNumber(key.get(), "Start", start_type);
}

// Nothing means the service's key could not be opened; an empty string means the key is there but
// gave no ImagePath data.
std::optional<std::string> ImagePath(const std::string& name) {
  Key key(name, QREG_KEY_READ);
  if (key.get() == nullptr) return std::nullopt;
  uint32_t type = 0;
  // Data reads up to 64 KiB, where Text stops at 1,023 bytes, so a long command line comes back
  // whole.
  std::optional<std::string> data = key.Data("ImagePath", &type);
  if (!data) return std::string();
  while (!data->empty() && data->back() == '\0') data->pop_back();
  return data;
}

std::optional<std::vector<std::string>> Dependencies(const std::string& name) {
  Key key(name, QREG_KEY_READ);
  if (key.get() == nullptr) return std::nullopt;
  uint32_t type = 0;
  std::optional<std::string> data = key.Data("DependOnService", &type);
  // A missing value or one of another type reads as no dependencies, which callers can tell from
  // the missing service above.
  if (!data || type != QREG_MULTI_SZ) return std::vector<std::string>();
  return qreg::ReadMultiString(*data);
}

bool SetDependencies(const std::string& name, const std::vector<std::string>& services) {
  Key key(name, QREG_KEY_ALL_ACCESS);
  std::optional<std::string> data = qreg::MakeMultiString(services);
  if (key.get() == nullptr || !data) return false;
  // The names are checked before the write, so one bad name leaves the stored list as it was. Only
  // their form is checked, not whether such services are installed.
  for (const std::string& service : services)
    if (!ValidName(service)) return false;
  return QREG_SetValue(key.get(), "DependOnService", QREG_MULTI_SZ, data->data(),
                       static_cast<uint32_t>(data->size())) == QREG_SUCCESS;
}

std::optional<ServiceStatus> QueryStatus(const std::string& name) {
  Key key(name, QREG_KEY_READ);
  if (key.get() == nullptr) return std::nullopt;
  ServiceStatus status;
  status.service_type = key.Number("Type");
  status.current_state = key.Number("State");
  status.checkpoint = key.Number("CheckPoint");
  status.wait_hint = key.Number("WaitHint");
  status.win32_exit_code = key.Number("Win32ExitCode");
  status.service_exit_code = key.Number("ServiceExitCode");
  status.controls_accepted = key.Number("ControlsAccepted");
  // The registry keeps the last report even after its process was killed, so the recorded process
  // decides. With State kRunning and an ended ProcessId, the answer is kStopped with checkpoint,
  // wait hint and accepted controls 0, while the type and both exit codes stay as recorded.
  if (status.current_state == 0 || !ProcessAlive(key.Number("ProcessId"))) {
    status.current_state = kStopped;
    status.checkpoint = 0;
    status.wait_hint = 0;
    status.controls_accepted = 0;
  }
  return status;
}

}  // namespace qsvc
