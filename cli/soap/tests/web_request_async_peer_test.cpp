// Web-services requests against the data-server double reached directly, in a process
// whose requester runs the notify server: a SOAP call logs on with the caller's own
// credentials and, persistent, waits in Fetch until the double's completion reaches the
// registry's Exit; a feed-mode request runs its main statement once per row of its status
// selection.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "double_record.h"
#include "manual_clock.h"
#include "qlbcore/requester.h"
#include "qlbreq/requester.h"
#include "qsoap/catalog.h"
#include "qsoap/http_request.h"
#include "qsoap/hub.h"
#include "qsoap/web_request.h"
#include "qtest/child_process.h"
#include "qtest/test_directory.h"
#include "recording_request.h"

namespace {

constexpr int kSeconds = 30;
constexpr char kQuery[] = "SELECT name, n FROM t ORDER BY n";
constexpr char kUser[] = "SOAPUSER";
constexpr char kPassword[] = "pa\"ss";

class NotifyServer : public testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(0, sql1init(SQL1_OPTION_NOTIFY_SERVER)); }
  void TearDown() override { EXPECT_EQ(0, sql1term()); }
};
const auto* const kEnvironment = testing::AddGlobalTestEnvironment(new NotifyServer);

class AsyncPeers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    db_ = qtest::FreshDirectory("web-request-async-peer") + "/rows.db";
    const std::string script = std::string(
                                   "CREATE TABLE rowsets(id INTEGER, statement TEXT);"
                                   "CREATE TABLE t(name TEXT, n TEXT);"
                                   "INSERT INTO t VALUES('alpha', '1'), ('be<ta', '22'),"
                                   " ('gamma', '333');"
                                   "INSERT INTO rowsets VALUES(3, '") +
                               kQuery + "');";
    if (Exec(script) != SQLITE_OK) {
      why_ = "sqlite3 could not make the rows";
      return;
    }
    // A server that checks user ids (0x11000110).
    double_ = new qtest::ChildProcess({QLB_DATASERVER_DOUBLE, "-db", db_, "-sender", "le",
                                       "-version", "360", "-reserved1", "285212944"});
    const std::string ready = double_->WaitFor("READY port=", kSeconds);
    if (ready.empty()) {
      why_ = "the double did not start: " + double_->seen();
      return;
    }
    address_ = "ip:127.0.0.1[" + ready.substr(ready.find('=') + 1) + "]";
    double_->Send(std::string("user ") + kUser + " " + kPassword);
    if (double_->WaitFor("OK user", kSeconds).rfind("OK user", 0) != 0) {
      why_ = "the double took no user";
      return;
    }
    auto table = std::make_unique<WSQL_Table>("APP.T", "Rows", "");
    for (const char* name : {"NAME", "N"}) {
      auto column = std::make_unique<WSQL_Column>(name, name);
      column->setType(452);
      table->addColumn(std::move(column));
    }
    WSQL_getCatalog()->AddTable(std::move(table));
    ready_ = true;
  }
  static void TearDownTestSuite() {
    if (double_ != nullptr) double_->Send("quit");
    delete double_;
    double_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(ready_) << why_; }

  static int Exec(const std::string& sql) {
    sqlite3* handle = nullptr;
    int status = sqlite3_open(db_.c_str(), &handle);
    if (status == SQLITE_OK) status = sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(handle);
    return status;
  }
  static std::vector<std::string> SqliteRows(const std::string& sql) {
    std::vector<std::string> rows;
    sqlite3* handle = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_open(db_.c_str(), &handle) == SQLITE_OK &&
        sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
      while (sqlite3_step(statement) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
          const unsigned char* text = sqlite3_column_text(statement, i);
          row += (i == 0 ? "" : "|") + std::string(text ? reinterpret_cast<const char*>(text) : "");
        }
        rows.push_back(row);
      }
    }
    sqlite3_finalize(statement);
    sqlite3_close(handle);
    return rows;
  }
  static std::unique_ptr<WSQL_Hub> Hub() {
    auto hub = std::make_unique<WSQL_Hub>("HUB_ASYNC", "soap", "HUB_ASYNC", nullptr);
    hub->setServerPath(address_.c_str(), "HUB_ASYNC");
    return hub;
  }
  static std::string Written(soaptest::RecordingRequest& http) {
    return std::string(http.textBuffer()->data(), http.textBuffer()->length());
  }
  // The lines the double printed since the last call.
  static std::vector<std::string> Record() { return qlbreq_test::DoubleRecord(*double_); }

  static qtest::ChildProcess* double_;
  static std::string db_;
  static std::string address_;
  static bool ready_;
  static std::string why_;
};
qtest::ChildProcess* AsyncPeers::double_ = nullptr;
std::string AsyncPeers::db_;
std::string AsyncPeers::address_;
bool AsyncPeers::ready_ = false;
std::string AsyncPeers::why_ = "the peers were not started";

