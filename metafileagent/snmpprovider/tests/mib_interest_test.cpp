// The MIB interest file and the MIBSTATUS rows: records in the collection grammar with
// their limits, the enciphered file with its renames and mode, the rows as the MIBSTATUS
// source receives them, and the automatic starts of the file's records.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mib_interest_records.h"
#include "qbscore/cry.h"
#include "qtest/child_entry.h"
#include "qtest/child_process.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"
#include "snmp_targets.h"
#include "snmp_worker_stand_in.h"
#include "test_anchor.h"
#include "xdpudp/action_entries.h"
#include "xdpudp/action_worker.h"
#include "xdpudp/action_workers.h"
#include "xdpudp/anchor.h"
#include "xdpudp/dch_comm.h"
#include "xdpudp/entries.h"
#include "xdpudp/model.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/runtime_table.h"
#include "xdpudp/snmp_agents.h"
#include "xdpudp/snmp_manager.h"
#include "xdpudp/snmp_mib_interest.h"
#include "xdpudp/storage.h"

namespace {

using xdpudp::testing::TestAnchor;

std::string& WorkDirectory() {
  static std::string directory;
  return directory;
}
std::string ActivePath() { return WorkDirectory() + "/QAVSMIBI"; }
std::string BackupPath() { return WorkDirectory() + "/QAVSMIBX"; }
std::string NewPath() { return WorkDirectory() + "/QAVSMIBN"; }

// The work directory, the file name entry and a key file of the cipher service, before
// the first use of the interest file (its paths are set once).
class InterestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    WorkDirectory() = qtest::FreshDirectory("mibi");
    ASSERT_FALSE(WorkDirectory().empty());
    const std::string keys = WorkDirectory() + "/keys";
    mkdir(keys.c_str(), 0700);
    setenv("KEYFILE_DIR", keys.c_str(), 1);
    std::vector<unsigned char> key(32, 0x3c);
    ASSERT_EQ(CRY_SetKey("AES256", key.data(), 32), 0) << "the cipher service has no key file";
    QAV0_PutEnv(("QAV_WORK_PATH=" + WorkDirectory() + "/").c_str());
    QAV0_InitializeProductSpec(nullptr, 1);
    QAV0_UpdateProductSpec(xdpudp::kProductCodeEntry, "VQ");
    QAV0_UpdateProductSpec(xdpudp::kEnableMIBstatusEntry, "Y");
    QAV0_UpdateProductSpec(xdpudp::kMIBinterestFileEntry, "QAVSMIBI");
  }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new InterestEnvironment);

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The records of a file, each line deciphered by the cipher service itself.
std::vector<std::string> Deciphered(const std::string& path) {
  std::vector<std::string> records;
  for (const std::string& line : Lines(ReadFile(path))) {
    unsigned char* plain = nullptr;
    uint32_t length = 0;
    if (CRY_Decrypt(line.data(), static_cast<uint32_t>(line.size()), &plain, &length) != 0) {
      records.push_back("(not a cipher text) " + line);
      continue;
    }
    records.emplace_back(reinterpret_cast<char*>(plain), length);
    CRY_Free(plain);
  }
  return records;
}

// A row the MIBSTATUS source sent: its values joined by "|", and its data option.
struct Row {
  std::string values;
  int option;
  bool operator==(const Row&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Row& r) {
  return out << "{" << r.values << " option " << r.option << "}";
}

// The link: registrations answered, rows of the MIBSTATUS source recorded.
class RowLink {
 public:
  RowLink() {
    Rows().clear();
    QAVP_RuntimeServices table = xdpudp::RuntimeTable();
    table.QueueAndWaitDCHstatus = &RowLink::Queue;
    QAVP_RegisterRuntimeServices(&table);
  }
  ~RowLink() {
    QAVP_RuntimeServices table = xdpudp::RuntimeTable();
    QAVP_RegisterRuntimeServices(&table);
  }
  RowLink(const RowLink&) = delete;
  RowLink& operator=(const RowLink&) = delete;
  static std::vector<Row>& Rows() {
    static std::vector<Row> rows;
    return rows;
  }

