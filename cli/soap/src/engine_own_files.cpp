#include "engine_own_files.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "qfn/path.h"
#include "qfn/settings.h"
#include "qsoap/attribute_parser.h"
#include "qsoap/engine_settings.h"
#include "qwb/qwb.h"

namespace wsql {

namespace {

// The path as a written file's path is resolved: absolute, its links followed where they
// exist; empty when it cannot be told.
std::string Resolved(const std::string& path) {
  std::error_code error;
  const std::filesystem::path real =
      std::filesystem::weakly_canonical(qfn::NativePath(path), error);
  return error ? std::string() : real.string();
}

bool IsAttributeFileName(const std::string& name) {
  return name.find("atr") != std::string::npos || name.find("ATR") != std::string::npos;
}

}  // namespace

bool IsEngineOwnFile(const std::string& resolved) {
  if (resolved.empty()) return false;
  const std::string& directory = EngineDirectory();
  const char* sites = qfn::ReadSetting(kGlobalSitesSetting);
  const char* server_configuration = QWB1_ConfigurationFile();
  // As the hub list and the site list are opened: names joined to their directories; the
  // HTTP server's configuration (what it publishes) as the server opens it.
  const std::vector<std::string> own = {
      directory + "/" + HubFile(),
      directory + "/_" + HubFile() + "~",
      directory + "/../" + (sites != nullptr ? sites : ""),
      server_configuration != nullptr ? server_configuration : "",
  };
  for (const std::string& path : own)
    if (Resolved(path) == resolved) return true;
  const std::filesystem::path target(resolved);
  if (!IsAttributeFileName(target.filename().string())) return false;
  for (const std::string& attributes : WSQL_AttributeDirectories())
    if (Resolved(attributes) == target.parent_path().string()) return true;
  return false;
}

}  // namespace wsql