// A SOAP call of the engine's user, persistent or not, for APP.T.
WSQL_RequestDef SoapDefinition(const char* password, uint32_t elementFlags) {
  WSQL_RequestDef definition;
  definition.sql.table = "APP.T";
  definition.sql.sql = kQuery;
  definition.marker = WSQL_FLAG_SOAP;
  definition.elementFlags = elementFlags;
  definition.userId = kUser;
  definition.password = password;
  definition.clientHost = "127.0.0.1";
  return definition;
}

// A SOAP call logs on with its caller's user id and password on a path of its own; the
// double refuses a wrong password with status 40, which is no validation status, so the
// fault is the one of a hub not reached, with the hub's name.
TEST_F(AsyncPeers, SoapCallsLogOnWithTheCallersCredentials) {
  struct Case {
    const char* password;
    int status;
    const char* fault;
  } cases[] = {{kPassword, 0, ""}, {"wrong", 40, "Unable to connect to MALVO."}};
  for (const Case& c : cases) {
    std::unique_ptr<WSQL_Hub> hub = Hub();
    soaptest::RecordingRequest http;
    WSQL_RequestRegistry registry;
    WSQL_Request request(hub.get(), &http, registry);
    WSQL_RequestDef definition = SoapDefinition(c.password, 0);
    ASSERT_EQ(request.InitReq(&definition, "start"), 0) << http.faultString();
    Record();
    const int status = request.Start();
    bool ownPath = false;
    for (const std::string& line : Record())
      // The shared path logs on as the engine ("QOP", 514f50 in hex); the caller's path
      // under the caller's name (scrambled on the wire).
      if (line.rfind("PATH ", 0) == 0 && line.find("options=0x81000000") != std::string::npos &&
          line.find(" user=514f50 ") == std::string::npos)
        ownPath = true;
    EXPECT_TRUE(ownPath) << c.password;
    EXPECT_EQ(status, c.status) << c.password;
    EXPECT_EQ(std::string(http.faultString() ? http.faultString() : ""), c.fault) << c.password;
    if (status == 0) {
      ASSERT_EQ(request.Fetch("start", 1), 0) << http.faultString();
      EXPECT_NE(Written(http).find("<N>333</N>"), std::string::npos) << Written(http);
    }
    request.Done(status);
  }
}

