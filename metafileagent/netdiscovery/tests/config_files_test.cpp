// The seed, network and router files: written, read back, and the records the readers
// refuse; a writer that dies before its rename leaves the old file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "discovery_fixture.h"
#include "qavsnmp/discovery.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"
#include "state_file.h"
#include "xdpudp/storage.h"

namespace {

using qavsnmp::ProviderTable;
using qavsnmp::testing::DiscoveryFixture;
using qavsnmp::testing::Ip;
using qavsnmp::testing::Mask;

// Binary mode keeps CR and LF as they are, so comparisons are byte for byte. A file that cannot be
// opened reads as an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
}

// Gives each test a fresh work directory and points QAV_WORK_PATH at it, so the readers and
// writers under test meet only the files that the test itself puts there.
class ConfigFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = qtest::FreshDirectory("netconfig") + "/";
    // FreshDirectory's result has a slash appended, so an empty result would leave "/" alone;
    // stopping here keeps the tests from writing to the root directory.
    ASSERT_NE(work_, "/");
    QAV0_PutEnv(("QAV_WORK_PATH=" + work_).c_str());
  }
  // The name is appended directly because work_ already ends in a slash.
  std::string NetworkFile() const { return work_ + "QAVSNTMP"; }
  std::string RouterFile() const { return work_ + "QAVSRTMP"; }

  std::string work_;
};

// One line, split over two literals. It is both the expected start of a written file and the
// heading put before the records that the tests write themselves.
const char* kNetworkHeader =
    "Network Mask,Network Address,Managed,Managed Interval,Current Response Time,Min Response "
    "Time,Max Response Time,Node Status\n";

// Builds one character for each of the slots 1 to 254, with multiples of 3 taking precedence: slot
// 3 is 'A', slot 5 is 'I', slot 15 is 'A' and slot 1 is '0'. That makes 84 'A' and 34 'I'.
std::string StatusPattern() {
  std::string status;
  for (int slot = 1; slot <= 254; ++slot)
    status += slot % 3 == 0 ? 'A' : (slot % 5 == 0 ? 'I' : '0');
  return status;
}

TEST_F(ConfigFilesTest, NetworkOfTwoHundredFiftyFourSlotsWrittenAndRestored) {
  std::string status = StatusPattern();
  {
    DiscoveryFixture fixture;
    NetworkEntry* entry = fixture.AddNetwork("10.1.2.0", nullptr);
    NetworkEntry* wide = fixture.AddNetwork("10.7.0.0", "255.255.0.0");
    entry->ManagementState = QAVS_NET_MANAGED;
    entry->PollInterval = 300;
    // Slot 0 holds the times of the network as a whole, and these are the three times that go into
    // its record.
    entry->NodeCurTime[0] = 12;
    entry->NodeMinTime[0] = 3;
    entry->NodeMaxTime[0] = 40;
    // The pattern goes in from slot 1, since slot 0 does not stand for a host in the status text.
    // No terminator is copied, which is why the check after the restore builds its string with an
    // explicit length of 254.
    memcpy(entry->NodeStat + 1, status.data(), status.size());
    wide->NodeStat[5] = 'A';  // above 255 slots nothing of the status is kept
    wide->Managed = 2;
    QAVS_WriteNetConfigToExt(fixture.block);
    // A record holds mask, address, Managed, ManagementState, PollInterval, the current, minimum
    // and maximum time of slot 0, and the status. The second network shows the values of an entry
    // that nobody has answered for: a minimum of 65535 and a maximum of 0.
    EXPECT_EQ(ReadAll(NetworkFile()), std::string(kNetworkHeader) +
                                          "255.255.255.0,10.1.2.0,0,1,300,12,3,40," + status +
                                          ",\n255.255.0.0,10.7.0.0,2,0,300,0,65535,0,,\n");
    struct stat info {};
    ASSERT_EQ(stat(NetworkFile().c_str(), &info), 0);
    // Only the owner may read or write the file, whatever the mode bits a plain create would have
    // given.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
  // The first fixture ended with the block above, so what is found from here on has to come from
  // the file.
  DiscoveryFixture fixture;
  QAVS_ReadNetConfigFromExt(fixture.block);
  uint32_t addr = Ip("10.1.2.0");
  NetworkEntry* entry = QAVS_LocateKnownNetwork(&addr);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->ManagementState.load(), QAVS_NET_MANAGED);
  EXPECT_EQ(entry->PollInterval, 300u);
  EXPECT_EQ(entry->NodeCurTime[0], 12);
  EXPECT_EQ(entry->NodeMinTime[0], 3);
  EXPECT_EQ(entry->NodeMaxTime[0], 40);
  EXPECT_EQ(std::string(entry->NodeStat + 1, 254), status);
  // The node count is not a field of the record; the reader has to derive it from the status,
  // where anything but '0' counts. For this pattern that is 84 + 34 = 118.
  int answered = 0;
  for (char c : status) answered += c != '0';
  EXPECT_EQ(entry->NodeCount, answered);
  addr = Ip("10.7.0.0");
  NetworkEntry* wide = QAVS_LocateKnownNetwork(&addr);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide->Managed, 2);
  EXPECT_EQ(wide->NodeStat[5], '0');
  // Each restored network reports when added and once restored.
  EXPECT_EQ(fixture.engine.RowTexts(ProviderTable::kNetSummary).size(), 4u);
}

