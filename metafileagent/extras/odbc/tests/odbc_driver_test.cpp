// The call layer against the scripted test driver, for what real drivers do not show on
// demand: success with information on a connect, the "ConnectionTransact" warning, lost
// connections by driver type, and the browse dialogue's answers that ask for more.
#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "odbc_fixture.h"
#include "qtest/child_process.h"
#include "qtest/trace_capture.h"
#include "xdpudp/storage.h"
#include "xdpudp/time_stamp.h"

namespace qavengine::odbc::testing {
namespace {

// The semicolon matters: it separates attributes in a connection string, so the browse answers
// must carry this value in braces, while SQLConnect, which takes the password as an argument of
// its own, gets it bare.
constexpr const char* kSecret = "Drv;Secret-99";

// Base fixture. The directory with the ini files, the script and the SQLite database lasts for the
// whole suite, while the anchor with its management block and ODBC environment is made anew for
// each test. Sources made by Source() are recorded so that TearDown can release their connections.
class ScriptedDriverTest : public ::testing::Test {
 protected:
  // Four of the five data sources load the same test driver library under different driver names.
  // The cases below expect different driver types from them, so one library can stand for several
  // kinds of driver. The fifth, lite, is a real SQLite database for tests that need rows.
  static void SetUpTestSuite() {
    directory_ = new std::string(qtest::FreshDirectory("odbc-driver"));
    ASSERT_FALSE(directory_->empty());
    std::string failure = qtest::WriteOdbcIni(
        *directory_, {{"scripted", "Scripted", {}},
                      {"scriptedsybase", "Sybase Scripted", {}},
                      {"scriptedsqlserver", "SQL Server Scripted", {}},
                      {"scriptedoracle", "Oracle Scripted", {}},
                      {"lite", "SQLite3", {"Database = " + *directory_ + "/lite.db"}}});
    ASSERT_EQ(failure, "");
    // Opened in append mode, which keeps the driver entries already in the file. DontDLClose makes
    // the driver manager leave the library loaded after a disconnect. Requests() depends on that:
    // it looks for a driver that is already in memory, and the record of requests lives there.
    std::ofstream(*directory_ + "/odbcinst.ini", std::ios::app)
        << "\n[Scripted]\nDriver = " << ODBC_TEST_DRIVER << "\nDontDLClose = 1\n"
        << "\n[Sybase Scripted]\nDriver = " << ODBC_TEST_DRIVER << "\nDontDLClose = 1\n"
        << "\n[SQL Server Scripted]\nDriver = " << ODBC_TEST_DRIVER << "\nDontDLClose = 1\n"
        << "\n[Oracle Scripted]\nDriver = " << ODBC_TEST_DRIVER << "\nDontDLClose = 1\n";
  }
  static void TearDownTestSuite() {
    // The error_code overload reports a failed removal through its argument instead of throwing
    // out of the teardown.
    std::error_code error;
    std::filesystem::remove_all(*directory_, error);
    delete directory_;
    directory_ = nullptr;
  }
  void SetUp() override {
    QAV0_InitializeProductSpec(nullptr, 1);
    InstallRowRuntime();
    anchor_ = std::make_unique<xdpudp::testing::TestAnchor>(QAVP_DP_ODBC);
    ASSERT_NE(QAVP_InitializeOMB(anchor()), nullptr);
  }
  // The order follows ownership: connections go before the environment they were allocated from,
  // because ODBC refuses to free an environment that still has connections. The management block
  // that holds the environment handle goes next, and the anchor that holds the block last.
  void TearDown() override {
    for (SourceEntry* source : sources_) {
      QAVP_SQLDisconnect(anchor(), source);
      QAVP_SQLFreeConnect(anchor(), source);
    }
    QAVP_SQLFreeEnv(anchor());
    QAVP_ReleaseOMB(anchor(), anchor()->ODBCmanagementBlock);
    anchor_.reset();
  }
  DP_Anchor* anchor() { return anchor_->get(); }

  // The driver's script for the next connection.
  void Script(const std::vector<std::string>& lines) {
    // Opening the file truncates it, so each call replaces the earlier script. An empty list
    // leaves an empty file, with which the driver lets a connect succeed; tests that need an
    // ordinary connection call Script({}).
    std::string path = *directory_ + "/script";
    std::ofstream out(path);
    for (const std::string& line : lines) out << line << "\n";
    setenv("QUENDAL_ODBC_TEST_SCRIPT", path.c_str(), 1);
  }
  // What the driver was asked since the last call.
  static std::string Requests() {
    // RTLD_NOLOAD yields a handle only if the library is already in the process. Asking for the
    // requests therefore does not load a second, blank driver, and a driver that was not loaded
    // shows up in the returned text.
    void* driver = dlopen(ODBC_TEST_DRIVER, RTLD_NOW | RTLD_NOLOAD);
    if (driver == nullptr) return "(driver not loaded)";
    auto requests = reinterpret_cast<const char* (*)()>(dlsym(driver, "QuendalTestDriverRequests"));
    auto forget = reinterpret_cast<void (*)()>(dlsym(driver, "QuendalTestDriverForget"));
    // The text is copied into the string before the driver is told to forget it. Reading therefore
    // empties the record: a caller that polls must add up the pieces itself, as the loops further
    // down do. The dlclose gives back just the reference taken here.
    std::string text = requests != nullptr ? requests() : "";
    if (forget != nullptr) forget();
    dlclose(driver);
    return text;
  }
  // Compiles a one-table application and allocates the connection handle of its source, without
  // connecting. The counter gives each application its own name, DRV1 for the first call and DRV2
  // for the second, so a test can compile several on one anchor. The extra text lands at the end
  // of the SOURCE line. Returns null if the compilation failed.
  SourceEntry* Source(const std::string& dsn, const std::string& extra = "") {
    std::string text = "&DRV" + std::to_string(++compiled_) + ".mdl\n//APPL DRV" +
                       std::to_string(compiled_) + "\n//NAME T P 60\n//SOURCE ODBC " + dsn +
                       " USER=bob PSWD=" + kSecret + extra +
                       "\n//SQL SELECT a FROM t\n//ATTRIBUTES\nA D 8\n";
    int reason = 0;
    int defined = 0;
    ApplicationEntry* application =
        QAVP_ConstructApplDataModel(anchor(), text.c_str(), -1, 0, &reason, &defined, 1);
    EXPECT_NE(application, nullptr) << text;
    if (application == nullptr) return nullptr;
    SourceEntry* source = application->pTE->pSE;
    EXPECT_EQ(QAVP_SQLAllocConnect(anchor(), source), 0);
    // From here on TearDown disconnects and frees this source, also when the test stops at a
    // failed assertion.
    sources_.push_back(source);
    return source;
  }

