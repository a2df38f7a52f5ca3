// The SNMP worker task end to end: the provider started by the test starter against the
// data-collector double, a MIB metafile compiled into it, and collection starts queued to
// the automation server as the collector's link queues them. The runtime's allocation
// gives the first start an SNMP worker that polls snmpd; its rows at the double equal
// snmpget's values; a second start with a shorter interval joins the same worker; the
// provider's end stops the worker in time; the community reaches no request and no file.
// A tabular table's rows at the double equal snmptable's of the same columns, and a
// summarised table's rows wait in the summary until its interval ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/test_directory.h"
#include "snmp_starter.h"
#include "standalone_run.h"
#include "stream_peer.h"
#include "xdpudp/action_entries.h"
#include "xdpudp/action_entry.h"
#include "xdpudp/action_worker.h"
#include "xdpudp/anchor.h"
#include "xdpudp/automation_server.h"
#include "xdpudp/compiler.h"
#include "xdpudp/model.h"
#include "xdpudp/snmp_agents.h"
#include "xdpudp/time_stamp.h"

namespace {

using Bytes = std::vector<uint8_t>;
using xdpudp::testing::WaitUntil;

const std::string kCommunity = "w0rkerPeerC0mm";

std::string Program(const std::string& name) {
  for (const char* dir : {"/usr/sbin", "/usr/bin"}) {
    std::string path = std::string(dir) + "/" + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The "name=value," pairs of the dp_data requests of the table.
std::vector<std::string> DataRows(datacollector::StreamPeer& collector, const std::string& table) {
  std::vector<std::string> rows;
  for (const Bytes& request : collector.Requests()) {
    if (datacollector::RequestType(request) != datacollector::kDpData) continue;
    std::string row;
    std::string name;
    bool ofTable = false;
    for (const auto& [field, value] : datacollector::Fields(request)) {
      if (field == 0x50) name = Text(value);
      if (field == 0x51) row += name + "=" + Text(value) + ",";
      if (field == 0x51 && name == "Descr") ofTable = table == "System";
    }
    if (ofTable) rows.push_back(row);
  }
  return rows;
}

std::vector<std::string> FilesHolding(const std::string& directory, const std::string& text) {
  std::vector<std::string> found;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(directory, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.find(text) != std::string::npos) found.push_back(it->path().string());
  }
  return found;
}

const char* kMibMetafile =
    "//SNMP TEXT\n"
    "//APPL MIB2 mib-2 1.3.6.1.2.1 @The system group\n"
    "//NAME System K 300\n"
    "//ATTRIBUTES\n"
    "Agent_Info D 64\n"
    "Agent_Name D 64\n"
    "Descr D 128 1.3.6.1.2.1.1.1.0 @System description\n"
    "Where D 128 1.3.6.1.2.1.1.6.0\n";

// The SNMP workers serving the table, and the interval of the first.
int Serving(DP_Anchor* anchor, const char* table, int* interval) {
  int count = 0;
  BSS1_GetLock(&anchor->GlobalActionTaskLock);
  for (ActionWorkerTaskEntry* w = anchor->pAW; w != nullptr; w = w->pNext) {
    SNMPWorkerTaskExtension* e = w->pWorkerTaskExtension;
    if (w->ActionWorkerType != QAVP_ACTION_SNMP || e == nullptr || e->pSNMPmibGroup == nullptr ||
        strcmp(e->pSNMPmibGroup->TableName, table) != 0)
      continue;
    if (count++ == 0) {
      std::lock_guard<std::mutex> hold(e->SWKEparameterLock);
      *interval = e->Interval;
    }
  }
  BSS1_ReleaseLock(&anchor->GlobalActionTaskLock);
  return count;
}

void QueueStart(DP_Anchor* anchor, int id, const std::string& parameter) {
  ActionEntry* e = QAVP_AllocateActionEntry(anchor);
  ASSERT_NE(e, nullptr);
  BSS1_GetLock(&e->EntryLock);
  e->ActionName = xdpudp::CopyActionText("SNMPSTARTGET");
  e->ActionOwner = xdpudp::CopyActionText("SIT1");
  e->SourceNode = xdpudp::CopyActionText("node1");
  e->ActionParm = xdpudp::CopyActionText(parameter.c_str());
  e->ActionType = QAVP_ACTION_SNMP;
  e->ActionID = id;
  e->ActionFieldCount = 5;
  e->ActionStatus = 0;
  e->AutoStartEntry = 1;
  BSS1_ReleaseLock(&e->EntryLock);
  ASSERT_EQ(QAVP_EnqueueActionToServer(anchor, e), 1);
}

// snmpd on a free loopback port with the test's community, the product profile with
// MIBSTATUS and the test's work directory; snmpget of one identifier.
class SNMPworkerTask : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Program("snmpd").empty()) << "snmpd is not installed (Debian package snmpd)";
    ASSERT_FALSE(Program("snmpget").empty()) << "snmpget is not installed (Debian package snmp)";
    dir = qtest::FreshDirectory("worker");
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(
        xdpudp::testing::UseProductProfile(dir, "PRODUCT_CODE=vq\nENABLE_SNMP_MIBSTATUS=Y\n"))
        << "the profile writer did not run";
    const std::string work = dir + "/work";
    agentDir = dir + "/snmpd";
    std::filesystem::create_directories(work);
    std::filesystem::create_directories(agentDir + "/persistent");
    QAV0_PutEnv(("QAV_WORK_PATH=" + work + "/").c_str());

