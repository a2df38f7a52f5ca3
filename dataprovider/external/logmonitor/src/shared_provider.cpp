#include "shared_provider.h"

#include "gnxhost_runtime/trace.h"
#include "qfn/csv1.h"

namespace gnxhost::logmonitor {

SharedProvider& SharedProvider::instance() {
  // Never destroyed: the engine's threads may outlive static destruction.
  static SharedProvider* provider = new SharedProvider;
  return *provider;
}

SharedProvider::BindResult SharedProvider::bind(const std::string& library_name,
                                                std::string* missing) {
  CSV1_Handle library = nullptr;
  {
    // A library stays loaded for the life of the process; it is loaded once.
    std::lock_guard<std::mutex> hold(mutex_);
    auto loaded = libraries_.find(library_name);
    if (loaded != libraries_.end()) {
      library = loaded->second;
    } else {
      if (CSV1_Load(&library, library_name.c_str()) != 0) return BindResult::kNoLibrary;
      libraries_[library_name] = library;
    }
  }
  EngineEntries found;
  struct Lookup {
    const char* name;
    void** routine;
  } lookups[] = {
      {"QAVP_LoadMetafile", reinterpret_cast<void**>(&found.load_metafile)},
      {"QAVP_StartCommonProvider", reinterpret_cast<void**>(&found.start_provider)},
      {"QAVP_StopCommonProvider", reinterpret_cast<void**>(&found.stop_provider)},
      {"QAVP_RegisterStatusCallback", reinterpret_cast<void**>(&found.register_status)},
      {"QAVP_RegisterDataCallback", reinterpret_cast<void**>(&found.register_data)},
  };
  for (const Lookup& lookup : lookups) {
    if (CSV1_Entry(library, lookup.name, lookup.routine) != 0 || *lookup.routine == nullptr) {
      *missing = lookup.name;
      return BindResult::kMissingEntry;
    }
  }
  std::lock_guard<std::mutex> hold(mutex_);
  entries_ = found;
  return BindResult::kBound;
}

EngineEntries SharedProvider::entries() {
  std::lock_guard<std::mutex> hold(mutex_);
  return entries_;
}

int SharedProvider::acquire(bool* running) {
  std::lock_guard<std::mutex> hold(mutex_);
  *running = handle_ != nullptr;
  if (!*running) {
    if (entries_.start_provider == nullptr) return -1;
    int rc = entries_.start_provider(&handle_, QAVP_PROVIDER_FILE);
    if (rc != 0) {
      handle_ = nullptr;
      return rc;
    }
  }
  ++holders_;
  return 0;
}

void SharedProvider::release() {
  GNX_TRACE_BLOCK();
  std::lock_guard<std::mutex> hold(mutex_);
  if (holders_ > 0) --holders_;
  if (holders_ > 0 || handle_ == nullptr) return;
  if (entries_.stop_provider == nullptr) return;
  GNX_TRACE(trace::kDetail, "Last log monitor group released the engine, stopping its provider");
  entries_.stop_provider(handle_);
  handle_ = nullptr;
}

QAVP_Handle SharedProvider::handle() {
  std::lock_guard<std::mutex> hold(mutex_);
  return handle_;
}

int32_t SharedProvider::holders() {
  std::lock_guard<std::mutex> hold(mutex_);
  return holders_;
}

}  // namespace gnxhost::logmonitor
