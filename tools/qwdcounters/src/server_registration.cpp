// The library's registration under the classes root.
#include <dlfcn.h>

#include <cstring>
#include <string>

#include "qreg/registry.h"
#include "qwdcounters/qwdcounters.h"
#include "src/hresult.h"

namespace {

constexpr int32_t kSelfRegClassError = static_cast<int32_t>(0x80040201u);
constexpr size_t kMaxPath = 512;

// This library's own file.
std::string LibraryPath() {
  // The loader is asked which file holds DllRegisterServer, so the answer is the library as
  // loaded, not a configured name. If it cannot tell, InprocServer32 is written with an empty
  // text.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&DllRegisterServer), &info) == 0 || !info.dli_fname) return {};
  std::string path = info.dli_fname;
  return path.substr(0, kMaxPath);
}

// Creates the key with its default text value; false when either fails.
bool WriteKey(const std::string& path, const std::string& value) {
  QREG_HKEY key = nullptr;
  if (QREG_CreateKey(QREG_HKEY_CLASSES_ROOT, path.c_str(), &key) != QREG_SUCCESS) return false;
  // The size counts the terminating null: a value of "abc" is written as 4 bytes. The key is
  // closed below whether or not this succeeds.
  bool written = QREG_SetValue(key, "", QREG_SZ, value.c_str(),
                               static_cast<uint32_t>(value.size() + 1)) == QREG_SUCCESS;
  QREG_CloseKey(key);
  return written;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t DllRegisterServer() {
  const std::string clsid = std::string("CLSID\\") + QWDCOUNTERS_CLASS_ID;
  const std::string progid = QWDCOUNTERS_PROGID;
  const std::string independent = QWDCOUNTERS_VERSION_INDEPENDENT_PROGID;
  const std::pair<std::string, std::string> keys[] = {
      {clsid, QWDCOUNTERS_DESCRIPTION},
      {clsid + "\\InprocServer32", LibraryPath()},
      {clsid + "\\ProgID", progid},
      {clsid + "\\VersionIndependentProgID", independent},
      {independent, QWDCOUNTERS_DESCRIPTION},
      {independent + "\\CLSID", QWDCOUNTERS_CLASS_ID},
      {independent + "\\CurVer", progid},
      {progid, QWDCOUNTERS_DESCRIPTION},
      {progid + "\\CLSID", QWDCOUNTERS_CLASS_ID},
  };
  // WriteKey stands to the left of && so that it still runs after an earlier failure. The other
  // way round, the short circuit would leave all later keys unwritten.
  bool all = true;
  // A key that cannot be written is skipped, and the answer says so.
  for (const auto& [path, value] : keys) all = WriteKey(path, value) && all;
  return all ? qwdc::S_OK : kSelfRegClassError;
}

extern "C" __attribute__((visibility("default"))) int32_t DllUnregisterServer() {
  // The subkeys made by registration go with each tree. The results are not looked at, so
  // unregistering twice also answers S_OK.
  QREG_DeleteTree(QREG_HKEY_CLASSES_ROOT, (std::string("CLSID\\") + QWDCOUNTERS_CLASS_ID).c_str());
  QREG_DeleteTree(QREG_HKEY_CLASSES_ROOT, QWDCOUNTERS_VERSION_INDEPENDENT_PROGID);
  QREG_DeleteTree(QREG_HKEY_CLASSES_ROOT, QWDCOUNTERS_PROGID);
  return qwdc::S_OK;
}
