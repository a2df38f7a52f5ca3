// The registry's calls. Those that read or write the database go to the SQLite store, a
// module loaded from beside the base library at the first of them (registry_store.h);
// closing a handle and expanding environment references need no database.
#include "qreg/registry.h"

#include <cstring>
#include <string>

#include "qfn/bss1.h"
#include "qfn/csv1.h"
#include "qfn/ras1.h"
#include "registry_store.h"

namespace {

// The store's calls, loaded once; null (with a trace) when the module cannot be used. The
// module stays for the rest of the process: its threads' connections close as they end.
const qreg::StoreCalls* LoadStore() {
  RAS1_DECLARE("QREG");
  std::string path;
  void* entry = qfn::ModuleEntryBesideBaseLibrary(qreg::kStoreModule, qreg::kStoreEntry, &path);
  if (!entry) {
    RAS1_TRACE(RAS1_ERROR, "the registry store %s cannot be used\n", path.c_str());
    return nullptr;
  }
  return reinterpret_cast<qreg::StoreCallsEntry>(entry)();
}

const qreg::StoreCalls* Store() {
  static const qreg::StoreCalls* const store = LoadStore();
  return store;
}

}  // namespace

extern "C" int32_t QREG_OpenKey(QREG_HKEY parent, const char* path, uint32_t access, QREG_HKEY* key) {
  const qreg::StoreCalls* store = Store();
  return store ? store->openKey(parent, path, access, key) : QREG_DATABASE_ERROR;
}

extern "C" int32_t QREG_CreateKey(QREG_HKEY parent, const char* path, QREG_HKEY* key) {
  const qreg::StoreCalls* store = Store();
  return store ? store->createKey(parent, path, key) : QREG_DATABASE_ERROR;
}

extern "C" int32_t QREG_CloseKey(QREG_HKEY key) {
  if (key == nullptr || qreg::IsRoot(key)) return QREG_INVALID_PARAMETER;
  delete key;
  return QREG_SUCCESS;
}

extern "C" int32_t QREG_QueryValue(QREG_HKEY key, const char* name, uint32_t* type, void* data,
                                   uint32_t* length) {
  const qreg::StoreCalls* store = Store();
  return store ? store->queryValue(key, name, type, data, length) : QREG_DATABASE_ERROR;
}

extern "C" int32_t QREG_SetValue(QREG_HKEY key, const char* name, uint32_t type, const void* data,
                                 uint32_t length) {
  const qreg::StoreCalls* store = Store();
  return store ? store->setValue(key, name, type, data, length) : QREG_DATABASE_ERROR;
}

extern "C" int32_t QREG_DeleteValue(QREG_HKEY key, const char* name) {
  const qreg::StoreCalls* store = Store();
  return store ? store->deleteValue(key, name) : QREG_DATABASE_ERROR;
}

extern "C" int32_t QREG_FlushKey(QREG_HKEY key) {
  return key == nullptr ? QREG_INVALID_PARAMETER : QREG_SUCCESS;
}

extern "C" int32_t QREG_DeleteKey(QREG_HKEY parent, const char* path) {
  const qreg::StoreCalls* store = Store();
  return store ? store->deleteKey(parent, path) : QREG_DATABASE_ERROR;
}

extern "C" int32_t QREG_EnumKey(QREG_HKEY key, uint32_t index, char* name, uint32_t* length) {
  const qreg::StoreCalls* store = Store();
  return store ? store->enumKey(key, index, name, length) : QREG_DATABASE_ERROR;
}

extern "C" int32_t QREG_EnumValue(QREG_HKEY key, uint32_t index, char* name, uint32_t* name_length,
                                  uint32_t* type, void* data, uint32_t* data_length) {
  const qreg::StoreCalls* store = Store();
  return store ? store->enumValue(key, index, name, name_length, type, data, data_length)
               : QREG_DATABASE_ERROR;
}

extern "C" uint32_t QREG_ExpandEnvironmentStrings(const char* source, char* destination, uint32_t size) {
  std::string out;
  std::string text = source != nullptr ? source : "";
  for (size_t at = 0; at < text.size();) {
    size_t close = text[at] == '%' ? text.find('%', at + 1) : std::string::npos;
    if (close == std::string::npos || close == at + 1) {
      out += text[at++];
      continue;
    }
    std::string variable = text.substr(at + 1, close - at - 1);
    const char* value = BSS1_GetEnv(variable.c_str(), nullptr);
    if (value != nullptr) {
      out += value;
      at = close + 1;
    } else {
      // Unset: the text stays, and its closing '%' may open the next reference.
      out += text.substr(at, close - at);
      at = close;
    }
  }
  uint32_t needed = static_cast<uint32_t>(out.size() + 1);
  if (destination != nullptr && needed <= size) std::memcpy(destination, out.c_str(), needed);
  return needed;
}
