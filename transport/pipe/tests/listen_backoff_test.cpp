// A listen thread whose accepts fail (no descriptors left) suspends new
// connections for five seconds instead of spinning, and the first accept
// that succeeds afterwards resumes them.

#include <gtest/gtest.h>

#include <fcntl.h>

#include <chrono>
#include <thread>
#include <vector>

#include "own_network.h"
#include "pipe_client.h"
#include "qfn/ras1.h"
#include "qtest/child_process.h"
#include "qtest/trace_capture.h"

PIPE_TEST_OWN_NETWORK();

using namespace pipe_test;
using qtest::ChildProcess;
using Clock = std::chrono::steady_clock;

namespace {

// When a trace line holding `text` was written (to the 50 ms this polls at), waiting up
// to `seconds`.
bool seen(qtest::TraceCapture& trace, const char* text, int seconds, Clock::time_point* when) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (trace.Has(text)) {
      *when = Clock::now();
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(PipeListenBackoff, FailedAcceptsSuspendNewConnectionsForFiveSeconds) {
  REQUIRE_OWN_NETWORK();
  setenv("QFN_RAS1", "ERROR (UNIT:pipe_listen STATE)", 1);
  qtest::TraceCapture trace(nullptr);
  PipeServer server(0);
  ASSERT_EQ(server.status(), QTR1_STC_OK);
  // A connection that arrives while this process has no descriptor left.
  ChildProcess connector({"/usr/bin/python3", "-c",
                          "import socket,time\n"
                          "time.sleep(1)\n"
                          "s=socket.create_connection(('127.0.0.1',6014))\n"
                          "print('connected',flush=True)\n"
                          "time.sleep(30)\n"});
  std::vector<int> hogs;
  for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) hogs.push_back(fd);
  ASSERT_FALSE(hogs.empty());
  Clock::time_point suspended, resumed;
  bool suspending = seen(trace, "suspending new connections", 10, &suspended);
  for (int fd : hogs) close(fd);
  ASSERT_TRUE(suspending);
  ASSERT_TRUE(seen(trace, "resuming new connections", 15, &resumed));
  double pause = std::chrono::duration<double>(resumed - suspended).count();
  EXPECT_GE(pause, 4.5) << "accepting waits out the back-off";
  EXPECT_LT(pause, 9.0);
}

}  // namespace
