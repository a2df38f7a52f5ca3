#include "qbench/peer_cpus.h"

#include <sched.h>

namespace qbench {
namespace {

std::string CpuList(const std::vector<int>& cpus, int skip, int count) {
  std::string list;
  int taken = 0;
  for (int cpu : cpus) {
    if (cpu == skip || taken == count) continue;
    list += (list.empty() ? "" : ",") + std::to_string(cpu);
    ++taken;
  }
  return list;
}

}  // namespace

PeerCpus::PeerCpus() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) cpus_.push_back(cpu);
}

int PeerCpus::PinnedCpu() {
  cpu_set_t mine;
  CPU_ZERO(&mine);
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
  return list.empty() ? CpuList(cpus_, -1, static_cast<int>(cpus_.size())) : list;
}

}  // namespace qbench
