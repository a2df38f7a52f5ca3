#include "svccomponents/set_network_model.h"

#include <cerrno>

#include "qfn/system_error.h"
#include "qreg/registry.h"
#include "svcbase/log.h"
#include "texts.h"

namespace svccomponents {
namespace {

enum class Access { kRead, kWrite, kCreate };

// The system environment key of HKEY_LOCAL_MACHINE, closed with the object; a write
// creates it when the registry has none yet.
class Key {
 public:
  explicit Key(Access access) {
    if (access == Access::kCreate)
      error_ = QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, kSystemEnvironmentKey, &key_);
    else
      error_ = QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, kSystemEnvironmentKey,
                            access == Access::kRead ? QREG_KEY_READ : QREG_KEY_ALL_ACCESS, &key_);
    svcbase::LogWrite(std::string("Opened HKEY_LOCAL_MACHINE\\") + kSystemEnvironmentKey +
                      (access == Access::kRead ? " for reading: " : " for writing: ") +
                      std::to_string(error_) + "\n");
    if (error_ != QREG_SUCCESS) key_ = nullptr;
  }
  ~Key() {
    if (key_ != nullptr) QREG_CloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  QREG_HKEY get() const { return key_; }
  int32_t error() const { return error_; }

 private:
  QREG_HKEY key_ = nullptr;
  int32_t error_ = 0;
};

// The registry's error numbers are the system's own on the platform they come from.
std::string RegistryErrorText(int32_t error) {
  switch (error) {
    case QREG_FILE_NOT_FOUND:
      return qfn::SystemErrorText(ENOENT);
    case QREG_ACCESS_DENIED:
      return qfn::SystemErrorText(EACCES);
    case QREG_INVALID_PARAMETER:
      return qfn::SystemErrorText(EINVAL);
    default:
      return "Registry error " + std::to_string(error);
  }
}

bool HoldsControl(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

}  // namespace

std::string GetQTRBINTERFACELISTEnvString() {
  Key key(Access::kRead);
  if (key.get() == nullptr) return {};
  char buffer[kInterfaceListReadCap];
  uint32_t type = 0;
  uint32_t length = sizeof buffer;
  if (QREG_QueryValue(key.get(), kInterfaceListName, &type, buffer, &length) != QREG_SUCCESS ||
      (type != QREG_SZ && type != QREG_EXPAND_SZ))
    return {};
  std::string value(buffer, length);
  size_t end = value.find('\0');
  if (end != std::string::npos) value.resize(end);
  return value;
}

bool SetQTRBINTERFACELISTEnvString(const std::string& list) {
  Key key(Access::kCreate);
  if (key.get() == nullptr) return false;
  int32_t set = QREG_SetValue(key.get(), kInterfaceListName, QREG_SZ, list.c_str(),
                              static_cast<uint32_t>(list.size() + 1));
  svcbase::LogWrite(std::string("Set ") + kInterfaceListName + "=" + list + ": " +
                    std::to_string(set) + "\n");
  return set == QREG_SUCCESS;
}

NetworkRemoval RemoveQTRBINTERFACELISTEnvString() {
  NetworkRemoval removal;
  Key key(Access::kWrite);
  int32_t error = key.error();
  if (key.get() != nullptr) error = QREG_DeleteValue(key.get(), kInterfaceListName);
  svcbase::LogWrite(std::string("Removed ") + kInterfaceListName + ": " + std::to_string(error) +
                    "\n");
  removal.removed = error == QREG_SUCCESS;
  if (!removal.removed) removal.errorText = RegistryErrorText(error);
  return removal;
}

CSetNetworkModel::CSetNetworkModel(bool silentMode) : silentMode_(silentMode) {
  std::string value = GetQTRBINTERFACELISTEnvString();
  if (HoldsControl(value)) {
    svcbase::LogWrite(std::string("The stored ") + kInterfaceListName +
                      " holds a control character: not shown\n");
    return;
  }
  if (value.empty()) return;
  field = value.front() == '#' ? value.substr(1) : value;
  removeEnabled = true;
}

NetworkOk CSetNetworkModel::Ok(const std::string& typed) {
  if (!silentMode_ && typed.size() > kInterfaceListFieldCap) return NetworkOk::kTooLong;
  field = typed;
  if (field.empty()) return NetworkOk::kEmpty;
  SetQTRBINTERFACELISTEnvString(field);
  return NetworkOk::kWritten;
}

NetworkRemoval CSetNetworkModel::Remove() { return RemoveQTRBINTERFACELISTEnvString(); }

std::string CSetNetworkModel::EmptyText() {
  return ProgramText(6221, "Please enter the network interface(s).");
}

std::string CSetNetworkModel::EmptyCaption() {
  return ProgramText(6222, "Select Desired Network Interface(s)");
}

}  // namespace svccomponents
