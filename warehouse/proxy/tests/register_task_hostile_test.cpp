// The location-broker registration task against a broker that never answers: every
// broker call ends within the runtime's call time-out, and a stop waits at most for the
// pass that is under way.
#include <gtest/gtest.h>
#include <unistd.h>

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

// A broker that takes the registrations and never answers: the pass ends within the
// runtime's call time-out, and a stop waits no longer than that pass.
TEST(RegisterTaskHostile, SilentBrokerHoldsTheStopNoLongerThanOnePass) {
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
  JQRPCRegisterTask task(kObject, kType, Uuid(kInterface), &sockets);
  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(0, task.startThread());
  ASSERT_TRUE(WaitUntil([&] { return trace.Has("lb__register("); }, 120));
  auto registered = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(0, task.stopRegisterTask());
  auto stopped = std::chrono::steady_clock::now() - started;
  EXPECT_LT(stopped, std::chrono::seconds(90)) << "the broker call has a total deadline";
  EXPECT_LT(stopped - registered, std::chrono::seconds(2)) << "the stop comes right after the pass";
  TheGlobalParms = nullptr;
  close(silent.fd);
}

}  // namespace
