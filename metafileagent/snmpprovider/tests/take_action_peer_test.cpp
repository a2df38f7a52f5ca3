// Take actions end to end: the provider started by the test starter against the
// data-collector double, with the provider's own SNMP worker. The double pushes actions
// "SNMP" of the owner "SNMP Control": a SET reaches snmpd (read back with snmpget) and its
// status and result text come back to the double; MONITOR START and STOP start and stop a
// collection; MANAGE reaches the network monitoring server's queue. A TRAPEMIT reaches
// snmptrapd with QAV0201I in the message log; a send that fails writes QAV0200E.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "qbscore/qbsms.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/test_directory.h"
#include "snmp_fixture.h"
#include "snmp_starter.h"
#include "standalone_run.h"
#include "stream_peer.h"
#include "trap_messages.h"
#include "xdpudp/action_entry.h"
#include "xdpudp/action_worker.h"
#include "xdpudp/anchor.h"
#include "xdpudp/compiler.h"
#include "xdpudp/entries.h"
#include "xdpudp/model.h"
#include "xdpudp/snmp_agents.h"
#include "xdpudp/snmp_node_lists.h"
#include "xdpudp/snmp_trap.h"
#include "xdpudp/storage.h"

namespace {

using Bytes = std::vector<uint8_t>;
using xdpudp::testing::WaitUntil;

const std::string kCommunity = "t4keActi0nRW";

uint32_t Number(const Bytes& value) {
  return uint32_t{value[0]} << 24 | uint32_t{value[1]} << 16 | uint32_t{value[2]} << 8 | value[3];
}

struct Result {
  int32_t status;
  std::string text;
};

// The action result the collector received for the ActionID, or none.
std::optional<Result> ResultOf(datacollector::StreamPeer& collector, uint32_t id) {
  for (const Bytes& request : collector.Requests()) {
    if (datacollector::RequestType(request) != datacollector::kDpProvideActionResult) continue;
    std::optional<Result> result;
    bool ours = false;
    Result found{-99, ""};
    for (const auto& [field, value] : datacollector::Fields(request)) {
      if (field == 0x120 && value.size() == 4) ours = Number(value) == id;
      if (field == 0x11 && value.size() == 4) found.status = static_cast<int32_t>(Number(value));
      if (field == 320) found.text.assign(value.begin(), value.end());
    }
    if (ours) result = found;
    if (result) return result;
  }
  return std::nullopt;
}

int Serving(DP_Anchor* anchor, const char* table) {
  int count = 0;
  BSS1_GetLock(&anchor->GlobalActionTaskLock);
  for (ActionWorkerTaskEntry* w = anchor->pAW; w != nullptr; w = w->pNext) {
    SNMPWorkerTaskExtension* e = w->pWorkerTaskExtension;
    if (w->ActionWorkerType == QAVP_ACTION_SNMP && e != nullptr && e->pSNMPmibGroup != nullptr &&
        strcmp(e->pSNMPmibGroup->TableName, table) == 0) {
      std::lock_guard<std::mutex> hold(e->SNMPMonitorNodeLock);
      if (e->pSMNE != nullptr) ++count;
    }
  }
  BSS1_ReleaseLock(&anchor->GlobalActionTaskLock);
  return count;
}

const char* kMibMetafile =
    "//SNMP TEXT\n"
    "//APPL MIB2 mib-2 1.3.6.1.2.1 @The system group\n"
    "//NAME System K 300\n"
    "//ATTRIBUTES\n"
    "Agent_Info D 64\n"
    "Agent_Name D 64\n"
    "Descr D 128 1.3.6.1.2.1.1.1.0 @System description\n"
    "Contact D 128 1.3.6.1.2.1.1.4.0\n";

// The trap messages written while the test's writer is registered, from any thread.
std::mutex message_lock;
std::vector<std::string> message_ids;
void RememberId(const qbsms_writer_record_t* record, void* /*user*/) {
  const std::string id(record->id, 8);
  std::lock_guard<std::mutex> hold(message_lock);
  if (id.rfind("QAV020", 0) == 0) message_ids.push_back(id);
}

TEST(TakeActionPeer, SetMonitorManageAndTrapFromTheCollector) {
  ASSERT_FALSE(snmp_test::Program("snmpd").empty())
      << "snmpd is not installed (Debian package snmpd)";
  ASSERT_FALSE(snmp_test::Program("snmpget").empty())
      << "snmpget is not installed (Debian package snmp)";
  ASSERT_FALSE(snmp_test::Program("snmptrapd").empty())
      << "snmptrapd is missing (Debian package snmptrapd)";
  const std::string dir = qtest::FreshDirectory("take_action");
  ASSERT_FALSE(dir.empty());
  // The community search reads this run's trace only.
  if (const char* trace = getenv("QFN_TRACE_FILE"); trace != nullptr) std::ofstream(trace).close();
  ASSERT_TRUE(xdpudp::testing::UseProductProfile(dir, "PRODUCT_CODE=vq\n"))
      << "the profile writer did not run";
  const std::string work = dir + "/work";
  std::filesystem::create_directories(work);
  QAV0_PutEnv(("QAV_WORK_PATH=" + work + "/").c_str());

  // snmpd with a read-write community; sysContact is left out of its configuration.
  const int port = qtest::FreeLoopbackPort(SOCK_DGRAM);
  std::ofstream(dir + "/snmpd.conf") << "agentAddress udp:127.0.0.1:" << port << "\n"
                                     << "rwcommunity " << kCommunity << " 127.0.0.1\n";
  qtest::ChildProcess snmpd({snmp_test::Program("snmpd"), "-f", "-Lf", dir + "/snmpd.log", "-C",
                             "-c", dir + "/snmpd.conf", "-p", dir + "/snmpd.pid"},
                            {"SNMP_PERSISTENT_DIR=" + dir, "MIBS=", "HOME=" + dir});
  auto snmpget = [&](const std::string& oid) {
    std::optional<std::string> out = qtest::RunProgram(
        {snmp_test::Program("snmpget"), "-v1", "-c", kCommunity, "-On", "-Oqv", "-M", "/dev/null",
         "-r", "0", "-t", "2", "127.0.0.1:" + std::to_string(port), oid},
        "");
    std::string text = out.value_or("");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  };
  ASSERT_TRUE(WaitUntil([&] { return !snmpget(".1.3.6.1.2.1.1.1.0").empty(); }, 10000))
      << "snmpd did not answer";

  // snmptrapd and the message base of the trap messages.
  const int trapPort = qtest::FreeLoopbackPort(SOCK_DGRAM);
  std::ofstream(dir + "/snmptrapd.conf") << "disableAuthorization yes\n";
  qtest::ChildProcess trapd(
      {snmp_test::Program("snmptrapd"), "-f", "-Lo", "-On", "-C", "-c", dir + "/snmptrapd.conf",
       "-F", "TRAP %b|%N|%w|%q|%P|%v\n", "udp:127.0.0.1:" + std::to_string(trapPort)},
      {"SNMP_PERSISTENT_DIR=" + dir, "HOME=" + dir, "MIBS=", "MIBDIRS=/nonexistent"});
  ASSERT_FALSE(trapd.WaitFor("NET-SNMP version", 10).empty()) << "snmptrapd did not start";
  qbsms_token_t token{};
  ASSERT_EQ(snmp_test::UseTrapMessages(dir, &token), 0);
  ASSERT_EQ(qbsmsrw(RememberId, nullptr), 0);

  datacollector::StreamPeer collector;
  ASSERT_TRUE(collector.ok());
  snmp_test::SNMPProviderStarter starter(collector.port());
  std::string why;
  DP_Anchor* anchor = starter.Start(20000, &why);
  ASSERT_NE(anchor, nullptr) << why;
  std::ofstream(dir + "/mib2.mdl") << kMibMetafile;
  int reason = 0;
  int already = 0;
  ASSERT_NE(
      QAVP_ConstructApplDataModel(anchor, (dir + "/mib2.mdl").c_str(), -1, 0, &reason, &already, 1),
      nullptr)
      << "reason " << reason;

  auto push = [&](uint32_t id, const std::string& parm, const char* name = "SNMP",
                  const char* owner = "SNMP Control", const char* node = "host1:MIB200") {
    datacollector::ActionRequest action;
    action.actionID = id;
    action.parm = parm.c_str();
    action.owner = owner;
    action.name = name;
    action.node = node;
    return collector.Push(datacollector::ProvideAction(action));
  };
  auto waitFor = [&](uint32_t id) {
    EXPECT_TRUE(WaitUntil([&] { return ResultOf(collector, id).has_value(); }, 30000))
        << "no result of action " << id;
    return ResultOf(collector, id).value_or(Result{-99, "none"});
  };
  const std::string agent = "127.0.0.1[" + std::to_string(port) + "]";

  // SET of sysContact.0.
  ASSERT_TRUE(push(
      31, "SET ATTR=Contact NETADDR=" + agent + " COMMUNITY=" + kCommunity + " VALUE=ops desk 7"));
  Result set = waitFor(31);
  EXPECT_EQ(set.status, 0);
  EXPECT_EQ(set.text, "SET OK");
  EXPECT_EQ(snmpget(".1.3.6.1.2.1.1.4.0"), "\"ops desk 7\"");
  // An attribute the application does not have.
  ASSERT_TRUE(push(32, "SET ATTR=Nosuch NETADDR=" + agent + " VALUE=1"));
  Result missing = waitFor(32);
  EXPECT_EQ(missing.status, 9);
  EXPECT_EQ(missing.text, "MIB attribute not found");

  // MONITOR START and STOP with AGENTINFO.
  const std::string info = "AGENTINFO=({" + agent + " " + kCommunity + "})";
  ASSERT_TRUE(push(33, "MONITOR START " + info + " ATTRGROUP=System INTERVAL=60"));
  EXPECT_TRUE(
      WaitUntil([&] { return Serving(anchor, "SYSTEM") + Serving(anchor, "System") == 1; }, 30000))
      << "the collection did not start";
  Result started = waitFor(33);
  EXPECT_EQ(started.status, 0);
  EXPECT_EQ(started.text, "MIB monitoring started for requested node(s)");
  ASSERT_TRUE(push(34, "MONITOR STOP " + info + " ATTRGROUP=System"));
  Result stopped = waitFor(34);
  EXPECT_EQ(stopped.status, 0);
  EXPECT_EQ(stopped.text, "MIB monitoring stopped for requested node(s)");
  EXPECT_TRUE(
      WaitUntil([&] { return Serving(anchor, "SYSTEM") + Serving(anchor, "System") == 0; }, 30000))
      << "the collection did not stop";

  // A refused command goes to an SNMP worker all the same, which posts its status.
  ASSERT_TRUE(push(38, "MONITOR BEGIN " + info));
  EXPECT_EQ(waitFor(38).status, 12);

  // MANAGE START reaches the network monitoring server's queue.
  ASSERT_TRUE(push(35, "MANAGE START NETADDR=10.9 POLL=45"));
  Result managed = waitFor(35);
  EXPECT_EQ(managed.status, 0);
  EXPECT_EQ(managed.text, "Monitoring scheduled for requested resources");
  {
    std::lock_guard<std::mutex> hold(starter.netServer().QueueLock);
    const NetManageRequest* queued = starter.netServer().pQueue;
    ASSERT_NE(queued, nullptr);
    const auto* address = reinterpret_cast<const sockaddr_in*>(&queued->NetworkAddress);
    EXPECT_EQ(ntohl(address->sin_addr.s_addr), 0x0A090000u);
    EXPECT_EQ(queued->PollInterval, 60);
  }

  // TRAPEMIT to snmptrapd, for the subnode of an active source as situations send it; then
  // a send the system refuses (a broadcast address).
  ASSERT_NE(snmp_test::AddActiveSubnodeSource(anchor, "host1"), nullptr);
  ASSERT_TRUE(push(36,
                   "DEST(127.0.0.1[" + std::to_string(trapPort) +
                       "]) SIT(CPU_High) NODE(host1:NT) SEV(Critical) CAT(Status_Events) "
                       "PRED(*VALUE CPU > 90) LIST(a;b;c)",
                   "TRAPEMIT", "CPU_High", "host1:ORDERSTABLE1AB"));
  const std::string line = trapd.WaitFor("TRAP ", 20);
  const std::string e = QAVP_TRAP_ENTERPRISE;
  EXPECT_NE(line.find("|." + e + ".1.3|6|.13|"), std::string::npos) << line;
  EXPECT_NE(line.find(".1.2.1.1.1.1 = STRING: \"CPU_High\""), std::string::npos) << line;
  EXPECT_EQ(waitFor(36).status, 0);
  ASSERT_TRUE(push(37, "DEST(255.255.255.255[" + std::to_string(trapPort) + "]) SIT(Disk_Low)",
                   "TRAPEMIT", "Disk_Low", "host1:ORDERSTABLE1AB"));
  const Result refused = waitFor(37);
  EXPECT_EQ(refused.status, 15) << "the last send failed";
  EXPECT_EQ(refused.text.rfind("Send trap rc=-1 errno=", 0), 0u) << refused.text;
  EXPECT_TRUE(starter.Stop(30000));
  qbsmsdw(RememberId, nullptr);
  qbsmscm(token);
  {
    std::lock_guard<std::mutex> hold(message_lock);
    EXPECT_EQ(message_ids, (std::vector<std::string>{"QAV0201I", "QAV0200E"}));
  }

  // Neither the collector's requests nor any file of the run but snmpd's holds the community.
  for (const Bytes& request : collector.Requests())
    EXPECT_EQ(std::string(request.begin(), request.end()).find(kCommunity), std::string::npos);
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(getenv("QUENDAL_TEST_ROOT"), error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file() || it->path().string().find("snmpd") != std::string::npos) continue;
    std::ifstream in(it->path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find(kCommunity), std::string::npos) << it->path();
  }
}

}  // namespace
