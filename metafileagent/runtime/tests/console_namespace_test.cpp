// The console port's allow-list, with a sender that is not on loopback: in a network
// namespace of the test's own (unshare, ip), the namespace's own loopback device also
// holds 192.0.2.1, and datagrams from that address reach the port bound to every address
// of the namespace.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "console_port_fixture.h"
#include "qtest/trace_capture.h"

namespace {

constexpr const char* kOutside = "192.0.2.1";

// Runs in the child, inside the namespace: the failures of the scenario.
int Scenario() {
  if (unshare(CLONE_NEWNET) != 0) {
    fprintf(stderr, "unshare(CLONE_NEWNET) failed: %s\n", strerror(errno));
    return 2;
  }
  // The namespace's loopback device holds the address as well; what the port sees is the
  // sender's address, which is not one of loopback's.
  if (system("ip link set lo up && ip addr add 192.0.2.1/32 dev lo") != 0) {
    fprintf(stderr, "ip could not set up the namespace (Debian package iproute2)\n");
    return 3;
  }
  qtest::TraceCapture trace("ERROR");
  QAV0_PutEnv("QAVP_SOCK_INADDR_ANY=Y");
  QAV0_PutEnv("QAVP_DPCONSOLE_PORT=17000");
  {
    consoletest::ConsolePort console;
    if (!console.Start()) return 4;
    consoletest::Client stranger(kOutside);
    stranger.Send("SHUTDOWN", console.port(), kOutside);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    if (!console.server().Commands().empty()) {
      fprintf(stderr, "a command from %s was taken\n", kOutside);
      return 5;
    }
    if (!trace.Has("Console command from 192.0.2.1 not allowed, dropped")) return 6;
    if (stranger.Receive(200) != "(none)") return 7;
    consoletest::Client local;
    local.Send("PING", console.port());
    if (!console.server().WaitForCommands(1, 5000)) return 8;
  }
  // Named in the allow-list, the same sender is served.
  QAV0_PutEnv("QAVP_CONSOLE_ALLOW=10.9.9.9, 192.0.2.1;bogus");
  consoletest::ConsolePort console;
  if (!console.Start()) return 9;
  consoletest::Client allowed(kOutside);
  allowed.Send("PING", console.port(), kOutside);
  if (!console.server().WaitForCommands(1, 5000)) return 10;
  if (!trace.Has("QAVP_CONSOLE_ALLOW entry <bogus> is no address")) return 11;
  return 0;
}

TEST(ConsoleNamespace, SendersOutsideTheAllowListAreDropped) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(Scenario());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the scenario ended by a signal";
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "step " << WEXITSTATUS(status)
      << " failed (2: no network namespace; 3: no ip; see the output above)";
}

}  // namespace
