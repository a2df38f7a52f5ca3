// The MIB table monitor against net-snmp's snmpd on loopback: the rows of the system
// scalars equal snmpget's values, the rows of ifTable and ipAddrTable equal snmpwalk's
// columns instance by instance, and an agent that stops answering gets a no-data status
// that is withdrawn when it answers again.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "mib_monitor_fixture.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/test_directory.h"

namespace {

using snmp_test::Clock;
using snmp_test::Monitor;
using snmp_test::RowLink;
// Lets the monitor and net-snmp's command-line tools read the same snmpd and compares what they
// got. SnmpdMonitor starts one daemon for the whole suite and checks before each test that it
// answers; Tool runs a client program, and Get and Walk turn its lines into values in the form
// RowLink's rows have. The two readings happen at different moments, so the uptime, which moves
// between them, is checked by its form alone.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new RowLink);

const std::string kCommunity = "m0nit0rC0mm";

std::string Program(const std::string& name) {
  for (const char* dir : {"/usr/sbin", "/usr/bin"}) {
    std::string path = std::string(dir) + "/" + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(text);
  while (std::getline(in, field, separator)) out.push_back(field);
  // std::getline gives no field after a trailing separator, so it is added here: "a|" gives "a"
  // and an empty field. Without it a row whose last value is empty would come out one field short.
  if (!text.empty() && text.back() == separator) out.push_back("");
  return out;
}

std::string Unquoted(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
    text = text.substr(1, text.size() - 2);
  return text;
}

class SnmpdMonitor : public Monitor {
 protected:
  static void SetUpTestSuite() {
    dir_ = qtest::FreshDirectory("snmpd");
    if (Program("snmpd").empty()) return;
    // The probe socket finds a free port and has to be closed before snmpd can bind it.
    qtest::LoopbackSocket probe = qtest::BindLoopback(SOCK_DGRAM);
    port_ = probe.port;
    close(probe.fd);
    std::ofstream(dir_ + "/snmpd.conf") << "agentAddress udp:127.0.0.1:" << port_ << "\n"
                                        << "rocommunity " << kCommunity << " 127.0.0.1\n"
                                        << "syslocation Lab 7\nsyscontact ops desk\n"
                                        << "sysservices 72\n";
    snmpd_ = new qtest::ChildProcess({Program("snmpd"), "-f", "-Lf", dir_ + "/snmpd.log", "-C",
                                      "-c", dir_ + "/snmpd.conf", "-p", dir_ + "/snmpd.pid"},
                                     {"SNMP_PERSISTENT_DIR=" + dir_, "MIBS=", "HOME=" + dir_});
  }
  static void TearDownTestSuite() {
    delete snmpd_;
    snmpd_ = nullptr;
  }
  void SetUp() override {
    Monitor::SetUp();
    ASSERT_FALSE(Program("snmpd").empty()) << "snmpd is not installed (Debian package snmpd)";
    ASSERT_FALSE(Program("snmpget").empty()) << "snmpget is not installed (Debian package snmp)";
    bool up = false;
    for (int i = 0; i < 50 && !up; ++i) {
      up = !Get(".1.3.6.1.2.1.1.5.0").empty();
      if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(up) << "snmpd did not answer on port " << port_;
  }

  std::vector<std::string> Tool(const std::string& tool, const std::string& oid) {
    // -Oq leaves out the equals sign and the type, so a line is the identifier, a blank and the
    // value; -Ot keeps time ticks as a plain number. A program that could not be run gives no
    // lines.
    std::optional<std::string> out =
        qtest::RunProgram({Program(tool), "-v1", "-c", kCommunity, "-On", "-Oq", "-Ot", "-M",
                           "/dev/null", "127.0.0.1:" + std::to_string(port_), oid},
                          "");
    std::vector<std::string> lines;
    for (const std::string& line : Split(out.value_or(""), '\n'))
      if (!line.empty()) lines.push_back(line);
    return lines;
  }
  // snmpget's value of a scalar.
  std::string Get(const std::string& oid) {
    std::vector<std::string> lines = Tool("snmpget", oid);
    // An error text does not start with the identifier and counts as no value, which is also how
    // SetUp sees that snmpd is not up yet.
    if (lines.empty() || lines[0].rfind(oid + " ", 0) != 0) return "";
    return Unquoted(lines[0].substr(oid.size() + 1));
  }
  // snmpwalk's rows of the columns: instance to values.
  std::map<std::string, std::vector<std::string>> Walk(const std::vector<std::string>& columns) {
    std::map<std::string, std::vector<std::string>> rows;
    // The columns are the outer loop, so an instance's values stand in column order.
    for (const std::string& column : columns)
      for (const std::string& line : Tool("snmpwalk", "." + column)) {
        size_t blank = line.find(' ');
        std::string name = line.substr(0, blank);
        if (name.rfind("." + column + ".", 0) != 0) continue;
        // The cut removes the column and the dots on both sides. For 1.3.6.1.2.1.2.2.1.2, 19
        // characters long, 21 are dropped from .1.3.6.1.2.1.2.2.1.2.7, and the key is 7.
        rows[name.substr(column.size() + 2)].push_back(Unquoted(line.substr(blank + 1)));
      }
    return rows;
  }

  static std::string dir_;
  static uint16_t port_;
  static qtest::ChildProcess* snmpd_;
};
std::string SnmpdMonitor::dir_;
uint16_t SnmpdMonitor::port_ = 0;
qtest::ChildProcess* SnmpdMonitor::snmpd_ = nullptr;

TEST_F(SnmpdMonitor, SystemScalarsGiveOneRowEqualToSnmpget) {
  Start("system", port_, kCommunity);
  ASSERT_NE(WaitForSample(30), "0000000000000000");
  std::vector<std::string> rows = RowLink::Rows();
  ASSERT_EQ(rows.size(), 1u) << "one row per agent and cycle";
  std::vector<std::string> row = Split(rows[0], '|');
  ASSERT_EQ(row.size(), 10u) << rows[0];
  EXPECT_EQ(row[0], "system");
  EXPECT_EQ(row[1], "Input Only");
  EXPECT_EQ(row[2], "127.0.0.1");
  // The row holds at most 128 characters of the description, so the peer's value is cut to the
  // same length.
  EXPECT_EQ(row[3], Get(".1.3.6.1.2.1.1.1.0").substr(0, 128));
  EXPECT_EQ("." + row[4], Get(".1.3.6.1.2.1.1.2.0")) << "the identifier as dotted text";
  EXPECT_FALSE(row[5].empty());
  EXPECT_EQ(row[5].find_first_not_of("0123456789"), std::string::npos) << "TimeTicks: " << row[5];
  EXPECT_EQ(row[6], "ops desk");
  EXPECT_EQ(row[7], Get(".1.3.6.1.2.1.1.5.0"));
  EXPECT_EQ(row[8], "Lab 7");
  EXPECT_EQ(row[9], "72");
  EXPECT_FALSE(noData());
}

TEST_F(SnmpdMonitor, TabularRowsEqualSnmpwalkInstanceByInstance) {
  struct Case {
    const char* table;
    std::vector<std::string> columns;
    bool objectInstance;
  };
  const Case cases[] = {
      {"ifTable",
       {"1.3.6.1.2.1.2.2.1.1", "1.3.6.1.2.1.2.2.1.2", "1.3.6.1.2.1.2.2.1.3", "1.3.6.1.2.1.2.2.1.4"},
       true},
      {"ipAddrTable",
       {"1.3.6.1.2.1.4.20.1.1", "1.3.6.1.2.1.4.20.1.2", "1.3.6.1.2.1.4.20.1.3"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    RowLink::Clear();
    Start(c.table, port_, kCommunity);
    ASSERT_NE(WaitForSample(60), "0000000000000000");
    std::vector<std::string> expected;
    for (const auto& [instance, values] : Walk(c.columns)) {
      std::string row = std::string(c.table) + "|Input Only|127.0.0.1";
      for (const std::string& v : values) row += "|" + v;
      if (c.objectInstance) row += "|" + instance;
      expected.push_back(row);
    }
    // With nothing from snmpwalk, an empty list of rows would pass the comparison below.
    ASSERT_FALSE(expected.empty());
    std::vector<std::string> rows = RowLink::Rows();
    std::sort(rows.begin(), rows.end());
    // The map orders instances as text, with 10 before 2, which need not be the order of the
    // monitor's rows.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rows, expected);
    ASSERT_TRUE(StopAndJoin());
    ResetWorker();
  }
}

TEST_F(SnmpdMonitor, AnAgentThatStopsAnsweringGetsANoDataStatusUntilItAnswersAgain) {
  ASSERT_NE(snmpd_, nullptr);
  Start("ifTable", port_, kCommunity);
  std::string stamp = WaitForSample(30);
  ASSERT_NE(stamp, "0000000000000000");
  EXPECT_FALSE(noData());
  // SIGSTOP leaves the process and its socket in place, so requests go unanswered as with a hung
  // agent; a killed one would make the kernel report a closed port.
  ASSERT_EQ(kill(snmpd_->pid(), SIGSTOP), 0);
  RowLink::Clear();
  WakeMonitor();
  const auto end = Clock::now() + std::chrono::seconds(30);
  while (!noData() && Clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // EXPECT and not ASSERT: the test has to go on to SIGCONT, or the daemon the suite shares would
  // stay stopped.
  EXPECT_TRUE(noData()) << "no rows in a cycle";
  EXPECT_TRUE(RowLink::Rows().empty());
  ASSERT_EQ(kill(snmpd_->pid(), SIGCONT), 0);
  // The cycle without rows gets up to a second to store its stamp before the next wake; whether it
  // did is not checked.
  stamp = WaitForSample(1, stamp);
  WakeMonitor();
  const auto back = Clock::now() + std::chrono::seconds(30);
  while (noData() && Clock::now() < back)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(noData()) << "withdrawn when rows arrive again";
  EXPECT_FALSE(RowLink::Rows().empty());
}

}  // namespace
