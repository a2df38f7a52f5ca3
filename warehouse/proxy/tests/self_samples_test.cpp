// The rows of the self-monitoring samples against fixtures written by hand from the tables'
// layouts: offsets, host-order longs, blank-padded text, padding left zero.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "qys/settings.h"
#include "qysdb/clock.h"
#include "qysdb/database.h"
#include "qysdb/odbc.h"
#include "qysware/self_statistics.h"

namespace {

// These tests drive a RevOduZud object through its update calls, let a get method hand its rows to
// a Collected request, and compare them byte for byte with a Fixture built from literal offsets.
// The Samples fixture swaps in process-wide state first, namely the clock, the time zone and
// TheGlobalParms, so names and stamps in the rows are predictable. The clock variable is shared by
// the tests and SetUp does not reset it, so a test that moves it must put it back.
std::atomic<time_t> now{1'700'000'000};  // 2023-11-14 22:13:20 UTC
time_t Now() { return now.load(); }
constexpr const char* kNowStamp = "1231114221320000";

// A request that keeps what it is offered.
class Collected : public QYSRowRequest {
 public:
  // AddData gets a row count but no row length, so the size given here must be that of the sampled
  // table.
  explicit Collected(int size) : size_(size) {}
  int AddData(char* rows, int count) override {
    ++calls;
    // Pointer and length are passed together because rows contain zero bytes, which would end a C
    // string early. The this-> is needed since the parameter hides the member.
    for (int i = 0; i < count; ++i) this->rows.emplace_back(rows + i * size_, size_);
    return 0;
  }
  // Tells a sample that made no delivery from one that delivered zero rows.
  int calls = 0;
  std::vector<std::string> rows;

 private:
  int size_;
};

// A hand-made row: zero bytes, then each field at its offset.
class Fixture {
 public:
  // The zero fill makes the comparison cover the padding too: a stray byte between two fields of
  // the real row fails the test.
  explicit Fixture(int size) : bytes_(static_cast<size_t>(size), '\0') {}
  Fixture& Text(int offset, int width, const std::string& text) {
    // The text must fit the width, since the unsigned subtraction would wrap otherwise. "NT" at
    // width 8 becomes NT and six blanks.
    std::string field = text + std::string(static_cast<size_t>(width) - text.size(), ' ');
    bytes_.replace(static_cast<size_t>(offset), field.size(), field);
    return *this;
  }
  // A long in the host's (little-endian) order, byte by byte.
  Fixture& Long(int offset, uint32_t value) {
    // The lowest byte goes first: 0xFFFFFFF9, which is -7, is stored as F9 FF FF FF.
    for (int i = 0; i < 4; ++i)
      bytes_[static_cast<size_t>(offset + i)] = static_cast<char>(value >> (8 * i) & 0xFF);
    return *this;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// RecordEvent is a free function without an object to hold its rows, so they are kept here and
// SetUp empties them for each test.
std::vector<std::string> eventRows;
int RecordEvent(char* rows, int count) {
  for (int i = 0; i < count; ++i) eventRows.emplace_back(rows + i * kQYSLASTERRRow, kQYSLASTERRRow);
  return 0;
}

class Samples : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expected stamp is the UTC time, so the zone is fixed and tzset makes the C library take
    // it up. TearDown leaves the zone set.
    setenv("TZ", "UTC0", 1);
    tzset();
    JQSetProxyClock(&Now);
    saved_ = TheGlobalParms;
    parameters_ = std::make_unique<JQGlobalParameters>("qystest");
    parameters_->setNodeName("Primary:WPROXY:WP");
    TheGlobalParms = parameters_.get();
    // Made after TheGlobalParms is replaced, so anything it reads from the settings comes from
    // this test's parameters.
    statistics_ = std::make_unique<RevOduZud>();
    eventRows.clear();
  }
  void TearDown() override {
    // The statistics go first, while the parameters they were made with are still installed.
    statistics_.reset();
    TheGlobalParms = saved_;
    JQSetProxyClock(nullptr);
  }
  // The tables here start with the same 48 bytes, 32 of node name and 16 of time stamp, so their
  // own fields begin at offset 48.
  static Fixture Header(int size) {
    Fixture row(size);
    row.Text(0, 32, "Primary:WPROXY:WP").Text(32, 16, kNowStamp);
    return row;
  }

  JQGlobalParameters* saved_ = nullptr;
  std::unique_ptr<JQGlobalParameters> parameters_;
  std::unique_ptr<RevOduZud> statistics_;
};

TEST_F(Samples, LastErrorRowAtItsOffsets) {
  // Registered before the error is added, so that one error must show up both in the push and in
  // the later sample.
  statistics_->setLastErrorEvent(&RecordEvent);
  statistics_->addLastError(JQX_ODBCError, JQX_Error, 3, "Primary:HOST:NT", "NT", "CPU", "USER", -7,
                            "08S", 5, "unit.cpp", "exportIt", 12, "it failed", "SQLExecute");
  Fixture expected = Header(1584);
  expected.Text(48, 64, "JQX_ODBCError")
      .Long(112, 3)
      .Text(116, 64, "unit.cpp")
      .Text(180, 64, "exportIt")
      .Long(244, 12)
      .Long(248, 0xFFFFFFF9u)
      .Text(252, 5, "08S")  // then 3 bytes of padding
      .Long(260, 5)
      .Text(264, 1024, "it failed")
      .Text(1288, 64, "SQLExecute")
      .Long(1352, 3)
      .Text(1356, 64, "Primary:HOST:NT")
      .Text(1420, 8, "NT")
      .Text(1428, 10, "CPU")
      .Text(1438, 128, "USER")
      .Text(1566, 16, kNowStamp);  // then 2 bytes of padding
  Collected sample(kQYSLASTERRRow);
  statistics_->getLastDOZError(&sample);
  ASSERT_EQ(1u, sample.rows.size());
  EXPECT_EQ(expected.bytes(), sample.rows[0]);
  ASSERT_EQ(1u, eventRows.size()) << "the new error went to the table's event push";
  EXPECT_EQ(expected.bytes(), eventRows[0]);
}

TEST_F(Samples, LastErrorSampleWithoutValidErrorsSendsNothing) {
  Collected empty(kQYSLASTERRRow);
  statistics_->getLastDOZError(&empty);
  EXPECT_EQ(0, empty.calls);
  // Null texts must be accepted as well as filled ones.
  statistics_->addLastError(JQX_ODBCError, JQX_Warning, 0, nullptr, nullptr, nullptr, nullptr, 0,
                            nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr);
  // The validity time is 1440 minutes by default, or 86400 seconds; this puts the error one second
  // past it.
  now += 1440 * 60 + 1;
  Collected old(kQYSLASTERRRow);
  statistics_->getLastDOZError(&old);
  EXPECT_TRUE(old.rows.empty()) << "older than the validity time";
  now = 1'700'000'000;
}

TEST_F(Samples, LoadStatisticsAndNodeRows) {
  statistics_->addTotalRowsSent(9);
  statistics_->addTotalRowsRetrieved(8);
  statistics_->updateLoadStatistics(610, 7, "Primary:HOST:NT");
  statistics_->updateCnxStatistics(212);
  statistics_->addLastError(JQX_ODBCError, JQX_Error, 0, nullptr, nullptr, nullptr, nullptr, 0,
                            nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr);
  // computeRates has not run, so the rate fields of this row are still 0.
  Collected load(kQYSLOADSTRow);
  statistics_->getLoadStatistics(&load);
  Fixture expected = Header(84);
  expected.Long(48, 1).Long(52, 9).Long(56, 8).Long(60, 7).Long(64, 0).Long(68, 1).Long(72, 0);
  expected.Long(76, 1).Long(80, 0);
  ASSERT_EQ(1u, load.rows.size());
  EXPECT_EQ(expected.bytes(), load.rows[0]);

  Collected nodes(kQYSNODELSTRow);
  statistics_->getNodeList(&nodes);
  Fixture node = Header(140);
  // The single export came with 610, so the count for 101 stays 0 at offset 116.
  node.Text(48, 64, "Primary:HOST:NT").Long(112, 1).Long(116, 0).Long(120, 1);
  node.Text(124, 16, kNowStamp);
  ASSERT_EQ(1u, nodes.rows.size());
  EXPECT_EQ(node.bytes(), nodes.rows[0]);
}

TEST_F(Samples, RPCSourceAndWorkQueueRows) {
  // Code 0 counts as created, and its two calls give the 2 at offset 52.
  statistics_->updateRPCSourceStatistics(0);
  statistics_->updateRPCSourceStatistics(0);
  statistics_->updateRPCSourceStatistics(1);
  statistics_->updateRPCSourceStatistics(2);
  statistics_->updateRPCSourceStatistics(7);
  Collected sources(kQYSRPCSRow);
  statistics_->getRPCSourceStatistics(&sources);
  Fixture expected = Header(68);
  expected.Long(48, 1).Long(52, 2).Long(56, 0).Long(60, 1).Long(64, 0);
  ASSERT_EQ(1u, sources.rows.size());
  EXPECT_EQ(expected.bytes(), sources.rows[0]);

  // The seven totals become nine longs: the queued and unqueued rates sit at 60 and 68, after the
  // 30 and the 26, and are 0 because computeRates has not run.
  statistics_->setWorkQueueTotals([] { return WorkQueueTotals{1000, 4, 30, 26, 2, 1, 3}; });
  Collected queue(kQYSWORKQRow);
  statistics_->getQueueStatistics(&queue);
  Fixture work = Header(84);
  work.Long(48, 1000).Long(52, 4).Long(56, 30).Long(60, 0).Long(64, 26).Long(68, 0);
  work.Long(72, 2).Long(76, 1).Long(80, 3);
  ASSERT_EQ(1u, queue.rows.size());
  EXPECT_EQ(work.bytes(), queue.rows[0]);
}

TEST_F(Samples, ConfigurationRowHoldsTheSettings) {
  Collected conf(kQYSCONFRow);
  statistics_->getDOZConf(&conf);
  ASSERT_EQ(1u, conf.rows.size());
  const std::string& row = conf.rows[0];
  // Copies the four bytes out instead of casting the pointer, which avoids an unaligned read.
  auto at = [&](int offset) {
    int32_t value = 0;
    std::memcpy(&value, row.data() + offset, 4);
    return value;
  };
  EXPECT_EQ(std::string("Primary:WPROXY:WP") + std::string(15, ' '), row.substr(0, 32));
  EXPECT_EQ(TheGlobalParms->getQueueLength(), at(64));
  EXPECT_EQ(TheGlobalParms->getCnxWait(), at(84));
  // The expected numbers from here on are defaults, so they hold only while the environment does
  // not set these values.
  EXPECT_EQ(30, at(164)) << "QYS_RATE_WAIT";
  EXPECT_EQ(1440, at(172));
  EXPECT_EQ(10, at(176));
  EXPECT_EQ(10, at(180));
  // A text setting that is missing shows as 64 blanks, not zero bytes; the field ends at 164,
  // where the next long starts.
  EXPECT_EQ(std::string(64, ' '), row.substr(100, 64)) << "QFN_SIG1 not set";
}

TEST_F(Samples, DatabaseRowWithoutADatabaseObject) {
  // The case depends on this global being null, so every test that sets it has to clear it again.
  ASSERT_EQ(nullptr, TheDBCBase);
  Collected info(kQYSDBINFORow);
  statistics_->getDBConf(&info);
  Fixture expected = Header(1284);
  // The row is sent even without a database. Its texts are blank, its type is 0, and the 2 at
  // offset 1280 is the state before any change is reported.
  expected.Long(48, 0)
      .Text(52, 16, "")
      .Text(68, 128, "")
      .Text(196, 30, "")
      .Text(226, 50, "")
      .Text(276, 64, "")
      .Text(340, 12, "")
      .Text(352, 32, "")
      .Text(384, 256, "")
      .Text(640, 512, "")
      .Text(1152, 128, "")
      .Long(1280, 2);
  ASSERT_EQ(1u, info.rows.size());
  EXPECT_EQ(expected.bytes(), info.rows[0]);
}

// NLS_VAR shows the client code-page setting of the kind that reads one, and nothing for
// the others, though both settings are there.
TEST_F(Samples, DatabaseRowShowsTheCodePageSettingOfItsKind) {
  setenv("QUARBASECODEPAGE", "1208", 1);
  setenv("NLS_LANG", "AMERICAN_AMERICA.AL32UTF8", 1);
  // The parameters take the two variables over while being constructed, so both can be unset right
  // after. The assignment destroys the object from SetUp, so TheGlobalParms has to be pointed at
  // the new one before anything uses it.
  parameters_ = std::make_unique<JQGlobalParameters>("qystest");
  parameters_->setNodeName("Primary:WPROXY:WP");
  TheGlobalParms = parameters_.get();
  unsetenv("QUARBASECODEPAGE");
  unsetenv("NLS_LANG");
  struct Case {
    uint32_t flags;
    uint32_t type;
    const char* nls;
  };
  for (const Case& c : {Case{QYS_DB_QUARBASE, 1, "1208"},
                        Case{QYS_DB_ORACLE, 3, "AMERICAN_AMERICA.AL32UTF8"}, Case{0, 0, ""}}) {
    JQODBC database;
    database.rules().databaseFlags = c.flags;
    TheDBCBase = &database;
    Collected info(kQYSDBINFORow);
    statistics_->getDBConf(&info);
    // Cleared before the assertions, because a failing ASSERT leaves the test at once and the
    // global would then point at a destroyed local.
    TheDBCBase = nullptr;
    // A database object that never connected: what its driver reports is blank.
    Fixture expected = Header(1284);
    // Unlike the row without a database object, the texts at 384, 640 and 1152 now read N/A.
    expected.Long(48, c.type)
        .Text(52, 16, "")
        .Text(68, 128, "")
        .Text(196, 30, "")
        .Text(226, 50, c.nls)
        .Text(276, 64, "")
        .Text(340, 12, "")
        .Text(352, 32, "")
        .Text(384, 256, "N/A")
        .Text(640, 512, "N/A")
        .Text(1152, 128, "N/A")
        .Long(1280, 2);
    ASSERT_EQ(1u, info.rows.size());
    EXPECT_EQ(expected.bytes(), info.rows[0]) << c.nls;
  }
}

TEST_F(Samples, RegistrationTablesHaveNoRowsWithoutTheTask) {
  Collected addresses(kQYSRGADLSTRow), servers(kQYSSRVLSTRow);
  statistics_->getRegAdList(&addresses);
  statistics_->getHalvexList(&servers);
  // Neither count can be negative, so a sum of 0 means that neither request was called.
  EXPECT_EQ(0, addresses.calls + servers.calls);
}

}  // namespace
