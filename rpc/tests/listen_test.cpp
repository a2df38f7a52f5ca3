// Ending a listen: rpc__shutdown ends it whenever it comes, also at once after
// the listen was started and just after calls, and the process can listen
// again afterwards. A shutdown that gets lost leaves rpc__listen waiting for
// ever, so each end is awaited with a limit and a miss stops the process.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include "echo_interface.h"
#include "qrp/qrp.h"

namespace {

// A listen that saw its shutdown ends in milliseconds; this much only allows
// for a loaded machine.
constexpr auto kEndLimit = std::chrono::seconds(30);

// rpc__listen on a thread of its own over one fresh ip.udp socket.
class Listen {
 public:
  explicit Listen(uint32_t max_calls) {
    status__t st = 1;
    length_ = sizeof address_;
    rpc__use_family(2, address_, &length_, &st);
    EXPECT_EQ(0u, st);
    thread_ = std::thread([this, max_calls] {
      status__t s = 1;
      rpc__listen(max_calls, &s);
      ended_.set_value(s);
    });
  }
  ~Listen() {
    if (thread_.joinable()) Stop(-1);
  }
  Listen(const Listen&) = delete;
  Listen& operator=(const Listen&) = delete;

  // Shuts the listen down and gives the status rpc__listen returned with.
  status__t Stop(int round) {
    status__t st = 1;
    rpc__shutdown(&st);
    EXPECT_EQ(0u, st);
    std::future<status__t> ended = ended_.get_future();
    if (ended.wait_for(kEndLimit) != std::future_status::ready) {
      // The listening thread cannot be joined; going on would only hang.
      std::fprintf(stderr, "rpc__listen still runs %lld s after rpc__shutdown (round %d)\n",
                   static_cast<long long>(kEndLimit.count()), round);
      std::abort();
    }
    thread_.join();
    return ended.get();
  }

  handle_t Bind() const {
    status__t st = 1;
    handle_t h = rpc__bind(&uuid__nil, address_, length_, &st);
    EXPECT_EQ(0u, st);
    return h;
  }

 private:
  uint8_t address_[104] = {};
  uint32_t length_ = 0;
  std::promise<status__t> ended_;
  std::thread thread_;
};

TEST(RpcListen, ShutdownRightAfterTheStartEndsEveryListen) {
  // The shutdown lands anywhere from before the listening thread runs to
  // after its call manager has gone to sleep.
  for (int round = 0; round < 200; ++round) {
    Listen listen(4);
    ASSERT_EQ(0u, listen.Stop(round)) << "round " << round;
  }
}

TEST(RpcListen, ShutdownJustAfterCallsEndsEveryListen) {
  status__t st = 1;
  rpc__register(&echo::kSpec, echo::ServerEpv(), &st);
  ASSERT_EQ(0u, st);
  const std::vector<uint8_t> body = echo::Pattern(64);
  for (int round = 0; round < 40; ++round) {
    // Room for the three callers' callbacks at once (half the listen maximum may wait
    // in callbacks), so that no first request waits for its retransmission.
    Listen listen(8);
    // Calls at the same time make the runtime start call tasks besides the
    // listening thread; all of them must see the end.
    std::vector<std::thread> callers;
    std::vector<uint32_t> faults(3, 1);
    std::vector<std::vector<uint8_t>> replies(3);
    for (size_t i = 0; i < faults.size(); ++i) {
      callers.emplace_back([&, i] {
        handle_t h = listen.Bind();
        faults[i] = echo::TryCall(h, 0, body, &replies[i]);
        status__t freed = 0;
        rpc__free_handle(h, &freed);
      });
    }
    for (std::thread& caller : callers) caller.join();
    for (size_t i = 0; i < faults.size(); ++i) {
      EXPECT_EQ(0u, faults[i]) << "round " << round << " caller " << i;
      EXPECT_EQ(body, replies[i]) << "round " << round << " caller " << i;
    }
    ASSERT_EQ(0u, listen.Stop(round)) << "round " << round;
  }
}

}  // namespace
