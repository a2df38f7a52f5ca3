// The self-statistics on the proxy's clock, replaced by the test: rates, the wrap rule,
// the error ring and its validity, the top-node list and the database state.
#include "qysware/self_statistics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "qtest/trace_capture.h"
#include "qys/settings.h"
#include "qysdb/clock.h"

namespace {

// Each test calls Make to build a RevOduZud under chosen settings, feeds it loads, errors or
// states, moves the shared clock forward and checks the computed values. Settings travel through
// the environment into a JQGlobalParameters object, which Make installs as TheGlobalParms before
// it creates the statistics. The clock keeps its value from test to test, so expectations rest on
// differences in time and not on a fixed moment.
std::atomic<time_t> now{1'700'000'000};
time_t Now() { return now.load(); }

// A statistics object made with the given settings, on the test's clock.
class Statistics : public ::testing::Test {
 protected:
  void SetUp() override { JQSetProxyClock(&Now); }
  void TearDown() override {
    statistics_.reset();
    TheGlobalParms = saved_;
    for (const std::string& name : names_) unsetenv(name.c_str());
    JQSetProxyClock(nullptr);
  }
  // Call it once per test: it saves the previous TheGlobalParms for TearDown, and a second call
  // would save this test's own object instead. The variables are set first because the parameters
  // are built from them.
  RevOduZud& Make(std::vector<std::pair<std::string, std::string>> settings = {}) {
    for (const auto& [name, value] : settings) {
      setenv(name.c_str(), value.c_str(), 1);
      names_.push_back(name);
    }
    saved_ = TheGlobalParms;
    parameters_ = std::make_unique<JQGlobalParameters>("qystest");
    TheGlobalParms = parameters_.get();
    statistics_ = std::make_unique<RevOduZud>();
    return *statistics_;
  }
  // Only severity and message vary, so a test can tell its errors apart by message.
  static void Error(RevOduZud& s, uint32_t severity, const char* message) {
    s.addLastError(JQX_ODBCError, severity, 3, "Primary:HOST:NT", "NT", "CPU", "USER", -7, "42P01",
                   5, "unit.cpp", "exportIt", 12, message, "SQLExecute");
  }

  JQGlobalParameters* saved_ = nullptr;
  std::unique_ptr<JQGlobalParameters> parameters_;
  std::unique_ptr<RevOduZud> statistics_;
  std::vector<std::string> names_;
};

TEST_F(Statistics, RatesPerMinuteFromTheSecondRun) {
  RevOduZud& s = Make();
  s.updateLoadStatistics(101, 40, "A");
  // The first run only sets the base, so the 40 rows so far never enter a rate.
  s.computeRates();
  LoadStatisticsValues first = s.loadStatistics();
  EXPECT_EQ(0, first.rowsInsertedRate) << "the first run has no interval";
  EXPECT_EQ(0, first.failuresRate);
  s.updateLoadStatistics(101, 60, "A");
  s.updateCnxStatistics(212);
  s.updateCnxStatistics(203);
  s.updateRPCSourceStatistics(0);
  now += 30;
  s.computeRates();
  LoadStatisticsValues second = s.loadStatistics();
  EXPECT_EQ(100, second.rowsInserted);
  EXPECT_EQ(12000, second.rowsInsertedRate) << "60 rows in 30 s, in hundredths per minute";
  EXPECT_EQ(1, second.disconnections) << "only reason 212 counts";
  // One disconnection in 30 seconds is two per minute, or 200 in hundredths.
  EXPECT_EQ(200, second.disconnectionsRate);
  RPCSourceValues sources = s.rpcSourceStatistics();
  EXPECT_EQ(1, sources.created);
  EXPECT_EQ(200, sources.createdRate);
  EXPECT_EQ(0, s.queuedRate()) << "no work queue: its rates stay";
}

TEST_F(Statistics, WorkQueueRatesComeFromItsTotals) {
  RevOduZud& s = Make();
  // Static, because a lambda without captures can use it and the test can change the totals
  // between two runs.
  static WorkQueueTotals totals;
  totals.queued = 10;
  totals.processed = 4;
  s.setWorkQueueTotals([] { return totals; });
  s.computeRates();
  totals.queued = 40;
  totals.processed = 19;
  now += 60;
  s.computeRates();
  // 30 more queued in 60 seconds gives 30.00 per minute, and 15 more processed gives 15.00.
  EXPECT_EQ(3000, s.queuedRate());
  EXPECT_EQ(1500, s.unqueuedRate());
}

TEST_F(Statistics, CounterPastTheTopGoesOnFromZero) {
  struct Case {
    int32_t total, amount, expected;
  } cases[] = {{0, 5, 5}, {2147483647, 1, 0}, {2147483640, 20, 12}, {2147483647, 0, 2147483647}};
  // A sum past 2147483647 loses 2^31: 2147483640 + 20 is 2147483660, which leaves 12.
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, RevOduZud::addWrapped(c.total, c.amount)) << c.total << "+" << c.amount;
  RevOduZud& s = Make();
  s.updateLoadStatistics(0, 2147483600, "A");
  s.computeRates();
  s.updateLoadStatistics(0, 100, "A");
  now += 60;
  s.computeRates();
  LoadStatisticsValues values = s.loadStatistics();
  // 2147483600 + 100 passes the top and leaves 52, so the later total is smaller than the earlier
  // one.
  EXPECT_EQ(52, values.rowsInserted);
  // The wrap takes 2^31 off the difference, which the 32-bit product by 100 cancels: the
  // interval's rate is the true one.
  EXPECT_EQ(10000, values.rowsInsertedRate);
  // An interval of zero gives 0 instead of a division by zero.
  EXPECT_EQ(0, RevOduZud::getRate(7, 3, 0.0));
  // A difference of 4 in 30 seconds is 8 per minute, or 800.
  EXPECT_EQ(800, RevOduZud::getRate(7, 3, 30.0));
}

TEST_F(Statistics, WarningsEnterTheRingButNotTheFailures) {
  RevOduZud& s = Make();
  Error(s, JQX_Informational, "one");
  Error(s, JQX_Warning, "two");
  Error(s, JQX_Error, "three");
  Error(s, 4, "four");
  // Only "three" and "four" count: a severity above JQX_Error is a failure too.
  EXPECT_EQ(2, s.loadStatistics().failures);
  std::vector<ErrorInfo> errors = s.validErrors();
  ASSERT_EQ(4u, errors.size());
  EXPECT_EQ("one", errors[0].message);
  EXPECT_EQ("42P01", errors[0].sqlState);
  EXPECT_EQ("SQLExecute", errors[0].api);
  EXPECT_EQ(-7, errors[0].nativeError);
  // The latest message is given whatever its severity.
  EXPECT_EQ("four", s.getLastErrorMsg());
}

TEST_F(Statistics, EleventhErrorOverwritesTheFirstSlot) {
  RevOduZud& s = Make({{"QYS_VOZOZE_MAX_ERROR", "10"}});
  EXPECT_EQ("", s.getLastErrorMsg()) << "nothing recorded yet";
  // Messages e0 to e10 fill slots 0 to 9, then the last one returns to slot 0 and replaces e0.
  for (int i = 0; i < 11; ++i) Error(s, JQX_Error, ("e" + std::to_string(i)).c_str());
  EXPECT_EQ(10, s.errorCount());
  std::vector<ErrorInfo> errors = s.validErrors();
  ASSERT_EQ(10u, errors.size());
  EXPECT_EQ("e10", errors[0].message) << "slot order, not time order";
  EXPECT_EQ("e1", errors[1].message);
  EXPECT_EQ("e9", errors[9].message);
  EXPECT_EQ("e10", s.getLastErrorMsg());
  // The write position moves on, so this one replaces e1 in slot 1.
  Error(s, JQX_Error, "e11");
  EXPECT_EQ("e11", s.validErrors()[1].message);
}

TEST_F(Statistics, OldErrorsStayButAreNotSampled) {
  RevOduZud& s = Make({{"QYS_VOZOZE_ERROR_VALID_TIME", "720"}});
  Error(s, JQX_Error, "old");
  now += 600 * 60;
  Error(s, JQX_Error, "young");
  // "old" is now 721 minutes of age, one past the limit, and "young" is 121.
  now += 121 * 60;
  std::vector<ErrorInfo> errors = s.validErrors();
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ("young", errors[0].message);
  // Expiry only hides an error from validErrors; the slot stays in use and is still counted.
  EXPECT_EQ(2, s.errorCount());
  now += 720 * 60;
  EXPECT_TRUE(s.validErrors().empty());
  // The latest message ignores the validity time, so it is still there when no error is valid.
  EXPECT_EQ("young", s.getLastErrorMsg());
}

TEST_F(Statistics, TopNodesKeepTheBusiest) {
  RevOduZud& s = Make({{"QYS_VOZOZE_MAX_NODE", "2"}});
  auto names = [&] {
    std::vector<std::string> listed;
    for (const NodeRecord& node : s.topNodes())
      listed.push_back(std::string(node.name) + ":" + std::to_string(node.exports));
    return listed;
  };
  // The clock moves one second after each export, since the time of the last export decides
  // between equal counts.
  for (int i = 0; i < 3; ++i, ++now) s.updateLoadStatistics(101, 1, "A");
  s.updateLoadStatistics(610, 1, "B");
  ++now;
  s.updateLoadStatistics(0, 1, "C");
  EXPECT_EQ((std::vector<std::string>{"A:3", "C:1"}), names()) << "C's export is later than B's";
  ++now;
  // B returns with 2 and not 1, so a node's count goes on while it is off the list.
  s.updateLoadStatistics(0, 1, "B");
  EXPECT_EQ((std::vector<std::string>{"A:3", "B:2"}), names());
  // All three nodes are counted, although the list has room for two.
  EXPECT_EQ(3, s.loadStatistics().nodeCount);
  std::vector<NodeRecord> nodes = s.topNodes();
  EXPECT_EQ(3, nodes[0].exportsV101);
  // B has two exports, but the one made with version 0 does not enter the 610 count.
  EXPECT_EQ(1, nodes[1].exportsV610);
  std::string longName(40, 'N');
  // Three exports are needed to pass B's 2. The count then equals A's, yet the later node still
  // stands second.
  s.updateLoadStatistics(0, 1, longName.c_str());
  s.updateLoadStatistics(0, 1, longName.c_str());
  s.updateLoadStatistics(0, 1, longName.c_str());
  EXPECT_EQ(std::string(33, 'N') + ":3", names()[1]) << "a name is cut to 33 characters";
}

TEST_F(Statistics, DatabaseStateUnknownUntilTheFirstChange) {
  RevOduZud& s = Make();
  EXPECT_EQ(2, s.getDBState());
  // The largest signed 32-bit value stands in until a state has been reported.
  EXPECT_EQ(2147483647, s.getDBStateTimestamp());
  s.updateDBState(1);
  EXPECT_EQ(1, s.getDBState());
  EXPECT_EQ(now.load(), s.getDBStateTimestamp());
}

TEST_F(Statistics, ProcessObjectTakesEverySetError) {
  // Installs the parameters before the process-wide object is made; that object is separate from
  // the one Make returns.
  Make();
  ASSERT_EQ(nullptr, TheSelfStatistics);
  ASSERT_EQ(0, initRevOduZud());
  ASSERT_NE(nullptr, TheSelfStatistics);
  // A second call succeeds as well, and the single termRevOduZud below still removes the object.
  EXPECT_EQ(0, initRevOduZud());
  auto* installed = dynamic_cast<RevOduZud*>(TheSelfStatistics);
  ASSERT_NE(nullptr, installed);
  // Both globals lead to one object through different base classes; the cast makes the pointers
  // comparable.
  EXPECT_EQ(TheLoadStatistics(), static_cast<JQLoadStatistics*>(installed));
  JQExporterBase reporter;
  qtest::TraceCapture trace("ALL");
  reporter.setError(JQX_ODBCError, JQX_Error, 0, "DOZ", nullptr, "N/A", nullptr, 0, nullptr, 0,
                    "unit", "fn", 1, "it failed", "api");
  EXPECT_EQ("it failed", installed->getLastErrorMsg());
  // The reporter passed "DOZ", but the stored product code is "QYS". Using at() throws if the
  // error never arrived.
  EXPECT_EQ("QYS", installed->validErrors().at(0).productCode) << "the proxy's own error";
  installed->showLastError();
  EXPECT_NE(std::string::npos, trace.Text().find("Native Error Msg - \"it failed\""));
  // Ends the object for both globals, so installed must not be used after this.
  EXPECT_EQ(0, termRevOduZud());
  EXPECT_EQ(nullptr, TheSelfStatistics);
  EXPECT_EQ(nullptr, TheLoadStatistics());
}

}  // namespace