 private:
  static void Queue(DP_Anchor*, ProcessEntry*, SourceEntry* source) {
    if (QAVP_CheckSourceState(source, QAVP_Register))
      QAVP_UpdateSourceEntryState(source, QAVP_Register);
    if (!QAVP_CheckSourceState(source, QAVP_Output)) return;
    std::string values;
    for (const AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext) {
      if (!values.empty()) values += "|";
      if (a->AttrType == 'C') {
        int32_t number = 0;
        memcpy(&number, a->AttrValue, sizeof number);
        values += std::to_string(number);
      } else {
        values += a->AttrValue;
      }
    }
    Rows().push_back({values, source->DataSequence});
    QAVP_UpdateSourceEntryState(source, QAVP_Active);
  }
};

// An SNMP provider anchor with SNMP-Manager (for its MIBSTATUS source), a MIB application
// MIB-2 of enterprise "mib2" with the tables system and ifTable, and SNMP workers whose
// extensions collect them.
class InterestFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QAVP_DefineSNMPmonitorSpec(anchor_.get(), 0, 0), 1);
    ASSERT_NE(anchor_->pMIBstatusSE, nullptr);
    mib_ = QAVP_InitializeApplicationEntry(anchor_.get(), "MIB-2", 1, nullptr);
    mib_->pEnterpriseName = xdpudp::CopyActionText("mib2");
    system_ = QAVP_InitializeTableEntry(mib_, "system", "P", "60", nullptr, QAVP_DP_SNMP);
    ifTable_ = QAVP_InitializeTableEntry(mib_, "ifTable", "P", "60", nullptr, QAVP_DP_SNMP);
    for (int i = 0; i < 3; ++i) {
      workers_[i].pWorkerTaskExtension = &extensions_[i];
      workers_[i].ActionWorkerStatus = AWbusy;
      workers_[i].pNext = i < 2 ? &workers_[i + 1] : nullptr;
      extensions_[i].pSNMPmibAppl = mib_;
      extensions_[i].Interval = 60 * (i + 1);
    }
    extensions_[0].pSNMPmibGroup = system_;
    extensions_[1].pSNMPmibGroup = ifTable_;
    extensions_[2].pSNMPmibGroup = system_;
    workers_[2].ActionWorkerStatus = AWidle;  // not collecting: never written
    anchor_->pAW = &workers_[0];
    for (const std::string& path : {ActivePath(), BackupPath(), NewPath()}) unlink(path.c_str());
    RowLink::Rows().clear();
  }
  void TearDown() override {
    anchor_->pAW = nullptr;
    for (TableEntry* t = anchor_->pFirstAE->pTE; t != nullptr; t = t->pNext)
      if (t->pSE != nullptr && t->pSE->pOwnTask != nullptr) {
        QAVP_ReleaseProcessResources(nullptr, t->pSE->pOwnTask);
        t->pSE->pOwnTask = nullptr;
      }
  }

  RowLink link_;
  TestAnchor anchor_{QAVP_DP_SNMP};
  ApplicationEntry* mib_ = nullptr;
  TableEntry* system_ = nullptr;
  TableEntry* ifTable_ = nullptr;
  ActionWorkerTaskEntry workers_[3] = {};
  SNMPWorkerTaskExtension extensions_[3];
  snmp_test::Targets system{&extensions_[0]};
  snmp_test::Targets interfaces{&extensions_[1]};
  snmp_test::Targets idle{&extensions_[2]};
};

TEST_F(InterestFixture, RecordsFollowTheGrammarAndTheAgentLimit) {
  system.Add("host1", "public");
  system.Add("host2", "c2", 1161);
  system.Add("host3", "c3", 161, false, "127.0.0.2 a1 | 127.0.0.3[162] a2");
  system.Add("host4", "c4");
  system.Add("host5", "c5");
  EXPECT_EQ(
      xdpudp::snmp::InterestRecords(extensions_[0], 2),
      (std::vector<std::string>{
          "AGENTINFO=( {host1 public},{host2[1161] c2} ) INTERVAL=60 APPLNAME=MIB-2 "
          "ATTRGROUP=SYSTEM",
          "AGENTINFO=( {host3 c3 | 127.0.0.2 a1 | 127.0.0.3[162] a2},{host4 c4} ) INTERVAL=60 "
          "APPLNAME=MIB-2 ATTRGROUP=SYSTEM",
          "AGENTINFO=( {host5 c5} ) INTERVAL=60 APPLNAME=MIB-2 ATTRGROUP=SYSTEM"}));
  EXPECT_EQ(xdpudp::snmp::InterestRecords(extensions_[0], 10).size(), 1u);
}

