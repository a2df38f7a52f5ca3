// The install step of the registry: writes the install root into the system environment
// key as QUENDAL_HOME, where the programs that look for the installation read it.
//
//   qreg_install_home ROOT
//
// ROOT must be an absolute path without control characters: a relative one would name a
// different directory for each reader. The database is the one the registry calls use
// (QUENDAL_REGISTRY_DB, else registry.db below QUENDAL_HOME). Exit status 0 when the
// value is written, 1 when the registry refused it, 2 for a wrong argument.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "qreg/registry.h"

namespace {

constexpr char kSystemEnvironmentKey[] =
    "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
constexpr char kHomeValue[] = "QUENDAL_HOME";

struct KeyCloser {
  void operator()(QREG_Key* key) const { QREG_CloseKey(key); }
};

bool IsInstallRoot(const std::string& root) {
  if (root.empty() || root.front() != '/') return false;
  for (unsigned char c : root)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || !IsInstallRoot(argv[1])) {
    std::fprintf(stderr, "usage: qreg_install_home ROOT (an absolute path)\n");
    return 2;
  }
  const std::string root = argv[1];
  QREG_HKEY opened = nullptr;
  int32_t status = QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, kSystemEnvironmentKey, &opened);
  std::unique_ptr<QREG_Key, KeyCloser> key(opened);
  if (status == QREG_SUCCESS)
    status = QREG_SetValue(key.get(), kHomeValue, QREG_SZ, root.c_str(),
                           static_cast<uint32_t>(root.size() + 1));
  if (status != QREG_SUCCESS) {
    std::fprintf(stderr, "qreg_install_home: %s could not be written (registry status %d)\n",
                 kHomeValue, static_cast<int>(status));
    return 1;
  }
  return 0;
}
