// The MIB table monitor's paths beside the plain walk, against net-snmp's snmpd on
// 127.0.0.1 and ::1: the internal-output line of a wide row within its 4,999 bytes, the
// source each agent's rows go to, each agent's own previous values in a table of rates,
// and, in children inside network namespaces of their own, Agent_Name without the local
// domain, IPv6 agents beside IPv4 ones and a process whose IPv6 sockets are refused.
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "mib_monitor_fixture.h"
#include "namespace_child.h"
#include "qtest/child_entry.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/test_directory.h"
#include "xdpudp/internal_routing.h"
#include "xdpudp/local_host.h"

namespace {

using snmp_test::Clock;
using snmp_test::Monitor;
using snmp_test::RowLink;
// Runs the monitor against an snmpd that the code starts itself and compares the rows RowLink
// collected with values fixed in snmpd.conf. The tests of MonitorPaths share one Snmpd and follow
// one order: build a table model, start the agents, wait for a cycle's stamp, join the worker,
// then read the rows. The namespace test hands its cases to a child process as environment
// variables; there NamespaceMonitor drives the same fixture by hand and prints lines, which the
// parent filters, sorts and compares.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new RowLink);

const std::string kCommunity = "pathsC0mm";
const std::string kDescription(200, 'd');
constexpr const char* kNoSample = "0000000000000000";

std::string Program(const std::string& name) {
  for (const char* dir : {"/usr/sbin", "/usr/bin"}) {
    std::string path = std::string(dir) + "/" + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string field; std::getline(in, field, separator);) out.push_back(field);
  return out;
}

// snmpd answering on 127.0.0.1, 127.0.0.5, 127.0.0.7, 127.0.0.8 and ::1 at one port,
// sysDescr.0 200 letters long.
class Snmpd {
 public:
  // Failure leaves port_ at 0 and the reason in why_ rather than throwing, so a user has to check
  // port() before building an agent item.
  explicit Snmpd(const std::string& dir) {
    if (Program("snmpd").empty() || Program("snmpget").empty()) {
      why_ = "snmpd or snmpget is not installed (Debian packages snmpd, snmp)";
      return;
    }
    // The free port is found before snmpd binds it, so another process can take it in between; a
    // new attempt picks a port again and rewrites the configuration.
    for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
      const uint16_t port = qtest::FreeLoopbackPort(SOCK_DGRAM);
      const std::string p = std::to_string(port);
      std::ofstream(dir + "/snmpd.conf")
          << "agentAddress udp:127.0.0.1:" << p << ",udp:127.0.0.5:" << p << ",udp:127.0.0.7:" << p
          << ",udp:127.0.0.8:" << p << ",udp6:[::1]:" << p << "\n"
          << "rocommunity " << kCommunity << " 127.0.0.0/8\n"
          << "rocommunity6 " << kCommunity << " ::1\n"
          << "sysdescr " << kDescription << "\nsysname paths-agent\n";
      process_ = std::make_unique<qtest::ChildProcess>(
          std::vector<std::string>{Program("snmpd"), "-f", "-Lf", dir + "/snmpd.log", "-C", "-c",
                                   dir + "/snmpd.conf", "-p", dir + "/snmpd.pid"},
          std::vector<std::string>{"SNMP_PERSISTENT_DIR=" + dir, "MIBS=", "HOME=" + dir});
      // Fifty rounds with pauses of 100 ms come to about 5 seconds, plus the time snmpget itself
      // waits. Setting port_ ends both loops, and it happens only after an answer over IPv4 and
      // one over IPv6, since the tests use both.
      for (int i = 0; i < 50 && port_ == 0; ++i) {
        if (Answers("127.0.0.1:" + p) && Answers("udp6:[::1]:" + p))
          port_ = port;
        else
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
    if (port_ == 0) why_ = "snmpd did not answer on 127.0.0.1 and ::1 (log: " + dir + "/snmpd.log)";
  }
  uint16_t port() const { return port_; }
  const std::string& why() const { return why_; }
  // The agent as an AGENTINFO item on the address.
  std::string Agent(const std::string& address) const {
    return "{" + address + "[" + std::to_string(port_) + "] " + kCommunity + "}";
  }

 private:
  static bool Answers(const std::string& target) {
    // One request with a one-second wait and no retry, because the constructor does the repeating.
    // Looking for the sysname from snmpd.conf, and not just for some output, keeps another agent's
    // answer or an error text from counting.
    std::optional<std::string> out =
        qtest::RunProgram({Program("snmpget"), "-v1", "-c", kCommunity, "-On", "-Oqv", "-M",
                           "/dev/null", "-t", "1", "-r", "0", target, ".1.3.6.1.2.1.1.5.0"},
                          "");
    return out && out->find("paths-agent") != std::string::npos;
  }

  std::unique_ptr<qtest::ChildProcess> process_;
  uint16_t port_ = 0;
  std::string why_;
};

// The 32-bit number a row carries in machine order.
uint32_t Number(const std::string& bytes) {
  // Starting from zero and copying at most four bytes lets a short value be read without passing
  // its end; an empty string gives 0.
  uint32_t value = 0;
  memcpy(&value, bytes.data(), std::min(bytes.size(), sizeof value));
  return value;
}

class MonitorPaths : public Monitor {
 protected:
  static void SetUpTestSuite() { snmpd_ = new Snmpd(qtest::FreshDirectory("snmpd")); }
  static void TearDownTestSuite() {
    delete snmpd_;
    snmpd_ = nullptr;
  }
  void SetUp() override {
    Monitor::SetUp();
    ASSERT_NE(snmpd_->port(), 0) << snmpd_->why();
  }
  static Snmpd* snmpd_;
};
Snmpd* MonitorPaths::snmpd_ = nullptr;

TEST_F(MonitorPaths, TheInternalOutputLineOfAWideRowStopsBefore4999Bytes) {
  // Forty copies of the 200-letter sysDescr.0: a row of about 8,000 bytes.
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back("descr" + std::to_string(i));
  TableEntry* wide = snmp_test::AddMibTable(anchor_.get(), mib_.application, "wide", {});
  for (const std::string& name : names)
    snmp_test::AddColumn(anchor_.get(), wide->pSE,
                         {name.c_str(), "D", "200", "1.3.6.1.2.1.1.1.0", false});
  // The columns were added after AddMibTable got an empty list, so the count is set by hand: 40 +
  // 2 = 42, the two being the Agent_Info and Agent_Name values that come first in a row.
  wide->AttrCount = static_cast<int16_t>(names.size() + 2);
  InternalRoutingBlock* block = xdpudp::CreateInternalRoutingBlock(anchor_.get(), "WIDEROUTE");
  ASSERT_NE(block, nullptr);
  block->pOutputTable = wide;
  wide->pIRB = block;

  StartAgents("wide", snmpd_->Agent("127.0.0.1"));
  ASSERT_NE(WaitForSample(30), kNoSample);
  ASSERT_TRUE(StopAndJoin());
  std::vector<std::vector<std::string>> rows = RowLink::Values();
  ASSERT_EQ(rows.size(), 1u);
  size_t rowBytes = 0;
  for (const std::string& value : rows[0]) rowBytes += value.size();
  EXPECT_GT(rowBytes, 8000u) << "the row itself keeps every value";
  EXPECT_EQ(rows[0].back(), kDescription);
  // Only whole values go into the line: the one that would pass 4999 bytes ends it.
  EXPECT_LE(block->Data_Length, 4999);
  // A value adds its 200 letters and at most two more bytes. With 202 bytes or more left, another
  // value would have fitted, so a line that ended at the right place is 4,798 to 4,999 bytes long;
  // a shorter one stopped too early.
  EXPECT_GT(block->Data_Length, 4999 - 202);
  wide->pIRB = nullptr;
  xdpudp::RemoveTableFromIRB(anchor_.get(), block, wide);
}

TEST_F(MonitorPaths, EachAgentsRowsGoToItsOwnSourceElseTheLocalHostsElseTheFirst) {
  const char* host = QAV0_LocalHostNameString();
  ASSERT_NE(host, nullptr);
  std::string upperHost = host;
  for (char& c : upperHost) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* table;
    std::vector<std::string> sourceNames;  // after the table's first source
    bool localHostSource;                  // the ::1 agent's rows go to the last of them
  };
  // The IPv4 agent finds a source under its own name in both cases. The ::1 agent has none: in the
  // first case its rows go to the source named after the local host, in the second, without such a
  // source, to the table's first. "Elsewhere" matches no agent and must get no rows.
  const Case cases[] = {
      {"sourcedByName", {"127.0.0.1", upperHost, "Elsewhere"}, true},
      {"sourcedFirst", {"Elsewhere", "127.0.0.1"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    RowLink::Clear();
    TableEntry* table = snmp_test::AddMibTable(anchor_.get(), mib_.application, c.table,
                                               {{"sysName", "D", "64", "1.3.6.1.2.1.1.5.0", false},
                                                {"_DataSourceName", "D", "64", nullptr, false}});
    for (const std::string& name : c.sourceNames) {
      SourceEntry* source =
          QAVP_InitializeSourceEntry(anchor_.get(), table, "SNMP", nullptr, name.c_str(), nullptr);
      ASSERT_NE(source, nullptr);
      for (const snmp_test::MibColumn& column :
           {snmp_test::MibColumn{"Agent_Info", "D", "16", nullptr, false},
            snmp_test::MibColumn{"Agent_Name", "D", "64", nullptr, false},
            snmp_test::MibColumn{"sysName", "D", "64", "1.3.6.1.2.1.1.5.0", false},
            snmp_test::MibColumn{"_DataSourceName", "D", "64", nullptr, false}})
        snmp_test::AddColumn(anchor_.get(), source, column);
      ++table->SourceCount;
    }
    // A source without a node name is expected in the row as one blank, not as an empty value.
    const std::string first =
        table->pSE->pSourceNodeName != nullptr ? table->pSE->pSourceNodeName : " ";
    StartAgents(c.table, snmpd_->Agent("::1") + "," + snmpd_->Agent("127.0.0.1"));
    ASSERT_NE(WaitForSample(30), kNoSample);
    ASSERT_TRUE(StopAndJoin());
    std::vector<std::string> rows = RowLink::Rows();
    std::sort(rows.begin(), rows.end());
    const std::string local = c.localHostSource ? upperHost : first;
    std::vector<std::string> expected = {
        std::string(c.table) + "|Input Only|127.0.0.1|paths-agent|127.0.0.1",
        std::string(c.table) + "|Input Only|::1|paths-agent|" + local};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rows, expected);
    ResetWorker();
  }
}

TEST_F(MonitorPaths, EachAgentOfARateTableKeepsItsOwnPreviousValues) {
  // sysUpTime.0 as a delta: hundredths of a second since the agent's last sample.
  TableEntry* table = snmp_test::AddMibTable(anchor_.get(), mib_.application, "uptimeDelta",
                                             {{"upDelta", "#", "4", "1.3.6.1.2.1.1.3.0", false}});
  ASSERT_NE(table->TableIncludeRateType, 0) << "the model marks the table as one of rates";
  StartAgents("uptimeDelta", snmpd_->Agent("127.0.0.1") + "," + snmpd_->Agent("::1"));
  const std::string firstCycle = WaitForSample(30);
  ASSERT_NE(firstCycle, kNoSample);
  {
    std::lock_guard<std::mutex> hold(extension_.SNMPMonitorNodeLock);
    for (SNMPMonitorNodeEntry* agent = extension_.pSMNE; agent != nullptr; agent = agent->pNext)
      EXPECT_NE(agent->pAttrEntry, nullptr) << agent->NodeName << " has its own attributes";
  }
  // The pause sets the size of the next delta: 2.5 seconds are about 250 hundredths. WakeMonitor
  // then starts the second cycle without waiting for the interval to pass.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  WakeMonitor();
  ASSERT_GT(WaitForSample(30, firstCycle), firstCycle);
  ASSERT_TRUE(StopAndJoin());
  std::vector<std::vector<std::string>> rows = RowLink::Values();
  ASSERT_EQ(rows.size(), 4u) << "two agents, two cycles";
  // Rows 0 and 1 are from the first cycle, which had no earlier sample to subtract, so the check
  // starts at row 2.
  for (size_t i = 2; i < 4; ++i) {
    SCOPED_TRACE(rows[i][1]);
    // About 250 hundredths since the same agent's first sample; the other agent's sample
    // was taken moments before, which a shared previous value would give instead.
    EXPECT_GE(Number(rows[i][2]), 200u);
    EXPECT_LE(Number(rows[i][2]), 2000u);
  }
}

// seccomp: socket(AF_INET6, ...) fails with EAFNOSUPPORT in the calling thread and the
// threads it starts later.
bool RefuseIpv6Sockets() {
  // The last two numbers of a BPF_JUMP are the instructions to skip when the comparison holds and
  // when it fails. A socket(AF_INET6) call passes all three comparisons and reaches the ERRNO
  // return. Another system call skips three instructions at the __NR_socket test and lands on the
  // last ALLOW. The architecture comes first because system call numbers differ between
  // architectures; a call from another one is let through.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_INET6, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EAFNOSUPPORT & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  // Without PR_SET_NO_NEW_PRIVS the kernel refuses a filter from an unprivileged thread, so it
  // goes first. An installed filter cannot be taken off again, which is why this belongs in a
  // child process.
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// One poll cycle of the system table inside the namespace, with snmpd of its own; the
// agents are the names of SNMP_TEST_AGENTS. Prints "row NAME" for each row's Agent_Name
// and "nodata NODE FLAG" for each agent.
class NamespaceMonitor : public Monitor {
 public:
  // testing::Test leaves TestBody pure virtual; the empty one lets the fixture be created as a
  // plain object, outside GoogleTest's own run.
  void TestBody() override {}
  void Run() {
    SetUp();
    Snmpd snmpd(std::getenv("SNMP_TEST_DIR"));
    ASSERT_NE(snmpd.port(), 0) << snmpd.why();
    // The filter goes in after snmpd is up and before the monitor starts. Child processes and new
    // threads inherit it: earlier, snmpd could not open its ::1 socket; later, a running monitor
    // thread would escape it.
    if (std::getenv("SNMP_TEST_REFUSE_IPV6") != nullptr)
      ASSERT_TRUE(RefuseIpv6Sockets()) << "seccomp refused the filter";
    std::string agents;
    for (const std::string& name : Split(std::getenv("SNMP_TEST_AGENTS"), ','))
      agents += (agents.empty() ? "" : ",") + snmpd.Agent(name);
    StartAgents("system", agents);
    const std::string stamp = WaitForSample(60);
    EXPECT_TRUE(StopAndJoin());
    for (const std::vector<std::string>& row : RowLink::Values())
      printf("row %s\n", row.size() > 1 ? row[1].c_str() : "?");
    for (SNMPMonitorNodeEntry* agent = extension_.pSMNE; agent != nullptr; agent = agent->pNext)
      printf("nodata %s %d\n", agent->NodeName, agent->MonitorNodeNoDataSend);
    printf("sample %s\n", stamp == kNoSample ? "none" : "taken");
    fflush(stdout);
    TearDown();
  }
};

QTEST_CHILD(MonitorOneCycle) { NamespaceMonitor().Run(); }

TEST(MonitorNamespaces, AgentNamesAddressFamiliesAndRefusedIpv6Sockets) {
  struct Case {
    const char* what;
    std::vector<std::string> environment;
    std::vector<std::string> lines;  // sorted
  };
  // In the domain case agent5.lab.example ends in .lab.example and becomes agent5;
  // agent7.otherlab.example ends in lab.example, but an r stands before it and not a dot;
  // agent8.lab.example.net has the domain in the middle. The nodata lines show NodeName, which
  // keeps the full name. With IPv6 refused, ::1 gets flag 1 and no row, yet the cycle still stores
  // a sample.
  const Case cases[] = {
      {"the local domain is cut only where it ends the name after a dot",
       {"SNMP_TEST_AGENTS=agent5.lab.example,agent7.otherlab.example,agent8.lab.example.net",
        "QAV_USE_DOMAIN_NAME=Y", "QAV_TCPIP_DOMAIN_NAME=lab.example"},
       {"nodata agent5.lab.example 0", "nodata agent7.otherlab.example 0",
        "nodata agent8.lab.example.net 0", "row agent5", "row agent7.otherlab.example",
        "row agent8.lab.example.net", "sample taken"}},
      {"an IPv6 agent before an IPv4 one: each on its own family's socket",
       {"SNMP_TEST_AGENTS=::1,127.0.0.1"},
       {"nodata 127.0.0.1 0", "nodata ::1 0", "row 127.0.0.1", "row ::1", "sample taken"}},
      {"IPv6 sockets refused: the IPv6 agent has no data, the IPv4 one its row",
       {"SNMP_TEST_AGENTS=::1,127.0.0.1", "SNMP_TEST_REFUSE_IPV6=1"},
       {"nodata 127.0.0.1 0", "nodata ::1 1", "row 127.0.0.1", "sample taken"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string output;
    snmp_test::RunInNamespace("MonitorOneCycle", c.environment, &output,
                              "127.0.0.1 localhost\n127.0.0.5 agent5.lab.example\n"
                              "127.0.0.7 agent7.otherlab.example\n"
                              "127.0.0.8 agent8.lab.example.net\n::1 localhost\n");
    std::vector<std::string> lines;
    for (const std::string& line : Split(output, '\n'))
      if (line.rfind("row ", 0) == 0 || line.rfind("nodata ", 0) == 0 ||
          line.rfind("sample ", 0) == 0)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    // std::unique drops only neighbouring duplicates, so it has to follow the sort. A line printed
    // twice counts once.
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    EXPECT_EQ(lines, c.lines) << output;
  }
}

}  // namespace