  // Shared by the derived fixture as well. GoogleTest runs the suite setup once for each of the
  // two suites, so the pointer is filled, deleted and set back to null twice in a full run.
  static inline std::string* directory_ = nullptr;
  std::unique_ptr<xdpudp::testing::TestAnchor> anchor_;
  std::vector<SourceEntry*> sources_;
  int compiled_ = 0;
};

TEST_F(ScriptedDriverTest, ConnectDiagnosticsByDriverType) {
  // The driver manager gives an ODBC 2 application ODBC 2 SQLSTATEs (42000 as 37000).
  struct Case {
    const char* what;
    const char* dsn;
    std::string line;
    int16_t result;
    const char* state;
    const char* message;
    // Expected ConnectionValid and ConnectionError, which are independent of each other. The
    // ConnectionTransact warning leaves both at 1, because the connect itself succeeded; the
    // refused login of the type 0 driver leaves both at 0.
    int16_t valid;
    int16_t lost;
  } cases[] = {
      {"success with information is recorded and succeeds", "scripted",
       "connect 1 01S00 Invalid connection string attribute", 0, "01S00",
       "Invalid connection string attribute", 1, 0},
      {"a ConnectionTransact warning means a lost connection", "scripted",
       "connect 1 01000 [vendor]ConnectionTransact (send) failed", 0, "01000", "", 1, 1},
      {"class 08 from a type 3 driver", "scriptedsybase", "connect -1 08S01 Link failure", -1,
       "08S01", "Link failure", 0, 1},
      {"class 08 from a type 1 driver", "scriptedsqlserver", "connect -1 08S01 Link failure", -1,
       "08S01", "Link failure", 0, 0},
      {"a message about the connection from a type 3 driver", "scriptedsybase",
       "connect -1 42000 the connection was reset", -1, "37000", "the connection was reset", 0, 1},
      {"a failure of a type 0 driver", "scripted", "connect -1 28000 Login failed", -1, "28000",
       "Login failed", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Script({c.line});
    SourceEntry* source = Source(c.dsn);
    ASSERT_NE(source, nullptr);
    // The type is settled before the connect, since the verdict on a failure depends on it: the
    // same 08S01 counts as a lost connection for scriptedsybase and not for scriptedsqlserver.
    EXPECT_EQ(QAVP_SQLSetDriverType(anchor(), source, c.dsn), SQL_NO_DATA);
    EXPECT_EQ(QAVP_SQLConnect(anchor(), source), c.result);
    ODBCmonitorEntry* entry = source->ODBCmonitorEntry;
    EXPECT_STREQ(entry->lastSQLstate, c.state);
    // An empty expected message is found in any text, so the ConnectionTransact case checks its
    // state and flags but leaves the message open.
    EXPECT_NE(std::string(entry->lastSQLmessage).find(c.message), std::string::npos)
        << entry->lastSQLmessage;
    EXPECT_EQ(entry->ConnectionValid, c.valid);
    EXPECT_EQ(entry->ConnectionError, c.lost);
  }
  // The record was not read inside the loop, so it still holds the requests of all six cases, the
  // first among them. The driver must receive the password unchanged, without braces.
  EXPECT_NE(Requests().find(std::string("SQLConnect DSN=scripted;UID=bob;PWD=") + kSecret),
            std::string::npos);
}

TEST_F(ScriptedDriverTest, SettingsOfTheManagementBlock) {
  struct Case {
    const char* maxRows;
    const char* debug;
    // Expected row limit. The accepted range reaches the top of int32_t: 2147483647 is taken as it
    // is, while 2147483648 falls back to 100 instead of wrapping to a negative limit. Digits
    // followed by other text, as in 7x, are refused whole and not read as 7.
    int32_t rows;
    int16_t debugMode;
  } cases[] = {{"", "", 100, 0},
               {"250", "y", 250, 1},
               {"2147483647", "N", 2147483647, 0},
               // No number from 1 up: refused with a trace, and the default row limit kept
               // (a limit of 0 would let no source without one of its own deliver a row).
               {"abc", "N", 100, 0},
               {"7x", "Yes", 100, 1},
               {"0", "n", 100, 0},
               {"-1", "n", 100, 0},
               {"2147483648", "n", 100, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxRows);
    QAV0_PutEnv((std::string("QAVP_ODBC_MAX_ROWS=") + c.maxRows).c_str());
    QAV0_PutEnv((std::string("QAVP_ODBC_DEBUG=") + c.debug).c_str());
    // A second anchor for each case, because the one from SetUp already has its block, and a
    // repeated initialization returns the existing block, as the check below shows, without taking
    // up changed settings.
    xdpudp::testing::TestAnchor other(QAVP_DP_ODBC);
    ODBCmanagementBlock* block = QAVP_InitializeOMB(other.get());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(QAVP_InitializeOMB(other.get()), block) << "one block per anchor";
    EXPECT_EQ(block->maxRows, c.rows);
    EXPECT_EQ(block->ODBCdebug, c.debugMode);
    EXPECT_NE(block->envHandle, nullptr);
    // The environment is freed while the block that holds its handle still exists. Freeing it
    // clears the handle, and releasing the block then clears the anchor's pointer, so neither is
    // left dangling.
    EXPECT_EQ(QAVP_SQLFreeEnv(other.get()), 0);
    EXPECT_EQ(block->envHandle, nullptr);
    QAVP_ReleaseOMB(other.get(), block);
    EXPECT_EQ(other->ODBCmanagementBlock, nullptr);
  }
  // An empty value counts as not set, as the first case shows, so this restores the defaults for
  // the tests that follow in the same process.
  QAV0_PutEnv("QAVP_ODBC_MAX_ROWS=");
  QAV0_PutEnv("QAVP_ODBC_DEBUG=");
}

TEST_F(ScriptedDriverTest, DisconnectClearsTheStateAndFoldsInformation) {
  // Both answers use code 1, success with information. The call layer is expected to fold it to 0
  // for the connect and for the disconnect, so that callers can compare with 0.
  Script({"connect 1 01S00 info", "disconnect 1 01000 closing"});
  SourceEntry* source = Source("scripted");
  ASSERT_NE(source, nullptr);
  ASSERT_EQ(QAVP_SQLConnect(anchor(), source), 0);
  // Set by hand, since nothing shares this connection: it lets the test see that a disconnect
  // clears the sharing mark along with the valid flag.
  source->ODBCmonitorEntry->SharedHandle = 1;
  EXPECT_EQ(QAVP_SQLDisconnect(anchor(), source), 0);
  EXPECT_EQ(source->ODBCmonitorEntry->ConnectionValid, 0);
  EXPECT_EQ(source->ODBCmonitorEntry->SharedHandle, 0);
  EXPECT_NE(source->ODBCmonitorEntry->connectionHandle, nullptr) << "still allocated";
  // The source is still on the fixture's list, so TearDown disconnects and frees it a second time.
  // Both calls must therefore accept an entry whose connection handle is already null.
  EXPECT_EQ(QAVP_SQLFreeConnect(anchor(), source), 0);
  EXPECT_EQ(source->ODBCmonitorEntry->connectionHandle, nullptr);
}

TEST_F(ScriptedDriverTest, BrowseDialogue) {
  // The server list offers A and B, and a question mark asks for a free value. Without a SERVER in
  // the source the answer names A, the first of the list; with SERVER=s1 it names s1, although the
  // list does not contain it. User and password come from the source.
  const std::string ask = "SERVER:Server={A,B};UID:Login ID=?;PWD:Password=?";
  const std::string askDatabase = "DATABASE:Database={Sales,HR}";
  struct Case {
    const char* what;
    std::vector<std::string> script;
    // Added to the SOURCE line. In the last case the quotes make x;UID=root a single database
    // name. It must reach the driver in braces, as DATABASE={x;UID=root}, or the part after the
    // semicolon would be read as a second user ID.
    std::string extra;
    // Tells the failures apart. A repeated logon question gives -12. A repeated database question
    // gives -1 if the wanted name is on the list and -11 if it is not: sales matches the listed
    // Sales despite the case, Payroll matches nothing. In the scripts, 99 is SQL_NEED_DATA, the
    // answer that asks for more.
    int16_t result;
    std::vector<std::string> requests;  // after the DSN request
  } cases[] = {
      {"logon answered again with the same question",
       {"browse 99 " + ask, "browse 99 " + ask},
       " DATABASE=Sales",
       -12,
       {"SERVER=A;UID=bob;PWD={Drv;Secret-99};"}},
      {"the database asked again, its name in the answer",
       {"browse 99 " + ask, "browse 99 " + askDatabase, "browse 99 " + askDatabase},
       " DATABASE=sales",
       -1,
       {"SERVER=A;UID=bob;PWD={Drv;Secret-99};", "DATABASE=sales;"}},
      {"the database asked again, its name not in the answer",
       {"browse 99 " + ask, "browse 99 " + askDatabase, "browse 99 " + askDatabase},
       " DATABASE=Payroll",
       -11,
       {"SERVER=A;UID=bob;PWD={Drv;Secret-99};", "DATABASE=Payroll;"}},
      {"connected",
       {"browse 99 " + ask, "browse 99 " + askDatabase,
        "browse 0 DSN=scripted;UID=bob;PWD={Drv;Secret-99};DATABASE=Sales"},
       " DATABASE=Sales SERVER=s1",
       0,
       {"SERVER=s1;UID=bob;PWD={Drv;Secret-99};", "DATABASE=Sales;"}},
      {"refused at once", {"browse -1 "}, " DATABASE=Sales", -1, {}},
      {"a database name that would add attributes",
       {"browse 99 " + ask, "browse 99 " + askDatabase, "browse 0 ok"},
       " DATABASE='x;UID=root'",
       0,
       {"SERVER=A;UID=bob;PWD={Drv;Secret-99};", "DATABASE={x;UID=root};"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Started before the source is compiled, so the check for the password below covers the
    // compilation as well as the whole dialogue.
    qtest::TraceCapture trace("ALL");
    Script(c.script);
    SourceEntry* source = Source("scripted", c.extra);
    ASSERT_NE(source, nullptr);
    // Discards what earlier cases left in the driver's record. The comparison below is for
    // equality, so one leftover request would fail it.
    Requests();
    EXPECT_EQ(QAVP_SQLConnect(anchor(), source), c.result);
    EXPECT_EQ(source->ODBCmonitorEntry->ConnectionValid, c.result == 0 ? 1 : 0);
    // The dialogue opens with the data source name alone. User and password follow once the driver
    // has asked for them, so a refusal at once leaves this as the single request.
    std::string expected = "SQLBrowseConnect DSN=scripted;\n";
    for (const std::string& request : c.requests) expected += "SQLBrowseConnect " + request + "\n";
    EXPECT_EQ(Requests(), expected);
    // The search is for the part of the password behind the semicolon, which would show up whether
    // the value was traced bare or in braces. The check after it proves that requests were traced
    // at all, so the absence here is not that of an empty capture.
    EXPECT_EQ(trace.Text().find("Secret-99"), std::string::npos) << trace.Text();
    EXPECT_TRUE(trace.Has("SQLBrowseConnect request [DSN=scripted;]"));
  }
}

// The server task of one source, on its own thread as the runtime starts it.
class ServerTaskTest : public ScriptedDriverTest {
 protected:
  // A monitor entry's connection as its task and the other tasks of the application leave
  // it: they change it under the application's table lock.
  struct Connection {
    void* handle;
    int16_t valid;
    int16_t shared;
    int16_t reuses;
  };
  // Copies the four fields under one hold of the lock, so they belong to the same moment. Read one
  // at a time, a handle from before a takeover could be paired with a sharing mark from after it.
  static Connection ConnectionOf(SourceEntry* source) {
    ApplicationEntry* application = source->pOwnTable->pAE;
    BSS1_GetLock(&application->ApplTableLock);
    const ODBCmonitorEntry* entry = source->ODBCmonitorEntry;
    Connection connection{entry->connectionHandle, entry->ConnectionValid, entry->SharedHandle,
                          entry->reuseCount};
    BSS1_ReleaseLock(&application->ApplTableLock);
    return connection;
  }
  // No task outlives its test: each is stopped and waited for.
  void TearDown() override {
    // Runs before the base teardown, which frees the environment, the management block and the
    // anchor that a running task still uses. Tasks that the test has already seen end are passed
    // over.
    for (auto [source, task] : tasks_) {
      if (Ended(source)) continue;
      Stop(source, task);
      EXPECT_TRUE(Within(10, [&] { return Ended(source); }));
    }
    ScriptedDriverTest::TearDown();
  }
  void SetUp() override {
    ScriptedDriverTest::SetUp();
    RowSink::Instance().Clear();
    qtest::ChildProcess sqlite({"sqlite3", *directory_ + "/lite.db"});
    ASSERT_TRUE(sqlite.started()) << "sqlite3 is missing (package sqlite3)";
    std::string output;
    // The delete makes this repeatable on a database file kept for the whole suite: each test
    // starts with exactly the rows x and y. The row counts below rest on this, two rows for each
    // collection.
    ASSERT_TRUE(
        sqlite.Exchange("CREATE TABLE IF NOT EXISTS t(a TEXT); DELETE FROM t;"
                        "INSERT INTO t VALUES ('x'),('y');\n",
                        &output, 60));
    ASSERT_EQ(sqlite.Finish(60), 0) << output;
  }
  // Unlike Source(), this takes the whole NAME line, so the test chooses interval, demand or
  // invisible tables. It allocates no connection handle and does not put the source on the
  // fixture's list, because the server task allocates and frees the handle itself.
  SourceEntry* Table(const std::string& name, const std::string& dsn) {
    std::string text = "&SRV" + std::to_string(++compiled_) + ".mdl\n//APPL SRV" +
                       std::to_string(compiled_) + "\n" + name + "\n//SOURCE ODBC " + dsn +
                       "\n//SQL SELECT a FROM t\n//ATTRIBUTES\nA D 8\n";
    int reason = 0;
    int defined = 0;
    ApplicationEntry* application =
        QAVP_ConstructApplDataModel(anchor(), text.c_str(), -1, 0, &reason, &defined, 1);
    EXPECT_NE(application, nullptr) << text;
    return application != nullptr ? application->pTE->pSE : nullptr;
  }
  // Records the pair for TearDown. A task that could not be started is returned as null and not
  // recorded, so there is nothing to wait for.
  ProcessEntry* Start(SourceEntry* source) {
    ProcessEntry* task = StartServerTask(anchor(), source);
    if (task != nullptr) tasks_.emplace_back(source, task);
    return task;
  }

  // Tests that stop and await their tasks themselves empty this list afterwards, which lets the
  // next round of a loop start with its own pair.
  std::vector<std::pair<SourceEntry*, ProcessEntry*>> tasks_;
};

TEST_F(ServerTaskTest, IntervalTableCollectsUntilStopped) {
  SourceEntry* source = Table("//NAME T P INTERVAL=30", "lite");
  ASSERT_NE(source, nullptr);
  ASSERT_EQ(source->pOwnTable->SampleInterval, 30);
  // The compiler's least interval is 30 seconds; the test's is one.
  source->pOwnTable->SampleInterval = 1;
  ProcessEntry* task = Start(source);
  ASSERT_NE(task, nullptr);
  // Online, a first collection at once, another after the interval.
  RowSink::Instance().Clear();
  // Each collection delivers two rows, so four rows mean that a second collection followed the
  // first after the shortened interval.
  ASSERT_TRUE(Within(20, [] { return RowSink::Instance().Rows().size() >= 4; }))
      << ::testing::PrintToString(RowSink::Instance().Events());
  EXPECT_EQ(RowSink::Instance().Rows()[0], Row{"A=x"});
  auto start = std::chrono::steady_clock::now();
  Stop(source, task);
  EXPECT_TRUE(Within(5, [&] { return Ended(source); }));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1))
      << "a stop in the interval wait ends the task at once";
  std::vector<std::string> events = RowSink::Instance().Events();
  EXPECT_EQ(Count(events, "online"), 1);
  EXPECT_EQ(Count(events, "log 124"), 1);
  EXPECT_EQ(Count(events, "offline"), 1);
  EXPECT_EQ(Count(events, "log 125"), 1);
  // The ending task has freed its connection handle itself; no call in this test does so.
  EXPECT_EQ(source->ODBCmonitorEntry->connectionHandle, nullptr);
}

TEST_F(ServerTaskTest, MissingDataSourceWithoutWaiting) {
  QAV0_PutEnv("QAVP_DP_ODBC_EXIST_WAIT=N");
  // The data source does exist in the ini file. The driver plays the missing one by answering the
  // connect with IM002, the state the driver manager uses for an unknown name.
  Script({"connect -1 IM002 Data source name not found"});
  SourceEntry* source = Table("//NAME T P INTERVAL=60", "scripted");
  ASSERT_NE(source, nullptr);
  RowSink::Instance().Clear();
  Start(source);
  EXPECT_TRUE(Within(20, [&] { return Ended(source); }));
  QAV0_PutEnv("QAVP_DP_ODBC_EXIST_WAIT=");
  // The whole list is compared, so order and absence count too: the task ends after the one
  // failure, with no log 124 and no online event.
  EXPECT_EQ(RowSink::Instance().Events(),
            (std::vector<std::string>{"log 123", "log 120", "log 121", "log 125"}));
}

// An environment without its ODBC version makes the driver manager refuse the connection
// handle (HY010): the task reports 122 and ends without a connect.
TEST_F(ServerTaskTest, RefusedConnectionHandleEndsTheTaskWith122) {
  SourceEntry* source = Table("//NAME T P INTERVAL=60", "lite");
  ASSERT_NE(source, nullptr);
  SQLHENV unversioned = SQL_NULL_HENV;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &unversioned)));
  ODBCmanagementBlock* block = anchor()->ODBCmanagementBlock;
  // The real environment is set aside and put back before the first expectation after the run, so
  // that TearDown frees that one. The unversioned handle is freed here, because the block no
  // longer refers to it.
  void* kept = block->envHandle;
  block->envHandle = unversioned;
  RowSink::Instance().Clear();
  Start(source);
  bool ended = Within(20, [&] { return Ended(source); });
  block->envHandle = kept;
  SQLFreeHandle(SQL_HANDLE_ENV, unversioned);
  EXPECT_TRUE(ended);
  EXPECT_EQ(RowSink::Instance().Events(), (std::vector<std::string>{"log 122", "log 125"}));
  EXPECT_EQ(source->ODBCmonitorEntry->connectionHandle, nullptr);
  EXPECT_EQ(source->ODBCmonitorEntry->ConnectionValid, 0);
}

