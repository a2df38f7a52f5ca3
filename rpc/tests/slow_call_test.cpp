// A call that outlasts the client's timers: with the shortest intervals the
// client waits one second for its reply, then pings every second; the server
// answers "working" meanwhile, and the routine runs once and its reply
// arrives. A long call leaves the server's socket to other senders, within
// the limit on calls at once.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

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

// The listening thread runs the first call it reads: a long one must not keep the socket
// from the next sender, whose call runs beside it when the limit allows, and after it
// when the limit is one call.
TEST(RpcSlowCall, ALongCallLeavesTheSocketToOtherSendersWithinTheLimit) {
  using Clock = std::chrono::steady_clock;
  const struct {
    uint32_t max_calls;
    bool beside;  // the second call ends while the first still runs
  } cases[] = {{4, true}, {1, false}};
  for (const auto& c : cases) {
    LoopbackServer server(c.max_calls);
    Handle slow(server.Bind());
    Handle quick(server.Bind());
    std::vector<uint8_t> unused;
    // Both callers' activities are known to the server before the test: no callback.
    ASSERT_EQ(0u, echo::TryCall(slow, 0, echo::U32(1), &unused));
    ASSERT_EQ(0u, echo::TryCall(quick, 0, echo::U32(1), &unused));
    const auto start = Clock::now();
    auto long_call = std::async(std::launch::async, [&] {
      std::vector<uint8_t> reply;
      uint32_t fault = echo::TryCall(slow, 3, echo::U32(1500), &reply);
      return std::make_pair(fault, Clock::now());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::vector<uint8_t> body = echo::Pattern(32);
    std::vector<uint8_t> reply;
    EXPECT_EQ(0u, echo::TryCall(quick, 0, body, &reply)) << c.max_calls;
    const auto quick_end = Clock::now();
    EXPECT_EQ(body, reply) << c.max_calls;
    const auto [fault, long_end] = long_call.get();
    EXPECT_EQ(0u, fault) << c.max_calls;
    if (c.beside) {
      EXPECT_LT(quick_end, long_end) << "with room for 4 calls the echo does not wait";
      EXPECT_LT(quick_end - start, std::chrono::milliseconds(1000));
    } else {
      EXPECT_GE(quick_end - start, std::chrono::milliseconds(1400))
          << "one call at a time: the echo waits for the sleeper";
    }
  }
}

}  // namespace
