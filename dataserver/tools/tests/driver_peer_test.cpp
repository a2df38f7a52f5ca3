// The real qlbtool end to end against the data-server double entered in the brokers as the
// hub's server: rows as the sqlite3 program prints them from a little-endian, a big-endian
// and a big-endian EBCDIC sender, UTF-8 columns in code page 850 as uconv converts them,
// samples completed and cancelled by the double's notification, the
// suppress and the notify time-outs, persistent requests as the double sees them, remote commands,
// a silent server, and drivers of several processes at once against one double.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "driver_peers.h"

namespace {

using qlbtool_test::DriverPeers;
using qlbtool_test::DriverRows;
using qlbtool_test::Sqlite3Rows;

// A member library of one member.
std::string Library(const std::string& name, const std::string& text) {
  const std::string dir = qtest::FreshDirectory("SQLLIB");
  std::ofstream(dir + "/" + name) << text;
  return dir;
}

bool Has(const std::string& output, const std::string& text) {
  return output.find(text) != std::string::npos;
}

class SenderRows : public ::testing::TestWithParam<const char*> {};

TEST_P(SenderRows, TheDriverPrintsTheRowsSqlite3Prints) {
  DriverPeers peers(GetParam());
  ASSERT_TRUE(peers.ready()) << peers.why();
  const std::string query = "SELECT name, n, k FROM t WHERE n < 1000 ORDER BY n";
  const std::string other = "SELECT k, name FROM t ORDER BY name DESC";
  const std::string library = Library(
      "SEED", "/* seeding */\n" + query + ";\n$PLANS(2);\n" + query + ";\n" + other + ";\n");
  const qlbtool_test::Run run = peers.RunDriver({"SEED", "*HUB"}, library);
  EXPECT_EQ(0, run.status) << run.output;
  const std::string one = Sqlite3Rows(peers.db(), query + ";");
  EXPECT_EQ(one + one + Sqlite3Rows(peers.db(), other + ";"), DriverRows(run.output)) << run.output;
  EXPECT_TRUE(Has(run.output, "Total Errors  Encountered: 0\n")) << run.output;
  EXPECT_TRUE(Has(run.output, "Total SQLs      Processed: 3\n")) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Senders, SenderRows, ::testing::Values("le", "be", "ebcdic"));

// One double, several drivers at once, each process a caller of its own: every one gets
// its rows.
TEST(SeveralCallers, DriversOfSeveralProcessesAtOnceEachGetTheirRows) {
  DriverPeers peers("le");
  ASSERT_TRUE(peers.ready()) << peers.why();
  const std::string query = "SELECT id, label FROM big WHERE id <= 2000 ORDER BY id";
  const std::string library = Library("SEED", query + ";\n" + query + ";\n");
  std::vector<std::unique_ptr<qtest::ChildProcess>> drivers;
  for (int i = 0; i < 4; ++i) drivers.push_back(peers.Start({"SEED", "*HUB"}, library));
  const std::string rows = Sqlite3Rows(peers.db(), query + ";");
  for (auto& driver : drivers) {
    std::string output;
    EXPECT_TRUE(driver->Exchange("", &output, 120)) << output;
    EXPECT_EQ(0, driver->Finish(10)) << output;
    EXPECT_EQ(rows + rows, DriverRows(output)) << output.substr(0, 2000);
    EXPECT_TRUE(Has(output, "Total Errors  Encountered: 0\n")) << output.substr(0, 2000);
  }
}

TEST(CodePages, Utf8ColumnsComeInCodePage850AsUconvConvertsThem) {
  for (const char* sender : {"le", "ebcdic"}) {
    SCOPED_TRACE(sender);
    DriverPeers peers(sender);
    ASSERT_TRUE(peers.ready()) << peers.why();
    // A server with national-language support whose columns are UTF-8 characters.
    peers.SetServer({"-reserved1", "272"}, {"utf8", "utf8 types"});
    const std::string query = "SELECT word FROM u ORDER BY word";
    const qlbtool_test::Run run = peers.RunDriver(
        {"CP", "*HUB"},
        Library("CP", "$CODEPAGE(850);\n$LANGUAGEID(ENGLISH_US);\n" + query + ";\n"));
    EXPECT_EQ(0, run.status) << run.output;
    const auto expected = qtest::RunProgram({"uconv", "-f", "UTF-8", "-t", "ibm-850"},
                                            Sqlite3Rows(peers.db(), query + ";"), 10);
    ASSERT_TRUE(expected.has_value()) << "uconv did not run";
    EXPECT_EQ(*expected, DriverRows(run.output)) << run.output;
    EXPECT_TRUE(Has(run.output, "Total Errors  Encountered: 0\n")) << run.output;
  }
}

// An asynchronous request against a double that calls back when told.
struct Notified {
  std::string output;
  int status = -1;
  double seconds = 0;
};

Notified RunAsynch(DriverPeers& peers, const std::string& member, const char* notify,
                   const std::vector<std::string>& env = {}) {
  Notified result;
  if (!peers.StartServer()) {
    result.output = peers.why();
    return result;
  }
  const auto start = std::chrono::steady_clock::now();
  auto child = peers.Start({"A", "*HUB"}, Library("A", member), env);
  if (notify != nullptr) {
    const std::string banner = child->WaitFor("/********** Create Request Was Done", 30);
    if (banner.empty()) {
      result.output = child->seen();
      return result;
    }
    peers.server().Send(notify);
    result.output = peers.server().WaitFor("NOTIF", 30) + "\n";
  }
  std::string rest;
  child->Exchange("", &rest, 60);
  result.output = child->seen() + rest + result.output;
  result.status = child->Finish(10);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

TEST(Notifications, ANotificationCompletesTheSampleFromEachSender) {
  for (const char* sender : {"le", "be", "ebcdic"}) {
    SCOPED_TRACE(sender);
    DriverPeers peers(sender);
    ASSERT_TRUE(peers.ready()) << peers.why();
    peers.SetServer({"-version", "130"}, {});
    const Notified run =
        RunAsynch(peers, "$ASYNCH(YES);\nSELECT name, n FROM t ORDER BY n;\n", "notify 121 0");
    EXPECT_EQ(0, run.status) << run.output;
    EXPECT_TRUE(Has(run.output, "NOTIFIED v=121 rc=0")) << run.output;
    EXPECT_TRUE(Has(run.output, "Sample-ready exit being driven: status = 0 parm = "))
        << run.output;
    EXPECT_TRUE(Has(run.output, "Sample-ready exit execution complete")) << run.output;
    EXPECT_EQ(Sqlite3Rows(peers.db(), "SELECT name, n FROM t ORDER BY n;"), DriverRows(run.output))
        << run.output;
    EXPECT_TRUE(Has(run.output, "Total Errors  Encountered: 0\n")) << run.output;
  }
}

// A version-130 notification brings the rows along: the driver prints them, as the sqlite3
// program does, with no error.
TEST(Notifications, AVersion130NotificationsRowsReachTheFetch) {
  for (const char* sender : {"le", "be", "ebcdic"}) {
    SCOPED_TRACE(sender);
    DriverPeers peers(sender);
    ASSERT_TRUE(peers.ready()) << peers.why();
    peers.SetServer({"-version", "130"}, {});
    const Notified run =
        RunAsynch(peers, "$ASYNCH(YES);\nSELECT name, n FROM t ORDER BY n;\n", "notify 130 0");
    EXPECT_EQ(0, run.status) << run.output;
    EXPECT_TRUE(Has(run.output, "NOTIFIED v=130 rc=0")) << run.output;
    EXPECT_EQ(Sqlite3Rows(peers.db(), "SELECT name, n FROM t ORDER BY n;"), DriverRows(run.output))
        << run.output;
    EXPECT_TRUE(Has(run.output, "Total Errors  Encountered: 0\n")) << run.output;
  }
}

// Rows that cannot be fetched (a notification whose rows do not fit the request: those of
// an empty rowset of the server) are an error of the run, in the total the service
// manager reads.
TEST(Notifications, AFetchThatFailsCountsAsAnError) {
  DriverPeers peers("le");
  ASSERT_TRUE(peers.ready()) << peers.why();
  peers.SetServer({"-version", "130"}, {});
  const Notified run = RunAsynch(peers, "$ASYNCH(YES);\nSELECT name, n FROM t ORDER BY n;\n",
                                 "notify 130 0 rowset 3");
  EXPECT_EQ(0, run.status) << run.output;
  EXPECT_TRUE(Has(run.output, "SQL1_Fetch status = 8")) << run.output;
  EXPECT_TRUE(Has(run.output, "Total Errors  Encountered: 1\n")) << run.output;
}

TEST(Notifications, ACancellationWakesTheWaitWithoutSuppress) {
  DriverPeers peers("le");
  ASSERT_TRUE(peers.ready()) << peers.why();
  peers.SetServer({"-version", "130"}, {});
  const Notified run = RunAsynch(peers, "$ASYNCH(YES);\nSELECT name FROM t;\n", "notify 121 1008");
  EXPECT_EQ(0, run.status) << run.output;
  EXPECT_TRUE(Has(run.output, "Sample-ready exit cancellation complete")) << run.output;
  EXPECT_TRUE(Has(run.output, "Asynch. notify Open Error = 1008")) << run.output;
  EXPECT_TRUE(Has(run.output, "Total Errors  Encountered: 1\n")) << run.output;
  EXPECT_LT(run.seconds, 30) << run.output;
}

TEST(Notifications, TheWaitsEndAtTheirDeadlines) {
  DriverPeers peers("le");
  ASSERT_TRUE(peers.ready()) << peers.why();
  // $SUPPRESS(1): about a second, the time-out is no error.
  const Notified suppressed =
      RunAsynch(peers, "$ASYNCH(YES);\n$SUPPRESS(1);\nSELECT name FROM t;\n", nullptr);
  EXPECT_EQ(0, suppressed.status) << suppressed.output;
  EXPECT_TRUE(Has(suppressed.output, "QLBPUFI Suppress Timeout set at ")) << suppressed.output;
  EXPECT_TRUE(Has(suppressed.output, "status: 0 errno: 11")) << suppressed.output;
  EXPECT_TRUE(Has(suppressed.output, "Asynch. notify Time Out")) << suppressed.output;
  EXPECT_TRUE(Has(suppressed.output, "Total Errors  Encountered: 0\n")) << suppressed.output;
  EXPECT_GE(suppressed.seconds, 1.0);
  EXPECT_LT(suppressed.seconds, 20) << suppressed.output;
  // Without $SUPPRESS the setting's deadline ends the wait, counted as an error.
  const Notified plain = RunAsynch(peers, "$ASYNCH(YES);\nSELECT name FROM t;\n", nullptr,
                                   {"QLBTOOL_NOTIFY_TIMEOUT=2"});
  EXPECT_EQ(0, plain.status) << plain.output;
  EXPECT_TRUE(Has(plain.output, "Asynch. notify Time Out")) << plain.output;
  EXPECT_TRUE(Has(plain.output, "Total Errors  Encountered: 1\n")) << plain.output;
  EXPECT_GE(plain.seconds, 2.0);
  EXPECT_LT(plain.seconds, 20) << plain.output;
}

// The double's CALL lines of one run (the double reports its calls).
std::vector<std::string> Calls(DriverPeers& peers) {
  std::vector<std::string> calls;
  peers.server().Send("quit");
  for (std::string line; !(line = peers.server().ReadLine(10)).empty();)
    if (line.rfind("CALL op=", 0) == 0) calls.push_back(line.substr(8));
  return calls;
}

TEST(PersistentRequests, SetupKeepsTheRequestUnopenedUntilItsTeardown) {
  DriverPeers peers("le", true);
  ASSERT_TRUE(peers.ready()) << peers.why();
  // Creation is operation 3, a sample 8, destroying a request 7 and the path 2.
  struct Case {
    const char* member;
    std::vector<std::string> calls;
  } cases[] = {
      {"SELECT name FROM t;\n", {"3", "8", "7", "2"}},
      {"$SETUP(K);\nSELECT name FROM t;\n$TEARDOWN(K);\nSELECT k FROM t;\n",
       {"3", "7", "3", "8", "7", "2"}},
      {"$SETUP(K);\nSELECT name FROM t;\nSELECT k FROM t;\n", {"3", "3", "8", "7", "7", "2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    const qlbtool_test::Run run = peers.RunDriver({"P", "*HUB"}, Library("P", c.member));
    EXPECT_EQ(0, run.status) << run.output;
    std::vector<std::string> seen;
    for (const std::string& op : Calls(peers))
      if (op == "3" || op == "8" || op == "7" || op == "2") seen.push_back(op);
    EXPECT_EQ(c.calls, seen) << run.output;
  }
}

TEST(RemoteCommands, ShutdownEndsTheServerAndAnEmptyCommandSendsNothing) {
  DriverPeers peers("le", true);
  ASSERT_TRUE(peers.ready()) << peers.why();
  peers.SetServer({"-remote-shutdown", "yes"}, {});
  const std::string none = qtest::FreshDirectory("none");
  const qlbtool_test::Run empty = peers.RunDriver({"/", "*HUB"}, none);
  EXPECT_EQ(1, empty.status) << empty.output;
  EXPECT_TRUE(Calls(peers).empty());
  for (const char* command : {"/rpc shutdown", "/R", "/Rpc"}) {
    SCOPED_TRACE(command);
    const qlbtool_test::Run run = peers.RunDriver({command, "*hub"}, none);
    EXPECT_EQ(101, run.status) << run.output;
    EXPECT_TRUE(Has(run.output, "Remote server shut down as requested\n")) << run.output;
    EXPECT_TRUE(Has(run.output, "\nExecuteCommand status = 101\n")) << run.output;
    bool ended = false;
    for (int i = 0; i < 100 && !(ended = peers.server().Ended()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(ended) << "the double did not end";
  }
}

TEST(SilentServer, PathCreationEndsWithTheRuntimeWaits) {
  DriverPeers peers("le");
  ASSERT_TRUE(peers.ready()) << peers.why();
  peers.SetServer({}, {"silence"});
  const auto start = std::chrono::steady_clock::now();
  const qlbtool_test::Run run =
      peers.RunDriver({"S", "*HUB"}, Library("S", "SELECT name FROM t;\n"));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(155, run.status) << run.output;
  EXPECT_TRUE(Has(run.output, "\nCreatePath status = 155\n")) << run.output;
  EXPECT_LT(seconds, 60);
}

}  // namespace
