// The plug-in in the agent host: the framework loads it from the build's library
// directory, a sampled situation's rows are those its overrides let through, and a
// "thresh:" take action sent by the monitoring-server double changes them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/monitor_report.h"
#include "qtest/monitored_host.h"
#include "qtest/peer_on_free_port.h"
#include "qtest/report_line.h"

namespace {

using qtest::Field;

const char kNode[] = "LIMITNODE";

// The RMTFILE rows the situation "Lines" is sampled on, one per line of this file.
const char kLines[] = "alpha\nbeta\ngamma\ndelta\n";

// The situation's own threshold (the file name) holds for every row. The overrides: a row
// "alpha" keeps it; every other row meets the default, which names another file, so
// that only "alpha" passes.
const char kOverrides[] = R"(<?xml version="1.0"?>
<overrides>
  <situation name="Lines">
    <key column="FILEROW" value="alpha">
      <threshold column="RMTFILE" value="lines.txt"/>
    </key>
    <default>
      <threshold column="RMTFILE" value="no_such_file"/>
    </default>
  </situation>
</overrides>
)";

struct Agent {
  std::string dir;
  std::unique_ptr<qtest::ChildProcess> hub;
  std::unique_ptr<qtest::ChildProcess> agent;

  // thresholds: what VEXO_THRESHOLDS names (empty: the overrides file written here).
  explicit Agent(std::string thresholds = "") : dir(qtest::NamedDirectory("limits_peer", true)) {
    std::ofstream(dir + "/lines.txt") << kLines;
    std::ofstream(dir + "/overrides.xml") << kOverrides;
    if (thresholds.empty()) thresholds = dir + "/overrides.xml";
    std::string port;
    hub = qtest::StartOnFreeUdpPort({QGN_MONITOR_DOUBLE, "-attributes", QGN_ATTRLIB}, {},
                                    qtest::NamedDirectory("limits_peer_hub", true), &port);
    if (hub == nullptr) return;
    agent = std::make_unique<qtest::ChildProcess>(
        std::vector<std::string>{QGN_AGENT},
        std::vector<std::string>{
            std::string("VEXO_HOSTNAME=") + kNode, "VEXO_IP_PORT=0", "VEXO_RECONNECT_WAIT=1",
            "JQ_MALVOLIST=ip.udp:127.0.0.1[" + port + "]", "JQ_MALVODIRECT=Y",
            "VEXO_THRESHOLDS=" + thresholds, std::string("QUENDAL_LIB_DIR=") + QGN_LIB_DIR,
            "VEXO_RMTFILE_DIR=" + dir, "QFN_RAS1=ERROR (COMP:QGNLIMITS DETAIL)",
            "QFN_TRACE_FILE=" + dir + "/trace.log"},
        qtest::NamedDirectory("limits_peer_agent", true));
  }

  // The FILEROW values of the situation's samples that come within seconds.
  std::set<std::string> SampledRows(const std::string& proxy, int seconds) {
    std::set<std::string> rows;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    bool inSample = false;
    while (std::chrono::steady_clock::now() < until) {
      std::string line = hub->ReadLine(1);
      if (line.rfind("SAMPLE", 0) == 0) inSample = Field(line, "proxy") == proxy;
      if (!inSample || line.rfind("DECODED", 0) != 0) continue;
      size_t at = line.find("File_Row=");
      if (at == std::string::npos) continue;
      at += strlen("File_Row=");
      rows.insert(line.substr(at, line.find(' ', at) - at));
    }
    return rows;
  }

