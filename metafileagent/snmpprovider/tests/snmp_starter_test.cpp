// The SNMP provider started by the test starter against the data-collector double and
// net-snmp's snmpd: the SNMP-Manager registration and onlines at the double, the
// collections of an interest file written before the start taken up by the provider's own
// SNMP workers and polled, MIBSTATUS rows, the stops that take collections out of the
// interest file, and the online and offline of a compiled MIB application.
#include "snmp_starter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mib_interest_records.h"
#include "qbscore/cry.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/hex_fixture.h"
#include "qtest/test_directory.h"
#include "standalone_run.h"
#include "stream_peer.h"
#include "xdpudp/action_entries.h"
#include "xdpudp/action_entry.h"
#include "xdpudp/action_worker.h"
#include "xdpudp/anchor.h"
#include "xdpudp/automation_server.h"
#include "xdpudp/compiler.h"
#include "xdpudp/model.h"
#include "xdpudp/offline_queue.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/snmp_agents.h"
#include "xdpudp/snmp_mib_interest.h"
#include "xdpudp/snmp_worker.h"
#include "xdpudp/time_stamp.h"

namespace {

using Bytes = std::vector<uint8_t>;
using xdpudp::testing::WaitUntil;

constexpr const char* kSecret = "s3cretPeerCommunity";

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::vector<Bytes> RequestsOf(datacollector::StreamPeer& collector, uint16_t type) {
  std::vector<Bytes> found;
  for (const Bytes& request : collector.Requests())
    if (datacollector::RequestType(request) == type) found.push_back(request);
  return found;
}

// A field's value as text, "" when the request has none.
std::string FieldText(const Bytes& request, uint16_t id) {
  for (const auto& [field, value] : datacollector::Fields(request))
    if (field == id) return Text(value);
  return "";
}

// "table:control:name=value,..." of a dp_data request (control as a number).
std::string DataRow(const Bytes& request) {
  std::string row;
  std::string name;
  for (const auto& [field, value] : datacollector::Fields(request)) {
    if (field == 0x70 && value.size() == 2) row += std::to_string(value[0] * 256 + value[1]) + ":";
    if (field == 0x50) name = Text(value);
    // A counter goes as four bytes in network order.
    if (field == 0x51 && name == "Monitor_Interval" && value.size() == 4)
      row += name + "=" +
             std::to_string((value[0] << 24) | (value[1] << 16) | (value[2] << 8) | value[3]) + ",";
    else if (field == 0x51)
      row += name + "=" + Text(value) + ",";
  }
  return row;
}

// The tables of the dp_online requests, in order.
std::vector<std::string> OnlineTables(datacollector::StreamPeer& collector) {
  std::vector<std::string> tables;
  for (const Bytes& request : RequestsOf(collector, datacollector::kDpOnline))
    tables.push_back(FieldText(request, 0x23));
  return tables;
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

// The clock ahead of the system's by the test's seconds.
std::atomic<int> clock_ahead{0};
struct timespec AheadClock() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  now.tv_sec += clock_ahead.load();
  return now;
}

std::string Program(const std::string& name) {
  for (const char* dir : {"/usr/sbin", "/usr/bin"}) {
    std::string path = std::string(dir) + "/" + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// The value of the named attribute in a dp_data request, "" without one.
std::string AttributeOf(const Bytes& request, const std::string& wanted) {
  std::string name;
  for (const auto& [field, value] : datacollector::Fields(request)) {
    if (field == 0x50) name = Text(value);
    if (field == 0x51 && name == wanted) return Text(value);
  }
  return "";
}

// The records of the active interest file, deciphered.
std::vector<std::string> InterestFileRecords(const std::string& path) {
  std::vector<std::string> records;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::string record;
    if (!line.empty() && xdpudp::snmp::ReadInterestLine(line, &record)) records.push_back(record);
  }
  return records;
}

// The SNMP workers serving the table, and the interval of the first.
int Serving(DP_Anchor* anchor, const char* table, int* interval = nullptr) {
  int count = 0;
  BSS1_GetLock(&anchor->GlobalActionTaskLock);
  for (ActionWorkerTaskEntry* w = anchor->pAW; w != nullptr; w = w->pNext) {
    SNMPWorkerTaskExtension* e = w->pWorkerTaskExtension;
    if (w->ActionWorkerType != QAVP_ACTION_SNMP || w->ActionWorkerStatus != AWbusy ||
        e == nullptr || e->pSNMPmibGroup == nullptr ||
        strcmp(e->pSNMPmibGroup->TableName, table) != 0)
      continue;
    if (count++ == 0 && interval != nullptr) {
      std::lock_guard<std::mutex> hold(e->SWKEparameterLock);
      *interval = e->Interval;
    }
  }
  BSS1_ReleaseLock(&anchor->GlobalActionTaskLock);
  return count;
}

// A stop of MIB collection queued to the automation server as the collector's link
// queues an action.
void QueueStop(DP_Anchor* anchor, const char* owner, int id, const std::string& parameter) {
  ActionEntry* e = QAVP_AllocateActionEntry(anchor);
  ASSERT_NE(e, nullptr);
  BSS1_GetLock(&e->EntryLock);
  e->ActionName = xdpudp::CopyActionText("SNMPSTOPGET");
  e->ActionOwner = xdpudp::CopyActionText(owner);
  e->SourceNode = xdpudp::CopyActionText("node1");
  e->ActionParm = xdpudp::CopyActionText(parameter.c_str());
  e->ActionType = QAVP_ACTION_SNMP;
  e->ActionID = id;
  e->ActionFieldCount = 5;
  e->ActionStatus = 0;
  BSS1_ReleaseLock(&e->EntryLock);
  ASSERT_EQ(QAVP_EnqueueActionToServer(anchor, e), 1);
}

const char* kMibMetafile =
    "//SNMP TEXT\n"
    "//APPL MIB2 mib-2 1.3.6.1.2.1 @The system group\n"
    "//NAME System K 300\n"
    "//ATTRIBUTES\n"
    "Agent_Info D 64\n"
    "Agent_Name D 64\n"
    "Descr D 128 1.3.6.1.2.1.1.1.0 @System description\n"
    "Uptime C 5000000000 1.3.6.1.2.1.1.3.0\n"
    "//NAME ~Hidden K 300\n"
    "//ATTRIBUTES\n"
    "Agent_Info D 64\n"
    "Agent_Name D 64\n"
    "Contact D 128 1.3.6.1.2.1.1.4.0\n"
    "//NAME Location K 300\n"
    "//ATTRIBUTES\n"
    "Agent_Info D 64\n"
    "Agent_Name D 64\n"
    "Where D 128 1.3.6.1.2.1.1.6.0\n";

TEST(SNMPproviderStarter, RestartedProviderCollectsItsInterestFileAndReportsIt) {
  ASSERT_FALSE(Program("snmpd").empty()) << "snmpd is not installed (Debian package snmpd)";
  ASSERT_FALSE(Program("snmpget").empty()) << "snmpget is not installed (Debian package snmp)";
  const std::string dir = qtest::FreshDirectory("starter");
  ASSERT_FALSE(dir.empty());
  ASSERT_TRUE(xdpudp::testing::UseProductProfile(
      dir,
      "PRODUCT_CODE=vq\nENABLE_SNMP_TRAP=Y\nENABLE_SNMP_DISCOVERY=Y\nENABLE_SNMP_MIBSTATUS=Y\n"
      "SNMPMIBI_FILE_NAME=QAVSMIBI\n"))
      << "the profile writer did not run";
  const std::string work = dir + "/work";
  const std::string agentDir = dir + "/snmpd";
  mkdir(work.c_str(), 0700);
  mkdir(agentDir.c_str(), 0700);
  mkdir((dir + "/keys").c_str(), 0700);
  setenv("KEYFILE_DIR", (dir + "/keys").c_str(), 1);
  std::vector<unsigned char> key(32, 0x5a);
  ASSERT_EQ(CRY_SetKey("AES256", key.data(), 32), 0) << "the cipher service has no key file";
  QAV0_PutEnv(("QAV_WORK_PATH=" + work + "/").c_str());

  // snmpd on 127.0.0.1 and 127.0.0.2, one community for each agent of the interest file.
  qtest::LoopbackSocket probe = qtest::BindLoopback(SOCK_DGRAM);
  const std::string port = std::to_string(probe.port);
  close(probe.fd);
  std::ofstream(agentDir + "/snmpd.conf")
      << "agentAddress udp:127.0.0.1:" << port << ",udp:127.0.0.2:" << port << "\n"
      << "rocommunity " << kSecret << " 127.0.0.0/8\nrocommunity public 127.0.0.0/8\n"
      << "syslocation Rack 9\n";
  qtest::ChildProcess snmpd({Program("snmpd"), "-f", "-Lf", agentDir + "/snmpd.log", "-C", "-c",
                             agentDir + "/snmpd.conf", "-p", agentDir + "/snmpd.pid"},
                            {"SNMP_PERSISTENT_DIR=" + agentDir, "MIBS=", "HOME=" + agentDir});
  auto snmpget = [&](const std::string& agent, const std::string& oid) {
    std::optional<std::string> out =
        qtest::RunProgram({Program("snmpget"), "-v1", "-c", "public", "-On", "-Oqv", "-M",
                           "/dev/null", agent + ":" + port, oid},
                          "");
    std::string text = out.value_or("");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
      text = text.substr(1, text.size() - 2);
    return text;
  };
  ASSERT_TRUE(
      WaitUntil([&] { return snmpget("127.0.0.2", ".1.3.6.1.2.1.1.6.0") == "Rack 9"; }, 10000))
      << "snmpd did not answer";

  // The interest file of the provider's previous run: an enciphered record and one
  // written by hand in the clear.
  const std::string first = "AGENTINFO=( {127.0.0.1[" + port + "] " + kSecret +
                            "} ) INTERVAL=60 APPLNAME=MIB2 ATTRGROUP=SYSTEM";
  const std::string second =
      "AGENTINFO=( {127.0.0.2[" + port + "] public} ) INTERVAL=90 APPLNAME=MIB2 ATTRGROUP=LOCATION";
  std::string cipher;
  ASSERT_TRUE(xdpudp::snmp::EncipherRecord(first, &cipher));
  std::ofstream(work + "/QAVSMIBI") << cipher << "\n" << second << "\n";
  std::ofstream(dir + "/mib2.mdl") << kMibMetafile;

  datacollector::StreamPeer collector;
  ASSERT_TRUE(collector.ok());
  snmp_test::SNMPProviderStarter starter(collector.port(), {dir + "/mib2.mdl"});
  std::string why;
  DP_Anchor* anchor = starter.Start(20000, &why);
  ASSERT_NE(anchor, nullptr) << why;
  EXPECT_EQ(starter.defineResult(), 1);
  ASSERT_EQ(starter.applications().size(), 1u);
  ApplicationEntry* mib = starter.applications()[0];
  ASSERT_NE(mib, nullptr) << "the MIB metafile did not compile";
  // The SNMP library's two servers are published: a network request reaches its queue.
  NetManageRequest request;
  EXPECT_EQ(QAVP_EnqueueNetManageToServer(anchor, &request), 1);
  EXPECT_EQ(starter.netServer().pQueue, &request);
  EXPECT_EQ(request.pDPAB, anchor);
  starter.netServer().pQueue = nullptr;
  EXPECT_EQ(static_cast<ManagedNodeListServerBlock*>(anchor->pManagedNodeListServer),
            &starter.listServer());

  // SNMP-Manager registered through TRAP, as written by hand from the tables; the MIB
  // application online up to its first short table, passing the invisible one.
  std::vector<Bytes> registrations = RequestsOf(collector, datacollector::kDpRegister);
  ASSERT_FALSE(registrations.empty());
  const char* source = std::getenv("QUENDAL_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(registrations[0],
            qtest::LoadFixture(std::string(source) +
                               "/tests/fixtures/datacollector/dp_register_snmp_manager.hex"));
  EXPECT_TRUE(WaitUntil([&] { return OnlineTables(collector).size() >= 7; }, 10000));
  EXPECT_EQ(OnlineTables(collector),
            (std::vector<std::string>{"TRAP", "ROUTER", "NETSUMMARY", "MIBSTATUS", "MIBNODATA",
                                      "System", "Location"}));

  // One automatic-start collection per record on an SNMP worker of its own, the record
  // its parameter, each table at its record's interval.
  ASSERT_TRUE(WaitUntil(
      [&] { return Serving(anchor, "System") == 1 && Serving(anchor, "Location") == 1; }, 20000))
      << "the provider's workers did not take up the interest file";
  int interval = 0;
  Serving(anchor, "System", &interval);
  EXPECT_EQ(interval, 60);
  Serving(anchor, "Location", &interval);
  EXPECT_EQ(interval, 90);
  int autoStarts = 0;
  BSS1_GetLock(&anchor->GlobalActionLock);
  for (ActionEntry* e = anchor->pXE; e != nullptr; e = e->pNext)
    autoStarts += e->ActionEntryInUse != 0 && e->AutoStartEntry != 0 &&
                  strcmp(e->ActionName, "SNMPSTARTGET") == 0 &&
                  (first == e->ActionParm || second == e->ActionParm);
  BSS1_ReleaseLock(&anchor->GlobalActionLock);
  EXPECT_EQ(autoStarts, 2) << "both entries are in the anchor's action list";

  // The rows of both tables at the double, equal to snmpget's values.
  auto rowOf = [&](const char* attribute) -> std::optional<Bytes> {
    for (const Bytes& r : RequestsOf(collector, datacollector::kDpData))
      if (!AttributeOf(r, attribute).empty()) return r;
    return std::nullopt;
  };
  ASSERT_TRUE(WaitUntil([&] { return rowOf("Descr") && rowOf("Where"); }, 30000))
      << "no rows of both tables reached the collector";
  EXPECT_EQ(AttributeOf(*rowOf("Descr"), "Descr"),
            snmpget("127.0.0.1", ".1.3.6.1.2.1.1.1.0").substr(0, 128));
  EXPECT_EQ(AttributeOf(*rowOf("Descr"), "Agent_Name"), "127.0.0.1");
  EXPECT_EQ(AttributeOf(*rowOf("Where"), "Where"), "Rack 9");
  EXPECT_EQ(AttributeOf(*rowOf("Where"), "Agent_Name"), "127.0.0.2");

  // Each poll cycle sends its table's MIBSTATUS row, the community hidden.
  const std::string systemStatus =
      "17:Enterprise=mib-2,Attribute_Group=System,Monitor_Interval=60,Monitor_Agent_Info={"
      "127.0.0.1[" +
      port + "]} ,Last_Sample_TimeStamp=";
  auto lastStatus = [&](const std::string& prefix) {
    std::string found;
    for (const Bytes& r : RequestsOf(collector, datacollector::kDpData))
      if (DataRow(r).rfind(prefix, 0) == 0) found = DataRow(r);
    return found;
  };
  // Until a table's first cycle ends its row says "No completed sample", and the other
  // table's monitor, rewriting the interest file, may send that row first.
  auto sampledStatus = [&](const std::string& prefix) {
    std::string found = lastStatus(prefix);
    return found.find("No completed sample") == std::string::npos ? found : std::string();
  };
  ASSERT_TRUE(WaitUntil([&] { return !sampledStatus(systemStatus).empty(); }, 10000))
      << "the cycle's rows give the last sample's time: "
      << DataRow(RequestsOf(collector, datacollector::kDpData).back());
  EXPECT_TRUE(WaitUntil(
      [&] {
        return !sampledStatus("17:Enterprise=mib-2,Attribute_Group=Location,Monitor_Interval=90,")
                    .empty();
      },
      10000));

  // Past half the rows' time to live (14400 s) the scheduler sends the row again.
  const std::string row = lastStatus(systemStatus);
  auto rowsSent = [&] {
    size_t count = 0;
    for (const Bytes& r : RequestsOf(collector, datacollector::kDpData)) count += DataRow(r) == row;
    return count;
  };
  const size_t sentBefore = rowsSent();
  clock_ahead = 7300;
  xdpudp::SetClock(&AheadClock);
  EXPECT_TRUE(WaitUntil([&] { return rowsSent() > sentBefore; }, 30000));
  xdpudp::SetClock(nullptr);

  // An automatic stop (the owner and id of the automatic starts) ends the first of them:
  // its table's row goes and the interest file keeps the other record only.
  std::string stopped;
  BSS1_GetLock(&anchor->GlobalActionLock);
  for (ActionEntry* e = anchor->pXE; e != nullptr && stopped.empty(); e = e->pNext)
    if (e->ActionEntryInUse != 0 && e->AutoStartEntry != 0 && e->ActionID == 0 &&
        e->ActionOwner != nullptr && strcmp(e->ActionOwner, "SNMPAUTOINIT") == 0)
      stopped = first == e->ActionParm ? "System" : "Location";
  BSS1_ReleaseLock(&anchor->GlobalActionLock);
  ASSERT_FALSE(stopped.empty());
  const std::string other = stopped == "System" ? "Location" : "System";
  QueueStop(anchor, "SNMPAUTOINIT", 0, stopped == "System" ? first : second);
  ASSERT_TRUE(WaitUntil([&] { return Serving(anchor, stopped.c_str()) == 0; }, 20000));
  EXPECT_TRUE(WaitUntil(
      [&] { return !lastStatus("221:Enterprise=mib-2,Attribute_Group=" + stopped + ",").empty(); },
      10000))
      << "the stopped table's MIBSTATUS row is withdrawn";
  EXPECT_TRUE(WaitUntil(
      [&] {
        return InterestFileRecords(work + "/QAVSMIBI") ==
               std::vector<std::string>{stopped == "System" ? second : first};
      },
      10000))
      << "the interest file keeps the collection still running";
  EXPECT_EQ(Serving(anchor, other.c_str()), 1);

  // A take-action stop with "*" (as the take-action check hands it to a worker) ends
  // the other: no collection is left in the file.
  ActionEntry* all = QAVP_AllocateActionEntry(anchor);
  ASSERT_NE(all, nullptr);
  all->ActionName = xdpudp::CopyActionText("SNMPSTOPGET");
  all->ActionOwner = xdpudp::CopyActionText("SIT1");
  all->ActionParm =
      xdpudp::CopyActionText(("APPLNAME=MIB2 ATTRGROUP=" + other + " AGENTINFO=(*)").c_str());
  all->ActionType = QAVP_ACTION_SNMP;
  all->SNMPActionFlag = 1;
  QAVP_SNMPstopGetSpecial(anchor, all);
  EXPECT_EQ(all->ActionStatus, 0);
  QAVP_ReleaseActionEntry(all);
  ASSERT_TRUE(WaitUntil([&] { return Serving(anchor, other.c_str()) == 0; }, 20000));
  EXPECT_TRUE(WaitUntil([&] { return !std::filesystem::exists(work + "/QAVSMIBI"); }, 10000));
  EXPECT_TRUE(std::filesystem::exists(work + "/QAVSMIBX")) << "the backup stays";

  // Offline: the visible tables only. Their rows live 300 s, so the link holds each
  // offline until then; a clock past that lets the scheduler hand them back.
  QAVP_SNMPapplOffline(anchor, mib);
  std::vector<std::string> parked;
  BSS1_GetLock(&anchor->GlobalWaitQueueLock);
  for (SourceEntry* copy = anchor->pDCHwaitQueue; copy != nullptr; copy = copy->pNextWait)
    parked.push_back(copy->pOwnTable != nullptr ? copy->pOwnTable->TableName : "?");
  BSS1_ReleaseLock(&anchor->GlobalWaitQueueLock);
  EXPECT_EQ(parked, (std::vector<std::string>{"System", "Location"}));
  clock_ahead = 3600 * 24;
  xdpudp::SetClock(&AheadClock);
  EXPECT_TRUE(WaitUntil(
      [&] { return RequestsOf(collector, datacollector::kDpOffline).size() >= 2; }, 60000));
  xdpudp::SetClock(nullptr);
  std::vector<Bytes> offlines = RequestsOf(collector, datacollector::kDpOffline);
  EXPECT_EQ(offlines.size(), 2u);
  for (const Bytes& r : offlines)
    EXPECT_EQ(FieldText(r, 0x80), std::string("\x01\x02\x03\x04", 4))
        << "the handle the online gave";

  EXPECT_TRUE(starter.Stop(30000));
  for (const Bytes& r : collector.Requests())
    EXPECT_EQ(Text(r).find(kSecret), std::string::npos) << "a request holds the community";
  const char* root = std::getenv("QUENDAL_TEST_ROOT");
  ASSERT_NE(root, nullptr);
  std::vector<std::string> holding;
  for (const std::string& path : FilesHolding(root, kSecret))
    // The agents' own files (each run of the test starts snmpd with the community).
    if (path.find("/snmpd/") == std::string::npos) holding.push_back(path);
  EXPECT_EQ(holding, std::vector<std::string>{});
}

}  // namespace
