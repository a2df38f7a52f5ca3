// The availability source of this host: one collection samples the counters of every
// process, reads the process table and the registered services, matches the rules,
// follows the direct children of matched processes and runs the functionality tests.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "gnxhost_availability/availability_list.h"
#include "gnxhost_processes/process_table.h"

namespace gnxhost {

class IndexDictionary;
class QueryClass;
class ResultInstance;

class WinAvailabilityList : public AvailabilityList {
 public:
  // Positions of the process query's counters in each of its rows.
  enum CounterPosition : int32_t {
    kIdProcess = 0,
    kVirtualBytes,
    kPageFaultsPerSec,
    kWorkingSet,
    kThreadCount,
    kPrivilegedTime,
    kUserTime,
    kProcessorTime,
    kCreatingProcessId,
    kCounterCount
  };

  // Takes the first counter sample, so that the first collection reports rates.
  WinAvailabilityList(const char* application, IndexDictionary* dictionary);
  ~WinAvailabilityList() override;

  void internalCollectData(void* context) override;

  // Installs this class as the program's availability source.
  static void install();

 protected:
  // Allocates and fills the process table, after the counter sample of the cycle.
  virtual void takeProcessTable();

 private:
  // A process's counter row by pid; rows belong to the process query.
  using SampleTable = std::unordered_map<int64_t, const ResultInstance*>;

  void checkProcessAvail(const SampleTable& samples);
  void checkServiceAvail(const SampleTable& samples);
  void checkChildProcessAvail(const SampleTable& samples);
  void generateResult(const SampleTable& samples, const ProcessInfo& record, const char* component,
                      const char* name);
  // Remembers the component of the children of a matched process.
  void addParent(uint32_t pid, const char* child_component, const char* component);

  std::unique_ptr<QueryClass> process_query_;
  ProcessTable processes_;
  // Parent pid to the component of its children; filled and emptied within one cycle.
  std::map<int64_t, std::string> child_components_;
};

}  // namespace gnxhost
