#include "svcbase/install_directories.h"

#include <limits.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "qreg/registry.h"
#include "svcbase/log.h"

namespace svcbase {

namespace {

constexpr size_t kMaxPath = 259;

// The text before the last separator; the text itself without one.
std::string CutAtLastSeparator(const std::string& path) {
  size_t separator = path.find_last_of("/\\");
  return separator == std::string::npos ? path : path.substr(0, separator);
}

// The install home: the program's directory cut once more; empty when a cut leaves nothing.
bool DeriveHome(const std::string& programPath, std::string* programDirectory, std::string* home) {
  std::string path = programPath.substr(0, std::min(programPath.size(), kMaxPath));
  *programDirectory = CutAtLastSeparator(path);
  if (programDirectory->empty()) return false;
  *home = CutAtLastSeparator(*programDirectory);
  return !home->empty();
}

bool IsDirectory(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The entry of directory named name, exactly or else ignoring case.
std::string MatchPart(const std::string& directory, const std::string& name) {
  std::string exact = directory + "/" + name;
  if (IsDirectory(exact)) return exact;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    std::string candidate = entry.path().filename().string();
    if (strcasecmp(candidate.c_str(), name.c_str()) == 0 && IsDirectory(entry.path().string()))
      return entry.path().string();
  }
  return std::string();
}

void SetWhenFound(const std::string& home, std::string_view relative, std::string* output) {
  std::string found = FindSubdirectory(home, relative);
  if (!found.empty()) *output = found;
}

std::string FindBelowHome(const std::string& programPath, std::string_view relative) {
  std::string programDirectory;
  std::string home;
  if (!DeriveHome(programPath, &programDirectory, &home)) return std::string();
  return FindSubdirectory(home, relative);
}

}  // namespace

std::string ProgramPath() {
  char path[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

std::string FindSubdirectory(const std::string& base, std::string_view relative) {
  std::string directory = base;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = relative.size();
    if (end > start) {
      directory = MatchPart(directory, std::string(relative.substr(start, end - start)));
      if (directory.empty()) return std::string();
    }
    start = end + 1;
  }
  return IsDirectory(directory) ? directory : std::string();
}

std::string InstallerDirectory(const std::string& home) {
  std::string found = FindSubdirectory(home, "InstallMovanta");
  return found.empty() ? home + "/InstallMovanta" : found;
}

bool FindInstallDirectories(const std::string& programPath, bool skipPortalServer,
                            InstallDirectories* directories) {
  std::string programDirectory;
  std::string home;
  if (!DeriveHome(programPath, &programDirectory, &home)) return false;
  directories->program = programDirectory;
  SetWhenFound(home, "RZD", &directories->rzd);
  SetWhenFound(home, "MUDARN6", &directories->mudarn6);
  std::string malvo = FindSubdirectory(home, "MALVO");
  directories->malvoPresent = !malvo.empty();
  if (!malvo.empty()) directories->malvo = malvo;
  SetWhenFound(home, "RZB", &directories->rzb);
  SetWhenFound(home, "WVT", &directories->wvt);
  SetWhenFound(home, "CINDRAL", &directories->cindral);
  if (!skipPortalServer) {
    std::string portal = FindSubdirectory(home, "CINDRAX");
    directories->portalServerLocal = !portal.empty();
    directories->cindrax = !portal.empty() ? portal : GetDirectoryFromRegistry("QPSSRV");
  }
  SetWhenFound(home, "COMMON/BIN", &directories->commonBin);
  SetWhenFound(home, "LDAP/BIN", &directories->ldapBin);
  SetWhenFound(home, "HORB/toolkit/bin", &directories->toolkitBin);
  SetWhenFound(home, "Mgmt/bin", &directories->mgmtBin);
  SetWhenFound(home, "YLQ", &directories->ylq);
  SetWhenFound(home, "msgedit/bin", &directories->msgeditBin);
  SetWhenFound(home, "HELPSVR", &directories->helpServer);
  return true;
}

std::string FindMalvoDirectory(const std::string& programPath) {
  return FindBelowHome(programPath, "MALVO");
}

std::string FindRZDDirectory(const std::string& programPath) {
  return FindBelowHome(programPath, "RZD");
}

std::string FindCindraxDirectory(const std::string& programPath) {
  return FindBelowHome(programPath, "CINDRAX");
}

std::string GetModuleDirectory(const std::string& programPath) {
  return CutAtLastSeparator(programPath.substr(0, std::min(programPath.size(), kMaxPath)));
}

std::string GetDirectoryFromRegistry(const std::string& serviceName, const std::string& caller) {
  std::string key = "SYSTEM\\CurrentControlSet\\Services\\" + serviceName;
  LogWrite(caller + " opening registry key HKLM " + key + "\n");
  QREG_HKEY opened = nullptr;
  if (QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, key.c_str(), QREG_KEY_READ, &opened) != 0)
    return std::string();
  char image[kMaxPath + 1] = {};
  uint32_t type = 0;
  uint32_t length = sizeof image;
  int32_t result = QREG_QueryValue(opened, "ImagePath", &type, image, &length);
  QREG_CloseKey(opened);
  if (result != 0 || (type != QREG_SZ && type != QREG_EXPAND_SZ)) return std::string();
  std::string path(image, strnlen(image, std::min<size_t>(length, sizeof image)));
  size_t separator = path.find_last_of("/\\");
  return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

}  // namespace svcbase
