// Settings and the local-unit file.
#include "config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "qfn/ras1.h"
#include "qfn/regular_file.h"
#include "qfn/settings.h"

namespace wappc {
namespace {

RAS1_EPB trace_unit = {"appc stand-in", __FILE__, "WAPPC", 0, 0};

const qfn::TextSetting kConfig{"QAPPC_CONFIG", nullptr, "file of local logical units"};
const qfn::TextSetting kDirectory{"QAPPC_DIR", nullptr, "directory of the listening sockets"};
const qfn::IntSetting kFrameTimeout{"QAPPC_FRAME_TIMEOUT", 60, 1, 3600,
                                    "seconds a frame begun may take to complete"};
const qfn::IntSetting kMaxInbound{"QAPPC_MAX_INBOUND", 64, 1, 4096,
                                  "unclaimed inbound conversations per program"};

constexpr size_t kMaxConfigBytes = 1 << 20;

bool NamePart(const std::string& part) { return !part.empty() && part.size() <= 8; }

}  // namespace

std::vector<LocalLu> ParseLocalLus(const std::string& text) {
  std::vector<LocalLu> units;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string alias, qualified, extra;
    if (!(words >> alias) || alias[0] == '#') continue;
    if (!(words >> qualified) || (words >> extra) || alias.size() > 8) {
      RAS1_Printf(&trace_unit, __LINE__, "Local LU line refused: %.64s\n", line.c_str());
      continue;
    }
    const size_t at = qualified.find('.');
    if (at == std::string::npos || !NamePart(qualified.substr(0, at)) ||
        !NamePart(qualified.substr(at + 1))) {
      RAS1_Printf(&trace_unit, __LINE__, "Local LU line refused: %.64s\n", line.c_str());
      continue;
    }
    units.push_back({alias, qualified});
  }
  return units;
}

std::vector<LocalLu> ReadLocalLus() {
  const char* path = qfn::ReadSetting(kConfig);
  if (path == nullptr || *path == '\0') return {};
  qfn::RegularStream file(qfn::OpenRegularStream(path));
  if (!file) {
    RAS1_Printf(&trace_unit, __LINE__, "Cannot read local LU file %s\n", path);
    return {};
  }
  std::string text;
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, file.get())) > 0 && text.size() < kMaxConfigBytes)
    text.append(chunk, got);
  return ParseLocalLus(text);
}

std::string SocketDirectory() {
  const char* path = qfn::ReadSetting(kDirectory);
  if (path != nullptr && *path != '\0') return path;
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return {};
  return std::string(runtime) + "/qappc";
}

int FrameTimeoutSeconds() { return static_cast<int>(qfn::ReadSetting(kFrameTimeout)); }
int MaxInbound() { return static_cast<int>(qfn::ReadSetting(kMaxInbound)); }

bool CheckSocketDirectory(const std::string& path) {
  if (path.empty()) {
    RAS1_Printf(&trace_unit, __LINE__,
                "No socket directory: QAPPC_DIR and XDG_RUNTIME_DIR unset\n");
    return false;
  }
  mkdir(path.c_str(), 0700);
  struct stat info;
  if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    RAS1_Printf(&trace_unit, __LINE__, "Socket directory %s is not a directory\n", path.c_str());
    return false;
  }
  if (info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
    RAS1_Printf(&trace_unit, __LINE__, "Socket directory %s refused: owner %u, mode %o\n",
                path.c_str(), static_cast<unsigned>(info.st_uid),
                static_cast<unsigned>(info.st_mode & 07777));
    return false;
  }
  return true;
}

}  // namespace wappc