    qtest::LoopbackSocket probe = qtest::BindLoopback(SOCK_DGRAM);
    port = probe.port;
    close(probe.fd);
    std::ofstream(agentDir + "/snmpd.conf") << "agentAddress udp:127.0.0.1:" << port << "\n"
                                            << "rocommunity " << kCommunity << " 127.0.0.1\n"
                                            << "syslocation Rack 12\nsysname worker-agent\n";
    snmpd = std::make_unique<qtest::ChildProcess>(
        std::vector<std::string>{Program("snmpd"), "-f", "-Lf", agentDir + "/snmpd.log", "-C", "-c",
                                 agentDir + "/snmpd.conf", "-p", agentDir + "/snmpd.pid"},
        std::vector<std::string>{"SNMP_PERSISTENT_DIR=" + agentDir + "/persistent",
                                 "MIBS=", "HOME=" + agentDir});
    ASSERT_TRUE(WaitUntil([&] { return !snmpget(".1.3.6.1.2.1.1.6.0").empty(); }, 10000))
        << "snmpd did not answer";
  }
  std::string snmpget(const std::string& oid) {
    std::optional<std::string> out =
        qtest::RunProgram({Program("snmpget"), "-v1", "-c", kCommunity, "-On", "-Oqv", "-M",
                           "/dev/null", "127.0.0.1:" + std::to_string(port), oid},
                          "");
    std::string text = out.value_or("");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
      text = text.substr(1, text.size() - 2);
    return text;
  }
  std::string agentInfo() const {
    return "AGENTINFO=({127.0.0.1[" + std::to_string(port) + "] " + kCommunity + "})";
  }

  std::string dir;
  std::string agentDir;
  uint16_t port = 0;
  std::unique_ptr<qtest::ChildProcess> snmpd;
};

TEST_F(SNMPworkerTask, StartsPollSnmpdOnOneWorkerUntilTheProviderEnds) {
  datacollector::StreamPeer collector;
  ASSERT_TRUE(collector.ok());
  snmp_test::SNMPProviderStarter starter(collector.port());
  std::string why;
  DP_Anchor* anchor = starter.Start(20000, &why);
  ASSERT_NE(anchor, nullptr) << why;
  std::ofstream(dir + "/mib2.mdl") << kMibMetafile;
  int reason = 0;
  int already = 0;
  ApplicationEntry* mib =
      QAVP_ConstructApplDataModel(anchor, (dir + "/mib2.mdl").c_str(), -1, 0, &reason, &already, 1);
  ASSERT_NE(mib, nullptr) << "reason " << reason;

  const std::string agent = agentInfo();
  QueueStart(anchor, 7, "APPLNAME=MIB2 ATTRGROUP=SYSTEM " + agent + " INTERVAL=120");
  ASSERT_TRUE(WaitUntil([&] { return !DataRows(collector, "System").empty(); }, 30000))
      << "no row of the System table reached the collector";
  const std::string expected = "Agent_Info=Input Only,Agent_Name=127.0.0.1,Descr=" +
                               snmpget(".1.3.6.1.2.1.1.1.0").substr(0, 128) + ",Where=Rack 12,";
  EXPECT_EQ(DataRows(collector, "System").front(), expected);
  int interval = 0;
  EXPECT_EQ(Serving(anchor, "System", &interval), 1);
  EXPECT_EQ(interval, 120);

  // A second start with a shorter interval joins the serving worker.
  QueueStart(anchor, 8, "APPLNAME=MIB2 ATTRGROUP=SYSTEM " + agent + " INTERVAL=45");
  EXPECT_TRUE(WaitUntil(
      [&] {
        int seconds = 0;
        return Serving(anchor, "System", &seconds) == 1 && seconds == 45;
      },
      10000));
  EXPECT_EQ(Serving(anchor, "System", &interval), 1) << "one worker serves the table";

  // The provider's end stops the worker in its wait.
  const auto stopAsked = std::chrono::steady_clock::now();
  EXPECT_TRUE(starter.Stop(30000));
  EXPECT_LT(std::chrono::steady_clock::now() - stopAsked, std::chrono::seconds(20));
  for (const Bytes& request : collector.Requests())
    EXPECT_EQ(Text(request).find(kCommunity), std::string::npos) << "a request holds the community";
  const char* root = std::getenv("QUENDAL_TEST_ROOT");
  ASSERT_NE(root, nullptr);
  std::vector<std::string> holding;
  for (const std::string& path : FilesHolding(root, kCommunity))
    // The agents' own files (this program's tests each start snmpd with the community).
    if (path.find("/snmpd/") == std::string::npos) holding.push_back(path);
  EXPECT_EQ(holding, std::vector<std::string>{});
}

}  // namespace

