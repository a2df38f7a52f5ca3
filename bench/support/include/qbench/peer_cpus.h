// Where a benchmark's outside programs run beside this process in the two runs of
// Placement::kUnpinnedAndPinned. Unpinned, every process runs where the machine puts it.
// Pinned, this process, its peers and the doubles either side talks to all run on the one
// CPU the pinned run names: the pin takes every process started from this one, those
// started before the pinned run included, and what starts after it inherits the CPU. Only a
// load generator is kept off it, on CPUs of its own (ClientCpus), so that the servers it
// loads are measured alike.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace qbench {

class PeerCpus {
 public:
  // Notes the CPUs the process may use, and keeps the peers it starts under it (see
  // KeepPeersUnder): make it in main, before the benchmarks or their peers start.
  PeerCpus();

  // The pinned run's pin: every thread of this process and of every process under it on
  // the CPU the caller runs on now. Walked again until a walk finds every thread pinned
  // (a thread or a process may start while it walks). False, with why in *why, when the
  // kernel refuses a thread or the threads keep coming.
  static bool PinWithPeers(std::string* why);

  // Makes this process the reaper of the processes it starts, so that one that leaves its
  // parent (a daemon that forks into the background, ssh's ControlMaster) stays under it
  // and is pinned with the others. RunWithRatios calls it before any benchmark runs.
  static void KeepPeersUnder();

  // The one CPU this process is pinned to (the pinned run), or -1 when it may run on
  // several (the unpinned run).
  static int PinnedCpu();

  // A peer's command line: prefixed with "taskset -c <cpu>" in the pinned run, as it
  // stands in the unpinned one. A peer started in the pinned run inherits the CPU anyway;
  // this names it where the command is built.
  static std::vector<std::string> Server(std::vector<std::string> command);

  // The load generator's CPUs as a taskset list ("2,3"): the first `count` the process
  // could use at the start that are not the pinned one; every one of them when there are
  // no others.
  std::string ClientCpus(int count) const;

 private:
  std::vector<int> cpus_;
};

// The all-on-one-CPU form of a benchmark, in either run: while it lives, this process,
// every process under it and what they start run on the CPU the caller runs on, the load
// generator included when it is started there (taskset -c cpu()); when it goes, each thread
// it moved gets back the CPUs it had, and one started meanwhile those the caller had. In
// the pinned run everything is on that CPU already and nothing moves.
class AllOnOneCpu {
 public:
  AllOnOneCpu();
  ~AllOnOneCpu();
  AllOnOneCpu(const AllOnOneCpu&) = delete;
  AllOnOneCpu& operator=(const AllOnOneCpu&) = delete;

  // Whether everything was moved; else why not.
  bool ok() const { return why_.empty(); }
  const std::string& why() const { return why_; }
  int cpu() const { return cpu_; }

 private:
  int cpu_ = -1;
  std::string why_;
  struct Before;
  std::unique_ptr<Before> before_;
};

}  // namespace qbench
