/*
 * Moves a whole process tree between CPUs by walking /proc and setting each thread's affinity by
 * its tid. PinTree does the moving for both the lasting pin of PinWithPeers and the scoped one of
 * AllOnOneCpu, whose destructor puts the noted masks back. PinnedCpu keeps no flag: it reads the
 * pin from the calling thread's own mask, and Server and ClientCpus build on that.
 */
#include "qbench/peer_cpus.h"

#include <sched.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "process_tree.h"

namespace qbench {
namespace {

std::string CpuList(const std::vector<int>& cpus, int skip, int count) {
  std::string list;
  int taken = 0;
  for (int cpu : cpus) {
    // With CPUs 0 to 3, skip 1 and count 2 the list is "0,2"; a skip of -1 leaves none out.
    if (cpu == skip || taken == count) continue;
    list += (list.empty() ? "" : ",") + std::to_string(cpu);
    ++taken;
  }
  return list;
}

// Puts every thread of the tree on the CPUs of `mask`; with `before`, each thread's CPUs
// until then are kept in it, for a thread not kept yet. Walked again until a walk moves no
// thread. False with why when a thread is refused or the threads keep coming.
bool PinTree(const cpu_set_t& mask, std::map<pid_t, cpu_set_t>* before, std::string* why) {
  // Success takes a walk that moves nothing, so at most 15 walks may move threads.
  constexpr int kWalks = 16;
  for (int walk = 0; walk < kWalks; ++walk) {
    bool moved = false;
    for (pid_t pid : ProcessTree()) {
      for (pid_t tid : NumberedEntries("/proc/" + std::to_string(pid) + "/task")) {
        cpu_set_t now;
        if (sched_getaffinity(tid, sizeof now, &now) != 0) continue;  // it ended
        if (CPU_EQUAL(&now, &mask)) continue;
        // Noted before the move, and emplace keeps the first mask if a later walk meets the thread
        // again.
        if (before != nullptr) before->emplace(tid, now);
        // ESRCH means the thread ended after its mask was read, which is no refusal.
        if (sched_setaffinity(tid, sizeof mask, &mask) == 0) {
          moved = true;
        } else if (errno != ESRCH) {
          if (why != nullptr)
            *why = "the kernel refused to move thread " + std::to_string(tid) + " of " +
                   ProcessName(pid) + " (" + std::to_string(pid) + "): " + std::strerror(errno);
          return false;
        }
      }
    }
    // A thread not yet reached can start another with the old mask behind the walk, so a walk that
    // moved something proves nothing.
    if (!moved) return true;
  }
  if (why != nullptr) *why = "threads kept starting while they were pinned";
  return false;
}

bool CurrentCpu(cpu_set_t* one, std::string* why) {
  int cpu = sched_getcpu();
  if (cpu < 0) {
    if (why != nullptr) *why = std::string("sched_getcpu failed: ") + std::strerror(errno);
    return false;
  }
  CPU_ZERO(one);
  CPU_SET(cpu, one);
  return true;
}

}  // namespace

PeerCpus::PeerCpus() {
  KeepPeersUnder();
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) cpus_.push_back(cpu);
}

bool PeerCpus::PinWithPeers(std::string* why) {
  cpu_set_t one;
  return CurrentCpu(&one, why) && PinTree(one, nullptr, why);
}

void PeerCpus::KeepPeersUnder() { prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }

int PeerCpus::PinnedCpu() {
  cpu_set_t mine;
  CPU_ZERO(&mine);
  // A process allowed a single CPU from the start reads as pinned too.
  if (sched_getaffinity(0, sizeof mine, &mine) != 0 || CPU_COUNT(&mine) != 1) return -1;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &mine)) return cpu;
  return -1;
}

std::vector<std::string> PeerCpus::Server(std::vector<std::string> command) {
  if (int cpu = PinnedCpu(); cpu >= 0)
    command.insert(command.begin(), {"taskset", "-c", std::to_string(cpu)});
  return command;
}

std::string PeerCpus::ClientCpus(int count) const {
  std::string list = CpuList(cpus_, PinnedCpu(), count);
  // If CPU 5 is the only one noted and the pin is on it, the first list is empty and this gives
  // "5".
  return list.empty() ? CpuList(cpus_, -1, static_cast<int>(cpus_.size())) : list;
}

struct AllOnOneCpu::Before {
  std::map<pid_t, cpu_set_t> threads;  // the CPUs of each thread moved
  cpu_set_t caller;                    // for a thread started meanwhile
};

AllOnOneCpu::AllOnOneCpu() : before_(std::make_unique<Before>()) {
  // If the read fails the mask stays empty, which the kernel refuses, so the destructor then moves
  // nothing.
  CPU_ZERO(&before_->caller);
  if (sched_getaffinity(0, sizeof before_->caller, &before_->caller) != 0) {
    why_ = std::string("sched_getaffinity failed: ") + std::strerror(errno);
    return;
  }
  cpu_set_t one;
  if (!CurrentCpu(&one, &why_)) return;
  for (int cpu = 0; cpu < CPU_SETSIZE && cpu_ < 0; ++cpu)
    if (CPU_ISSET(cpu, &one)) cpu_ = cpu;
  // The result can be dropped: each failure fills why_, which ok() reads, and threads moved before
  // it are already noted for the destructor.
  PinTree(one, &before_->threads, &why_);
}

AllOnOneCpu::~AllOnOneCpu() {
  for (pid_t pid : ProcessTree())
    for (pid_t tid : NumberedEntries("/proc/" + std::to_string(pid) + "/task")) {
      auto kept = before_->threads.find(tid);
      const cpu_set_t& cpus = kept != before_->threads.end() ? kept->second : before_->caller;
      sched_setaffinity(tid, sizeof cpus, &cpus);
    }
}

}  // namespace qbench
