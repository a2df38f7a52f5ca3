// What the registry's front (registry.cpp) and its SQLite store (registry_store.cpp, the
// module libqregstore.so) share. The store is loaded beside the base library at the first
// call that reads or writes the database, so that a program that never does starts without
// loading SQLite.
#pragma once

#include <cstdint>
#include <string>

#include "qreg/registry.h"

struct QREG_Key {
  uint32_t root;
  std::string path;  // normalised: parts joined by "\"
  bool writable;
};

namespace qreg {

inline constexpr char kStoreModule[] = "libqregstore.so";
inline constexpr char kStoreEntry[] = "QREG_StoreCalls";

// The calls of the store: those of the header that touch the database.
struct StoreCalls {
  decltype(&QREG_OpenKey) openKey;
  decltype(&QREG_CreateKey) createKey;
  decltype(&QREG_QueryValue) queryValue;
  decltype(&QREG_SetValue) setValue;
  decltype(&QREG_DeleteValue) deleteValue;
  decltype(&QREG_DeleteKey) deleteKey;
  decltype(&QREG_EnumKey) enumKey;
  decltype(&QREG_EnumValue) enumValue;
  decltype(&QREG_ReadSubkeyValues) readSubkeyValues;
  decltype(&QREG_BeginTransaction) beginTransaction;
  decltype(&QREG_CommitTransaction) commitTransaction;
  decltype(&QREG_RollbackTransaction) rollbackTransaction;
};

// The store module's one entry.
using StoreCallsEntry = const StoreCalls* (*)();

inline bool IsRoot(QREG_HKEY key) {
  uintptr_t value = reinterpret_cast<uintptr_t>(key);
  return value == 0x80000000u || value == 0x80000001u || value == 0x80000002u ||
         value == 0x80000004u;
}

}  // namespace qreg
