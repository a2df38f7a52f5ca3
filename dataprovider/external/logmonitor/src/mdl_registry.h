// The process-wide registry from MDL name to log-monitor group, through which the engine's
// callbacks find the group of a row. A callback holds a lease on the group it found; a
// group leaving the registry waits until no lease on it is left, so that no callback
// reaches a group being destroyed.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

namespace gnxhost {

class LogMonitorQueryClass;

namespace logmonitor {

class MdlRegistry {
 public:
  static MdlRegistry& instance();

  // A later entry under the same name replaces the earlier one.
  void put(const std::string& mdl_name, LogMonitorQueryClass* query);
  // Removes the entry when it is still query's, then waits for the leases on query.
  void remove(const std::string& mdl_name, LogMonitorQueryClass* query);

  // The group found for a callback, usable while the lease lives.
  class Lease {
   public:
    Lease(MdlRegistry* registry, LogMonitorQueryClass* query)
        : registry_(registry), query_(query) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease();
    LogMonitorQueryClass* get() const { return query_; }
    explicit operator bool() const { return query_ != nullptr; }
    LogMonitorQueryClass* operator->() const { return query_; }

   private:
    MdlRegistry* registry_;
    LogMonitorQueryClass* query_;
  };
  // The group registered under the name (a null lease for none).
  Lease find(const char* mdl_name);

 private:
  void release(LogMonitorQueryClass* query);

  std::mutex mutex_;
  std::condition_variable released_;
  std::map<std::string, LogMonitorQueryClass*> by_name_;
  std::map<const LogMonitorQueryClass*, int> leases_;
};

}  // namespace logmonitor
}  // namespace gnxhost
