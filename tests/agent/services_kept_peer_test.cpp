// Autonomous operation in an agent process: while the monitoring-server double is away a
// situation's rows are kept, with an audit record in the operations log; after the double
// restarts, the kept row arrives before the current one.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/peer_on_free_port.h"
#include "qtest/report_line.h"

namespace {

using qtest::Field;

std::string TestDir(const std::string& name) {
  return qtest::NamedDirectory("services_kept_peer_" + name, true);
}

// The agent's operations logs, whole.
std::string ReadLogs(const std::string& dir) {
  std::string all;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension().string().rfind(".LG", 0) != 0) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    all += text.str();
  }
  return all;
}

// A situation's rows kept while the server is away reach the restarted server first, and
// each kept sample leaves an audit record in the operations log.
TEST(AgentServicesPeer, RowsKeptWhileTheServerIsAwayArriveFirstAfterItsRestart) {
  std::string dir = TestDir("agent");
  std::string port;
  std::unique_ptr<qtest::ChildProcess> hub =
      qtest::StartOnFreeUdpPort({QGN_MONITOR_DOUBLE, "-hex"}, {}, TestDir("hub"), &port);
  ASSERT_NE(hub, nullptr);
  qtest::ChildProcess agent(
      {QGN_AGENT},
      {"NOVEM_AUTONOMOUS_MODE=1,3,N", "NOVEM_AUTONOMOUS_EXIT_WAIT=2", "VEXO_LOG_PATH=" + dir,
       "VEXO_RECONNECT_WAIT=1", "VEXO_IP_PORT=0", "VEXO_HOSTNAME=KEPTNODE", "JQ_MALVODIRECT=Y",
       "JQ_MALVOLIST=ip.udp:127.0.0.1[" + port + "]"},
      dir);
  struct {
    std::unique_ptr<qtest::ChildProcess>& hub;
    std::string port;
  } c{hub, port};
  std::string registration = c.hub->WaitFor("REGISTER", 30);
  ASSERT_NE(registration, "") << c.hub->seen();
  EXPECT_NE(std::stoul(Field(registration, "caps"), nullptr, 16) & 0x4000, 0u) << registration;
  ASSERT_NE(c.hub->WaitFor("HEARTBEAT", 30), "") << c.hub->seen();
  c.hub->Send("sampled KEPTNODE Kept QRM LOCALTIME 1000 -");
  std::string first = c.hub->WaitFor("SAMPLE", 30);
  ASSERT_NE(first, "") << c.hub->seen();
  c.hub->Finish(0);  // the server goes away; the agent's sends fail

  // A kept sample leaves its audit record, which names the group as the attribute files of
  // the agent's build tree do.
  std::string log;
  for (int i = 0; i < 900 && log.find("Situation Kept triggered") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    log = ReadLogs(dir);
  }
  ASSERT_NE(log.find("Situation Kept triggered, Local_Time"), std::string::npos) << log;

  std::string ready;
  for (int attempt = 0; attempt < 10 && ready.empty(); ++attempt) {
    c.hub = std::make_unique<qtest::ChildProcess>(
        std::vector<std::string>{QGN_MONITOR_DOUBLE, "-hex", "-port", c.port},
        std::vector<std::string>{}, TestDir("hub_again"));
    ready = c.hub->WaitFor("READY", 5);
    if (ready.empty()) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  ASSERT_NE(ready, "") << "port " << c.port << " stayed taken";
  ASSERT_NE(c.hub->WaitFor("REGISTER", 120), "") << c.hub->seen();
  // The agent takes starts once the answer to its registration reached it, which the
  // server learns from the first row of its heartbeat.
  ASSERT_NE(c.hub->WaitFor("HEARTBEAT", 30), "") << c.hub->seen();
  // The server starts the situation again: once the agent has left its autonomous state,
  // a sample of the situation carries the kept row before its current one.
  c.hub->Send("sampled KEPTNODE Kept QRM LOCALTIME 1000 -");
  std::vector<std::string> rows;
  for (int samples = 0; samples < 10 && rows.size() < 2; ++samples) {
    std::string line = c.hub->WaitFor("SAMPLE", 30);
    if (line.empty()) break;
    int count = std::stoi(Field(line, "rows"));
    ASSERT_LE(count, 2) << line;
    rows.clear();
    for (int i = 0; i < count; ++i) {
      std::string row = c.hub->WaitFor("ROW", 10);
      rows.push_back(row.substr(row.rfind(' ') + 1));
    }
  }
  ASSERT_EQ(rows.size(), 2u) << c.hub->seen();
  // SYSTIME (16 characters at 52) of the kept row is older than the current row's.
  EXPECT_LT(rows[0].substr(104, 32), rows[1].substr(104, 32));
}

}  // namespace
