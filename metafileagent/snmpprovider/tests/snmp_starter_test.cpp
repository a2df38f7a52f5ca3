// The SNMP provider started by the test starter against the data-collector double: the
// SNMP-Manager registration and onlines at the double, the collections of an interest
// file written before the start, MIBSTATUS rows and their deletion after rewrites, and
// the online and offline of a compiled MIB application.
#include "snmp_starter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mib_interest_records.h"
#include "qbscore/cry.h"
#include "qtest/hex_fixture.h"
#include "qtest/test_directory.h"
#include "snmp_targets.h"
#include "snmp_worker_stand_in.h"
#include "standalone_run.h"
#include "stream_peer.h"
#include "xdpudp/action_entry.h"
#include "xdpudp/action_worker.h"
#include "xdpudp/anchor.h"
#include "xdpudp/compiler.h"
#include "xdpudp/model.h"
#include "xdpudp/offline_queue.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/snmp_agents.h"
#include "xdpudp/snmp_mib_interest.h"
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

TEST(SNMPproviderStarter, RestartedProviderStartsItsCollectionsAndReportsThem) {
  const std::string dir = qtest::FreshDirectory("starter");
  ASSERT_FALSE(dir.empty());
  ASSERT_TRUE(xdpudp::testing::UseProductProfile(
      dir,
      "PRODUCT_CODE=vq\nENABLE_SNMP_TRAP=Y\nENABLE_SNMP_DISCOVERY=Y\nENABLE_SNMP_MIBSTATUS=Y\n"
      "SNMPMIBI_FILE_NAME=QAVSMIBI\n"))
      << "the profile writer did not run";
  const std::string work = dir + "/work";
  mkdir(work.c_str(), 0700);
  mkdir((dir + "/keys").c_str(), 0700);
  setenv("KEYFILE_DIR", (dir + "/keys").c_str(), 1);
  std::vector<unsigned char> key(32, 0x5a);
  ASSERT_EQ(CRY_SetKey("AES256", key.data(), 32), 0) << "the cipher service has no key file";
  QAV0_PutEnv(("QAV_WORK_PATH=" + work + "/").c_str());

  // The interest file of the provider's previous run: an enciphered record and one
  // written by hand in the clear.
  const std::string first = std::string("AGENTINFO=( {127.0.0.1 ") + kSecret +
                            "} ) INTERVAL=60 APPLNAME=MIB2 ATTRGROUP=SYSTEM";
  const std::string second =
      "AGENTINFO=( {127.0.0.2 public} ) INTERVAL=90 APPLNAME=MIB2 "
      "ATTRGROUP=LOCATION";
  std::string cipher;
  ASSERT_TRUE(xdpudp::snmp::EncipherRecord(first, &cipher));
  std::ofstream(work + "/QAVSMIBI") << cipher << "\n" << second << "\n";

  datacollector::StreamPeer collector;
  ASSERT_TRUE(collector.ok());
  snmp_test::WorkerStandIn workers;
  snmp_test::SNMPProviderStarter starter(collector.port());
  std::string why;
  DP_Anchor* anchor = starter.Start(20000, &why);
  ASSERT_NE(anchor, nullptr) << why;
  EXPECT_EQ(starter.defineResult(), 1);
  // The SNMP library's two servers are published: a network request reaches its queue.
  NetManageRequest request;
  EXPECT_EQ(QAVP_EnqueueNetManageToServer(anchor, &request), 1);
  EXPECT_EQ(starter.netServer().pQueue, &request);
  EXPECT_EQ(request.pDPAB, anchor);
  starter.netServer().pQueue = nullptr;
  EXPECT_EQ(static_cast<ManagedNodeListServerBlock*>(anchor->pManagedNodeListServer),
            &starter.listServer());

  // SNMP-Manager registered through TRAP, as written by hand from the tables.
  std::vector<Bytes> registrations = RequestsOf(collector, datacollector::kDpRegister);
  ASSERT_FALSE(registrations.empty());
  const char* source = std::getenv("QUENDAL_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(registrations[0],
            qtest::LoadFixture(std::string(source) +
                               "/tests/fixtures/datacollector/dp_register_snmp_manager.hex"));
  EXPECT_EQ(OnlineTables(collector),
            (std::vector<std::string>{"TRAP", "ROUTER", "NETSUMMARY", "MIBSTATUS", "MIBNODATA"}));

  // One automatic-start collection per record, each on a worker, the record its parameter.
  ASSERT_TRUE(WaitUntil([&] { return workers.taken().size() == 2; }, 20000));
  std::vector<std::string> parameters;
  for (const snmp_test::TakenRequest& t : workers.taken()) parameters.push_back(t.parameter);
  std::sort(parameters.begin(), parameters.end());  // in the order the workers woke
  EXPECT_EQ(parameters, (std::vector<std::string>{first, second}));
  int autoStarts = 0;
  BSS1_GetLock(&anchor->GlobalActionLock);
  for (ActionEntry* e = anchor->pXE; e != nullptr; e = e->pNext)
    autoStarts += e->ActionEntryInUse != 0 && e->AutoStartEntry != 0 &&
                  strcmp(e->ActionName, "SNMPSTARTGET") == 0 &&
                  (first == e->ActionParm || second == e->ActionParm);
  BSS1_ReleaseLock(&anchor->GlobalActionLock);
  EXPECT_EQ(autoStarts, 2) << "both entries are in the anchor's action list";

  // A MIB application compiled into the running provider goes online up to its first
  // short table, passing the invisible one.
  std::ofstream(dir + "/mib2.mdl") << kMibMetafile;
  const size_t onlinesBefore = OnlineTables(collector).size();
  int reason = 0;
  int already = 0;
  ApplicationEntry* mib =
      QAVP_ConstructApplDataModel(anchor, (dir + "/mib2.mdl").c_str(), -1, 0, &reason, &already, 1);
  ASSERT_NE(mib, nullptr) << "reason " << reason;
  ASSERT_TRUE(WaitUntil([&] { return OnlineTables(collector).size() > onlinesBefore; }, 10000));
  std::vector<std::string> onlines = OnlineTables(collector);
  EXPECT_EQ(
      std::vector<std::string>(onlines.begin() + static_cast<long>(onlinesBefore), onlines.end()),
      (std::vector<std::string>{"System", "Location"}));

  // The collecting workers' extensions: a rewrite sends each table's MIBSTATUS row.
  SNMPWorkerTaskExtension system;
  system.pSNMPmibAppl = mib;
  system.pSNMPmibGroup = mib->pTE;
  system.Interval = 60;
  system.HideCommunity = 1;
  snmp_test::Targets targets(&system);
  targets.Add("127.0.0.1", kSecret);
  BSS1_GetLock(&anchor->GlobalActionTaskLock);
  ActionWorkerTaskEntry* worker = anchor->pAW;
  if (worker != nullptr) worker->pWorkerTaskExtension = &system;
  BSS1_ReleaseLock(&anchor->GlobalActionTaskLock);
  ASSERT_NE(worker, nullptr);
  const size_t dataBefore = RequestsOf(collector, datacollector::kDpData).size();
  QAVP_UpdateMIBinterestExt(anchor);
  ASSERT_TRUE(WaitUntil(
      [&] { return RequestsOf(collector, datacollector::kDpData).size() > dataBefore; }, 10000));
  EXPECT_EQ(DataRow(RequestsOf(collector, datacollector::kDpData).back()),
            "17:Enterprise=mib-2,Attribute_Group=System,Monitor_Interval=60,Monitor_Agent_Info={"
            "127.0.0.1} ,"
            "Last_Sample_TimeStamp=No completed sample,");
  EXPECT_EQ(xdpudp::snmp::InterestRecords(system, 10).size(), 1u);
  const std::string row = DataRow(RequestsOf(collector, datacollector::kDpData).back());

  // Past half the rows' time to live (14400 s) the scheduler sends the row again.
  auto rowsSent = [&] {
    size_t count = 0;
    for (const Bytes& request : RequestsOf(collector, datacollector::kDpData))
      count += DataRow(request) == row;
    return count;
  };
  ASSERT_EQ(rowsSent(), 1u);
  clock_ahead = 7300;
  xdpudp::SetClock(&AheadClock);
  EXPECT_TRUE(WaitUntil([&] { return rowsSent() == 2; }, 30000));
  xdpudp::SetClock(nullptr);

  // The table loses its last agent: the rewrite removes the file and the row goes.
  targets.Clear();
  QAVP_UpdateMIBinterestExt(anchor);
  EXPECT_FALSE(std::filesystem::exists(work + "/QAVSMIBI"));
  EXPECT_TRUE(std::filesystem::exists(work + "/QAVSMIBX"));
  const size_t dataNow = RequestsOf(collector, datacollector::kDpData).size();
  QAVP_DeleteMIBstatusFromDCH(anchor, &system);
  ASSERT_TRUE(WaitUntil(
      [&] { return RequestsOf(collector, datacollector::kDpData).size() > dataNow; }, 10000));
  EXPECT_EQ(DataRow(RequestsOf(collector, datacollector::kDpData).back()),
            "221:Enterprise=mib-2,Attribute_Group=System,");
  BSS1_GetLock(&anchor->GlobalActionTaskLock);
  worker->pWorkerTaskExtension = nullptr;
  BSS1_ReleaseLock(&anchor->GlobalActionTaskLock);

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
  for (const Bytes& request : offlines)
    EXPECT_EQ(FieldText(request, 0x80), std::string("\x01\x02\x03\x04", 4))
        << "the handle the online gave";

  EXPECT_TRUE(starter.Stop(30000));
  for (const Bytes& request : collector.Requests())
    EXPECT_EQ(Text(request).find(kSecret), std::string::npos) << "a request holds the community";
  const char* root = std::getenv("QUENDAL_TEST_ROOT");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(FilesHolding(root, kSecret), std::vector<std::string>{});
}

}  // namespace
