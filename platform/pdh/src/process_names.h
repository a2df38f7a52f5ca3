// The names of the Process object's instances in performance data blocks, where a reader
// tells instances apart by name alone. A process is told by its process id, start time and
// command name; it keeps the name it was first given for as long as it lives: its command
// name when no other living process held that name then, else "<command>#<pid>". A name
// of that numbered form goes to the process of that id only, so a process that names
// itself like another one ("twin#200") is named apart too ("twin#200#<its pid>"). So when
// one of two same-named processes ends, the other's name and with it the state a reader
// keeps for it stay as they were, and no process takes another's.
//
// A name that passes from a process of the last listing to a new one (the program started
// again under its name) carries on the counts it showed: the new process's processor times
// and faults are given on top of the last ones of the name, so that a reader that keeps
// the name's previous values reads the new process's own rate from its first sample on.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace qpdh {

// The counts of a process that only grow.
struct ProcessTotals {
  uint64_t user_ticks = 0, system_ticks = 0, faults = 0;
};

struct ListedProcess {
  int pid = 0;
  uint64_t start_ticks = 0;  // tells a process from a later one of the same pid
  std::string comm;
  ProcessTotals totals;
};

struct NamedProcess {
  std::string name;
  ProcessTotals carried;  // to add to the process's own totals
};

class ProcessNames {
 public:
  // The names of one listing's processes, in its order; processes no longer listed are
  // forgotten.
  std::vector<NamedProcess> Name(const std::vector<ListedProcess>& processes);

 private:
  using Identity = std::tuple<int, uint64_t, std::string>;
  std::mutex lock_;  // guards given_ and shown_
  std::map<Identity, NamedProcess> given_;
  std::map<std::string, ProcessTotals> shown_;  // the totals each name showed last
};

// The names of this machine's processes, shared by every reader of the process.
ProcessNames& MachineProcessNames();

}  // namespace qpdh