TEST_F(ServerTaskTest, UnreachableDataSourceIsRetriedUntilStopped) {
  // One second between attempts in place of the default 30, so that two attempts fit into the ten
  // seconds allowed below.
  QAV0_PutEnv("QAVP_SCAN_DELAY_CYCLES=1");
  Script({"connect -1 08001 unreachable", "connect -1 08001 unreachable",
          "connect -1 08001 unreachable"});
  SourceEntry* source = Table("//NAME T P INTERVAL=60", "scripted");
  ASSERT_NE(source, nullptr);
  ProcessEntry* task = Start(source);
  // A fresh handle per attempt reads the script anew: every attempt fails.
  int connects = 0;
  EXPECT_TRUE(Within(10, [&] {
    // Each read empties the driver's record, so the count is kept outside the lambda and grows
    // from poll to poll. Counting afresh in each poll could miss that there were two attempts, one
    // second apart.
    std::string requests = Requests();
    for (size_t at = requests.find("SQLConnect"); at != std::string::npos;
         at = requests.find("SQLConnect", at + 1))
      ++connects;
    return connects >= 2;
  }));
  Stop(source, task);
  EXPECT_TRUE(Within(5, [&] { return Ended(source); }));
  QAV0_PutEnv("QAVP_SCAN_DELAY_CYCLES=");
  std::vector<std::string> events = RowSink::Instance().Events();
  // At least two attempts have failed by now, yet the failure is logged once: a long outage does
  // not repeat its messages on each retry. Log 121, which marks giving up, must not appear.
  EXPECT_EQ(Count(events, "log 123"), 1);
  EXPECT_EQ(Count(events, "log 120"), 1);
  EXPECT_EQ(Count(events, "log 121"), 0);
  EXPECT_EQ(Count(events, "online"), 0);
}

