// The registry key of one service, shared by the service control calls.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "qreg/registry.h"

namespace qsvc {

inline std::string KeyPath(const std::string& name) {
  return "SYSTEM\\CurrentControlSet\\Services\\" + name;
}

// A service name names one key: no separators, nothing empty.
inline bool ValidName(const std::string& name) {
  return !name.empty() && name.size() <= 256 && name.find_first_of("\\/") == std::string::npos;
}

// A value's data as Key::Text reads it: up to 1,023 bytes, one final NUL dropped; longer
// reads empty.
inline std::string TextValue(const void* data, uint32_t length) {
  if (data == nullptr || length > 1023) return std::string();
  const char* text = static_cast<const char*>(data);
  return std::string(text, length > 0 && text[length - 1] == '\0' ? length - 1 : length);
}

// A value's data as Key::Number reads it: four bytes, else 0.
inline uint32_t NumberValue(const void* data, uint32_t length) {
  uint32_t number = 0;
  if (data != nullptr && length == sizeof number) std::memcpy(&number, data, sizeof number);
  return number;
}

class Key {
 public:
  Key(const std::string& name, uint32_t access) {
    if (ValidName(name))
      QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, KeyPath(name).c_str(), access, &key_);
  }
  ~Key() {
    if (key_) QREG_CloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  QREG_HKEY get() const { return key_; }

  std::string Text(const char* value) const {
    char buffer[1024] = {};
    uint32_t length = sizeof buffer - 1, type = 0;
    if (QREG_QueryValue(key_, value, &type, buffer, &length) != QREG_SUCCESS) return std::string();
    return std::string(buffer, length > 0 && buffer[length - 1] == '\0' ? length - 1 : length);
  }
  // The value's bytes up to cap, with its type; nothing when it is missing or longer.
  std::optional<std::string> Data(const char* value, uint32_t* type,
                                  uint32_t cap = 64 * 1024) const {
    uint32_t length = 0;
    if (QREG_QueryValue(key_, value, type, nullptr, &length) != QREG_SUCCESS || length > cap)
      return std::nullopt;
    std::string data(length, '\0');
    if (QREG_QueryValue(key_, value, type, data.data(), &length) != QREG_SUCCESS)
      return std::nullopt;
    data.resize(length);
    return data;
  }
  uint32_t Number(const char* value) const {
    uint32_t number = 0, length = sizeof number, type = 0;
    if (QREG_QueryValue(key_, value, &type, &number, &length) != QREG_SUCCESS ||
        length != sizeof number)
      return 0;
    return number;
  }

 private:
  QREG_HKEY key_ = nullptr;
};

// A process that exists, whether or not we may signal it, and has not ended: a killed
// process whose parent has not collected it yet is still listed, as a zombie.
bool ProcessAlive(uint32_t pid);

}  // namespace qsvc
