// Where a benchmark's peer servers and load generator run: free in the unpinned run, the
// server beside this process and the load elsewhere in the pinned one.
#include "qbench/peer_cpus.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<int> AllowedCpus() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  return cpus;
}

// Runs `body` on a thread of its own pinned to `cpu` (as the pinned run pins this
// process's threads), leaving the test's other threads as they are.
template <typename Body>
void OnCpu(int cpu, Body body) {
  std::thread pinned([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    body();
  });
  pinned.join();
}

TEST(PeerCpus, ServerBesideUsWhenPinnedAndLoadOnOtherCpus) {
  const std::vector<int> cpus = AllowedCpus();
  ASSERT_GE(cpus.size(), 3u) << "needs a process allowed on three CPUs at least";
  const qbench::PeerCpus placement;
  const std::string first_two = std::to_string(cpus[0]) + "," + std::to_string(cpus[1]);

  // Unpinned: the server as it stands, the load on the first two CPUs.
  EXPECT_EQ(qbench::PeerCpus::PinnedCpu(), -1);
  EXPECT_EQ(qbench::PeerCpus::Server({"nginx", "-c", "conf"}),
            (std::vector<std::string>{"nginx", "-c", "conf"}));
  EXPECT_EQ(placement.ClientCpus(2), first_two);

  // Pinned to the first CPU: the server joins it, the load moves off it.
  OnCpu(cpus[0], [&] {
    EXPECT_EQ(qbench::PeerCpus::PinnedCpu(), cpus[0]);
    EXPECT_EQ(qbench::PeerCpus::Server({"nginx"}),
              (std::vector<std::string>{"taskset", "-c", std::to_string(cpus[0]), "nginx"}));
    EXPECT_EQ(placement.ClientCpus(2), std::to_string(cpus[1]) + "," + std::to_string(cpus[2]));
  });
  // Pinned to another CPU: the load keeps the first two.
  OnCpu(cpus[2], [&] { EXPECT_EQ(placement.ClientCpus(2), first_two); });
}

TEST(PeerCpus, LoadSharesTheOnlyCpuThereIs) {
  const std::vector<int> cpus = AllowedCpus();
  ASSERT_FALSE(cpus.empty());
  OnCpu(cpus[0], [&] {
    const qbench::PeerCpus placement;  // made where one CPU is all there is
    EXPECT_EQ(placement.ClientCpus(2), std::to_string(cpus[0]));
  });
}

}  // namespace