namespace {

const char* kSummaryMetafile =
    "//SNMP TEXT\n"
    "//APPL SUMB mib-2 1.3.6.1.2.1 @Summaries of the system group\n"
    "//NAME SysSum K 300\n"
    "//SUMMARY 300\n"
    "//ATTRIBUTES\n"
    "Agent_Info D 64\n"
    "Agent_Name D 64\n"
    "Name D 64 1.3.6.1.2.1.1.5.0 SKEY=1\n"
    "Where D 128 1.3.6.1.2.1.1.6.0\n";

// The clock ahead of the system's by the test's seconds.
std::atomic<int> clockAhead{0};
struct timespec AheadClock() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  now.tv_sec += clockAhead.load();
  return now;
}

// The dp_data requests carrying the attribute with the value (a summary key comes padded
// with blanks to its size).
size_t RowsWith(datacollector::StreamPeer& collector, const std::string& attribute,
                const std::string& wanted) {
  size_t rows = 0;
  for (const Bytes& request : collector.Requests()) {
    if (datacollector::RequestType(request) != datacollector::kDpData) continue;
    std::string name;
    for (const auto& [field, value] : datacollector::Fields(request)) {
      if (field == 0x50) name = Text(value);
      if (field == 0x51 && name == attribute && Text(value).rfind(wanted, 0) == 0 &&
          Text(value).find_first_not_of(std::string(" \0", 2), wanted.size()) == std::string::npos)
        ++rows;
    }
  }
  return rows;
}

}  // namespace

// A summarised MIB table: its rows go into the summary, not to the collector, until the
// interval ends; then the interval's summary row reaches the collector.
TEST_F(SNMPworkerTask, ASummarisedTableSendsItsIntervalsSummaryRow) {
  datacollector::StreamPeer collector;
  ASSERT_TRUE(collector.ok());
  std::ofstream(dir + "/summary.mdl") << kSummaryMetafile;
  snmp_test::SNMPProviderStarter starter(collector.port(), {dir + "/summary.mdl"});
  std::string why;
  DP_Anchor* anchor = starter.Start(20000, &why);
  ASSERT_NE(anchor, nullptr) << why;
  ASSERT_NE(starter.applications().at(0), nullptr) << "the metafile did not compile";
  ASSERT_NE(starter.applications()[0]->pTE->pSE->SMB, nullptr) << "the source is summarised";

  // The first cycle: the MIBSTATUS row tells it ended; no row of the table left.
  auto cycles = [&] {
    size_t n = 0;
    for (const Bytes& request : collector.Requests())
      n += datacollector::RequestType(request) == datacollector::kDpData &&
           Text(request).find("Last_Sample_TimeStamp") != std::string::npos &&
           Text(request).find("SysSum") != std::string::npos;
    return n;
  };
  QueueStart(anchor, 7, "APPLNAME=SUMB ATTRGROUP=SYSSUM " + agentInfo() + " INTERVAL=120");
  ASSERT_TRUE(WaitUntil([&] { return cycles() >= 1; }, 30000)) << "no poll cycle ended";
  EXPECT_EQ(RowsWith(collector, "Name", "worker-agent"), 0u) << "the interval is still open";

  // Past the interval's end a start that joins the worker wakes it: that cycle's row ends
  // the interval and its summary row goes out.
  clockAhead = 301;
  xdpudp::SetClock(&AheadClock);
  QueueStart(anchor, 8, "APPLNAME=SUMB ATTRGROUP=SYSSUM " + agentInfo() + " INTERVAL=60");
  EXPECT_TRUE(WaitUntil([&] { return RowsWith(collector, "Name", "worker-agent") > 0; }, 30000))
      << "no summary row reached the collector";
  xdpudp::SetClock(nullptr);
  EXPECT_TRUE(starter.Stop(30000));
}

