#include "mdl_registry.h"

namespace gnxhost::logmonitor {

MdlRegistry& MdlRegistry::instance() {
  // Never destroyed: engine threads may still call back while the process exits.
  static MdlRegistry* registry = new MdlRegistry;
  return *registry;
}

void MdlRegistry::put(const std::string& mdl_name, LogMonitorQueryClass* query) {
  std::lock_guard<std::mutex> hold(mutex_);
  by_name_[mdl_name] = query;
}

void MdlRegistry::remove(const std::string& mdl_name, LogMonitorQueryClass* query) {
  std::unique_lock<std::mutex> hold(mutex_);
  auto entry = by_name_.find(mdl_name);
  if (entry != by_name_.end() && entry->second == query) by_name_.erase(entry);
  released_.wait(hold, [&] { return leases_.find(query) == leases_.end(); });
}

MdlRegistry::Lease MdlRegistry::find(const char* mdl_name) {
  if (mdl_name == nullptr) return Lease(this, nullptr);
  std::lock_guard<std::mutex> hold(mutex_);
  auto entry = by_name_.find(mdl_name);
  if (entry == by_name_.end()) return Lease(this, nullptr);
  ++leases_[entry->second];
  return Lease(this, entry->second);
}

void MdlRegistry::release(LogMonitorQueryClass* query) {
  std::lock_guard<std::mutex> hold(mutex_);
  auto lease = leases_.find(query);
  if (lease != leases_.end() && --lease->second == 0) {
    leases_.erase(lease);
    released_.notify_all();
  }
}

MdlRegistry::Lease::~Lease() {
  if (query_ != nullptr) registry_->release(query_);
}

}  // namespace gnxhost::logmonitor
