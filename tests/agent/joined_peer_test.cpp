// Joined situations started by the monitoring-server double on the agent's built-in
// tables: their parts wait for each other, are sampled together and are reported with the
// combined result (AND: every part empty when one has no rows; OR: true at the first part
// with rows), also when a part is deferred while its command runs.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/peer_on_free_port.h"
#include "qtest/report_line.h"

namespace {

using qtest::Field;

// The first SAMPLE line of request proxy (of those with the row count rows, when given),
// or "".
std::string SampleOf(qtest::ChildProcess& hub, const std::string& proxy, int seconds,
                     const std::string& rows = "") {
  auto wanted = [&](const std::string& line) {
    return Field(line, "proxy") == proxy && (rows.empty() || Field(line, "rows") == rows);
  };
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  const std::string seen = hub.seen();
  for (size_t at = seen.find("SAMPLE "); at != std::string::npos;
       at = seen.find("SAMPLE ", at + 1)) {
    std::string line = seen.substr(at, seen.find('\n', at) - at);
    if (wanted(line)) return line;
  }
  while (std::chrono::steady_clock::now() < until) {
    std::string line = hub.ReadLine(1);
    if (line.rfind("SAMPLE", 0) == 0 && wanted(line)) return line;
  }
  return "";
}

// One part of a joined situation and the rows it reports in its first sample.
struct Part {
  const char* situation;
  const char* table;
  const char* instructions;
  std::string threshold;
  const char* rows;
};

// Starts the parts on the node in their order, then checks each part's first sample; with
// rows_in_a_later_sample, a part that is to have rows may show them in a later sample.
void StartAndCheck(qtest::ChildProcess& hub, const std::string& node,
                   const std::vector<Part>& parts, bool rows_in_a_later_sample = false) {
  std::vector<std::string> proxies;
  for (const Part& p : parts) {
    hub.Send("start " + node + " " + p.situation + " * " + p.table + " 1000 \"" + p.instructions +
             "\"" + p.threshold);
    std::string started = hub.WaitFor("STARTED", 30);
    ASSERT_EQ("0x00000000", Field(started, "status")) << hub.seen();
    proxies.push_back(Field(started, "proxy"));
  }
  for (size_t i = 0; i < proxies.size(); ++i) {
    const bool later = rows_in_a_later_sample && std::string(parts[i].rows) != "0";
    std::string sample = SampleOf(hub, proxies[i], 20, later ? parts[i].rows : "");
    ASSERT_NE("", sample) << parts[i].situation << " on " << parts[i].table << "\n" << hub.seen();
    EXPECT_EQ(parts[i].rows, Field(sample, "rows"))
        << parts[i].situation << " on " << parts[i].table << "\n"
        << sample;
  }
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

  StartAndCheck(*hub, "JOINNODE",
                {
                    // Both parts have their row: true, each part sends it.
                    {"JoinTrue", "UTCTIME", "REQNO(2:2:AND)", "", "1"},
                    {"JoinTrue", "LOCALTIME", "REQNO(1:2:AND)", "", "1"},
                    // The second part never has a row: false, every part reports empty.
                    {"JoinFalse", "LOCALTIME", "REQNO(1:2:AND)", "", "0"},
                    {"JoinFalse", "UTCTIME", "REQNO(2:2:AND)", " HOURS:EQ:99", "0"},
                });
  agent.Signal(SIGTERM);
  agent.Finish(20);
}

// Three parts, one of them on the take-action table, which defers its request while its
// command runs and is driven again when the command has ended; the collection goes on with
// the part after it. The parts join in the order given, so the master collects the part
// that joined last first. Under load a part that is to have rows may first report an empty
// sample, so its rows are looked for in the samples after the first too.
TEST(JoinedSituationPeer, ThreePartsWithADeferredMember) {
  const std::string dir = qtest::NamedDirectory("joined_three_peer", true);
  std::string port;
  auto hub = qtest::StartOnFreeUdpPort({QGN_MONITOR_DOUBLE, "-name", "HUB_JOIN3"}, {}, dir, &port);
  ASSERT_TRUE(hub != nullptr);
  const std::string trace = dir + "/agent.trace";
  qtest::ChildProcess agent(
      {QGN_AGENT},
      {"VEXO_HOSTNAME=JOIN3NODE", "VEXO_IP_PORT=0", "JQ_MALVOLIST=ip.udp:127.0.0.1[" + port + "]",
       "JQ_MALVODIRECT=Y", "QFN_RAS1=ERROR (COMP:QGN DETAIL)", "QFN_TRACE_FILE=" + trace},
      dir);
  ASSERT_NE("", hub->WaitFor("HEARTBEAT", 30)) << hub->seen();

  const char* kNoRow = " HOURS:EQ:99";
  // Each situation's command leaves a file named after it in the agent's directory.
  const std::string kCommand = " \"CLCMD:EQ:touch ran";
  StartAndCheck(*hub, "JOIN3NODE",
                {
                    // AND, every part with its row: the deferred command's row, then UTCTIME's.
                    {"Join3And", "LOCALTIME", "REQNO(1:3:AND)", "", "1"},
                    {"Join3And", "UTCTIME", "REQNO(2:3:AND)", "", "1"},
                    {"Join3And", "CLACTRMT", "REQNO(3:3:AND)", kCommand + "And\"", "1"},
                    // AND, false at UTCTIME, collected after the deferred member: every part empty.
                    {"Join3False", "LOCALTIME", "REQNO(1:3:AND)", "", "0"},
                    {"Join3False", "UTCTIME", "REQNO(2:3:AND)", kNoRow, "0"},
                    {"Join3False", "CLACTRMT", "REQNO(3:3:AND)", kCommand + "False\"", "0"},
                    // OR, the master without a row: true at the deferred member's row, and the part
                    // after it is not collected.
                    {"Join3Or", "LOCALTIME", "REQNO(1:3:OR)", kNoRow, "0"},
                    {"Join3Or", "UTCTIME", "REQNO(2:3:OR)", "", "0"},
                    {"Join3Or", "CLACTRMT", "REQNO(3:3:OR)", kCommand + "Or\"", "1"},
                },
                true);
  agent.Signal(SIGTERM);
  agent.Finish(20);
  // Each command ran, its part deferred while it did.
  std::ifstream in(trace);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char* situation : {"Join3And", "Join3False", "Join3Or"}) {
    EXPECT_TRUE(std::filesystem::exists(dir + "/ran" + std::string(situation).substr(5)))
        << situation;
    EXPECT_NE(std::string::npos, text.find(std::string("Deferring ") + situation + " <"))
        << situation;
  }
}

}  // namespace
