// The metafile engine library as the process sees it: the five entry points of the last
// library bound in full, and the engine's FILE provider, shared by every log-monitor group.
// The provider is counted: the first group that acquires it starts it, and the last one to
// release it stops it.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "gnxhost_logmonitor/log_monitor_engine.h"

namespace gnxhost::logmonitor {

struct EngineEntries {
  QAVP_LoadMetafileFn load_metafile = nullptr;
  QAVP_StartCommonProviderFn start_provider = nullptr;
  QAVP_StopCommonProviderFn stop_provider = nullptr;
  QAVP_RegisterStatusCallbackFn register_status = nullptr;
  QAVP_RegisterDataCallbackFn register_data = nullptr;
};

class SharedProvider {
 public:
  static SharedProvider& instance();

  // Result of bind: the library could not be loaded, an entry point is missing (its
  // name in missing), or all five were bound.
  enum class BindResult { kBound, kNoLibrary, kMissingEntry };
  BindResult bind(const std::string& library_name, std::string* missing);
  EngineEntries entries();

  // Starts the provider unless it runs (running tells which); the engine's result.
  int acquire(bool* running);
  // The last holder stops the provider.
  void release();
  QAVP_Handle handle();
  int32_t holders();

 private:
  std::mutex mutex_;  // held across the engine's start and stop, which it serialises
  EngineEntries entries_;
  std::map<std::string, void*> libraries_;  // by name, never unloaded
  QAVP_Handle handle_ = nullptr;
  int32_t holders_ = 0;
};

}  // namespace gnxhost::logmonitor