  // How many lines of the agent's trace hold text.
  int Traced(const std::string& text) {
    std::ifstream in(dir + "/trace.log");
    int count = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.find(text) != std::string::npos) ++count;
    }
    return count;
  }

  // Runs the command through the remote action table, as the server's threshold method
  // sends it; the RESULT column of its row ("" when none came).
  std::string TakeAction(const std::string& command) {
    std::string quoted;
    for (char c : "CLCMD:EQ:" + command) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    qtest::ReportRows report = qtest::SendReport(
        *hub, std::string("report ") + kNode + " QRM CLACTRMT - \"" + quoted + "\"");
    for (const std::string& row : report.rows) {
      size_t at = row.find("Result=");
      if (at == std::string::npos) continue;
      at += strlen("Result=");
      return row.substr(at, row.find(' ', at) - at);
    }
    ADD_FAILURE() << "no result row\n" << hub->seen();
    return "";
  }
};

TEST(OverridePeerTest, OverridesFilterSampledRowsAndTakeActionChangesThem) {
  Agent a;
  ASSERT_NE(a.hub, nullptr) << "the double found no free port to serve on";
  ASSERT_NE("", qtest::WaitUntilConnected(*a.hub)) << a.hub->seen();
  std::string started = qtest::StartSituation(
      *a.hub, std::string("sampled ") + kNode + " Lines QRM RMTFILE 1000 - RMTFILE:EQ:lines.txt");
  ASSERT_EQ("0x00000000", Field(started, "status")) << a.hub->seen();
  const std::string proxy = Field(started, "proxy");
  EXPECT_EQ(a.SampledRows(proxy, 4), (std::set<std::string>{"alpha"})) << a.hub->seen();

  // The default's threshold now names the file: every row passes.
  EXPECT_EQ(a.TakeAction("thresh:<situation name=\"Lines\"><default><threshold column=\"RMTFILE\" "
                         "value=\"lines.txt\"/></default></situation>"),
            "0");
  EXPECT_EQ(a.SampledRows(proxy, 4), (std::set<std::string>{"alpha", "beta", "gamma", "delta"}))
      << a.hub->seen();
  // The running request kept its wrapper, which now applies the merged tree.
  EXPECT_EQ(a.Traced("Using local thresholds to override situation thresholds."), 1);
  EXPECT_GE(a.Traced("Updating existing local thresholds object with new situation override."), 1);

  // A broken document is refused and changes nothing.
  std::string refused = a.TakeAction(
      "thresh:<situation name=\"Lines\"><default><threshold column=\"RMTFILE\" value=\"x\"/>");
  EXPECT_NE(refused, "0");
  EXPECT_NE(refused, "");
  EXPECT_EQ(a.SampledRows(proxy, 3), (std::set<std::string>{"alpha", "beta", "gamma", "delta"}));
  // So is one that breaks off after a whole situation: that situation is not taken either
  // (its default would let "alpha" alone through again).
  refused = a.TakeAction(
      "thresh:<r><situation name=\"Lines\"><default><threshold column=\"RMTFILE\" "
      "value=\"x\"/></default></situation><situation name=\"Other\"><key");
  EXPECT_NE(refused, "0");
  EXPECT_NE(refused, "");
  EXPECT_EQ(a.SampledRows(proxy, 3), (std::set<std::string>{"alpha", "beta", "gamma", "delta"}));
}

// A FIFO at VEXO_THRESHOLDS (no writer will ever come) is no file to read: the agent says
// so and starts as it does without overrides, within its usual time.
TEST(OverridePeerTest, AFifoAtTheOverrideFilesPathLeavesTheAgentStarting) {
  const std::string fifo = qtest::NamedDirectory("limits_peer_fifo", true) + "/overrides.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Agent a(fifo);
  ASSERT_NE(a.hub, nullptr) << "the double found no free port to serve on";
  EXPECT_NE("", qtest::WaitUntilConnected(*a.hub)) << a.hub->seen();
  std::string started = qtest::StartSituation(
      *a.hub, std::string("sampled ") + kNode + " Lines QRM RMTFILE 1000 - RMTFILE:EQ:lines.txt");
  EXPECT_EQ("0x00000000", Field(started, "status")) << a.hub->seen();
  EXPECT_GE(a.Traced("Unable to open user threshold file: " + fifo), 1);
  EXPECT_GE(a.Traced("not a regular file"), 1);
}

}  // namespace
