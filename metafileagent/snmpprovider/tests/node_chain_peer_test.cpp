// The managed node chain end to end, inside a network namespace whose /etc/hosts names
// snmpd on 127.0.0.2 agentnode (namespace_child.h): the provider started by the test
// starter with its own SNMP worker against the data-collector double, a list file named
// by the configuration file of list files, and a compiled application of net-snmp's
// enterprise. MNLADD from the collector starts the application's collection on the node,
// whose rows reach the collector, and the list file gains the node; MNLREMOVE stops the
// collection and marks the node removed. URL requests, which only the HTTP provider
// carries out, are released unanswered.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "namespace_child.h"
#include "qtest/child_entry.h"
#include "qtest/child_process.h"
#include "snmp_starter.h"
#include "standalone_run.h"
#include "stream_peer.h"
#include "xdpudp/action_entry.h"
#include "xdpudp/action_worker.h"
#include "xdpudp/anchor.h"
#include "xdpudp/compiler.h"
#include "xdpudp/entries.h"
#include "xdpudp/model.h"
#include "xdpudp/snmp_agents.h"
#include "xdpudp/snmp_node_lists.h"
#include "xdpudp/storage.h"

namespace {

using Bytes = std::vector<uint8_t>;
using xdpudp::testing::WaitUntil;

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Program(const std::string& name) {
  for (const char* dir : {"/usr/sbin", "/usr/bin"}) {
    std::string path = std::string(dir) + "/" + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The descriptions of the dp_data rows of the table that has a Descr attribute.
std::vector<std::string> Descriptions(datacollector::StreamPeer& collector) {
  std::vector<std::string> found;
  for (const Bytes& request : collector.Requests()) {
    if (datacollector::RequestType(request) != datacollector::kDpData) continue;
    std::string name;
    for (const auto& [field, value] : datacollector::Fields(request)) {
      if (field == 0x50) name = Text(value);
      if (field == 0x51 && name == "Descr") found.push_back(Text(value));
    }
  }
  return found;
}

// The status of the action result the collector received for the ActionID, or null.
std::optional<int32_t> ResultStatus(datacollector::StreamPeer& collector, uint32_t id) {
  for (const Bytes& request : collector.Requests()) {
    if (datacollector::RequestType(request) != datacollector::kDpProvideActionResult) continue;
    auto fields = datacollector::Fields(request);
    bool ours = false;
    for (const auto& [field, value] : fields)
      if (field == 0x120 && value.size() == 4)
        ours = (uint32_t{value[0]} << 24 | uint32_t{value[1]} << 16 | uint32_t{value[2]} << 8 |
                value[3]) == id;
    if (!ours) continue;
    for (const auto& [field, value] : fields)
      if (field == 0x11 && value.size() == 4)
        return static_cast<int32_t>(uint32_t{value[0]} << 24 | uint32_t{value[1]} << 16 |
                                    uint32_t{value[2]} << 8 | value[3]);
  }
  return std::nullopt;
}

// The SNMP workers serving the table.
int Serving(DP_Anchor* anchor, const char* table) {
  int count = 0;
  BSS1_GetLock(&anchor->GlobalActionTaskLock);
  for (ActionWorkerTaskEntry* w = anchor->pAW; w != nullptr; w = w->pNext) {
    SNMPWorkerTaskExtension* e = w->pWorkerTaskExtension;
    if (w->ActionWorkerType == QAVP_ACTION_SNMP && e != nullptr && e->pSNMPmibGroup != nullptr &&
        strcmp(e->pSNMPmibGroup->TableName, table) == 0)
      ++count;
  }
  BSS1_ReleaseLock(&anchor->GlobalActionTaskLock);
  return count;
}

const char* kNetSnmpMetafile =
    "//SNMP TEXT\n"
    "//APPL NETSNMP net-snmp 1.3.6.1.4.1.8072 @net-snmp agents\n"
    "//NAME System K 300\n"
    "//ATTRIBUTES\n"
    "Descr D 128 1.3.6.1.2.1.1.1.0 @System description\n"
    "Where D 128 1.3.6.1.2.1.1.6.0\n"
    "Contact D 128 1.3.6.1.2.1.1.4.0\n";

QTEST_CHILD(NodeChain) {
  const std::string dir = getenv("SNMP_TEST_DIR");
  const char* source = getenv("QUENDAL_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::string golden = std::string(source) + "/tests/fixtures/snmp/node_lists/";
  const std::string snmpd = Program("snmpd");
  ASSERT_FALSE(snmpd.empty()) << "snmpd is not installed (Debian package snmpd)";
  std::ofstream(dir + "/snmpd.conf") << "agentAddress udp:127.0.0.2:161\n"
                                        "rocommunity public 127.0.0.0/8\n"
                                        "syslocation Rack 7\n"
                                        "syscontact ops desk\n";
  qtest::ChildProcess agent({snmpd, "-f", "-Lf", dir + "/snmpd.log", "-C", "-c",
                             dir + "/snmpd.conf", "-p", dir + "/snmpd.pid"},
                            {"SNMP_PERSISTENT_DIR=" + dir, "MIBS=", "HOME=" + dir});
  ASSERT_TRUE(agent.started());
  ASSERT_TRUE(
      xdpudp::testing::UseProductProfile(dir, "PRODUCT_CODE=vq\nSNMPLIST_FILE_NAME=lists.cfg\n"))
      << "the profile writer did not run";
  std::ofstream(dir + "/lists.cfg") << Slurp(golden + "chain_before.cfg");
  std::ofstream(dir + "/chain.lst") << Slurp(golden + "chain_before.lst");

  datacollector::StreamPeer collector;
  ASSERT_TRUE(collector.ok());
  snmp_test::SNMPProviderStarter starter(collector.port());
  std::string why;
  DP_Anchor* anchor = starter.Start(20000, &why);
  ASSERT_NE(anchor, nullptr) << why;
  std::ofstream(dir + "/netsnmp.mdl") << kNetSnmpMetafile;
  int reason = 0;
  int already = 0;
  ASSERT_NE(QAVP_ConstructApplDataModel(anchor, (dir + "/netsnmp.mdl").c_str(), -1, 0, &reason,
                                        &already, 1),
            nullptr)
      << "reason " << reason;

  // The configuration file names the list file; its load rewrites the configuration file
  // and queues the list to the list server.
  QAVP_ReadSNMPManagedNodeListConfigFile(anchor);
  ManagedNodeListEntry* list = QAVP_LocateManagedNodeListFromListName("chainlist");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(Slurp(dir + "/lists.cfg"), Slurp(golden + "chain_after.cfg"));
  {
    std::lock_guard<std::mutex> hold(starter.listServer().QueueLock);
    EXPECT_EQ(starter.listServer().pQueue, list) << "the list reached the list server's queue";
  }

  // The collector's requests name the subnode of an active source, as situations do.
  ASSERT_NE(snmp_test::AddActiveSubnodeSource(anchor, "host1"), nullptr);

  auto request = [&](uint32_t id, const char* parm) {
    datacollector::ActionRequest action;
    action.actionType = QAVP_ACTION_SITUATION;
    action.actionID = id;
    action.parm = parm;
    action.owner = "SIT1";
    action.name = "DP_CONFIG";
    action.node = "host1:ORDERSTABLE1AB";
    return collector.Push(datacollector::ProvideAction(action));
  };
  ASSERT_TRUE(request(21, "MNLADD LIST=chainlist NODE=agentnode"));
  ASSERT_TRUE(WaitUntil([&] { return ResultStatus(collector, 21).has_value(); }, 30000))
      << "no result of MNLADD\n"
      << Slurp(dir + "/snmpd.log");
  EXPECT_EQ(ResultStatus(collector, 21), 0);
  EXPECT_EQ(list->NodeCount, 2);
  EXPECT_EQ(Slurp(dir + "/chain.lst"), Slurp(golden + "chain_added.lst"));
  ASSERT_TRUE(WaitUntil([&] { return !Descriptions(collector).empty(); }, 30000))
      << "no row of the node's System table reached the collector";
  EXPECT_FALSE(Descriptions(collector).front().empty());
  EXPECT_EQ(Serving(anchor, "System"), 1);

  // URL requests are the HTTP provider's: the automation server of this SNMP provider
  // releases them unanswered, before the remove behind them is carried out.
  ASSERT_TRUE(request(23, "URLADD URL=http://127.0.0.1:9/page USER=SIT1"));
  ASSERT_TRUE(request(24, "URLREMOVE URL=http://127.0.0.1:9/page USER=SIT1"));
  ASSERT_TRUE(request(22, "MNLREMOVE LIST=chainlist NODE=agentnode"));
  ASSERT_TRUE(WaitUntil([&] { return ResultStatus(collector, 22).has_value(); }, 30000))
      << "no result of MNLREMOVE";
  EXPECT_EQ(ResultStatus(collector, 22), 0);
  EXPECT_FALSE(ResultStatus(collector, 23).has_value()) << "URLADD was answered";
  EXPECT_FALSE(ResultStatus(collector, 24).has_value()) << "URLREMOVE was answered";
  EXPECT_TRUE(WaitUntil([&] { return Serving(anchor, "System") == 0; }, 30000))
      << "the collection did not stop";
  EXPECT_EQ(Slurp(dir + "/chain.lst"), Slurp(golden + "chain_after.lst"));

  EXPECT_TRUE(starter.Stop(30000));
}

TEST(NodeChain, MNLADDCollectsAndMNLREMOVEStopsInNamespace) {
  std::string output;
  snmp_test::RunInNamespace("NodeChain", {}, &output);
}

}  // namespace
