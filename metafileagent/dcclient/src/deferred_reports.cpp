// The deferred requests of this process and their handles.
#include "qavfeed/deferred_reports.h"

#include <map>
#include <mutex>
#include <string>

#include "xdpudp/data_field.h"

namespace qavfeed {

namespace {

struct Entry {
  uint32_t handle;
  std::string application_key;
};

// Bounded by the handle table: an entry exists only while its handle is registered.
struct Deferrals {
  std::mutex lock;
  std::map<void*, Entry> by_request;
};

Deferrals& Registry() {
  static Deferrals* deferrals = new Deferrals;  // kept to process end, like the handle table
  return *deferrals;
}

}  // namespace

Deferral DeferRequest(void* request, const char* application_key) {
  Deferral deferral;
  if (request == nullptr) return deferral;
  Deferrals& registry = Registry();
  std::lock_guard<std::mutex> hold(registry.lock);
  auto found = registry.by_request.find(request);
  if (found != registry.by_request.end()) {
    deferral.handle = found->second.handle;
    return deferral;
  }
  deferral.handle = QAV0_RegisterObjectHandle(request);
  if (deferral.handle == 0) return deferral;
  deferral.fresh = true;
  registry.by_request[request] = {deferral.handle, application_key ? application_key : ""};
  return deferral;
}

void* TakeDeferredRequest(uint32_t handle) {
  Deferrals& registry = Registry();
  std::lock_guard<std::mutex> hold(registry.lock);
  void* request = QAV0_ObjectFromHandle(handle);
  auto found = registry.by_request.find(request);
  if (request == nullptr || found == registry.by_request.end() || found->second.handle != handle)
    return nullptr;
  QAV0_ReleaseObjectHandle(handle);
  registry.by_request.erase(found);
  return request;
}

void EndDeferredRequest(void* request) {
  Deferrals& registry = Registry();
  std::lock_guard<std::mutex> hold(registry.lock);
  auto found = registry.by_request.find(request);
  if (found == registry.by_request.end()) return;
  QAV0_ReleaseObjectHandle(found->second.handle);
  registry.by_request.erase(found);
}

void ReleaseDeferredRequests(const char* application_key) {
  if (application_key == nullptr) return;
  Deferrals& registry = Registry();
  std::lock_guard<std::mutex> hold(registry.lock);
  for (auto entry = registry.by_request.begin(); entry != registry.by_request.end();) {
    if (entry->second.application_key == application_key) {
      QAV0_ReleaseObjectHandle(entry->second.handle);
      entry = registry.by_request.erase(entry);
    } else {
      ++entry;
    }
  }
}

void ReleaseAllDeferredRequests() {
  Deferrals& registry = Registry();
  std::lock_guard<std::mutex> hold(registry.lock);
  for (const auto& entry : registry.by_request) QAV0_ReleaseObjectHandle(entry.second.handle);
  registry.by_request.clear();
}

size_t DeferredRequestCount() {
  Deferrals& registry = Registry();
  std::lock_guard<std::mutex> hold(registry.lock);
  return registry.by_request.size();
}

}  // namespace qavfeed
