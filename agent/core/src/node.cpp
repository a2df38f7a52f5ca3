// The node identity that the core reads. The origin node comes from VEXO_HOSTNAME or the
// host name; product, version and affinity from their settings.
#include "qgn/node.h"

#include <cstring>
#include <mutex>
#include <string>

#include "qfn/bss1.h"

namespace {

std::mutex g_mutex;
std::string* g_origin = nullptr;

const char* Setting(const char* name, const char* fallback) {
  const char* value = BSS1_GetEnv(name, fallback);
  return value != nullptr ? value : fallback;
}

}  // namespace

const char* DetermineLocalHost() {
  static std::string* host = [] {
    char name[65] = {};
    BSS1_Info(BSS1_INFO_SYSID, name, sizeof(name));
    return new std::string(name);
  }();
  return host->c_str();
}

const char* Novem_GetOriginnode() {
  std::lock_guard<std::mutex> guard(g_mutex);
  if (g_origin == nullptr) {
    std::string origin = Setting("VEXO_HOSTNAME", "");
    if (origin.empty()) origin = DetermineLocalHost();
    if (origin.size() > 32) origin.resize(32);
    g_origin = new std::string(origin);
  }
  return g_origin->c_str();
}

int Novem_SetOriginnode(const char* name) {
  if (name == nullptr || strlen(name) > 32) return 1;
  if (BSS1_LocateEnv("VEXO_HOSTNAME") != nullptr) return 3;
  std::lock_guard<std::mutex> guard(g_mutex);
  if (g_origin == nullptr)
    g_origin = new std::string(name);
  else
    *g_origin = name;
  return 0;
}

const char* Novem_GetHistoryPath() { return Setting("VEXO_HIST_DIR", ""); }
const char* Novem_GetProductName() { return Setting("VEXO_PRODUCT", "QG"); }
const char* Novem_GetProductVersion() { return Setting("VEXO_PRODUCT_VERSION", ""); }
const char* Novem_GetVersion() { return "06.20.00"; }
const char* RemoteManagerProductAffinity() {
  return Setting("VEXO_AFFINITY", "0000000000000000000000000000000000000000000");
}
const char* Novem_GetNodeInfo(const char*) { return Setting("VEXO_OS_INFO", "Linux"); }
const char* Novem_GetNodeLocation(const char*) { return ""; }
const char* Novem_GetNodeSystemName() { return Setting("VEXO_SYSTEM_NAME", DetermineLocalHost()); }
const char* Novem_GetHostname() { return DetermineLocalHost(); }
const char* Novem_GetSubsystemId() { return Setting("VEXO_SUBSYSTEM_ID", ""); }
int Novem_ReflexTargetEnabled() {
  const char* v = Setting("VEXO_REFLEX_TARGET", "Y");
  return v[0] == 'N' || v[0] == 'n' ? 0 : 1;
}
int Novem_ReflexAtomicEnabled() {
  const char* v = Setting("VEXO_REFLEX_ATOMIC", "Y");
  return v[0] == 'N' || v[0] == 'n' ? 0 : 1;
}
