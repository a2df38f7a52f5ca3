// The install step of the registry: writes the install root into the system environment
// key as QUENDAL_HOME, where the programs that look for the installation read it.
//
//   qreg_install_home ROOT
//
// ROOT must be an absolute path without control characters: a relative one would name a
// different directory for each reader. The database is the one the registry calls use
// (QUENDAL_REGISTRY_DB, else registry.db below QUENDAL_HOME). Exit status 0 when the
// value is written, 1 when ROOT is no directory or the registry refused it, 2 for a wrong
// argument.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "qfn/program_usage.h"
#include "qreg/registry.h"

namespace {

constexpr char kSystemEnvironmentKey[] =
    "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
constexpr char kHomeValue[] = "QUENDAL_HOME";

struct KeyCloser {
  void operator()(QREG_Key* key) const { QREG_CloseKey(key); }
};

constexpr const char* kUsage =
    "usage: qreg_install_home ROOT\n"
    "Writes ROOT (an absolute path of a directory) into the registry as the install root.";

bool IsInstallRoot(const std::string& root) {
  if (root.empty() || root.front() != '/') return false;
  for (unsigned char c : root)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && qfn::IsHelpOption(argv[1])) return qfn::PrintUsage(kUsage);
  if (argc != 2)
    return qfn::UsageError("qreg_install_home", "one argument, the install root", kUsage);
  if (argv[1][0] == '-') return qfn::UnknownOption("qreg_install_home", argv[1], kUsage);
  if (!IsInstallRoot(argv[1]))
    return qfn::UsageError("qreg_install_home", std::string(argv[1]) + " is not an absolute path",
                           kUsage);
  const std::string root = argv[1];
  // The root is what every program looks for its files below: one that is missing or not a
  // directory would be written for all of them to fail on later.
  struct stat info {};
  if (stat(root.c_str(), &info) != 0)
    return qfn::Failure("qreg_install_home", "the install root " + qfn::FileProblem(root, errno));
  if (!S_ISDIR(info.st_mode))
    return qfn::Failure("qreg_install_home", "the install root " + root + " is not a directory");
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
