// With the default time-out a monitor wait never times out: each expiry of
// the wait limit (1 second here, from QTRB_WAITLIMIT) just rescans.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "socket_fixture.h"
#include "socket_monitor.h"

using namespace qtrb_test;
using namespace std::chrono_literals;

TEST(WaitLimit, DefaultWaitOutlastsTheLimit) {
  ASSERT_EQ(1u, qtrb::anchor().wait_limit);
  sockaddr_in address{};
  QTRB_asd_t* udp = bound_descriptor(QTRB_DATAGRAM, &address);
  ASSERT_NE(nullptr, udp);
  auto started = std::chrono::steady_clock::now();
  auto waiter = std::async(std::launch::async, [udp] {
    uint32_t events = 0;
    QTR1_stc_t status = QTRB_SocketWait(udp, QTRB_WAIT_DEFAULT, QTRB_EVENT_READABLE, &events);
    return std::make_pair(status, events);
  });
  EXPECT_EQ(std::future_status::timeout, waiter.wait_for(2500ms))
      << "two limits passed without a return";
  DatagramPeer(address).send("late");
  auto [status, events] = waiter.get();
  EXPECT_EQ(0u, status);
  EXPECT_EQ(QTRB_EVENT_READABLE, events);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 2500ms);
  QTRB_SocketDestroy(udp);
}