// A persistent SOAP call waits in Fetch until the double's completion reaches Exit with
// its status: 0 writes the rows the completion brought, another status is the server
// fault "Unable to open request (5)". Without a completion the expiry scans end the wait.
TEST_F(AsyncPeers, PersistentFetchWaitsForTheServersCompletion) {
  setenv("QOP_REQUEST_EXPIRY", "120", 1);
  soaptest::ManualClock clock;
  WSQL_RequestRegistry registry(clock);
  ASSERT_EQ(registry.initialize(), 0);
  ASSERT_TRUE(clock.awaitWaiting());
  std::unique_ptr<WSQL_Hub> hub = Hub();
  struct Case {
    const char* notify;
    int status;
    const char* fault;
  } cases[] = {{"notify 130 0", 0, ""}, {"notify 130 5", 5, "Unable to open request (5)"}};
  for (const Case& c : cases) {
    soaptest::RecordingRequest http;
    auto request = std::make_unique<WSQL_Request>(hub.get(), &http, registry);
    WSQL_RequestDef definition = SoapDefinition(kPassword, WSQL_ELEMENT_PERSISTENT);
    ASSERT_EQ(request->InitReq(&definition, "start"), 0) << http.faultString();
    ASSERT_EQ(request->Start(), 0) << http.faultString();
    std::atomic<int> status{-1};
    std::thread caller([&] { status = request->Fetch("start", 1); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kSeconds);
    while ((request->stateWord() & WSQL_STATE_WAITING) == 0 &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_NE(request->stateWord() & WSQL_STATE_WAITING, 0u) << "Fetch never waited";
    double_->Send(c.notify);
    const std::string answer = double_->WaitFor("NOTIF", kSeconds);
    EXPECT_EQ(answer, "NOTIFIED v=130 rc=0") << c.notify;
    // The wait's deadline: a completion that never came is cancelled by the scans.
    for (int i = 0; i < 500 && status.load() == -1; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (int i = 0; i < 4 && status.load() == -1; ++i) clock.advanceScan();
    caller.join();
    EXPECT_EQ(status.load(), c.status) << c.notify;
    EXPECT_EQ(std::string(http.faultString() ? http.faultString() : ""), c.fault) << c.notify;
    if (c.status == 0) {
      std::vector<std::string> rows;
      const std::string text = Written(http);
      for (size_t at = 0; (at = text.find("<NAME>", at)) != std::string::npos;) {
        at += 6;
        const size_t n = text.find("<N>", at) + 3;
        rows.push_back(text.substr(at, text.find("</NAME>", at) - at) + "|" +
                       text.substr(n, text.find("</N>", n) - n));
      }
      // A value with "<" is written as CDATA.
      std::vector<std::string> expected = SqliteRows(kQuery);
      for (std::string& row : expected)
        if (row.find('<') != std::string::npos)
          row = "<![CDATA[" + row.substr(0, row.find('|')) + "]]>" + row.substr(row.find('|'));
      EXPECT_EQ(rows, expected) << text;
    }
    request->Done(status);
    request.reset();
  }
  EXPECT_EQ(registry.terminate(), 0);
  EXPECT_EQ(registry.size(), 0u);
}

// Feed mode: the main statement is opened once per row of the status selection, each value
// the definition leaves empty taken from that row (the double binds a sample's values to
// the statement's markers for its later reads); a selection without rows is status 0 and
// opens nothing.
TEST_F(AsyncPeers, FeedModeRunsTheStatementOncePerSelectedRow) {
  struct Case {
    const char* selection;
    size_t opens;
    const char* lastRow;  // what the main statement selects with the last values bound
  } cases[] = {
      {"SELECT name, n FROM t WHERE n < '3' ORDER BY n", 2, "be<ta|22"},
      {"SELECT name, n FROM t WHERE n = 'none'", 0, nullptr},
  };
  for (const Case& c : cases) {
    std::unique_ptr<WSQL_Hub> hub = Hub();
    soaptest::RecordingRequest http;
    WSQL_RequestRegistry registry;
    WSQL_Request request(hub.get(), &http, registry);
    WSQL_RequestDef definition;
    definition.sql.table = "APP.T";
    definition.sql.sql = "SELECT name, n FROM t WHERE name = ? AND n = ?";
    definition.sql.columns = {"NAME", "N"};
    definition.sql.values = {"", ""};
    definition.marker = WSQL_FLAG_STATUS_SELECTION | WSQL_FLAG_INPUT;
    definition.statusSelection = c.selection;
    definition.clientHost = "127.0.0.1";
    ASSERT_EQ(request.InitReq(&definition, "start"), 0) << http.faultString();
    ASSERT_NE(request.auxiliaryRequest(), nullptr);
    Record();
    EXPECT_EQ(request.Start(), 0) << c.selection << " " << http.faultString();
    size_t samples = 0;
    for (const std::string& line : Record()) samples += line.rfind("SAMPLE ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(samples, c.opens + 1) << c.selection;  // and the selection's own
    if (c.lastRow != nullptr) {
      DS_SQLSelect* main = request.mainRequest();
      ASSERT_EQ(main->open(), 0);
      std::vector<std::string> rows;
      while (rows.size() < 10 && main->fetch() == 0) {
        std::string row;
        for (int i = 0; i < main->getOutputArea()->header.sqld; ++i) {
          std::string value(main->getOutputArea()->sqlvar[i].sqllen, '\0');
          main->fetch(i, value.data());
          while (!value.empty() && (value.back() == ' ' || value.back() == '\0')) value.pop_back();
          row += (i == 0 ? "" : "|") + value;
        }
        rows.push_back(row);
      }
      main->close();
      EXPECT_EQ(rows, std::vector<std::string>{c.lastRow}) << c.selection;
    }
    request.Done(0);
  }
}

}  // namespace
