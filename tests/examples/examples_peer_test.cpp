// The example definitions a user begins from (definitions/examples/<kind>/), each run by
// the host program against the monitoring-server double, with the outside source it
// reads where it needs one: a report on the example's table delivers rows. The custom
// example's client program is the one in its folder, started by the host itself; the SNMP
// example polls net-snmp's snmpd on a free loopback port; the log monitor example follows
// a log a shell loop writes, through the build's metafile engine.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/monitored_host.h"
#include "qtest/report_line.h"
#include "snmpd_peer.h"

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The outside source an example reads: started before the host; the settings that
// point the host at it, or an error.
struct Source {
  std::unique_ptr<qtest::ChildProcess> process;
  std::unique_ptr<gnxhost::test::Snmpd> snmpd;
  std::vector<std::string> settings;
  // Texts of the definition that name the source, and what names it in this run.
  std::vector<std::pair<std::string, std::string>> replacements;
  std::string error;
};

Source NoSource() { return {}; }

// The CIM server double (CIM-XML over HTTP with basic authentication).
Source CimServer() {
  Source source;
  source.process = std::make_unique<qtest::ChildProcess>(
      std::vector<std::string>{"python3", "-u", CIM_SERVER, "basic", "u:p"});
  std::string port = source.process->ReadLine(10);
  if (port.empty()) source.error = "python3 with the CIM server double could not start";
  source.settings = {"CIM_AUTH=BASIC",
                     "CIM_USERID=u",
                     "CIM_PASSWORD=p",
                     "CIM_HOSTNAME=127.0.0.1",
                     "CIM_PORT=" + port,
                     "QTR_TRANSPORT=ip.udp ip.pipe use:n ip6.pipe use:n ip6.udp use:n http:" +
                         std::to_string(qtest::FreeLoopbackPort()) + " https:0",
                     "QWB_CONFIG=/nonexistent/qwbcfg"};
  return source;
}

// snmpd on 127.0.0.1 with the community "public".
Source SnmpAgent() {
  Source source;
  if (gnxhost::test::Program("snmpd").empty()) {
    source.error = "snmpd is not installed (Debian package snmpd)";
    return source;
  }
  source.snmpd = std::make_unique<gnxhost::test::Snmpd>();
  if (!source.snmpd->Up()) source.error = "snmpd did not answer on its loopback port";
  source.settings = {"SNMP_HOST=127.0.0.1", "SNMP_PORT=" + std::to_string(source.snmpd->port()),
                     "SNMP_VERSION=snmpV2", "SNMP_COMMUNITY=public", "GNX_DP_HOSTNAME=127.0.0.1"};
  return source;
}

// An application that appends a numbered line to its log every 200 ms, in a directory
// of the case; the engine is the build's.
Source AppendedLog() {
  Source source;
  std::string file = qtest::NamedDirectory("log_monitor_files", true) + "/app.log";
  std::string work = qtest::NamedDirectory("log_monitor_work", true);
  std::ofstream(file) << "INFO application started\n";
  source.process = std::make_unique<qtest::ChildProcess>(std::vector<std::string>{
      "sh", "-c",
      "i=0; while [ $i -lt 1500 ]; do i=$((i+1)); echo \"WARNING disk use at $i%\" >> \"$0\"; "
      "sleep 0.2; done",
      file});
  if (!source.process->started()) source.error = "sh could not start the writer";
  source.settings = {"QUENDAL_LIB_DIR=" ENGINE_LIB_DIR, "QAVP_RB_PATH=" ENGINE_RB_DIR,
                     "QAV_WORK_PATH=" + work + "/", "QAV_DP_HOSTNAME=example",
                     "QAV_USE_DOMAIN_NAME=N"};
  source.replacements = {{"/var/log/app.log", file}};
  return source;
}

struct Example {
  const char* kind;   // the folder under definitions/examples
  const char* table;  // the table a report asks for
  Source (*source)();
  const char* column;  // a column every row fills
  // A program of the example's folder that the definition names by its bare file name
  // (the host starts it), or nullptr: the test names it by its full path.
  const char* program = nullptr;
  // The value the source gives that column in every row, or nullptr when it varies.
  const char* value = nullptr;
  // Rows come only after the host started (a client that registers, a log written on).
  bool later = false;
};

// The definition with every " <program>" naming the program in the folder.
std::string WithProgramPath(std::string definition, const std::string& folder,
                            const char* program) {
  if (program == nullptr) return definition;
  const std::string bare = std::string(" ") + program;
  const std::string full = " " + folder + "/" + program;
  for (size_t at = definition.find(bare); at != std::string::npos;
       at = definition.find(bare, at + full.size()))
    definition.replace(at, bare.size(), full);
  return definition;
}

class ExampleDefinition : public testing::TestWithParam<Example> {};

TEST_P(ExampleDefinition, DeliversRows) {
  const Example& example = GetParam();
  std::string folder = std::string(EXAMPLES_DIR) + "/" + example.kind;
  std::string definition = Read(folder + "/agent.xml");
  if (example.program != nullptr) {
    ASSERT_NE(definition.find(std::string(" ") + example.program), std::string::npos)
        << "the definition names " << example.program;
  }
  definition = WithProgramPath(definition, folder, example.program);
  std::string attributes = Read(folder + "/kxd.atr");
  ASSERT_FALSE(definition.empty()) << folder;
  ASSERT_FALSE(attributes.empty()) << folder;
  Source source = example.source();
  ASSERT_EQ(source.error, "");
  for (const auto& [from, to] : source.replacements) {
    ASSERT_NE(definition.find(from), std::string::npos) << "the definition names " << from;
    for (size_t at = definition.find(from); at != std::string::npos;
         at = definition.find(from, at + to.size()))
      definition.replace(at, from.size(), to);
  }
  std::vector<std::string> settings = source.settings;
  settings.push_back("GNX_DP_CACHE_TTL=1");
  qtest::MonitoredHost host(QGN_MONITOR_DOUBLE, GNXHOST, std::string("example_") + example.kind,
                            definition, attributes, "EXAMPLE", settings);
  ASSERT_EQ(host.error(), "");
  // A client program the host starts may register after the first collection: the report
  // is repeated until rows come, within a total deadline.
  std::vector<std::string> rows = host.Report("KXDAGENT", example.table);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  const bool later = example.program != nullptr || example.later;
  while (rows.empty() && later && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    rows = host.Report("KXDAGENT", example.table);
  }
  ASSERT_FALSE(rows.empty()) << host.hub().seen();
  for (const std::string& row : rows) {
    EXPECT_EQ(row.rfind("DECODED ", 0), 0u) << "decoded through the example's attribute file";
    EXPECT_NE(qtest::QuotedField(row, example.column), "") << row;
    if (example.value != nullptr) {
      EXPECT_EQ(qtest::QuotedField(row, example.column), example.value) << row;
    }
  }
  EXPECT_EQ(host.Stop(), 0) << "a clean stop";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ExampleDefinition,
    testing::Values(Example{"script", "KXDLOAD", NoSource, "Last_Process_ID"},
                    Example{"cimom", "KXDCIMP", CimServer, "Name"},
                    Example{"custom", "KXDMNT", NoSource, "Mount_Point", "custom_client.py"},
                    Example{"snmp", "KXDSYS", SnmpAgent, "Name", nullptr, "quendaltest"},
                    Example{"log_monitor", "KXDLINE", AppendedLog, "Level", nullptr, "WARNING",
                            true}),
    [](const testing::TestParamInfo<Example>& info) { return std::string(info.param.kind); });

}  // namespace
