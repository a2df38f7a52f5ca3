// A joined situation started by the monitoring-server double on two of the agent's
// built-in tables: its parts wait for each other, are sampled together and are reported
// with the combined result (AND: every part empty when one has no rows).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>

#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/peer_on_free_port.h"
#include "qtest/report_line.h"

namespace {

using qtest::Field;

// The first SAMPLE line of request proxy, or "".
std::string SampleOf(qtest::ChildProcess& hub, const std::string& proxy, int seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  const std::string seen = hub.seen();
  for (size_t at = seen.find("SAMPLE "); at != std::string::npos;
       at = seen.find("SAMPLE ", at + 1)) {
    std::string line = seen.substr(at, seen.find('\n', at) - at);
    if (Field(line, "proxy") == proxy) return line;
  }
  while (std::chrono::steady_clock::now() < until) {
    std::string line = hub.ReadLine(1);
    if (line.rfind("SAMPLE", 0) == 0 && Field(line, "proxy") == proxy) return line;
  }
  return "";
}

TEST(JoinedSituationPeer, PartsOnTwoTablesReportTheCombinedResult) {
  const std::string dir = qtest::NamedDirectory("joined_peer", true);
  std::string port;
  auto hub = qtest::StartOnFreeUdpPort({QGN_MONITOR_DOUBLE, "-name", "HUB_JOIN"}, {}, dir, &port);
  ASSERT_TRUE(hub != nullptr);
  qtest::ChildProcess agent({QGN_AGENT},
                            {"VEXO_HOSTNAME=JOINNODE", "VEXO_IP_PORT=0",
                             "JQ_MALVOLIST=ip.udp:127.0.0.1[" + port + "]", "JQ_MALVODIRECT=Y"},
                            dir);
  ASSERT_NE("", hub->WaitFor("HEARTBEAT", 30)) << hub->seen();

  struct Part {
    const char* situation;
    const char* table;
    const char* instructions;
    const char* threshold;
    const char* rows;  // in the first sample
  };
  const Part parts[] = {
      // Both parts have their row: true, each part sends it.
      {"JoinTrue", "UTCTIME", "REQNO(2:2:AND)", "", "1"},
      {"JoinTrue", "LOCALTIME", "REQNO(1:2:AND)", "", "1"},
      // The second part never has a row: false, every part reports empty.
      {"JoinFalse", "LOCALTIME", "REQNO(1:2:AND)", "", "0"},
      {"JoinFalse", "UTCTIME", "REQNO(2:2:AND)", " HOURS:EQ:99", "0"},
  };
  std::vector<std::string> proxies;
  for (const Part& p : parts) {
    hub->Send(std::string("start JOINNODE ") + p.situation + " * " + p.table + " 1000 \"" +
              p.instructions + "\"" + p.threshold);
    std::string started = hub->WaitFor("STARTED", 30);
    ASSERT_EQ("0x00000000", Field(started, "status")) << hub->seen();
    proxies.push_back(Field(started, "proxy"));
  }
  for (size_t i = 0; i < proxies.size(); ++i) {
    std::string sample = SampleOf(*hub, proxies[i], 20);
    ASSERT_NE("", sample) << parts[i].situation << " on " << parts[i].table << "\n" << hub->seen();
    EXPECT_EQ(parts[i].rows, Field(sample, "rows"))
        << parts[i].situation << " on " << parts[i].table;
  }
  agent.Signal(SIGTERM);
  agent.Finish(20);
}

}  // namespace
