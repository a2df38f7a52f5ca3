// Whether a busy wait can pay: the CPUs the calling thread may run on.
#include "qfn/spin_wait.h"

#include <sched.h>

namespace qfn {
namespace {

// How long a thread's answer holds before its CPUs are looked up again: a thread is
// seldom moved, and the look is a system call.
constexpr auto kLookEvery = std::chrono::milliseconds(100);

struct CpusSeen {
  bool several = true;
  std::chrono::steady_clock::time_point when{};
};
thread_local CpusSeen cpus_seen;

}  // namespace

bool SpinPays() {
  const auto now = std::chrono::steady_clock::now();
  if (cpus_seen.when == std::chrono::steady_clock::time_point{} ||
      now - cpus_seen.when >= kLookEvery) {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    cpus_seen.several = sched_getaffinity(0, sizeof cpus, &cpus) != 0 || CPU_COUNT(&cpus) > 1;
    cpus_seen.when = now;
  }
  return cpus_seen.several;
}

}  // namespace qfn
