#include "svcbase/log_retention.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "qfn/settings.h"

namespace svcbase {

namespace {

constexpr char kPrefix[] = "Sarvik-Svcpanel";
constexpr char kSuffix[] = ".log";

// The pruning settings. A text that is no number in range is refused with a trace and the
// default kept: read as 0, a mistyped value would delete every recent log.
constexpr qfn::IntSetting kMaxFiles{"svcpanelmaxfiles", 10, 0, 1000000,
                                    "log files kept, the newest first"};
constexpr qfn::IntSetting kMaxDays{"svcpanelmaxdays", 7, 0, 36500,
                                   "days after which a log file is deleted"};

long Setting(const qfn::IntSetting& setting) {
  return static_cast<long>(qfn::ReadSetting(setting, std::getenv(setting.name)));
}

bool IsLogName(const std::string& name) {
  size_t prefix = sizeof kPrefix - 1;
  size_t suffix = sizeof kSuffix - 1;
  return name.size() >= prefix + suffix && strncasecmp(name.c_str(), kPrefix, prefix) == 0 &&
         strcasecmp(name.c_str() + name.size() - suffix, kSuffix) == 0;
}

// "_YYYYMMDD_hhmmss.log" of the local time of when.
std::string StampOf(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "_%4d%02d%02d_%02d%02d%02d.log", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return stamp;
}

}  // namespace

void PruneLogFiles(const std::string& directory, std::time_t now) {
  long maxFiles = Setting(kMaxFiles);
  long maxDays = Setting(kMaxDays);
  std::string cutOff = StampOf(now - static_cast<std::time_t>(maxDays) * 86400);

  std::vector<std::filesystem::path> kept;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    std::string name = entry.path().filename().string();
    size_t underscore = name.find('_');
    if (!IsLogName(name) || underscore == std::string::npos) continue;
    if (entry.symlink_status(error).type() != std::filesystem::file_type::regular) continue;
    if (name.compare(underscore, std::string::npos, cutOff) < 0)
      ::unlink(entry.path().c_str());
    else
      kept.push_back(entry.path());
  }
  if (static_cast<long>(kept.size()) < maxFiles) return;
  // Newest first: the stamps sort with the names.
  std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
    return strcasecmp(a.filename().c_str(), b.filename().c_str()) > 0;
  });
  for (size_t i = static_cast<size_t>(maxFiles); i < kept.size(); ++i) ::unlink(kept[i].c_str());
}

}  // namespace svcbase
