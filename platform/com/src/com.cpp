/*
 * Creates objects from in-process server libraries that the registry names, and holds the task
 * memory and string table that servers and their callers share. CoCreateInstance turns the class
 * identifier into its brace text, looks up the library path under that key, checks where the file
 * lies, loads it and asks its entry point for a class factory, which makes the object. Each step
 * has its own error code, so the code tells how far a creation got. The string table is separate,
 * process-wide state behind a mutex, and must be registered before texts can be loaded from it.
 */
#include "qcom/com.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "qfn/path.h"
#include "qfn/ras1.h"
#include "qreg/registry.h"

namespace qcom {

// The text has 38 characters: 32 hex digits, four dashes and two braces. It also forms the
// registry key name, so a change of format would stop classes from being found.
std::string GuidText(const GUID& guid) {
  char text[40];
  std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                guid.Data1, guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2],
                guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}

namespace {

// The server library's path of a class, or empty.
std::string ServerPath(const GUID& clsid) {
  std::string path = "CLSID\\" + GuidText(clsid) + "\\InprocServer32";
  QREG_HKEY key = nullptr;
  if (QREG_OpenKey(QREG_HKEY_CLASSES_ROOT, path.c_str(), QREG_KEY_READ, &key) != QREG_SUCCESS)
    return {};
  char value[PATH_MAX + 1] = {};
  uint32_t type = 0;
  // One byte less than the buffer holds is offered, so the zeroed last byte still ends the text
  // when a value fills the rest.
  uint32_t length = PATH_MAX;
  int32_t status = QREG_QueryValue(key, "", &type, value, &length);
  QREG_CloseKey(key);
  // Only REG_SZ is accepted; a path stored as another type counts as no registration.
  if (status != QREG_SUCCESS || type != QREG_SZ) return {};
  return std::string(value, strnlen(value, length));
}

// Whether the file lies in the directory the suite's libraries were loaded from.
bool InLibraryDirectory(const std::string& file) {
  std::string directory = qfn::LoadedLibraryDirectory();
  char resolvedFile[PATH_MAX];
  char resolvedDirectory[PATH_MAX];
  // realpath resolves links and ".." on both sides before they are compared. It fails for a file
  // that does not exist, so a missing library is refused here too.
  if (directory.empty() || !realpath(file.c_str(), resolvedFile) ||
      !realpath(directory.c_str(), resolvedDirectory))
    return false;
  std::string inside = resolvedFile;
  size_t slash = inside.rfind('/');
  // The parent must match exactly: with /a/lib as the directory, /a/lib/x.so passes and
  // /a/lib/sub/x.so does not.
  return slash != std::string::npos && inside.substr(0, slash) == resolvedDirectory;
}

// The registered string table.
struct StringTable {
  std::mutex mutex;
  const QCOM_StringResource* table = nullptr;
  size_t count = 0;
};
// A function-local static is built on first use, so the table also works when it is called from
// another file's static initialiser.
StringTable& Strings() {
  static StringTable strings;
  return strings;
}

}  // namespace

}  // namespace qcom

extern "C" void QCOM_RegisterMainModuleStrings(const QCOM_StringResource* table, size_t count) {
  auto& strings = qcom::Strings();
  std::lock_guard<std::mutex> lock(strings.mutex);
  strings.table = table;
  // Registering a null table withdraws the current one, and later loads return -1 again.
  strings.count = table ? count : 0;
}

extern "C" int QCOM_LoadMainModuleString(uint32_t id, char* buffer, size_t size) {
  auto& strings = qcom::Strings();
  std::lock_guard<std::mutex> lock(strings.mutex);
  if (!strings.table) return -1;
  for (size_t i = 0; i < strings.count; ++i) {
    if (strings.table[i].id != id || !strings.table[i].text) continue;
    // Without a buffer the call only tells whether the id exists. Returning here also keeps size -
    // 1 below from wrapping around at size 0.
    if (!buffer || size == 0) return 1;
    size_t length = strnlen(strings.table[i].text, size - 1);
    std::memcpy(buffer, strings.table[i].text, length);
    buffer[length] = '\0';
    return 1;
  }
  return 0;
}

// malloc(0) may return null, so one byte is asked for and null can only mean that memory ran out.
extern "C" void* CoTaskMemAlloc(size_t size) { return std::malloc(size ? size : 1); }

extern "C" void CoTaskMemFree(void* block) { std::free(block); }

extern "C" qcom::HRESULT StringFromCLSID(const qcom::GUID& clsid, char16_t** text) {
  if (!text) return qcom::E_INVALIDARG;
  std::string narrow = qcom::GuidText(clsid);
  auto* wide = static_cast<char16_t*>(CoTaskMemAlloc((narrow.size() + 1) * sizeof(char16_t)));
  if (!wide) return qcom::E_OUTOFMEMORY;
  // The loop runs through narrow.size() so that the terminating NUL is copied as well.
  for (size_t i = 0; i <= narrow.size(); ++i) wide[i] = static_cast<char16_t>(narrow.c_str()[i]);
  *text = wide;
  return qcom::S_OK;
}

extern "C" qcom::HRESULT CoCreateInstance(const qcom::GUID& clsid, qcom::IUnknown* outer,
                                          uint32_t context, const qcom::GUID& iid, void** object) {
  RAS1_DECLARE("QCOM");
  if (!object) return qcom::E_POINTER;
  *object = nullptr;
  if (!(context & qcom::CLSCTX_INPROC_SERVER)) return qcom::REGDB_E_CLASSNOTREG;
  std::string path = qcom::ServerPath(clsid);
  if (path.empty()) return qcom::REGDB_E_CLASSNOTREG;
  // The registry names the file: only one among the suite's own libraries is loaded.
  if (!qcom::InLibraryDirectory(path)) {
    RAS1_TRACE(RAS1_ERROR, "the server %s is not in the library directory\n", path.c_str());
    return qcom::CO_E_DLLNOTFOUND;
  }
  // RTLD_NOW resolves all functions at load, so a missing symbol fails here and not in the middle
  // of a later call.
  void* library = dlopen(path.c_str(), RTLD_NOW);
  if (!library) return qcom::CO_E_DLLNOTFOUND;
  auto entry = reinterpret_cast<DllGetClassObjectCall>(dlsym(library, "DllGetClassObject"));
  if (!entry) return qcom::CO_E_ERRORINDLL;
  qcom::IClassFactory* factory = nullptr;
  qcom::HRESULT status = entry(clsid, qcom::IID_IClassFactory, reinterpret_cast<void**>(&factory));
  // A server that reports success but hands back no factory is turned into E_FAIL, so the null
  // pointer is never used.
  if (status < 0 || !factory) return status < 0 ? status : qcom::E_FAIL;
  status = factory->CreateInstance(outer, iid, object);
  // The factory is needed for this one object only, so its reference is dropped whether or not the
  // creation succeeded.
  factory->Release();
  return status;
}
