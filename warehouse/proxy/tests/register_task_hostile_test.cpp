// The location-broker registration task against brokers that never answer or are gone: a
// stop waits for them QYS_STOP_BROKER_SECONDS in all, whatever they do.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "broker_host.h"
#include "qtest/free_port.h"
#include "qtest/trace_capture.h"
#include "qys/settings.h"
#include "qysware/register_task.h"
namespace {

constexpr const char* kObject = "85f536a00000.02.0a.09.fe.31.00.00.00";
constexpr const char* kType = "85f532330000.02.0a.09.fe.31.00.00.00";
constexpr const char* kInterface = "865fc14a0000.02.0a.09.fe.31.00.00.00";

uuid__t Uuid(const char* text) {
  uuid__t id{};
  status__t st = 0;
  uuid__decode(text, &id, &st);
  return id;
}

bool WaitUntil(const std::function<bool()>& done, int seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// A broker that takes the registrations and never answers: a stop during the pass ends
// within QYS_STOP_BROKER_SECONDS (3) whatever the broker does, and the thread, once its
// call has timed out, ends on its own.
TEST(RegisterTaskHostile, SilentBrokerHoldsTheStopNoLongerThanItsDeadline) {
  qtest::LoopbackSocket silent = qtest::BindLoopback(SOCK_DGRAM);
  ASSERT_GE(silent.fd, 0);
  lbtest::UseLocalBrokerPort(silent.port);
  std::string list = "ip.udp:127.0.0.1[" + std::to_string(silent.port) + "]";
  setenv("QRP_GLBLIST", list.c_str(), 1);
  JQGlobalParameters parameters("qystest");
  TheGlobalParms = &parameters;
  JQRPCAddressList sockets;
  ASSERT_EQ(0, sockets.AddSocket("ip.udp:127.0.0.1[7]", true));
  qtest::TraceCapture trace("ALL");
  auto* task = new JQRPCRegisterTask(kObject, kType, Uuid(kInterface), &sockets);
  ASSERT_EQ(0, task->startThread());
  pollfd asked{silent.fd, POLLIN, 0};
  ASSERT_EQ(1, poll(&asked, 1, 60000)) << "the pass calls the broker";
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(1, task->stopRegisterTask()) << "the thread is still in its broker call";
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_TRUE(trace.Has("still in a broker call after 3 s"));
  // The call ends at the runtime's time-out and the thread with it; the task then goes,
  // once the thread has left it.
  ASSERT_TRUE(WaitUntil([&] { return trace.Has("lb__register("); }, 110));
  delete task;
  TheGlobalParms = nullptr;
  close(silent.fd);
}

// Brokers that are gone once the entries are made: the withdrawal at the stop waits at most
// QYS_STOP_BROKER_SECONDS in all, however many entries there are.
TEST(RegisterTaskHostile, GoneBrokersHoldTheWithdrawalNoLongerThanItsDeadline) {
  setenv("QYS_STOP_BROKER_SECONDS", "1", 1);
  setenv("QYS_WAREHOUSE_HALVEX_LIST", "HUB_A,HUB_B,HUB_C", 1);
  JQGlobalParameters parameters("qystest");
  TheGlobalParms = &parameters;
  JQRPCAddressList sockets;
  ASSERT_EQ(0, sockets.AddSocket("ip.udp:127.0.0.1[7]", true));
  static std::atomic<int> withdrawn{0};
  JQBrokerCalls gone;
  gone.registerEntry = [](const uuid__t*, const uuid__t*, const uuid__t*, uint32_t, const char*,
                          const uint8_t*, uint32_t, lb__entry_t*,
                          status__t* status) { *status = 0; };
  // Each withdrawal waits as a call to a broker that is gone does.
  gone.unregisterEntry = [](const lb__entry_t*, status__t* status) {
    std::this_thread::sleep_for(std::chrono::seconds(10));
    ++withdrawn;
    *status = 0x16c9a0d6;
  };
  qtest::TraceCapture trace("ALL");
  JQRPCRegisterTask task(kObject, kType, Uuid(kInterface), &sockets, gone);
  ASSERT_EQ(0, task.startThread());
  ASSERT_TRUE(WaitUntil([&] { return trace.Has("Ready for Operations"); }, 20));
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(0, task.stopRegisterTask());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  EXPECT_EQ(0, withdrawn.load());
  EXPECT_TRUE(trace.Has("did not take the withdrawal of 3 entries within 1 s"));
  unsetenv("QYS_STOP_BROKER_SECONDS");
  unsetenv("QYS_WAREHOUSE_HALVEX_LIST");
  TheGlobalParms = nullptr;
}

}  // namespace
