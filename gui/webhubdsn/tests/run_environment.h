// What the program's tests share: a private install root, registry and unixODBC files for
// the process, the stored value as the registry holds it, and its decipherment.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "qbscore/cry.h"
#include "qreg/registry.h"
#include "webhubdsn/stored_connection.h"

namespace webhubdsn_test {

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The install root, its registry and the ODBC files of the process (the odbc directory
// may be empty: no driver, no data source).
inline void PointAt(const std::string& home, const std::string& odbc) {
  setenv("QUENDAL_HOME", home.c_str(), 1);
  setenv("QUENDAL_REGISTRY_DB", (home + "/registry.db").c_str(), 1);
  setenv("ODBCSYSINI", odbc.c_str(), 1);
  setenv("ODBCINI", (odbc + "/odbc.ini").c_str(), 1);
}

inline std::string StoredRegistryValue() {
  QREG_HKEY key = nullptr;
  if (QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, webhubdsn::kStoredKey, QREG_KEY_READ, &key) != 0)
    return "";
  char data[4096] = {};
  uint32_t type = 0;
  uint32_t length = sizeof data - 1;
  QREG_QueryValue(key, webhubdsn::kStoredValue, &type, data, &length);
  QREG_CloseKey(key);
  return data;
}

inline std::string Decipher(const std::string& cipher) {
  unsigned char* plain = nullptr;
  uint32_t length = 0;
  if (const int32_t status =
          CRY_Decrypt(cipher.data(), static_cast<uint32_t>(cipher.size()), &plain, &length))
    return "(not deciphered: " + std::to_string(status) + ")";
  std::string text(reinterpret_cast<const char*>(plain), length);
  CRY_Free(plain);
  return text;
}

}  // namespace webhubdsn_test