// A retry delay that is no number from 1 up is refused with a trace: the source waits the
// default 30 seconds between attempts (0 would retry without a pause).
TEST_F(ServerTaskTest, ARefusedRetryDelayKeepsTheDefaultPause) {
  QAV0_PutEnv("QAVP_SCAN_DELAY_CYCLES=abc");
  Script({"connect -1 08001 unreachable", "connect -1 08001 unreachable",
          "connect -1 08001 unreachable"});
  SourceEntry* source = Table("//NAME T P INTERVAL=60", "scripted");
  ASSERT_NE(source, nullptr);
  RowSink::Instance().Clear();
  // The capture is in place before the task starts, since the task reads the delay and traces the
  // refusal on its own thread.
  qtest::TraceCapture trace("ERROR");
  ProcessEntry* task = Start(source);
  EXPECT_TRUE(Within(10, [&] {
    return trace.Has("setting QAVP_SCAN_DELAY_CYCLES=abc refused (a number 1..86400), default 30");
  })) << trace.Text();
  EXPECT_TRUE(Within(10, [&] { return Count(RowSink::Instance().Events(), "log 120") == 1; }))
      << "the first failure is reported before the pause";
  // Taken after log 120 has been seen, so the first attempt is complete, and before the stop. With
  // a pause of 0 further attempts would already have been recorded here.
  std::string requests = Requests();
  Stop(source, task);
  EXPECT_TRUE(Within(5, [&] { return Ended(source); }));
  QAV0_PutEnv("QAVP_SCAN_DELAY_CYCLES=");
  int connects = 0;
  for (size_t at = requests.find("SQLConnect"); at != std::string::npos;
       at = requests.find("SQLConnect", at + 1))
    ++connects;
  EXPECT_EQ(connects, 1) << "one attempt, then the pause: " << requests;
}

