// Data-server requests end to end: the location brokers (their peer program) and
// data-server doubles entered there under the hubs' names, reached through the remote
// requester. What each double tells of itself when a path is made decides the hub's
// validate mode and whether it takes UTF-8 requests; rows come from little-endian,
// big-endian and EBCDIC senders alike; the caller's credentials log on an own path and
// reach no trace and no file; statuses of a lost connection make the next login find the
// hub again.
#include <gtest/gtest.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "own_brokers.h"
#include "qsoap/ds_request.h"
#include "qsoap/hub.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"

namespace {

constexpr int kSeconds = 30;
constexpr char kQuery[] = "SELECT name, n FROM t ORDER BY n";
constexpr char kUser[] = "QOPUSER";
constexpr char kPassword[] = "Pa55-w0rd!x";

// Server features: national-language support (0x110), and whether it checks user ids
// (told by 0x1000000, checking by 0x10000000). relay "no": the double answers on its
// runtime's own port.
struct DoubleSpec {
  const char* hub;
  const char* sender;
  const char* features;
  const char* relay = "yes";
};
const DoubleSpec kDoubles[] = {
    {"HUB_VALIDATES", "le", "285212944"},  // 0x11000110
    {"HUB_OPEN", "le", "16777488"},        // 0x01000110
    {"HUB_PLAIN", "le", "0"},
    {"HUB_BIG", "be", "16777488"},
    {"HUB_EBCDIC", "ebcdic", "16777488"},
    {"HUB_SILENT", "le", "16777488"},
    {"HUB_DIRECT", "le", "16777488", "no"},
};
constexpr size_t kDoubleCount = sizeof kDoubles / sizeof kDoubles[0];
enum : size_t { kValidates, kOpen, kPlain, kBig, kEbcdic, kSilent, kDirect };

class HubPaths : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::vector<std::string> env =
        soaptest::StartOwnBrokers(QLB_BROKER_PEER, kSeconds, &brokers_, &why_);
    if (env.empty()) return;
    db_ = qtest::FreshDirectory("ds-request-peer") + "/rows.db";
    sqlite3* handle = nullptr;
    if (sqlite3_open(db_.c_str(), &handle) != SQLITE_OK) return;
    sqlite3_exec(handle,
                 "CREATE TABLE rowsets(id INTEGER, statement TEXT);"
                 "CREATE TABLE t(name TEXT, n INTEGER);"
                 "INSERT INTO t VALUES('alpha', 1), ('beta', 22), ('gamma', 333);",
                 nullptr, nullptr, nullptr);
    sqlite3_close(handle);
    for (size_t i = 0; i < kDoubleCount; ++i) {
      doubles_[i] =
          new qtest::ChildProcess({QLB_DATASERVER_DOUBLE, "-db", db_, "-sender", kDoubles[i].sender,
                                   "-version", "360", "-reserved1", kDoubles[i].features, "-broker",
                                   kDoubles[i].hub, "-relay", kDoubles[i].relay},
                                  env);
      if (doubles_[i]->WaitFor("BROKER", kSeconds) != "BROKER status=0" ||
          doubles_[i]->WaitFor("READY port=", kSeconds).empty()) {
        why_ = std::string("the double of ") + kDoubles[i].hub + " did not start";
        return;
      }
    }
    ready_ = true;
  }
  static void TearDownTestSuite() {
    for (auto*& peer : doubles_) {
      if (peer != nullptr) peer->Send("quit");
      delete peer;
      peer = nullptr;
    }
    delete brokers_;
    brokers_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(ready_) << why_; }

  // What the double printed since the last call, up to its answer to a marker command.
  static std::vector<std::string> Record(size_t i) {
    doubles_[i]->Send("normal");
    std::vector<std::string> lines;
    for (std::string line; (line = doubles_[i]->ReadLine(kSeconds)) != "OK normal";) {
      if (line.empty()) break;
      lines.push_back(line);
    }
    return lines;
  }
  static int Count(const std::vector<std::string>& lines, const std::string& prefix) {
    return static_cast<int>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }
  // The paths made, without the requester's identity queries before a first path.
  static int Paths(const std::vector<std::string>& lines) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
      return l.rfind("PATH ", 0) == 0 && l.find("options=0x10000000") == std::string::npos;
    }));
  }
  static std::unique_ptr<WSQL_Hub> Hub(size_t i) {
    return std::make_unique<WSQL_Hub>(kDoubles[i].hub, "soap", kDoubles[i].hub, nullptr);
  }
  static void Credentials(DS_SQLRequest& request, const char* password) {
    char* area = request.getLoginInfo();
    std::memset(area, 0, 48);
    std::memcpy(area, kUser, std::strlen(kUser));
    std::memcpy(area + 16, password, std::strlen(password));
  }

  static qtest::ChildProcess* brokers_;
  static qtest::ChildProcess* doubles_[kDoubleCount];
  static std::string db_;
  static bool ready_;
  static std::string why_;
};
qtest::ChildProcess* HubPaths::brokers_ = nullptr;
qtest::ChildProcess* HubPaths::doubles_[kDoubleCount] = {};
std::string HubPaths::db_;
bool HubPaths::ready_ = false;
std::string HubPaths::why_ = "the peers were not started";

