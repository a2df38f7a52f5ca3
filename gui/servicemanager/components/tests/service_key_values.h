// The numbers a service's key holds, read and written as its process would record them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "qreg/registry.h"

namespace svccomponents_testing {

inline std::string ServiceKey(const std::string& service) {
  return "SYSTEM\\CurrentControlSet\\Services\\" + service;
}

inline void SetServiceNumber(const std::string& service, const char* name, uint32_t number) {
  QREG_HKEY key = nullptr;
  ASSERT_EQ(
      QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, ServiceKey(service).c_str(), QREG_KEY_ALL_ACCESS, &key),
      0);
  ASSERT_EQ(QREG_SetValue(key, name, QREG_DWORD, &number, sizeof number), 0);
  QREG_CloseKey(key);
}

// 0 when the key or the value is missing.
inline uint32_t ServiceNumber(const std::string& service, const char* name) {
  QREG_HKEY key = nullptr;
  uint32_t number = 0, length = sizeof number;
  if (QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, ServiceKey(service).c_str(), QREG_KEY_READ, &key) != 0)
    return 0;
  QREG_QueryValue(key, name, nullptr, &number, &length);
  QREG_CloseKey(key);
  return number;
}

}  // namespace svccomponents_testing