// With the wait on (the default), a missing data source is retried until it exists: the
// task then goes online and collects (the scripted driver answers without rows).
TEST_F(ServerTaskTest, MissingDataSourceIsWaitedForUntilItExists) {
  QAV0_PutEnv("QAVP_SCAN_DELAY_CYCLES=1");
  Script({"connect -1 IM002 Data source name not found"});
  SourceEntry* source = Table("//NAME T P INTERVAL=60", "scripted");
  ASSERT_NE(source, nullptr);
  RowSink::Instance().Clear();
  ProcessEntry* task = Start(source);
  ASSERT_NE(task, nullptr);
  EXPECT_TRUE(Within(10, [&] { return Count(RowSink::Instance().Events(), "log 120") == 1; }));
  EXPECT_EQ(Count(RowSink::Instance().Events(), "log 124"), 0);
  // The source appears: the script is replaced whole, under the name the driver reads.
  std::string path = *directory_ + "/script";
  { std::ofstream(path + ".next") << ""; }
  // The rename replaces the old file in one step, so an attempt that runs at this moment reads
  // either the old script or the new, empty one, and not a half-written file. With the empty
  // script the next connect succeeds.
  std::filesystem::rename(path + ".next", path);
  EXPECT_TRUE(Within(10, [&] { return Count(RowSink::Instance().Events(), "log 124") == 1; }))
      << ::testing::PrintToString(RowSink::Instance().Events());
  std::string requests;
  // The pieces are added up because each read empties the record. The search text is the common
  // start of SQLExecute and SQLExecDirect, so either way of running the statement counts as a
  // collection.
  auto collected = [&] {
    requests += Requests();
    return requests.find("SQLExec") != std::string::npos;
  };
  EXPECT_TRUE(Within(10, collected)) << "a collection: " << requests;
  Stop(source, task);
  EXPECT_TRUE(Within(5, [&] { return Ended(source); }));
  QAV0_PutEnv("QAVP_SCAN_DELAY_CYCLES=");
  std::vector<std::string> events = RowSink::Instance().Events();
  EXPECT_EQ(Count(events, "log 123"), 1);
  EXPECT_EQ(Count(events, "log 121"), 0) << "no give-up while waiting";
  EXPECT_EQ(Count(events, "online"), 1);
}