// The rows sqlite3 gives for the query, each "name|n".
std::vector<std::string> SqliteRows(const std::string& db) {
  std::vector<std::string> rows;
  sqlite3* handle = nullptr;
  if (sqlite3_open(db.c_str(), &handle) != SQLITE_OK) return rows;
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(handle, kQuery, -1, &statement, nullptr);
  while (sqlite3_step(statement) == SQLITE_ROW)
    rows.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))) +
                   "|" + reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
  sqlite3_finalize(statement);
  sqlite3_close(handle);
  return rows;
}

std::string Column(DS_SQLSelect& select, int column) {
  const SQL1_Sqlda* output = select.getOutputArea();
  if (output == nullptr || column >= output->header.sqld) return "?";
  std::string value(output->sqlvar[column].sqllen, '\0');
  if (select.fetch(column, value.data()) != 0) return "?";
  while (!value.empty() && (value.back() == ' ' || value.back() == '\0')) value.pop_back();
  return value;
}

TEST_F(HubPaths, WhatTheServerTellsDecidesValidateModeAndUtf8) {
  struct Case {
    size_t server;
    int status;
    uint32_t mode;
    bool utf8;
  } cases[] = {
      {kValidates, 0, 3, true},
      {kOpen, 0, 1, true},
      {kPlain, DS_STATUS_NO_UTF8, 2, false},
  };
  for (const Case& c : cases) {
    std::unique_ptr<WSQL_Hub> hub = Hub(c.server);
    DS_SQLSelect select(hub.get(), kQuery);
    select.setUseSharedPath();
    EXPECT_EQ(select.login(), c.status) << kDoubles[c.server].hub;
    EXPECT_NE(hub->getPathSpecification(), nullptr) << "not located through the brokers";
    EXPECT_EQ(hub->getValidateMode(), c.mode) << kDoubles[c.server].hub;
    EXPECT_EQ(hub->getUTF8(), c.utf8) << kDoubles[c.server].hub;
    EXPECT_EQ(hub->getAttribute100(), 360);
    EXPECT_EQ(select.getState(), c.status == 0 ? DS_PATH_READY : DS_NO_PATH);
    const std::vector<std::string> record = Record(c.server);
    EXPECT_EQ(Paths(record), 1) << kDoubles[c.server].hub;
    EXPECT_EQ(Count(record, "SETATTR kind=2 9=0x000004b8 10=0x03480001"), c.utf8 ? 1 : 0)
        << kDoubles[c.server].hub;
  }
}

TEST_F(HubPaths, RowsFromEachSenderAndTheSharedPathReused) {
  const std::vector<std::string> expected = SqliteRows(db_);
  ASSERT_EQ(expected.size(), 3u);
  for (size_t server : {kOpen, kBig, kEbcdic, kDirect}) {
    std::unique_ptr<WSQL_Hub> hub = Hub(server);
    for (int pass = 0; pass < 2; ++pass) {
      DS_SQLSelect select(hub.get(), kQuery);
      select.setUseSharedPath();
      ASSERT_EQ(select.login(), 0) << kDoubles[server].hub;
      ASSERT_EQ(select.create(), 0) << kDoubles[server].hub;
      ASSERT_EQ(select.open(), 0) << kDoubles[server].hub;
      std::vector<std::string> rows;
      int status = 0;
      while ((status = select.fetch()) == 0 && rows.size() < 10)
        rows.push_back(Column(select, 0) + "|" + Column(select, 1));
      EXPECT_EQ(status, SQL1_NO_MORE_DATA) << kDoubles[server].hub;
      EXPECT_EQ(rows, expected) << kDoubles[server].hub;
      EXPECT_EQ(select.close(), 0);
      EXPECT_EQ(select.drop(), 0);
      EXPECT_EQ(select.getState(), DS_PATH_READY);
      // The second request uses the path the first one made, without asking again.
      const std::vector<std::string> record = Record(server);
      EXPECT_EQ(Paths(record), pass == 0 ? 1 : 0) << kDoubles[server].hub;
      EXPECT_EQ(Count(record, "CREATE "), 1) << kDoubles[server].hub;
    }
  }
}

