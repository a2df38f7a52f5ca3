// Brief busy waits: they end when their condition holds, and a thread that may run on one
// CPU alone does not spin, since the peer it waits for could not run meanwhile.
#include "qfn/spin_wait.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <chrono>
#include <thread>

namespace {

constexpr auto kLimit = std::chrono::seconds(10);

int UsableCpus() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  return sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
}

TEST(QfnSpinWait, ASpinEndsWhenItsConditionHoldsAndOnOneCpuLooksOnlyOnce) {
  ASSERT_GE(UsableCpus(), 2) << "this test needs a process that may use two CPUs";
  // Each case in a thread of its own, whose look at its CPUs is its first.
  int looks = 0;
  bool held = false;
  std::thread([&] { held = qfn::SpinUntil([&] { return ++looks == 50; }, kLimit); }).join();
  EXPECT_TRUE(held);
  EXPECT_EQ(looks, 50);

  looks = 0;
  held = true;
  bool pinned = false;
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    pinned = sched_setaffinity(0, sizeof one, &one) == 0;
    held = qfn::SpinUntil([&] { return ++looks > 1'000'000'000; }, kLimit);
  }).join();
  ASSERT_TRUE(pinned) << "the thread could not be kept to one CPU";
  EXPECT_FALSE(held);
  EXPECT_EQ(looks, 1) << "a thread on one CPU spun";
}

}  // namespace
