#include "svcbase/settings_key.h"

#include <cstdint>
#include <cstring>

#include "qreg/registry.h"

namespace svcbase {

namespace {

// Registry value names are at most this long.
constexpr uint32_t kValueNameCap = 16384;

}  // namespace

SettingsKey::~SettingsKey() { Close(); }

void SettingsKey::Close() {
  if (key_ != nullptr) QREG_CloseKey(key_);
  key_ = nullptr;
}

bool SettingsKey::Open(const std::string& path) {
  Close();
  return QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, path.c_str(), QREG_KEY_READ, &key_) ==
             QREG_SUCCESS &&
         key_ != nullptr;
}

bool SettingsKey::Create(const std::string& path) {
  Close();
  return QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, path.c_str(), &key_) == QREG_SUCCESS &&
         key_ != nullptr;
}

bool SettingsKey::Query(const std::string& name, std::string* text) const {
  if (key_ == nullptr) return false;
  char buffer[kSettingTextCap] = {};
  uint32_t type = 0;
  uint32_t length = sizeof buffer;
  if (QREG_QueryValue(key_, name.c_str(), &type, buffer, &length) != QREG_SUCCESS) return false;
  if (length > sizeof buffer) return false;
  const void* nul = std::memchr(buffer, '\0', length);
  text->assign(buffer, nul != nullptr ? static_cast<const char*>(nul) - buffer : length);
  return true;
}

bool SettingsKey::Set(const std::string& name, const std::string& text) const {
  return key_ != nullptr && QREG_SetValue(key_, name.c_str(), QREG_SZ, text.c_str(),
                                          static_cast<uint32_t>(text.size() + 1)) == QREG_SUCCESS;
}

bool SettingsKey::Delete(const std::string& name) const {
  return key_ != nullptr && QREG_DeleteValue(key_, name.c_str()) == QREG_SUCCESS;
}

bool SettingsKey::ValueNames(std::vector<std::string>* names) const {
  if (key_ == nullptr) return false;
  std::string name(kValueNameCap, '\0');
  for (uint32_t index = 0;; ++index) {
    uint32_t nameLength = kValueNameCap;
    uint32_t type = 0;
    uint32_t dataLength = 0;
    int32_t result =
        QREG_EnumValue(key_, index, name.data(), &nameLength, &type, nullptr, &dataLength);
    if (result == QREG_NO_MORE_ITEMS) return true;
    if (result != QREG_SUCCESS || nameLength >= kValueNameCap) return false;
    names->emplace_back(name.data(), nameLength);
  }
}

}  // namespace svcbase