// Without its relay the double cannot drop the callers' datagrams: it refuses to be silenced.
TEST_F(HubPaths, ADoubleWithoutItsRelayRefusesSilence) {
  Record(kDirect);
  doubles_[kDirect]->Send("silence");
  std::string answer;
  while ((answer = doubles_[kDirect]->ReadLine(kSeconds)).rfind("CALL ", 0) == 0) {
  }
  EXPECT_EQ(answer, "ERROR unknown command silence");
}

TEST_F(HubPaths, AnOwnPathLogsOnWithTheCallersCredentials) {
  doubles_[kValidates]->Send(std::string("user ") + kUser + " " + kPassword);
  ASSERT_EQ(doubles_[kValidates]->WaitFor("OK user", kSeconds).rfind("OK user", 0), 0u);
  std::unique_ptr<WSQL_Hub> hub = Hub(kValidates);
  qtest::TraceCapture trace("ALL");
  {
    DS_SQLTransaction own(hub.get(), "SELECT name FROM t WHERE n = 0");
    Credentials(own, kPassword);
    ASSERT_EQ(own.login(), 0);
    EXPECT_FALSE(own.usesSharedPath());
    EXPECT_EQ(own.getState(), DS_PATH_READY);
    // The login area does not keep the credentials.
    const std::string area(own.getLoginInfo(), 48);
    EXPECT_EQ(area, std::string(48, '\0'));
    ASSERT_EQ(own.create(), 0);
    EXPECT_EQ(own.executeTransaction(), 0);
  }
  // The shared path for the hub's attributes, then the request's own.
  EXPECT_EQ(Paths(Record(kValidates)), 2);
  EXPECT_TRUE(trace.Has(std::string("Create Path Logon '") + kUser + "'"));
  {
    DS_SQLSelect wrong(hub.get(), kQuery);
    Credentials(wrong, "not-the-one");
    EXPECT_NE(wrong.login(), 0);
    EXPECT_EQ(wrong.getState(), DS_NO_PATH);
    EXPECT_EQ(wrong.create(), -1);
  }
  EXPECT_TRUE(trace.Has(std::string("Create Path Error")));
  {
    // Marked for the shared path, but the hub checks user ids: a path of its own.
    DS_SQLSelect marked(hub.get(), kQuery);
    marked.setUseSharedPath();
    Credentials(marked, kPassword);
    ASSERT_EQ(marked.login(DS_LOGIN_OWN_WHEN_VALIDATING), 0);
    EXPECT_FALSE(marked.usesSharedPath());
  }
  EXPECT_EQ(Paths(Record(kValidates)), 2);
  doubles_[kValidates]->Send("user");
  doubles_[kValidates]->WaitFor("OK user", kSeconds);
  // The password is in no trace line and in no file this run wrote.
  EXPECT_EQ(trace.Find(kPassword), "");
  const char* root = std::getenv("QUENDAL_TEST_ROOT");
  ASSERT_NE(root, nullptr);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str().find(kPassword), std::string::npos) << entry.path();
  }
}

TEST_F(HubPaths, ALostConnectionsStatusMakesTheNextLoginFindTheHubAgain) {
  std::unique_ptr<WSQL_Hub> hub = Hub(kOpen);
  struct Case {
    uint32_t status;
    bool dropped;
  } cases[] = {{149, false}, {200, false}, {172, true}};
  for (const Case& c : cases) {
    DS_SQLSelect select(hub.get(), kQuery);
    select.setUseSharedPath();
    ASSERT_EQ(select.login(), 0) << c.status;
    ASSERT_EQ(select.create(), 0) << c.status;
    const std::string pathText = hub->getPathSpecification();
    doubles_[kOpen]->Send("status " + std::to_string(c.status));
    doubles_[kOpen]->WaitFor("OK status", kSeconds);
    EXPECT_EQ(select.open(), static_cast<int>(c.status));
    EXPECT_EQ(hub->getPathSpecification() == nullptr, c.dropped) << c.status;
    Record(kOpen);
    DS_SQLSelect next(hub.get(), kQuery);
    next.setUseSharedPath();
    ASSERT_EQ(next.login(), 0) << c.status;
    ASSERT_NE(hub->getPathSpecification(), nullptr) << c.status;
    EXPECT_EQ(hub->getPathSpecification(), pathText) << c.status;
    // A dropped path is made again after the look-up; a kept one is used as it is.
    EXPECT_EQ(Paths(Record(kOpen)), c.dropped ? 1 : 0) << c.status;
    ASSERT_EQ(next.create(), 0) << c.status;
  }
}

