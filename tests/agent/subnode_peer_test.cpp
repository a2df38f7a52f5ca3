// An agent reporting for subnodes against the monitoring-server double: the subnodes reach
// the server with their affinity, and a server that comes back gets them again after the
// agent's first heartbeat.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/peer_on_free_port.h"
#include "qtest/report_line.h"

namespace {

std::string TestDir(const std::string& name) {
  return qtest::NamedDirectory("subnode_peer_" + name, true);
}

using qtest::Field;

const char kAffinity[] = "\"0000000000000000000000000000000000600000000\"";

void ExpectSubnodes(const std::string& line, const std::string& seen) {
  ASSERT_NE("", line) << seen;
  EXPECT_EQ("\"SUBNODER\"", Field(line, "node")) << line;
  EXPECT_EQ("\"Y\"", Field(line, "operation")) << line;
  EXPECT_EQ("\"SUBA,SUBB,\"", Field(line, "list")) << line;
  EXPECT_EQ(kAffinity, Field(line, "affinity")) << line;
  EXPECT_EQ("\"QS\"", Field(line, "product")) << line;
  EXPECT_EQ("\"06.30.00\"", Field(line, "version")) << line;
}

TEST(SubnodeAgent, SubnodesReachTheServerAndAreSentAgainAfterItsRestart) {
  std::string port;
  std::unique_ptr<qtest::ChildProcess> hub =
      qtest::StartOnFreeUdpPort({QGN_MONITOR_DOUBLE}, {}, TestDir("hub"), &port);
  ASSERT_NE(nullptr, hub) << "the double found no free port to serve on";
  auto startHub = [&] {
    return std::make_unique<qtest::ChildProcess>(
        std::vector<std::string>{QGN_MONITOR_DOUBLE, "-port", port}, std::vector<std::string>{},
        TestDir("hub"));
  };
  qtest::ChildProcess agent({QGN_SUBNODE_AGENT},
                            {"VEXO_HOSTNAME=SUBNODER", "VEXO_IP_PORT=0", "VEXO_RECONNECT_WAIT=1",
                             "VEXO_MAX_RECONNECT_TRIES=5",
                             "JQ_MALVOLIST=ip.udp:127.0.0.1[" + port + "]", "JQ_MALVODIRECT=Y"},
                            TestDir("agent"));
  ASSERT_NE("", hub->WaitFor("REGISTER", 30)) << hub->seen();
  EXPECT_EQ("SENT status=0", agent.WaitFor("SENT", 30));
  ExpectSubnodes(hub->WaitFor("SUBNODES", 30), hub->seen());

  // A situation whose samples show the agent soon that the server is gone.
  hub->Send("start SUBNODER Tick * LOCALTIME 1000 -");
  ASSERT_NE("", hub->WaitFor("SAMPLE")) << hub->seen();
  // The server goes away and comes back on the same port (another process may take it
  // meanwhile: the new server then ends at once and is started again).
  hub->Finish(0);
  std::string ready;
  for (int attempt = 0; attempt < 10 && ready.empty(); ++attempt) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    hub = startHub();
    ready = hub->WaitFor("READY", 5);
  }
  ASSERT_NE("", ready) << "port " << port << " stayed taken";
  ASSERT_NE("", hub->WaitFor("REGISTER", 90)) << hub->seen();
  // The new server learns the subnodes once the agent's heartbeat has reached it.
  std::string beat = hub->WaitFor("HEARTBEAT", 30);
  ASSERT_NE("", beat) << hub->seen();
  ExpectSubnodes(hub->WaitFor("SUBNODES", 30), hub->seen());
}

}  // namespace
