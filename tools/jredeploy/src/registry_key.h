// An open registry key, closed when it goes.
#pragma once

#include <string>

#include "qreg/registry.h"

namespace jredeploy {

class RegistryKey {
 public:
  RegistryKey() = default;
  ~RegistryKey() {
    if (key_ != nullptr) QREG_CloseKey(key_);
  }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  int32_t Open(const char* path) {
    return QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, path, QREG_KEY_ALL_ACCESS, &key_);
  }
  int32_t Create(const char* path) { return QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, path, &key_); }
  QREG_HKEY get() const { return key_; }

  // A text value of at most 1024 bytes; false when missing, not text or longer.
  bool ReadText(const char* name, std::string* text) const {
    char buffer[1025] = {};
    uint32_t length = 1024;
    uint32_t type = 0;
    if (QREG_QueryValue(key_, name, &type, buffer, &length) != QREG_SUCCESS) return false;
    if (type != QREG_SZ && type != QREG_EXPAND_SZ) return false;
    *text = std::string(buffer, length);
    while (!text->empty() && text->back() == '\0') text->pop_back();
    return true;
  }

 private:
  QREG_HKEY key_ = nullptr;
};

}  // namespace jredeploy