TEST_F(ServerTaskTest, DemandRequestsUntilTheFourthExpiredOneConverts) {
  SourceEntry* source = Table("//NAME D P", "lite");
  ASSERT_NE(source, nullptr);
  ASSERT_LE(source->pOwnTable->SampleInterval, 0) << "demand-driven";
  RowSink::Instance().Clear();
  ProcessEntry* task = Start(source);
  // The requests start after the task has announced its demand mode; until then it is not yet
  // waiting for them.
  ASSERT_TRUE(Within(20, [] {
    std::vector<std::string> events = RowSink::Instance().Events();
    return std::find(events.begin(), events.end(), "demand on") != events.end();
  }));
  ODBCmonitorEntry* entry = source->ODBCmonitorEntry;
  // Expiration 0: every finished request counts as expired.
  EXPECT_EQ(entry->ReportRequestExpiration, 0);
  for (int request = 1; request <= 4; ++request) {
    SCOPED_TRACE(request);
    size_t rows = RowSink::Instance().Rows().size();
    // A request is a nonzero DemandStartTime, set and signalled under the mutex the task waits
    // with. Setting it without the mutex could fall between the task's check and its wait, and the
    // signal would be lost. The task sets the field back to 0 when the request is done, as checked
    // below.
    qth::pthread_mutex_lock(&entry->ActionWaitSignalMutex);
    entry->DemandStartTime = xdpudp::ClockSeconds();
    qth::pthread_cond_signal(&entry->ActionWaitSignalCondition);
    qth::pthread_mutex_unlock(&entry->ActionWaitSignalMutex);
    EXPECT_TRUE(
        Within(10, [&] { return Count(RowSink::Instance().Events(), "reply") == request; }));
    // After the conversion the first interval pass collects at once as well.
    if (request < 4) EXPECT_EQ(RowSink::Instance().Rows().size(), rows + 2);
    // Requests 1 to 3 raise the count to 1, 2 and 3 and leave the table demand-driven. The fourth
    // raises it to 4, which is the point where the task turns demand mode off and goes over to an
    // interval of 60 seconds.
    EXPECT_EQ(entry->ExpiredDemandReportCount, request);
    EXPECT_EQ(entry->DemandStartTime, 0);
  }
  EXPECT_TRUE(Within(5, [&] { return Count(RowSink::Instance().Events(), "demand off") == 1; }));
  EXPECT_EQ(source->pOwnTable->SampleInterval, 60) << "the fourth expired request converts";
  EXPECT_EQ(source->demandReportOption, 0);
  Stop(source, task);
  EXPECT_TRUE(Within(5, [&] { return Ended(source); }));
}

// Two sources of one application on one data source and user: the second takes over the
// first one's logged-on connection only with the same password.
TEST_F(ServerTaskTest, TakeoverNeedsTheSamePassword) {
  // Three tables: A and B differ just in the case of the data source name and the user, and C has
  // a different password. B must be able to take over A's connection, so names are compared
  // without regard to case, and C must not.
  std::string text = "&TWO" + std::to_string(++compiled_) + ".mdl\n//APPL TWO" +
                     std::to_string(compiled_) +
                     "\n//NAME A P INTERVAL=60\n//SOURCE ODBC scripted USER=bob PSWD=one"
                     "\n//SQL SELECT a FROM t\n//ATTRIBUTES\nA D 8"
                     "\n//NAME B P INTERVAL=60\n//SOURCE ODBC SCRIPTED USER=BOB PSWD=one"
                     "\n//SQL SELECT a FROM t\n//ATTRIBUTES\nA D 8"
                     "\n//NAME C P INTERVAL=60\n//SOURCE ODBC scripted USER=bob PSWD=two"
                     "\n//SQL SELECT a FROM t\n//ATTRIBUTES\nA D 8\n";
  int reason = 0;
  int defined = 0;
  ApplicationEntry* application =
      QAVP_ConstructApplDataModel(anchor(), text.c_str(), -1, 0, &reason, &defined, 1);
  ASSERT_NE(application, nullptr);
  // The chain of table entries follows the order of the text, which is what ties these three
  // pointers to A, B and C.
  SourceEntry* first = application->pTE->pSE;
  SourceEntry* same = application->pTE->pNext->pSE;
  SourceEntry* other = application->pTE->pNext->pNext->pSE;
  Script({});
  ASSERT_EQ(QAVP_SQLAllocConnect(anchor(), first), 0);
  // Put on the list by hand, because this application was not compiled through Source() and
  // TearDown would otherwise not know the connection.
  sources_.push_back(first);
  ASSERT_EQ(QAVP_SQLConnect(anchor(), first), 0);
  EXPECT_EQ(QAVP_CheckForReusableConnectionHandle(anchor(), other), 0) << "another password";
  EXPECT_EQ(other->ODBCmonitorEntry->connectionHandle, nullptr);
  // A takeover copies the handle; it opens no second connection. The owner counts the takers in
  // reuseCount, and both entries are marked as shared, so either task can tell that the handle is
  // not its alone.
  EXPECT_EQ(QAVP_CheckForReusableConnectionHandle(anchor(), same), 1);
  EXPECT_EQ(same->ODBCmonitorEntry->connectionHandle, first->ODBCmonitorEntry->connectionHandle);
  EXPECT_EQ(first->ODBCmonitorEntry->reuseCount, 1);
  EXPECT_EQ(first->ODBCmonitorEntry->SharedHandle, 1);
  EXPECT_EQ(same->ODBCmonitorEntry->SharedHandle, 1);
  QAV0_PutEnv("QAVP_ODBC_REUSE_CONNECTIONS=N");
  EXPECT_EQ(QAVP_CheckForReusableConnectionHandle(anchor(), other), 0);
  QAV0_PutEnv("QAVP_ODBC_REUSE_CONNECTIONS=");
  // The copies go when the owner's handle goes.
  QAVP_ClearDuplicateConnectionHandles(anchor(), first);
  // Clearing the copies before the owner's handle is freed keeps the second source from using a
  // handle that no longer exists.
  EXPECT_EQ(same->ODBCmonitorEntry->connectionHandle, nullptr);
  EXPECT_EQ(same->ODBCmonitorEntry->SharedHandle, 0);
  EXPECT_EQ(QAVP_ODBCcleanup(anchor(), first), 1);
  EXPECT_EQ(first->ODBCmonitorEntry->connectionHandle, nullptr);
}