// A lost connection met by the shared path's own calls at a login (its UTF-8 attributes
// here) is the path's failure: the hub drops it, and a later login makes a new one.
TEST_F(HubPaths, ALostConnectionAtTheSharedPathsLoginDropsIt) {
  std::unique_ptr<WSQL_Hub> hub = Hub(kOpen);
  {
    DS_SQLSelect first(hub.get(), kQuery);
    first.setUseSharedPath();
    ASSERT_EQ(first.login(), 0);
  }
  Record(kOpen);
  doubles_[kOpen]->Send("status 155");
  doubles_[kOpen]->WaitFor("OK status", kSeconds);
  {
    DS_SQLSelect lost(hub.get(), kQuery);
    lost.setUseSharedPath();
    EXPECT_NE(lost.login(), 0);
  }
  EXPECT_FALSE(hub->hasSharedPath());
  EXPECT_EQ(hub->getValidateMode(), 0u);
  Record(kOpen);  // back to normal answers
  DS_SQLSelect next(hub.get(), kQuery);
  next.setUseSharedPath();
  ASSERT_EQ(next.login(), 0);
  EXPECT_EQ(Paths(Record(kOpen)), 1);
  ASSERT_EQ(next.create(), 0);
  ASSERT_EQ(next.open(), 0);
  EXPECT_EQ(next.fetch(), 0);
  EXPECT_EQ(Column(next, 0), "alpha");
}

// Requests on the shared path while other calls drop it again and again: each request
// ends with its rows or a status, never on a path object destroyed under it (the
// sanitizer build sees any read of one). The drops come at the requests' pace (about one
// for every four ended), whatever the machine's speed: the path is made without the
// hub's lock, so nothing holds the dropper back.
TEST_F(HubPaths, RequestsOnASharedPathThatOthersDropEndCleanly) {
  std::unique_ptr<WSQL_Hub> hub = Hub(kOpen);
  std::atomic<bool> running{true};
  std::atomic<int> drops{0};
  std::atomic<int> answered{0}, failed{0};
  std::thread dropper([&] {
    while (running) {
      hub->setGlobalPathStatus(155);
      ++drops;
      const int ended = answered + failed;
      while (running && answered + failed < ended + 4)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::vector<std::thread> requests;
  for (int t = 0; t < 4; ++t)
    requests.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        DS_SQLSelect select(hub.get(), kQuery);
        select.setUseSharedPath();
        int status = select.login();
        if (status == 0) status = select.create();
        if (status == 0) status = select.open();
        if (status == 0) status = select.fetch();
        if (status == 0 && Column(select, 0) == "alpha")
          ++answered;
        else
          ++failed;
      }
    });
  for (std::thread& request : requests) request.join();
  running = false;
  dropper.join();
  EXPECT_EQ(answered + failed, 100);
  EXPECT_GT(answered.load(), 0);
  EXPECT_GT(drops.load(), 0);
  // Afterwards the hub answers as before.
  DS_SQLSelect after(hub.get(), kQuery);
  after.setUseSharedPath();
  ASSERT_EQ(after.login(), 0);
  ASSERT_EQ(after.create(), 0);
  ASSERT_EQ(after.open(), 0);
  EXPECT_EQ(after.fetch(), 0);
}

// Last: the double stays silent.
TEST_F(HubPaths, ASilencedServerEndsTheLoginWithinTheRequestersDeadlines) {
  std::unique_ptr<WSQL_Hub> hub = Hub(kSilent);
  doubles_[kSilent]->Send("silence");
  ASSERT_EQ(doubles_[kSilent]->WaitFor("OK silence", kSeconds), "OK silence");
  DS_SQLSelect select(hub.get(), kQuery);
  select.setUseSharedPath();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_NE(select.login(), 0);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_LT(elapsed, std::chrono::seconds(45));
  EXPECT_EQ(select.getState(), DS_NO_PATH);
  EXPECT_EQ(select.create(), -1);
}

}  // namespace