TEST_F(InterestFixture, AClassCNetworkGivesOneNetworkItemPerRecord) {
  for (int host = 1; host <= 254; ++host)
    system.Add("10.1.2." + std::to_string(host), "netc", 161, true);
  std::vector<std::string> records = xdpudp::snmp::InterestRecords(extensions_[0], 10);
  ASSERT_EQ(records.size(), 26u);
  for (size_t i = 0; i < records.size(); ++i)
    EXPECT_EQ(records[i], "AGENTINFO=( {10.1.2." + std::to_string(i * 10) +
                              " netc} ) INTERVAL=60 APPLNAME=MIB-2 ATTRGROUP=SYSTEM");
}

TEST_F(InterestFixture, ARecordEndsBeforeItsBufferAndTheItemsGoOnWithTheSameTail) {
  const std::string longName(200, 'n');
  const std::string longCommunity(200, 'c');
  for (int i = 0; i < 10; ++i) system.Add(longName + std::to_string(i), longCommunity);
  std::vector<std::string> records = xdpudp::snmp::InterestRecords(extensions_[0], 10);
  ASSERT_EQ(records.size(), 3u) << "four items of 405 bytes a record";
  size_t items = 0;
  for (const std::string& record : records) {
    EXPECT_LE(record.size() + 1, xdpudp::snmp::kMIBrecordSize - 1);
    EXPECT_TRUE(record.ends_with(" ) INTERVAL=60 APPLNAME=MIB-2 ATTRGROUP=SYSTEM"));
    for (size_t at = record.find(longName); at != std::string::npos;
         at = record.find(longName, at + 1))
      ++items;
  }
  EXPECT_EQ(items, 10u) << "no item lost";
}