// Two interval tables of one application on one data source: with a driver of type 2 the
// second task takes over the first one's connection; with type 1 each has its own.
TEST_F(ServerTaskTest, IntervalTablesShareOnlyForDriversThatAllowIt) {
  for (const char* dsn : {"scriptedoracle", "scriptedsqlserver"}) {
    SCOPED_TRACE(dsn);
    Script({});
    // Both tables use this same line, so data source, user and password agree and the driver type
    // alone decides whether the connection is shared.
    std::string source = std::string("//SOURCE ODBC ") + dsn + " USER=bob PSWD=pw";
    std::string text = "&PAIR" + std::to_string(++compiled_) + ".mdl\n//APPL PAIR" +
                       std::to_string(compiled_) + "\n//NAME A P INTERVAL=60\n" + source +
                       "\n//SQL SELECT a FROM t\n//ATTRIBUTES\nA D 8\n//NAME B P INTERVAL=60\n" +
                       source + "\n//SQL SELECT a FROM t\n//ATTRIBUTES\nA D 8\n";
    int reason = 0;
    int defined = 0;
    ApplicationEntry* application =
        QAVP_ConstructApplDataModel(anchor(), text.c_str(), -1, 0, &reason, &defined, 1);
    ASSERT_NE(application, nullptr);
    SourceEntry* first = application->pTE->pSE;
    SourceEntry* second = application->pTE->pNext->pSE;
    // The double registers the application through its first source only.
    QAVP_UpdateSourceEntryState(second, QAVP_Ready);
    RowSink::Instance().Clear();
    Start(first);
    // The second task can take over just what is already logged on. Started earlier, it might find
    // no valid connection and open its own, and the shared case would depend on timing.
    ASSERT_TRUE(Within(20, [&] { return ConnectionOf(first).valid == 1; }));
    Start(second);
    ASSERT_TRUE(Within(20, [&] { return Count(RowSink::Instance().Events(), "log 124") == 2; }))
        << ::testing::PrintToString(RowSink::Instance().Events());
    bool shared = std::string(dsn) == "scriptedoracle";
    EXPECT_EQ(ConnectionOf(first).reuses, shared ? 1 : 0);
    EXPECT_EQ(ConnectionOf(second).shared, shared ? 1 : 0);
    EXPECT_EQ(ConnectionOf(second).handle == ConnectionOf(first).handle, shared);
    // All tasks are told to stop before the first is waited for, so they wind down side by side.
    // The list is emptied after that, because the next data source starts a new pair.
    for (auto [source, task] : tasks_) Stop(source, task);
    for (auto [source, task] : tasks_) EXPECT_TRUE(Within(10, [&] { return Ended(source); }));
    tasks_.clear();
  }
}