TEST_F(ConfigFilesTest, RecordsReadByCase) {
  struct Case {
    const char* name;
    std::string file;
    const char* network;  // looked up afterwards; null: none expected
    // Expected ManagementState and, below it, expected NodeMaxTime of slot 0; both are ignored
    // when network is null.
    int state;
    int maxTime;
    const char* trace;  // null: none expected
  };
  const std::string head = kNetworkHeader;
  const Case cases[] = {
      {"maximum of 65535 takes the larger restored time",
       head + "255.255.255.0,10.2.0.0,0,1,60,12,3,65535,,\n", "10.2.0.0", 1, 12, nullptr},
      {"times of 65536 and more are capped",
       head + "255.255.255.0,10.2.0.0,0,0,60,70000,3,99999,,\n", "10.2.0.0", 0, 65535, nullptr},
      {"maximum of 65535 with no times", head + "255.255.255.0,10.2.0.0,0,0,60,0,0,65535,,\n",
       "10.2.0.0", 0, 0, nullptr},
      {"UTF-8 signature", "\xEF\xBB\xBF" + head + "255.255.255.0,10.2.0.0,0,2,60,1,1,1,,\n",
       "10.2.0.0", 2, 1, nullptr},
      {"CR LF line ends", "Network Mask,x\r\n255.255.255.0,10.2.0.0,0,3,60,1,1,5,AI,\r\n",
       "10.2.0.0", 3, 5, nullptr},
      {"management state outside 0 to 3", head + "255.255.255.0,10.2.0.0,0,4,60,1,1,1,,\n", nullptr,
       0, 0, "malformed"},
      {"address that does not parse", head + "255.255.255.0,10.2.0,0,1,60,1,1,1,,\n", nullptr, 0, 0,
       "malformed"},
      {"mask that does not parse", head + "255.255.255.x,10.2.0.0,0,1,60,1,1,1,,\n", nullptr, 0, 0,
       "malformed"},
      {"node status longer than the range", head + "255.255.255.252,10.2.0.0,0,1,60,1,1,1,AAAA,\n",
       nullptr, 0, 0, "malformed"},
      {"record over 512 characters",
       head + "255.255.255.0,10.2.0.0,0,1,60,1,1,1," + std::string(600, 'A') + ",\n", nullptr, 0, 0,
       "over 512 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The line after a refused record is still read.
    WriteAll(NetworkFile(), c.file + "255.255.255.0,10.3.0.0,0,1,60,1,1,1,,\n");
    qtest::TraceCapture trace;
    // Every case needs a new fixture: a network still known from the case before would keep its
    // values, and the record would change nothing.
    DiscoveryFixture fixture;
    QAVS_ReadNetConfigFromExt(fixture.block);
    uint32_t addr = Ip("10.2.0.0");
    NetworkEntry* entry = QAVS_LocateKnownNetwork(&addr);
    uint32_t next = Ip("10.3.0.0");
    // Checked ahead of the branch below, so that it holds for accepted and refused records alike.
    EXPECT_NE(QAVS_LocateKnownNetwork(&next), nullptr);
    if (c.network == nullptr) {
      EXPECT_EQ(entry, nullptr);
      EXPECT_TRUE(trace.Has(c.trace)) << trace.Text();
      continue;
    }
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->ManagementState.load(), c.state);
    EXPECT_EQ(entry->NodeMaxTime[0], c.maxTime);
  }
}

// The entry already in the chain wins over the file: state 2, interval 60 and the 'A' of host 1
// are all dropped, and the interval stays at the 300 that the entry had before.
TEST_F(ConfigFilesTest, RecordOfANetworkKnownFromTheInterfacesChangesNothing) {
  WriteAll(NetworkFile(), std::string(kNetworkHeader) + "255.255.255.0,10.2.0.0,0,2,60,1,1,1,A,\n");
  DiscoveryFixture fixture;
  NetworkEntry* known = fixture.AddNetwork("10.2.0.0", nullptr);
  known->ManagementState = QAVS_NET_MANAGED;
  QAVS_ReadNetConfigFromExt(fixture.block);
  EXPECT_EQ(known->ManagementState.load(), QAVS_NET_MANAGED);
  EXPECT_EQ(known->PollInterval, 300u);
  EXPECT_EQ(known->NodeStat[1], '0');
}