TEST_F(InterestFixture, TheFileIsEncipheredOwnerOnlyAndKeepsItsBackup) {
  system.Add("host1", "s3cretA");
  system.Add("host2", "s3cretB", 1161);
  interfaces.Add("host1", "s3cretC");
  idle.Add("host9", "s3cretD");
  extensions_[0].ChangeFlag = 1;
  QAVP_UpdateMIBinterestExt(anchor_.get());
  const std::vector<std::string> first = {
      "AGENTINFO=( {host1 s3cretA},{host2[1161] s3cretB} ) INTERVAL=60 APPLNAME=MIB-2 "
      "ATTRGROUP=SYSTEM",
      "AGENTINFO=( {host1 s3cretC} ) INTERVAL=120 APPLNAME=MIB-2 ATTRGROUP=IFTABLE"};
  EXPECT_EQ(Deciphered(ActivePath()), first);
  struct stat info {};
  ASSERT_EQ(stat(ActivePath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(extensions_[0].ChangeFlag, 0);
  EXPECT_FALSE(std::filesystem::exists(NewPath()));
  EXPECT_FALSE(std::filesystem::exists(BackupPath()));

  interfaces.Clear();
  QAVP_UpdateMIBinterestExt(anchor_.get());
  EXPECT_EQ(Deciphered(ActivePath()), std::vector<std::string>{first[0]});
  EXPECT_EQ(Deciphered(BackupPath()), first) << "the previous file is the backup";
  for (const std::string& path : {ActivePath(), BackupPath()})
    for (const char* secret : {"s3cret", "host1"})
      EXPECT_EQ(ReadFile(path).find(secret), std::string::npos) << path << " holds " << secret;

  // No agent left: the active file goes, the backup stays as it was.
  const std::string backup = ReadFile(BackupPath());
  system.Clear();
  QAVP_UpdateMIBinterestExt(anchor_.get());
  EXPECT_FALSE(std::filesystem::exists(ActivePath()));
  EXPECT_EQ(ReadFile(BackupPath()), backup);
}

TEST_F(InterestFixture, StatusRowsFollowEachRewriteHidingOrShowingCommunities) {
  system.Add("host1", "pubA");
  system.Add("host2", "pubB", 1161);
  for (int host = 1; host <= 3; ++host)
    system.Add("10.9.8." + std::to_string(host), "netc", 161, true);
  extensions_[0].HideCommunity = 1;
  interfaces.Add("host3", "pubC");
  memcpy(extensions_[1].LastSampleStamp, "1261219153045123", 17);
  const int option = anchor_->pMIBstatusSE->DataSequence;
  QAVP_UpdateMIBinterestExt(anchor_.get());
  EXPECT_EQ(RowLink::Rows(),
            (std::vector<Row>{
                {"mib2|system|60|{host1} {host2[1161]} {10.9.8.0},|No completed sample", option},
                {"mib2|ifTable|120|{host3 pubC} |2026/12/19 15:30:45 123", option}}));

  // The scheduler's refresh sends the same rows without a rewrite.
  RowLink::Rows().clear();
  QAVP_UpdateMIBinterestToDCH(anchor_.get());
  EXPECT_EQ(RowLink::Rows().size(), 2u);

  // The table that lost its agents: its deletion row, its stamp reset; the option returns.
  RowLink::Rows().clear();
  interfaces.Clear();
  QAVP_DeleteMIBstatusFromDCH(anchor_.get(), &extensions_[1]);
  EXPECT_EQ(RowLink::Rows(), (std::vector<Row>{{"mib2|ifTable|0||", 221}}));
  EXPECT_STREQ(extensions_[1].LastSampleStamp, "0000000000000000");
  EXPECT_EQ(anchor_->pMIBstatusSE->DataSequence, option);
  QAVP_DeleteMIBstatusFromDCH(anchor_.get(), &extensions_[0]);
  EXPECT_EQ(RowLink::Rows().size(), 1u) << "a table with agents keeps its row";
}

TEST_F(InterestFixture, TheAgentTextEndsAtTheFirstItemThatDoesNotFit) {
  for (int i = 0; i < 20; ++i) system.Add(std::string(60, 'a' + i % 26), "community");
  const std::string text = xdpudp::snmp::StatusAgentText(extensions_[0]);
  EXPECT_LE(text.size(), 1023u);
  EXPECT_EQ(text.size(), 14u * (1 + 60 + 10 + 2)) << "fourteen whole items";
  extensions_[0].HideCommunity = 1;
  EXPECT_EQ(xdpudp::snmp::StatusAgentText(extensions_[0]).size(), 1008u) << "16 items of 63";
}

// A child that rewrites the file again and again until it is killed.
void RewriteForever(DP_Anchor* anchor, snmp_test::Targets& interfaces) {
  for (int round = 0;; ++round) {
    if (round % 2 == 0)
      interfaces.Add("host" + std::to_string(round), "c");
    else
      interfaces.Clear();
    QAVP_UpdateMIBinterestExt(anchor);
  }
}

TEST_F(InterestFixture, AKilledRewriteLeavesTheActiveOrTheBackupFileWhole) {
  system.Add("host1", "s3cretA");
  QAVP_UpdateMIBinterestExt(anchor_.get());
  const std::string record = Deciphered(ActivePath()).at(0);
  std::mt19937 random(7);
  for (int round = 0; round < 12; ++round) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      RewriteForever(anchor_.get(), interfaces);
      _exit(0);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 20000));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // Whichever file is there reads back; the system table's record is in it.
    std::vector<std::string> records =
        Deciphered(std::filesystem::exists(ActivePath()) ? ActivePath() : BackupPath());
    ASSERT_FALSE(records.empty()) << "round " << round;
    EXPECT_EQ(records[0], record) << "round " << round;
    for (const std::string& r : records)
      EXPECT_EQ(r.find("(not a cipher text)"), std::string::npos) << r;
  }
}

// An interest file written by hand: clear records, a cipher text, a line too long.
void WriteHandFile(const std::vector<std::string>& lines) {
  std::ofstream out(ActivePath(), std::ios::binary);
  for (const std::string& line : lines) out << line << "\n";
}

std::string CipherLine(const std::string& record) {
  std::string line;
  EXPECT_TRUE(xdpudp::snmp::EncipherRecord(record, &line));
  return line;
}

