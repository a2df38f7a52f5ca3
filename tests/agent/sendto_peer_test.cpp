// A situation whose rows go to a second server (SENDTO(): the rows arrive there, and when
// that server goes away only the situation ends; the agent stays registered with its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/peer_on_free_port.h"
#include "qtest/report_line.h"

namespace {

// An empty working directory: the agent keeps the situations it was given there and
// starts them again, so a directory left by an earlier run would bring back situations
// whose send-to servers are gone.
std::string TestDir(const std::string& name) {
  return qtest::NamedDirectory("sendto_peer_" + name, true);
}

using qtest::Field;

// A monitoring-server double on a loopback port chosen here.
std::unique_ptr<qtest::ChildProcess> StartDouble(const std::string& name, std::string* port) {
  return qtest::StartOnFreeUdpPort({QGN_MONITOR_DOUBLE, "-name", name}, {}, TestDir(name), port);
}

// The next line of hub that starts with prefix and belongs to request proxy, or "".
std::string WaitForRequest(qtest::ChildProcess& hub, const std::string& prefix,
                           const std::string& proxy, int seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    std::string line = hub.ReadLine(1);
    if (line.rfind(prefix, 0) == 0 && Field(line, "proxy") == proxy) return line;
  }
  return "";
}

TEST(AgentSendTo, RowsGoToTheSecondServerWhoseLossEndsOnlyThatSituation) {
  std::string homePort, otherPort;
  auto home = StartDouble("HUB_HOME", &homePort);
  auto other = StartDouble("HUB_OTHER", &otherPort);
  ASSERT_TRUE(home != nullptr && other != nullptr);

  qtest::ChildProcess agent({QGN_AGENT},
                            {"VEXO_HOSTNAME=SENDNODE", "VEXO_IP_PORT=0", "VEXO_RECONNECT_WAIT=1",
                             "VEXO_MAX_RECONNECT_TRIES=5",
                             "JQ_MALVOLIST=ip.udp:127.0.0.1[" + homePort + "]", "JQ_MALVODIRECT=Y"},
                            TestDir("SENDNODE"));
  ASSERT_NE("", home->WaitFor("REGISTER", 30)) << home->seen();
  // The double reports a registration before it replies: the agent is connected once its
  // heartbeat rows come, and only then takes starts.
  ASSERT_NE("", home->WaitFor("HEARTBEAT", 30)) << home->seen();

  home->Send("start SENDNODE Elsewhere * LOCALTIME 1000 SENDTO(ip.udp:127.0.0.1[" + otherPort +
             "])");
  std::string started = home->WaitFor("STARTED");
  ASSERT_EQ("0x00000000", Field(started, "status")) << home->seen();
  const std::string proxy = Field(started, "proxy");

  // The rows arrive at the second server, under the request id the first one gave.
  std::string sample = WaitForRequest(*other, "SAMPLE", proxy, 20);
  ASSERT_NE("", sample) << other->seen();
  EXPECT_EQ("1", Field(sample, "rows"));
  EXPECT_EQ(Field(started, "agent"), Field(sample, "agent"));

  // The second server goes away: the situation ends, and the server that started it hears
  // why; the agent's own connection is not rebuilt.
  other->Finish(0);
  std::string stopped = WaitForRequest(*home, "STOPPED", proxy, 60);
  ASSERT_NE("", stopped) << home->seen();
  EXPECT_EQ("0x21010200", Field(stopped, "status"));
  EXPECT_EQ(std::string::npos, home->seen().find("SAMPLE node=\"SENDNODE\" proxy=" + proxy + " "))
      << "rows of the send-to situation came to the agent's own server";

  // Still registered: a new situation is taken and its rows come without a new
  // registration in between.
  home->Send("start SENDNODE AtHome * LOCALTIME 1000 -");
  std::string again = home->WaitFor("STARTED");
  ASSERT_EQ("0x00000000", Field(again, "status")) << home->seen();
  EXPECT_NE("", WaitForRequest(*home, "SAMPLE", Field(again, "proxy"), 20)) << home->seen();
  size_t first = home->seen().find("REGISTER");
  EXPECT_EQ(std::string::npos, home->seen().find("REGISTER", first + 1))
      << "the agent registered again\n"
      << home->seen();
}

}  // namespace
