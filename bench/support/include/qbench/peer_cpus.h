// Where a benchmark's outside programs run beside this process in the two runs of
// Placement::kUnpinnedAndPinned: unpinned, a peer server may run anywhere, as this
// process does; pinned, it runs on the one CPU every thread of this process is on, so the
// two servers are measured alike, while the load generator keeps CPUs of its own.
#pragma once

#include <string>
#include <vector>

namespace qbench {

class PeerCpus {
 public:
  // Notes the CPUs the process may use: make it in main, before the benchmarks run (the
  // pinned run narrows them to one).
  PeerCpus();

  // The one CPU this process is pinned to (the pinned run), or -1 when it may run on
  // several (the unpinned run).
  static int PinnedCpu();

  // A peer server's command line: prefixed with "taskset -c <cpu>" in the pinned run, as
  // it stands in the unpinned one.
  static std::vector<std::string> Server(std::vector<std::string> command);

  // The load generator's CPUs as a taskset list ("2,3"): the first `count` the process
  // could use at the start that are not the pinned one; every one of them when there are
  // no others.
  std::string ClientCpus(int count) const;

 private:
  std::vector<int> cpus_;
};

}  // namespace qbench
