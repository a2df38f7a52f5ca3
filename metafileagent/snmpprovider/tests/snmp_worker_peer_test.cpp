// The SNMP worker task end to end: the provider started by the test starter against the
// data-collector double, a MIB metafile compiled into it, and collection starts queued to
// the automation server as the collector's link queues them. The runtime's allocation
// gives the first start an SNMP worker that polls snmpd; its rows at the double equal
// snmpget's values; a second start with a shorter interval joins the same worker; the
// provider's end stops the worker in time; the community reaches no request and no file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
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

TEST(SNMPworkerTask, StartsPollSnmpdOnOneWorkerUntilTheProviderEnds) {
  ASSERT_FALSE(Program("snmpd").empty()) << "snmpd is not installed (Debian package snmpd)";
  ASSERT_FALSE(Program("snmpget").empty()) << "snmpget is not installed (Debian package snmp)";
  const std::string dir = qtest::FreshDirectory("worker");
  ASSERT_FALSE(dir.empty());
  ASSERT_TRUE(xdpudp::testing::UseProductProfile(dir, "PRODUCT_CODE=vq\nENABLE_SNMP_MIBSTATUS=Y\n"))
      << "the profile writer did not run";
  const std::string work = dir + "/work";
  const std::string agentDir = dir + "/snmpd";
  std::filesystem::create_directories(work);
  std::filesystem::create_directories(agentDir);
  QAV0_PutEnv(("QAV_WORK_PATH=" + work + "/").c_str());

  qtest::LoopbackSocket probe = qtest::BindLoopback(SOCK_DGRAM);
  const uint16_t port = probe.port;
  close(probe.fd);
  std::ofstream(agentDir + "/snmpd.conf") << "agentAddress udp:127.0.0.1:" << port << "\n"
                                          << "rocommunity " << kCommunity << " 127.0.0.1\n"
                                          << "syslocation Rack 12\n";
  qtest::ChildProcess snmpd({Program("snmpd"), "-f", "-Lf", agentDir + "/snmpd.log", "-C", "-c",
                             agentDir + "/snmpd.conf", "-p", agentDir + "/snmpd.pid"},
                            {"SNMP_PERSISTENT_DIR=" + agentDir, "MIBS=", "HOME=" + agentDir});
  auto snmpget = [&](const std::string& oid) {
    std::optional<std::string> out =
        qtest::RunProgram({Program("snmpget"), "-v1", "-c", kCommunity, "-On", "-Oqv", "-M",
                           "/dev/null", "127.0.0.1:" + std::to_string(port), oid},
                          "");
    std::string text = out.value_or("");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
      text = text.substr(1, text.size() - 2);
    return text;
  };
  ASSERT_TRUE(WaitUntil([&] { return !snmpget(".1.3.6.1.2.1.1.6.0").empty(); }, 10000))
      << "snmpd did not answer";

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

  const std::string agent =
      "AGENTINFO=({127.0.0.1[" + std::to_string(port) + "] " + kCommunity + "})";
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
    if (path.rfind(agentDir, 0) != 0) holding.push_back(path);  // the agent's own file
  EXPECT_EQ(holding, std::vector<std::string>{});
}

}  // namespace