// Two demand tables of a type 1 driver share a connection; a failed collection of the
// taker moves it to a connection of its own, unless the SQLSTATE was 37000 (42000).
TEST_F(ServerTaskTest, ErrorOnASharedHandleMovesToAPrivateConnection) {
  struct Case {
    const char* what;
    // The script fails the execution and not the connect, so both tasks come online first. The
    // syntax error is written as 42000 and reaches the application as 37000, the ODBC 2 form, as
    // in the diagnostics test above.
    const char* failure;
    bool moves;
  } cases[] = {{"a general failure", "execute -1 S1000 general failure", true},
               {"a syntax error", "execute -1 42000 syntax error", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Script({c.failure});
    std::string source = "//SOURCE ODBC scriptedsqlserver USER=bob PSWD=pw";
    std::string text = "&DEM" + std::to_string(++compiled_) + ".mdl\n//APPL DEM" +
                       std::to_string(compiled_) + "\n//NAME A P\n" + source +
                       "\n//SQL SELECT a FROM t\n//ATTRIBUTES\nA D 8\n//NAME B P\n" + source +
                       "\n//SQL SELECT a FROM t\n//ATTRIBUTES\nA D 8\n";
    int reason = 0;
    int defined = 0;
    ApplicationEntry* application =
        QAVP_ConstructApplDataModel(anchor(), text.c_str(), -1, 0, &reason, &defined, 1);
    ASSERT_NE(application, nullptr);
    SourceEntry* first = application->pTE->pSE;
    SourceEntry* second = application->pTE->pNext->pSE;
    QAVP_UpdateSourceEntryState(second, QAVP_Ready);
    RowSink::Instance().Clear();
    Start(first);
    ASSERT_TRUE(Within(20, [&] { return ConnectionOf(first).valid == 1; }));
    Start(second);
    ASSERT_TRUE(Within(20, [&] { return Count(RowSink::Instance().Events(), "demand on") == 2; }))
        << ::testing::PrintToString(RowSink::Instance().Events());
    ODBCmonitorEntry* taker = second->ODBCmonitorEntry;
    // Preconditions: without a shared handle the checks for a move would say nothing, since a
    // connection that was private from the start also has a shared mark of 0.
    ASSERT_EQ(ConnectionOf(second).shared, 1);
    ASSERT_EQ(ConnectionOf(second).handle, ConnectionOf(first).handle);
    qth::pthread_mutex_lock(&taker->ActionWaitSignalMutex);
    // Requests one collection from the taker, with the same handshake as in the demand test. The
    // owner gets no request, so the failing execution runs in the second task.
    taker->DemandStartTime = xdpudp::ClockSeconds();
    qth::pthread_cond_signal(&taker->ActionWaitSignalCondition);
    qth::pthread_mutex_unlock(&taker->ActionWaitSignalMutex);
    EXPECT_TRUE(Within(10, [] { return Count(RowSink::Instance().Events(), "log 126") == 1; }));
    // Where a move is expected this waits for it. For the syntax error the condition already holds
    // on the first look, so the pause after it gives a wrong move time to happen before the state
    // is checked again.
    EXPECT_TRUE(Within(5, [&] { return (ConnectionOf(second).shared == 0) == c.moves; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(ConnectionOf(second).shared == 0, c.moves);
    EXPECT_EQ(ConnectionOf(second).handle != ConnectionOf(first).handle, c.moves);
    EXPECT_EQ(Count(RowSink::Instance().Events(), "offline"), 0) << "online all along";
    for (auto [source, task] : tasks_) Stop(source, task);
    for (auto [source, task] : tasks_) EXPECT_TRUE(Within(10, [&] { return Ended(source); }));
    tasks_.clear();
  }
}

// A task given no source, or a source without its monitor entry, has nothing to serve:
// it gives up what it was given, releases its process entry and ends with a trace,
// without a connect or a message.
TEST_F(ServerTaskTest, TaskWithoutSourceOrMonitorEntryEnds) {
  // The count of process entries is read under its lock, because a task that ends removes its own
  // entry from another thread. A return to the earlier count is the sign that the entry was
  // released.
  auto processes = [&] {
    BSS1_GetLock(&anchor()->GlobalProcessLock);
    int count = anchor()->ProcessCount;
    BSS1_ReleaseLock(&anchor()->GlobalProcessLock);
    return count;
  };
  const int before = processes();
  SourceEntry* source = Table("//NAME T P INTERVAL=60", "scripted");
  ASSERT_NE(source, nullptr);
  Script({});
  for (bool withSource : {false, true}) {
    SCOPED_TRACE(withSource ? "a source without monitor entry" : "no source");
    qtest::TraceCapture trace("ERROR");
    RowSink::Instance().Clear();
    Requests();
    // The monitor entry is detached for the second round and put back once the task is gone.
    // Without it the source would have no entry for the checks and the cleanup that follow.
    ODBCmonitorEntry* entry = source->ODBCmonitorEntry;
    if (withSource) source->ODBCmonitorEntry = nullptr;
    ProcessEntry* task = nullptr;
    // Held from the creation of the task until pOwnTask is set, so code that takes the same lock
    // does not see the source between the two steps.
    BSS1_GetLock(&source->EntryLock);
    ASSERT_EQ(QAVP_CreateProcess(anchor(), QAVP_DP_ODBC, withSource ? source : nullptr,
                                 QAVP_ODBCserverTask, 0, &task),
              1);
    if (withSource) source->pOwnTask = task;
    BSS1_ReleaseLock(&source->EntryLock);
    EXPECT_TRUE(Within(10, [&] { return processes() == before; })) << "the entry is released";
    EXPECT_TRUE(Ended(source));
    source->ODBCmonitorEntry = entry;
    EXPECT_TRUE(trace.Has("ODBC server started without source, monitor entry or data source"));
    EXPECT_TRUE(RowSink::Instance().Events().empty())
        << ::testing::PrintToString(RowSink::Instance().Events());
    EXPECT_EQ(Requests().find("SQLConnect"), std::string::npos) << "no connect";
  }
}

// Interval tables that share one handle start their collections apart: a task whose
// handle is shared waits a quarter second per table of the application plus ten seconds
// before its first collection, so that the tables do not all query the connection at once.
TEST_F(ServerTaskTest, IntervalTablesOnASharedHandleAreStaggered) {
  Script({});
  std::string text = "&STAG" + std::to_string(++compiled_) + ".mdl\n//APPL STAG" +
                     std::to_string(compiled_) +
                     "\n//NAME A P INTERVAL=60\n//SOURCE ODBC scriptedoracle USER=bob PSWD=pw"
                     "\n//SQL SELECT a FROM t\n//ATTRIBUTES\nA D 8"
                     "\n//NAME B P INTERVAL=60\n//SOURCE ODBC scriptedoracle USER=bob PSWD=pw"
                     "\n//SQL SELECT a FROM t\n//ATTRIBUTES\nA D 8\n";
  int reason = 0;
  int defined = 0;
  ApplicationEntry* application =
      QAVP_ConstructApplDataModel(anchor(), text.c_str(), -1, 0, &reason, &defined, 1);
  ASSERT_NE(application, nullptr);
  // The number of tables goes into the delay, so the bounds below depend on this being 2.
  ASSERT_EQ(application->TableCount, 2);
  SourceEntry* first = application->pTE->pSE;
  SourceEntry* second = application->pTE->pNext->pSE;
  QAVP_UpdateSourceEntryState(second, QAVP_Ready);
  RowSink::Instance().Clear();
  Requests();
  std::string requests;
  // Counts the prepares since the start of the test. Each read empties the driver's record, so the
  // text is gathered in requests and searched from its beginning on each poll.
  auto prepares = [&] {
    requests += Requests();
    int count = 0;
    for (size_t at = requests.find("SQLPrepare"); at != std::string::npos;
         at = requests.find("SQLPrepare", at + 1))
      ++count;
    return count;
  };
  // The owner of the connection collects at once: its handle is not shared yet.
  Start(first);
  // The first collection must be seen before the second task starts. Otherwise the handle could
  // already be shared when the owner gets to its first collection, and the owner would wait as
  // well.
  ASSERT_TRUE(Within(20, [&] { return prepares() == 1; })) << requests;
  Start(second);
  ASSERT_TRUE(Within(20, [&] { return Count(RowSink::Instance().Events(), "log 124") == 2; }))
      << ::testing::PrintToString(RowSink::Instance().Events());
  auto online = std::chrono::steady_clock::now();
  ASSERT_EQ(ConnectionOf(second).shared, 1);
  EXPECT_EQ(ConnectionOf(first).reuses, 1);
  // 2 / 4 + 10 seconds.
  EXPECT_TRUE(Within(20, [&] { return prepares() == 2; })) << requests;
  auto waited = std::chrono::steady_clock::now() - online;
  // The lower bound is half a second under ten, because the clock starts when polling notices log
  // 124, somewhat after the task's wait may have begun. The upper bound leaves room for the
  // quarter seconds per table and for the polling.
  EXPECT_GE(waited, std::chrono::milliseconds(9500));
  EXPECT_LT(waited, std::chrono::seconds(13));
  // The stop ends both tasks, in their interval waits, at once.
  auto start = std::chrono::steady_clock::now();
  for (auto [source, task] : tasks_) Stop(source, task);
  for (auto [source, task] : tasks_) EXPECT_TRUE(Within(10, [&] { return Ended(source); }));
  // The interval is 60 seconds, so ending both within one second shows that the stop wakes the
  // waits and does not merely let them run out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  tasks_.clear();
}

// The compiler gives an invisible table without interval 60 seconds; one that comes to
// the task demand-driven all the same is moved to 60 seconds by the task, without the
// collector's demand mode.
TEST_F(ServerTaskTest, InvisibleTableSendsNothingToTheCollector) {
  SourceEntry* source = Table("//NAME ~Hidden P", "lite");
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->pOwnTable->SampleInterval, 60);
  // Puts the table into the demand-driven state that the compiler would not produce, with the task
  // not yet running, so that the task meets it at its start.
  source->pOwnTable->SampleInterval = 0;
  RowSink::Instance().Clear();
  ProcessEntry* task = Start(source);
  EXPECT_TRUE(Within(20, [] { return RowSink::Instance().Events().size() >= 1; }));
  // Leaves time for a first collection after the first event. The database holds two rows, so a
  // table that did send would show them in the check below.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Stop(source, task);
  EXPECT_TRUE(Within(5, [&] { return Ended(source); }));
  EXPECT_TRUE(RowSink::Instance().Rows().empty()) << "an invisible table sends no rows";
  std::vector<std::string> events = RowSink::Instance().Events();
  EXPECT_EQ(Count(events, "online"), 0);
  EXPECT_EQ(Count(events, "offline"), 0);
  EXPECT_EQ(Count(events, "log 124"), 1);
  EXPECT_EQ(Count(events, "demand on"), 0);
  // Together with the missing demand on event, this shows that the task itself changed the 0 back
  // to 60 without passing through demand mode.
  EXPECT_EQ(source->pOwnTable->SampleInterval, 60);
  EXPECT_EQ(source->demandReportOption, 0);
}

}  // namespace
}  // namespace qavengine::odbc::testing
