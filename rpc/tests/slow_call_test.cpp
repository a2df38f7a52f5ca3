// A call that outlasts the client's timers: with the shortest intervals the
// client waits one second for its reply, then pings every second; the server
// answers "working" meanwhile, and the routine runs once and its reply
// arrives.
#include <gtest/gtest.h>

#include <chrono>

#include "loopback_server.h"

namespace {

TEST(RpcSlowCall, RoutineRunsOnceWhileTheClientsTimersFire) {
  LoopbackServer server;
  Handle h(server.Bind());
  struct Case {
    uint32_t options;
    const char* name;
  } cases[] = {{0, "not idempotent"}, {QRP_SAR_IDEMPOTENT, "idempotent"}};
  for (const Case& k : cases) {
    uint32_t before = echo::SleepCalls();
    auto start = std::chrono::steady_clock::now();
    std::vector<uint8_t> reply{1};
    EXPECT_EQ(0u, echo::TryCall(h, 3, echo::U32(3500), &reply, k.options)) << k.name;
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 3) << k.name;
    EXPECT_TRUE(reply.empty()) << k.name;
    EXPECT_EQ(before + 1, echo::SleepCalls()) << k.name;
  }
}

}  // namespace
