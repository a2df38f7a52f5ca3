// The deploy service's depot. Bundles and install scripts land there and run from there,
// so it must be a directory of its own, set for the purpose, and not the installation or
// anything an agent or the installer tools keep their files in.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "qfn/bss1.h"
#include "qfn/path.h"
#include "qfn/ras1.h"
#include "qfn/system_error.h"
#include "qpl/util.h"
#include "service_internal.h"

namespace fs = std::filesystem;

namespace {

fs::path Normal(const std::string& path) {
  std::error_code error;
  fs::path normal = fs::weakly_canonical(fs::absolute(fs::path(path), error), error);
  if (error) normal = fs::path(path).lexically_normal();
  std::string text = normal.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return fs::path(text);
}

// True when inner is outer or lies below it.
bool Within(const fs::path& inner, const fs::path& outer) {
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i)
    if (i == inner.end() || *i != *o) return false;
  return true;
}

}  // namespace

namespace qpl_service {

bool ServiceDepot(const char* home, std::string& depot) {
  RAS1_DECLARE("QPL");
  const char* setting = BSS1_GetEnv("MOVANTADEPLOY_AGENTDEPOT", nullptr);
  if (setting == nullptr || *setting == '\0' || home == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Staging dir environment variable \"%s\" is not set\n",
               "MOVANTADEPLOY_AGENTDEPOT");
    return false;
  }
  const fs::path wanted = Normal(qfn::NativePath(setting));
  const fs::path installation = Normal(qfn::NativePath(home));
  if (Within(installation, wanted) || Within(wanted, installation / QPL::kAgentsDirectory) ||
      Within(wanted, installation / QPL::kInstallerDirectory)) {
    RAS1_TRACE(RAS1_ERROR,
               "Staging dir %s refused: it holds or lies in the installation's own files\n",
               wanted.c_str());
    return false;
  }
  QPL::String found;
  if (!QPL::Util::getAgentDepotDir(found)) return false;
  std::string text = Narrow(found);
  if (Normal(text) != wanted) return false;
  if (text.empty() || text.back() != '/') text += '/';
  depot = text;
  return true;
}

// Bundles and scripts in the depot run as this process's user: another user who could
// write there, or who owns it, could put in what runs next. The depot is checked on each
// use and never re-moded here, so that a directory set up by someone else stays as it was.
bool DepotIsTrusted(const std::string& depot) {
  RAS1_DECLARE("QPL");
  struct stat info {};
  if (stat(depot.c_str(), &info) != 0) {
    RAS1_TRACE(RAS1_ERROR, "Agent depot %s refused: %s", depot.c_str(),
               qfn::SystemErrorText(errno).c_str());
    return false;
  }
  const char* fault = nullptr;
  if (!S_ISDIR(info.st_mode))
    fault = "it is not a directory";
  else if (info.st_uid != geteuid() && info.st_uid != 0)
    fault = "it is owned by another user";
  else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    fault = "it is writable by group or others";
  if (fault == nullptr) return true;
  RAS1_TRACE(RAS1_ERROR, "Agent depot %s refused: %s (owner %u, mode %04o)", depot.c_str(), fault,
             static_cast<unsigned>(info.st_uid), static_cast<unsigned>(info.st_mode & 07777));
  return false;
}

}  // namespace qpl_service
