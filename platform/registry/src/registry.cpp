// The registry's calls. Those that read or write the database go to the SQLite store, a
// module loaded from beside the base library at the first of them (registry_store.h);
// closing a handle and expanding environment references need no database.
#include "qreg/registry.h"

#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "qfn/bss1.h"
#include "qfn/csv1.h"
#include "qfn/ras1.h"
#include "qreg/performance_module.h"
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

// The performance registry's calls, from the performance-counter module; null (with a
// trace) when it cannot be used.
const QPDH_PerformanceRegistry* LoadPerformance() {
  RAS1_DECLARE("QREG");
  std::string path;
  void* entry =
      qfn::ModuleEntryBesideBaseLibrary("libqpdh.so", "QPDH_PerformanceRegistryCalls", &path);
  if (!entry) {
    RAS1_TRACE(RAS1_ERROR, "the performance registry %s cannot be used\n", path.c_str());
    return nullptr;
  }
  return reinterpret_cast<decltype(&QPDH_PerformanceRegistryCalls)>(entry)();
}

const QPDH_PerformanceRegistry* Performance() {
  static const QPDH_PerformanceRegistry* const calls = LoadPerformance();
  return calls;
}

bool IsPerformanceRoot(QREG_HKEY key) { return key == QREG_HKEY_PERFORMANCE_DATA; }

constexpr char kPerflibPath[] = "software\\microsoft\\windows nt\\currentversion\\perflib";

// "SOFTWARE/Microsoft\\Windows NT\\..." -> "software\\microsoft\\windows nt\\...".
std::string FoldedPath(const char* path) {
  std::string out;
  for (const char* p = path ? path : ""; *p != '\0'; ++p) {
    char c = *p == '/' ? '\\' : static_cast<char>(tolower(static_cast<unsigned char>(*p)));
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out.push_back(c);
  }
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

// The perflib key's own subkey ("" for the key itself, "009") under HKEY_LOCAL_MACHINE,
// or false for any other key.
bool PerflibSubkey(QREG_HKEY parent, const std::string& folded, std::string* subkey) {
  if (parent != QREG_HKEY_LOCAL_MACHINE) return false;
  std::string prefix = kPerflibPath;
  if (folded == prefix) {
    subkey->clear();
    return true;
  }
  if (folded == prefix + "\\009") {
    *subkey = "009";
    return true;
  }
  return false;
}

bool IsPerflibKey(QREG_HKEY key, std::string* subkey) {
  return key != nullptr && !qreg::IsRoot(key) &&
         PerflibSubkey(reinterpret_cast<QREG_HKEY>(static_cast<uintptr_t>(key->root)), key->path,
                       subkey);
}

bool IsThisMachine(const char* machine) {
  if (machine == nullptr) return true;
  std::string name = machine;
  if (name.rfind("\\\\", 0) == 0) name.erase(0, 2);
  if (name.empty()) return true;
  char host[256] = {};
  if (gethostname(host, sizeof(host) - 1) != 0) return false;
  std::string full = host;
  std::string label = full.substr(0, full.find('.'));
  return strcasecmp(name.c_str(), full.c_str()) == 0 ||
         strcasecmp(name.c_str(), label.c_str()) == 0;
}

}  // namespace

extern "C" int32_t QREG_ConnectRegistry(const char* machine, QREG_HKEY root, QREG_HKEY* key) {
  if (key == nullptr || !qreg::IsRoot(root)) return QREG_INVALID_PARAMETER;
  if (!IsThisMachine(machine)) return QREG_BAD_NETPATH;
  *key = root;
  return QREG_SUCCESS;
}

extern "C" int32_t QREG_OpenKey(QREG_HKEY parent, const char* path, uint32_t access, QREG_HKEY* key) {
  if (IsPerformanceRoot(parent)) return QREG_FILE_NOT_FOUND;
  std::string subkey;
  std::string folded = FoldedPath(path);
  if (key != nullptr && PerflibSubkey(parent, folded, &subkey)) {
    if (access != QREG_KEY_READ) return QREG_ACCESS_DENIED;
    *key = new QREG_Key{0x80000002u, folded, false};
    return QREG_SUCCESS;
  }
  const qreg::StoreCalls* store = Store();
  return store ? store->openKey(parent, path, access, key) : QREG_DATABASE_ERROR;
}

extern "C" int32_t QREG_CreateKey(QREG_HKEY parent, const char* path, QREG_HKEY* key) {
  if (IsPerformanceRoot(parent)) return QREG_ACCESS_DENIED;
  const qreg::StoreCalls* store = Store();
  return store ? store->createKey(parent, path, key) : QREG_DATABASE_ERROR;
}

extern "C" int32_t QREG_CloseKey(QREG_HKEY key) {
  if (IsPerformanceRoot(key)) return QREG_SUCCESS;
  if (key == nullptr || qreg::IsRoot(key)) return QREG_INVALID_PARAMETER;
  delete key;
  return QREG_SUCCESS;
}

extern "C" int32_t QREG_QueryValue(QREG_HKEY key, const char* name, uint32_t* type, void* data,
                                   uint32_t* length) {
  std::string subkey;
  if (IsPerformanceRoot(key) || IsPerflibKey(key, &subkey)) {
    const QPDH_PerformanceRegistry* performance = Performance();
    if (!performance) return QREG_FILE_NOT_FOUND;
    return IsPerformanceRoot(key)
               ? performance->queryPerformanceData(name, type, data, length)
               : performance->queryPerflib(subkey.c_str(), name, type, data, length);
  }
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

extern "C" int32_t QREG_DeleteTree(QREG_HKEY parent, const char* path) {
  QREG_HKEY key = nullptr;
  int32_t status = QREG_OpenKey(parent, path, QREG_KEY_ALL_ACCESS, &key);
  if (status != QREG_SUCCESS) return status;
  for (;;) {
    char name[257];
    uint32_t length = sizeof(name);
    status = QREG_EnumKey(key, 0, name, &length);
    if (status == QREG_NO_MORE_ITEMS) break;
    if (status == QREG_SUCCESS) status = QREG_DeleteTree(key, name);
    if (status != QREG_SUCCESS) {
      QREG_CloseKey(key);
      return status;
    }
  }
  QREG_CloseKey(key);
  return QREG_DeleteKey(parent, path);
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

extern "C" int32_t QREG_BeginTransaction(void) {
  const qreg::StoreCalls* store = Store();
  return store ? store->beginTransaction() : QREG_DATABASE_ERROR;
}

extern "C" int32_t QREG_CommitTransaction(void) {
  const qreg::StoreCalls* store = Store();
  return store ? store->commitTransaction() : QREG_DATABASE_ERROR;
}

extern "C" int32_t QREG_RollbackTransaction(void) {
  const qreg::StoreCalls* store = Store();
  return store ? store->rollbackTransaction() : QREG_DATABASE_ERROR;
}

extern "C" int32_t QREG_ReadSubkeyValues(QREG_HKEY key, const char* const* names, uint32_t count,
                                         QREG_SubkeyVisitor visit, void* context) {
  if (IsPerformanceRoot(key)) return QREG_FILE_NOT_FOUND;
  const qreg::StoreCalls* store = Store();
  return store ? store->readSubkeyValues(key, names, count, visit, context) : QREG_DATABASE_ERROR;
}

extern "C" uint32_t QREG_ExpandEnvironmentStrings(const char* source, char* destination,
                                                  uint32_t size) {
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