namespace {

const char* kInterfacesMetafile =
    "//SNMP TEXT\n"
    "//APPL IFMIB mib-2 1.3.6.1.2.1 @The interfaces table\n"
    "//NAME IfTable K 300\n"
    "//ATTRIBUTES\n"
    "Agent_Info D 64\n"
    "Agent_Name D 64\n"
    "Index D 8 1.3.6.1.2.1.2.2.1.1\n"
    "Descr D 64 1.3.6.1.2.1.2.2.1.2\n"
    "Type D 8 1.3.6.1.2.1.2.2.1.3\n"
    "Mtu D 8 1.3.6.1.2.1.2.2.1.4\n";

// "instance;index;descr;type;mtu" of each interfaces row at the collector.
std::vector<std::string> InterfaceRows(datacollector::StreamPeer& collector) {
  std::vector<std::string> rows;
  for (const Bytes& request : collector.Requests()) {
    if (datacollector::RequestType(request) != datacollector::kDpData) continue;
    std::map<std::string, std::string> values;
    std::string name;
    for (const auto& [field, value] : datacollector::Fields(request)) {
      if (field == 0x50) name = Text(value);
      if (field == 0x51) values[name] = Text(value);
    }
    if (values.count("Mtu") == 0) continue;
    rows.push_back(values["_ObjectInstance"] + ";" + values["Index"] + ";" + values["Descr"] + ";" +
                   values["Type"] + ";" + values["Mtu"]);
  }
  return rows;
}

}  // namespace

// A tabular MIB table at the collector equals snmptable -v1 -Cf ';' of the same columns
// (named by the tests' own MIB module), _ObjectInstance carrying each row's instance.
// Other tests add and remove network interfaces of this host while this one runs: each
// row equals the agent's row in one of the listings taken before, during and after the
// poll, and every interface listed before and still there has its row.
TEST_F(SNMPworkerTask, TabularRowsAtTheCollectorEqualSnmptable) {
  ASSERT_FALSE(Program("snmptable").empty()) << "snmptable is not installed (Debian package snmp)";
  const char* source = std::getenv("QUENDAL_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::set<std::string> listed;
  auto listing = [&] {
    std::optional<std::string> table = qtest::RunProgram(
        {Program("snmptable"), "-v1", "-c", kCommunity, "-M",
         std::string(source) + "/tests/fixtures/snmp/mibs", "-m", "TEST-IF-MIB", "-Cf", ";", "-CH",
         "-Ci", "127.0.0.1:" + std::to_string(port), "TEST-IF-MIB::testIfTable"},
        "");
    std::vector<std::string> lines;
    std::istringstream in(table.value_or(""));
    for (std::string line; std::getline(in, line);) {
      if (line.empty()) continue;
      std::string unquoted;
      for (char c : line)
        if (c != '"') unquoted += c;
      lines.push_back(unquoted);
      listed.insert(unquoted);
    }
    return lines;
  };
  auto instances = [](const std::vector<std::string>& lines) {
    std::set<std::string> found;
    for (const std::string& line : lines) found.insert(line.substr(0, line.find(';')));
    return found;
  };
  const std::vector<std::string> before = listing();
  ASSERT_FALSE(before.empty()) << "snmptable listed no interface";

  datacollector::StreamPeer collector;
  ASSERT_TRUE(collector.ok());
  std::ofstream(dir + "/interfaces.mdl") << kInterfacesMetafile;
  snmp_test::SNMPProviderStarter starter(collector.port(), {dir + "/interfaces.mdl"});
  std::string why;
  DP_Anchor* anchor = starter.Start(20000, &why);
  ASSERT_NE(anchor, nullptr) << why;
  ASSERT_NE(starter.applications().at(0), nullptr) << "the metafile did not compile";
  QueueStart(anchor, 7, "APPLNAME=IFMIB ATTRGROUP=IFTABLE " + agentInfo() + " INTERVAL=300");
  EXPECT_TRUE(WaitUntil(
      [&] {
        const std::set<std::string> now = instances(listing());
        const std::set<std::string> polled = instances(InterfaceRows(collector));
        for (const std::string& instance : instances(before))
          if (now.count(instance) != 0 && polled.count(instance) == 0) return false;
        return true;
      },
      30000))
      << "the rows of one poll cycle did not reach the collector";
  EXPECT_TRUE(starter.Stop(30000));
  listing();
  std::vector<std::string> rows = InterfaceRows(collector);
  EXPECT_EQ(instances(rows).size(), rows.size()) << "one row an interface";
  for (const std::string& row : rows) EXPECT_EQ(listed.count(row), 1u) << row;
}