TEST_F(ConfigFilesTest, SeedLines) {
  const std::string seed = work_ + "seed.txt";
  WriteAll(seed,
           "10.5.0.0\n172.20.1.0 255.255.255.0 ignored tokens\n\n   \nnot-an-address\n"
           "10.6.0.0 255.255.x.0\n192.168.9.0\n");
  QAV0_PutEnv(("QAVP_SNMP_NETCONFIG_SEEDFILE=" + seed).c_str());
  DiscoveryFixture fixture;
  qtest::TraceCapture trace;
  QAVS_ReadNetConfigSeedFile(fixture.block);
  struct Expected {
    const char* address;
    const char* mask;
  };
  for (const Expected& e :
       {Expected{"10.5.0.0", "255.0.0.0"}, Expected{"172.20.1.0", "255.255.255.0"},
        Expected{"192.168.9.0", "255.255.255.0"}}) {
    uint32_t addr = Ip(e.address);
    NetworkEntry* entry = QAVS_LocateKnownNetwork(&addr);
    ASSERT_NE(entry, nullptr) << e.address;
    EXPECT_EQ(entry->NetMask, Mask(e.mask));
  }
  EXPECT_EQ(fixture.block->TotalNet, 3);
  EXPECT_TRUE(trace.Has("3 network(s) loaded from network configuration seed file"));
  EXPECT_EQ(fixture.engine.RowTexts(ProviderTable::kNetSummary).size(), 3u) << "with report";
}

TEST_F(ConfigFilesTest, RoutersWrittenAndRead) {
  {
    DiscoveryFixture fixture;
    qavsnmp::testing::NameTable::Get().Set("10.0.0.1", "gw1");
    fixture.AddRouter("10.0.0.1", QAVS_ROUTER_ONLINE);
    fixture.AddRouter("10.0.0.9", QAVS_ROUTER_ONLINE);
    QAVS_WriteRouterConfigToExt(fixture.block);
    EXPECT_EQ(ReadAll(RouterFile()),
              "Router Address,Router Name\n10.0.0.1,gw1,\n10.0.0.9,10.0.0.9,\n");
  }
  // A heading and five records: a good one, one starting with a word, a bad address, an overlong
  // name, and an address with no name after it.
  WriteAll(
      RouterFile(),
      "Router Address,Router Name\r\n10.0.0.1,gw1,\r\nrouter,10.0.0.2,\n10.0.0.x,bad,\n10.0.0.3," +
          std::string(400, 'n') + ",\n10.0.0.4,\n");
  qtest::TraceCapture trace;
  DiscoveryFixture fixture;
  QAVS_ReadRouterConfigFromExt(fixture.block);
  std::vector<std::string> rows = fixture.engine.RowTexts(ProviderTable::kRouter);
  // Has to stop the test on a mismatch, because the two lines after it index the rows.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], "gw1;10.0.0.1; ;Verify;0; ;");
  // With no name in the record, the address fills the name column too.
  EXPECT_EQ(rows[1], "10.0.0.4;10.0.0.4; ;Verify;0; ;");
  EXPECT_TRUE(trace.Has("Router record over 300 characters ignored"));
  EXPECT_TRUE(trace.Has("Router record <10.0.0.x,bad,> malformed"));
  // The traced 6 equals the lines in the file, heading included, and not the two rows that came of
  // them.
  EXPECT_TRUE(trace.Has("6 router record(s) loaded from router configuration file"));
}

// The work directory is fresh, so the network and router files do not exist either. Each reader
// has to return after its trace and leave the block as it was.
TEST_F(ConfigFilesTest, MissingFilesAreTracedAndSkipped) {
  QAV0_PutEnv("QAVP_SNMP_NETCONFIG_SEEDFILE=/nonexistent/seed");
  qtest::TraceCapture trace;
  DiscoveryFixture fixture;
  QAVS_ReadNetConfigSeedFile(fixture.block);
  QAVS_ReadNetConfigFromExt(fixture.block);
  QAVS_ReadRouterConfigFromExt(fixture.block);
  EXPECT_TRUE(trace.Has("Network configuration seed file /nonexistent/seed open failed"));
  EXPECT_TRUE(trace.Has("Load network configuration bypassed"));
  EXPECT_TRUE(trace.Has("Load router configuration bypassed"));
  EXPECT_EQ(fixture.block->TotalNet, 0);
}

TEST_F(ConfigFilesTest, WriterKilledBeforeItsRenameLeavesTheOldFile) {
  const std::string old = std::string(kNetworkHeader) + "255.255.255.0,10.2.0.0,0,1,60,1,1,1,,\n";
  WriteAll(NetworkFile(), old);
  // The writer runs in a child process so that it can really die halfway, with no destructor or
  // cleanup of its own running.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The callback runs before the rename and ends the child there. _exit also keeps the child
    // from flushing output buffers copied from the parent or running its exit handlers.
    qavsnmp::ReplaceStateFile(NetworkFile(), std::string(kNetworkHeader) + "half",
                              [] { _exit(7); });
    // Reached only if the callback was never called; the parent then sees 0 instead of 7.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The exit code means something only after a normal exit, so this comes before WEXITSTATUS.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7) << "the writer stopped before its rename";
  EXPECT_EQ(ReadAll(NetworkFile()), old);
  // Whatever the dead writer left in the directory must not stop the next replacement.
  ASSERT_TRUE(qavsnmp::ReplaceStateFile(NetworkFile(), "new\n"));
  EXPECT_EQ(ReadAll(NetworkFile()), "new\n");
  // Missing parent directories are not created; the call reports failure.
  EXPECT_FALSE(qavsnmp::ReplaceStateFile(work_ + "missing/dir/file", "x"));
}

}  // namespace
