// The names of the Process object's instances in performance data blocks, where a reader
// tells instances apart by name alone: a process keeps the name it was first given for as
// long as it lives, its command name when no other living process held that name then,
// else "<command>#<pid>". So when one of two same-named processes ends, the other's name
// and with it the state a reader keeps for it stay as they were.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace qpdh {

struct ListedProcess {
  int pid = 0;
  uint64_t start_ticks = 0;  // tells a process from a later one of the same pid
  std::string comm;
};

class ProcessNames {
 public:
  // The names of one listing's processes, in its order; processes no longer listed are
  // forgotten.
  std::vector<std::string> Name(const std::vector<ListedProcess>& processes);

 private:
  using Identity = std::tuple<int, uint64_t, std::string>;
  std::mutex lock_;  // guards given_
  std::map<Identity, std::string> given_;
};

// The names of this machine's processes, shared by every reader of the process.
ProcessNames& MachineProcessNames();

}  // namespace qpdh