TEST_F(InterestFixture, EachRecordStartsACollectionOnAWorkerOfItsOwn) {
  anchor_->pAW = nullptr;
  snmp_test::WorkerStandIn standIn;
  DCHcomm comm;
  comm.pDPAB = anchor_.get();
  anchor_->CommHandle = &comm;
  const std::string sys = "AGENTINFO=( {host1 c1} ) INTERVAL=60 APPLNAME=MIB-2 ATTRGROUP=SYSTEM";
  const std::string abc = "AGENTINFO=( {host2 c2} ) INTERVAL=90 APPLNAME=ABC ATTRGROUP=T1";
  const std::string tooLong =
      "AGENTINFO=( {" + std::string(2100, 'x') + " c} ) INTERVAL=60 APPLNAME=MIB-2 ATTRGROUP=X";
  WriteHandFile({CipherLine(sys), tooLong, abc, "", "AGENTINFO=( {h c} ) INTERVAL=5"});

  QAVP_DoAutoStartMIBmonitorTasks(anchor_.get(), "AB");
  auto waitFor = [&](size_t n) {
    for (int i = 0; i < 500 && standIn.taken().size() < n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return standIn.taken();
  };
  std::vector<snmp_test::TakenRequest> taken = waitFor(1);
  ASSERT_EQ(taken.size(), 1u) << "only the ABC record is for AB";
  EXPECT_EQ(taken[0].parameter, abc);

  QAVP_DoAutoStartMIBmonitorTasks(anchor_.get(), nullptr);
  taken = waitFor(4);
  ASSERT_EQ(taken.size(), 4u) << "the long line is passed over whole";
  // The workers take their requests in whatever order their threads wake.
  std::vector<std::string> started;
  for (size_t i = 1; i < taken.size(); ++i) started.push_back(taken[i].parameter);
  std::sort(started.begin(), started.end());
  EXPECT_EQ(started, (std::vector<std::string>{"AGENTINFO=( {h c} ) INTERVAL=5", sys, abc}))
      << "the cipher text is read deciphered";
  for (const snmp_test::TakenRequest& t : taken) {
    EXPECT_EQ(t.name, "SNMPSTARTGET");
    EXPECT_EQ(t.owner, "SNMPAUTOINIT");
    EXPECT_TRUE(t.autoStart);
  }
  EXPECT_EQ(xdpudp::ActionWorkerCount(anchor_.get()), 4) << "one busy worker a collection";
  EXPECT_TRUE(xdpudp::StopActionWorkers(anchor_.get(), 10000));
  // Off the chain, a worker's thread still frees its entries: it is waited for.
  EXPECT_TRUE(snmp_test::WorkerStandIn::WaitUntilAllEnded(10000));
  xdpudp::FreeActionEntries(anchor_.get());

  // Without a worker routine no worker starts: the entry is freed and reading stops.
  {
    QAVP_ActionHooks hooks = QAVP_ActionHooksTable();
    hooks.SNMPWorkerTask = nullptr;
    QAVP_RegisterActionHooks(&hooks);
  }
  QAVP_DoAutoStartMIBmonitorTasks(anchor_.get(), nullptr);
  int inUse = 0;
  for (ActionEntry* e = anchor_->pXE; e != nullptr; e = e->pNext) inUse += e->ActionEntryInUse;
  EXPECT_EQ(inUse, 0);
  xdpudp::FreeActionEntries(anchor_.get());
  anchor_->CommHandle = nullptr;
}

TEST(MIBinterestLines, ClearAndCipherLinesAndTheirLimits) {
  struct Case {
    std::string line;
    bool read;
    std::string record;
  } cases[] = {
      {"AGENTINFO=( {a p} ) INTERVAL=60 APPLNAME=X ATTRGROUP=Y", true,
       "AGENTINFO=( {a p} ) INTERVAL=60 APPLNAME=X ATTRGROUP=Y"},
      {CipherLine("AGENTINFO=( {b q} ) INTERVAL=30"), true, "AGENTINFO=( {b q} ) INTERVAL=30"},
      // Made by the openssl program: AES-256-ECB under the test's key, in Base64.
      {"{AES256:keyfile:a}jXSNZQKo471gbG2f3IFNRn9P4byIEzyYXDzs/fnnMUp/UoE7o1MthEk1iq28r9pI8uNkQ"
       "Kb3DMwJ8nKkG0SIasopTHkb7vRVrTnAqgqqvdA=",
       true, "AGENTINFO=( {host1 public} ) INTERVAL=60 APPLNAME=MIB-2 ATTRGROUP=SYSTEM"},
      {"{not a cipher text} INTERVAL=1", true, "{not a cipher text} INTERVAL=1"},
      {std::string(xdpudp::snmp::kMIBrecordTextLimit, 'r'), true,
       std::string(xdpudp::snmp::kMIBrecordTextLimit, 'r')},
      {std::string(xdpudp::snmp::kMIBrecordTextLimit + 1, 'r'), false, ""},
      {CipherLine(std::string(xdpudp::snmp::kMIBrecordTextLimit + 1, 's')), false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    std::string record = "left over";
    EXPECT_EQ(xdpudp::snmp::ReadInterestLine(c.line, &record), c.read) << c.line.substr(0, 40);
    EXPECT_EQ(record, c.record);
  }
}

// A process of its own reads QAVP_SNMP_MAXAGENTS_PER_MIBIREC (once, at the first use of the
// interest file) and rewrites the file from five agents; SNMP_EXPECT says how many records
// and SNMP_NOTE whether the invalid-value note is traced.
QTEST_CHILD(AgentsPerRecordSetting) {
  qtest::TraceCapture trace("ALL");
  RowLink link;
  TestAnchor anchor(QAVP_DP_SNMP);
  ASSERT_EQ(QAVP_DefineSNMPmonitorSpec(anchor.get(), 0, 0), 1);
  ApplicationEntry* mib = QAVP_InitializeApplicationEntry(anchor.get(), "MIB-2", 1, nullptr);
  TableEntry* table = QAVP_InitializeTableEntry(mib, "system", "P", "60", nullptr, QAVP_DP_SNMP);
  ActionWorkerTaskEntry worker{};
  SNMPWorkerTaskExtension extension;
  extension.pSNMPmibAppl = mib;
  extension.pSNMPmibGroup = table;
  extension.Interval = 60;
  worker.pWorkerTaskExtension = &extension;
  worker.ActionWorkerStatus = AWbusy;
  anchor->pAW = &worker;
  {
    snmp_test::Targets targets(&extension);
    for (int host = 1; host <= 5; ++host) targets.Add("host" + std::to_string(host), "c");
    QAVP_UpdateMIBinterestExt(anchor.get());
  }
  anchor->pAW = nullptr;
  EXPECT_EQ(Deciphered(ActivePath()).size(), std::stoul(getenv("SNMP_EXPECT")));
  const bool noted = trace.Text().find("Note: Invalid value <" +
                                       std::string(getenv("QAVP_SNMP_MAXAGENTS_PER_MIBIREC")) +
                                       "> specified for QAVP_SNMP_MAXAGENTS_PER_MIBIREC, using "
                                       "default of 10") != std::string::npos;
  EXPECT_EQ(noted, std::string(getenv("SNMP_NOTE")) == "Y");
  for (TableEntry* t = anchor->pFirstAE->pTE; t != nullptr; t = t->pNext)
    if (t->pSE != nullptr && t->pSE->pOwnTask != nullptr) {
      QAVP_ReleaseProcessResources(nullptr, t->pSE->pOwnTask);
      t->pSE->pOwnTask = nullptr;
    }
}

TEST(MIBinterestSetting, AgentsPerRecordAndItsInvalidValues) {
  struct Case {
    const char* value;
    const char* records;
    const char* note;
  } cases[] = {{"2", "3", "N"}, {"0", "1", "Y"}, {"-4", "1", "Y"}, {"10", "1", "N"}};
  for (const Case& c : cases) {
    qtest::ChildProcess child(
        {qtest::SelfProgram(), "--child", "AgentsPerRecordSetting"},
        {std::string("QAVP_SNMP_MAXAGENTS_PER_MIBIREC=") + c.value,
         std::string("SNMP_EXPECT=") + c.records, std::string("SNMP_NOTE=") + c.note});
    ASSERT_TRUE(child.started());
    std::string output;
    EXPECT_TRUE(child.Exchange("", &output, 60));
    EXPECT_EQ(child.Finish(30), 0) << c.value << ":\n" << output;
  }
}

}  // namespace
