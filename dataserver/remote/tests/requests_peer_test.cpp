// Remote requests end to end: the request base's paths, plans, requests and cursors over
// the remote requester to the data-server double, whose rows equal what the sqlite3
// program prints for the same queries, from a little-endian, a big-endian and a
// big-endian EBCDIC sender, in each of the three row-buffer layouts. Then the creation
// and destruction of a request and the request and cursor handlers one by one, as the
// double's record shows what they sent.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "double_record.h"
#include "qlbcore/access_plan.h"
#include "qlbcore/cursor.h"
#include "qlbcore/interfaces.h"
#include "qlbcore/path.h"
#include "qlbcore/qlbds.h"
#include "qlbcore/request.h"
#include "qlbcore/requester.h"
#include "qlbcore/sqlda.h"
#include "qtest/child_process.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"
#include "remote_cursor.h"
#include "remote_path.h"
#include "remote_request.h"
#include "rowset.h"

namespace {

using qlbreq::requests::LiveRequestCount;

using qlbreq_test::Calls;
using qlbreq_test::EndPackages;
using qlbreq_test::StartPackages;

constexpr int kRows = 600;  // more than one of the server's 8192-byte buffers holds
constexpr int kPlans = 16;

// The double's file: table t of kRows rows (every seventh name null) and tables u0 to
// u15 of a few rows each, for the plans of one request.
void MakeDatabase(const std::string& path) {
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
  std::string sql =
      "CREATE TABLE rowsets(id INTEGER, statement TEXT);"
      "CREATE TABLE t(name TEXT, n INTEGER, note TEXT);"
      "CREATE TABLE ttt(name TEXT);"
      "INSERT INTO ttt VALUES('one');"
      "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 600) "
      "INSERT INTO t SELECT CASE WHEN i % 7 = 0 THEN NULL ELSE 'name' || i END, i, "
      "substr('abcdefghij', 1 + i % 10) FROM k;";
  for (int p = 0; p < kPlans; ++p) {
    const std::string table = "u" + std::to_string(p);
    sql += "CREATE TABLE " + table + "(a TEXT, b TEXT);";
    for (int r = 0; r <= p % 4; ++r)
      sql += "INSERT INTO " + table + " VALUES('" + table + "a" + std::to_string(r) + "', 'b" +
             std::to_string(p * 10 + r) + "');";
  }
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr));
  sqlite3_close(db);
}

class RemoteRequestsPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = qtest::FreshDirectory("remote-requests-peer");
    ASSERT_FALSE(directory_.empty());
    db_ = directory_ + "/rows.db";
    MakeDatabase(db_);
  }
  void TearDown() override {
    if (path_.object != nullptr) {
      EXPECT_EQ(DestroyPath(SQL1_HandleWord(path_), Path()), 0);
    }
    if (double_) double_->Send("quit");
  }
  void Start(std::vector<std::string> options, const std::string& more = "") {
    std::vector<std::string> arguments{QLB_DATASERVER_DOUBLE, "-db", db_};
    arguments.insert(arguments.end(), options.begin(), options.end());
    double_ = std::make_unique<qtest::ChildProcess>(arguments);
    const std::string ready = double_->WaitFor("READY port=", 20);
    ASSERT_FALSE(ready.empty()) << "the double did not start";
    const std::string port = ready.substr(std::strlen("READY port="));
    SQL1_Credentials credentials{};
    std::memcpy(credentials.userId, "X", 1);
    std::memcpy(credentials.password, "secret", 6);
    const std::string text = "RPX:{SOCKET=ip:127.0.0.1[" + port +
                             "]} JQ/DS:{SERVER=SRVR01 USERID=X PASSWORD=secret" + more + "}";
    ASSERT_EQ(qlbsqcrp(text.c_str(), &credentials, &path_, 128, &StartPackages, &EndPackages), 0);
    Record();
  }
  SQL1_Path* Path() { return reinterpret_cast<SQL1_Path*>(path_.object); }
  RemotePath* Remote() { return reinterpret_cast<RemotePath*>(Path()->dataManagerPath.object); }
  void Tell(const std::string& command) {
    double_->Send(command);
    ASSERT_FALSE(double_->WaitFor("OK " + command, 10).empty()) << command;
  }
  std::vector<std::string> Record() { return qlbreq_test::DoubleRecord(*double_); }
  static std::string Line(const std::vector<std::string>& record, const std::string& start) {
    for (const std::string& line : record)
      if (line.rfind(start, 0) == 0) return line;
    return "";
  }
  std::vector<std::string> Sqlite3Prints(const std::string& query) {
    return qlbreq_test::Sqlite3Prints(db_, query);
  }
  SQL1_HANDLE Plan(const std::string& text) {
    SQL1_HANDLE plan{};
    EXPECT_EQ(Prepare(SQL1_HandleWord(path_), Path(), text.c_str(), &plan), 0) << text;
    return plan;
  }
  static SQL1_Request* R(const SQL1_HANDLE& h) { return reinterpret_cast<SQL1_Request*>(h.object); }
  static SQL1_Cursor* C(const SQL1_HANDLE& h) { return reinterpret_cast<SQL1_Cursor*>(h.object); }
  // Every row the cursor delivers until 514, columns joined by '|'; a plain row's values
  // lose the blanks that pad them to the column's width.
  static std::vector<std::string> Rows(const SQL1_HANDLE& cursor, bool padded) {
    SQL1_Sqlda* output = nullptr;
    EXPECT_EQ(sql1geto(SQL1_HandleWord(cursor), C(cursor), &output), 0);
    std::vector<std::string> rows;
    int32_t status = 0;
    for (int limit = 10 * kRows; limit-- > 0;) {
      if ((status = Fetch(SQL1_HandleWord(cursor), C(cursor))) != 0) break;
      std::string row;
      for (int c = 0; c < output->header.sqld; ++c) {
        const SQL1_Sqlvar& var = output->sqlvar[c];
        std::string value(reinterpret_cast<const char*>(var.sqldata), var.sqllen);
        if (padded) value.erase(value.find_last_not_of(' ') + 1);
        row += (c > 0 ? "|" : "") + value;
      }
      rows.push_back(row);
    }
    EXPECT_EQ(status, SQL1_NO_MORE_DATA);
    return rows;
  }

  std::unique_ptr<qtest::ChildProcess> double_;
  std::string directory_, db_;
  SQL1_HANDLE path_{};
};

class Senders : public RemoteRequestsPeer, public ::testing::WithParamInterface<const char*> {};

// Prepare, a request of one plan, open, fetch to 514, reset, skip, the request's
// attributes, close and drop, in each layout; then one request of sixteen plans.
TEST_P(Senders, RowsEqualWhatSqlite3PrintsThroughTheRequestBase) {
  Start({"-sender", GetParam()});
  const std::string query = "SELECT name, n, note FROM t";
  const std::vector<std::string> expected = Sqlite3Prints(query);
  ASSERT_EQ(expected.size(), static_cast<size_t>(kRows));
  struct Layout {
    const char* command;
    bool padded;
  };
  for (const Layout& layout : {Layout{"layout prefixed", false}, Layout{"layout plain", true},
                               Layout{"layout offsets", false}}) {
    SCOPED_TRACE(layout.command);
    Tell(layout.command);
    SQL1_HANDLE plan = Plan(query), request{}, cursor{};
    ASSERT_EQ(CreateRequest(SQL1_HandleWord(path_), Path(), &request, 0, 0, nullptr, 0, 1, &plan,
                            &cursor, nullptr),
              0);
    const uint32_t word = SQL1_HandleWord(request);
    ASSERT_EQ(Open(word, R(request)), 0);
    EXPECT_EQ(Rows(cursor, layout.padded), expected);
    EXPECT_EQ(Fetch(SQL1_HandleWord(cursor), C(cursor)), SQL1_NO_MORE_DATA);
    // Reset starts again at the server; a skip passes over rows.
    EXPECT_EQ(Reset(SQL1_HandleWord(cursor), C(cursor)), 0);
    EXPECT_EQ(Skip(SQL1_HandleWord(cursor), C(cursor), 3), 0);
    EXPECT_EQ(Rows(cursor, layout.padded),
              std::vector<std::string>(expected.begin() + 3, expected.end()));
    // The request's own attributes go to the server through the request table.
    auto* remote = reinterpret_cast<RemoteRequest*>(R(request)->dataManagerRequest.object);
    ASSERT_EQ(std::memcmp(remote->common.eyeCatcher, "RPXR", 4), 0);
    const auto* table = static_cast<const SQL1_Vector*>(remote->common.ops->table);
    using AttributeEntry =
        int32_t (*)(uint32_t, RemoteRequest*, SQL1_AttributeList*, uint32_t, uint32_t);
    SQL1_AttributeList list{1, {{40, 0}}};
    EXPECT_EQ(reinterpret_cast<AttributeEntry>(table->entries[10])(remote->common.aliasNumber,
                                                                   remote, &list, 0, 0),
              0);
    EXPECT_EQ(reinterpret_cast<AttributeEntry>(table->entries[11])(remote->common.aliasNumber,
                                                                   remote, &list, 0, 0),
              0);
    EXPECT_EQ(Close(word, R(request)), 0);
    EXPECT_EQ(DestroyRequest(word, R(request)), 0);
    EXPECT_EQ(DropPrepare(SQL1_HandleWord(plan), reinterpret_cast<SQL1_AccessPlan*>(plan.object)),
              0);
    const std::vector<std::string> record = Record();
    for (int op : {3, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15}) EXPECT_GE(Calls(record, op), 1) << op;
    EXPECT_EQ(Remote()->requestCount, 0u);
    EXPECT_EQ(LiveRequestCount(), 0u);
  }

  // Sixteen plans in one request: one cursor and one rowset each.
  SQL1_HANDLE plans[kPlans];
  std::vector<std::string> queries;
  for (int p = 0; p < kPlans; ++p) {
    queries.push_back("SELECT a, b FROM u" + std::to_string(p));
    plans[p] = Plan(queries.back());
  }
  SQL1_HANDLE request{}, cursors[kPlans] = {};
  ASSERT_EQ(CreateRequest(SQL1_HandleWord(path_), Path(), &request, 0, 0, nullptr, 0, kPlans, plans,
                          cursors, nullptr),
            0);
  EXPECT_NE(Line(Record(), "CREATE rowsets=15 numbers=16 "), "");
  ASSERT_EQ(Open(SQL1_HandleWord(request), R(request)), 0);
  for (int p = 0; p < kPlans; ++p)
    EXPECT_EQ(Rows(cursors[p], false), Sqlite3Prints(queries[p])) << queries[p];
  EXPECT_EQ(Close(SQL1_HandleWord(request), R(request)), 0);
  EXPECT_EQ(DestroyRequest(SQL1_HandleWord(request), R(request)), 0);
  for (SQL1_HANDLE& plan : plans)
    DropPrepare(SQL1_HandleWord(plan), reinterpret_cast<SQL1_AccessPlan*>(plan.object));
}

INSTANTIATE_TEST_SUITE_P(RemoteRequests, Senders, ::testing::Values("le", "be", "ebcdic"),
                         [](const auto& info) { return std::string(info.param); });

// A request made through the path's slot 5 directly, as the request base makes it: the
// statement block, the column record with its arrays, the numbers.
struct Creation {
  explicit Creation(const std::string& statement, uint32_t count = 1) : numbers(count, 0) {
    block.resize(4 + statement.size() + 1);
    const auto length = static_cast<uint32_t>(statement.size() + 1);
    std::memcpy(block.data(), &length, 4);
    std::memcpy(block.data() + 4, statement.c_str(), statement.size() + 1);
    descriptor = {block.data(), static_cast<uint32_t>(block.size()),
                  static_cast<uint32_t>(block.size())};
    set.outputCounts = numbers.data();
    set.inputDescriptions = inputs.data();
    set.outputDescriptions = outputs.data();
    set.inputCapacity = 1;
    set.outputCapacity = 8;
    rowsets.resize(count);
  }
  int32_t Make(RemotePath* path, const unsigned char* notification = nullptr,
               bool withStatement = true) {
    const auto create =
        reinterpret_cast<decltype(&vdm1ncr)>(RemotePathTable.entries[kPathCreateRequest - 1]);
    return create(path->aliasNumber, path, &handle, static_cast<uint32_t>(rowsets.size()),
                  rowsets.data(), 7, 9, const_cast<unsigned char*>(notification), 0,
                  withStatement ? &descriptor : nullptr, &set, nullptr, nullptr, &output);
  }
  RemoteRequest* Request() const { return reinterpret_cast<RemoteRequest*>(handle.object); }
  uint32_t LengthWord() const {
    uint32_t word = 0;
    std::memcpy(&word, block.data(), 4);
    return word;
  }
  std::vector<unsigned char> block;
  SQL1_BufferDescriptor descriptor{};
  std::vector<uint32_t> numbers;
  std::vector<unsigned char> inputs = std::vector<unsigned char>(40, 0);
  std::vector<unsigned char> outputs = std::vector<unsigned char>(8 * 40, 0);
  SQL1_VariableSet set{};
  std::vector<SQL1_HANDLE> rowsets;
  SQL1_HANDLE handle{};
  uint32_t output = 0;
};

int32_t DestroyThroughTable(RemoteRequest* request) {
  const auto* table = static_cast<const SQL1_Vector*>(request->common.ops->table);
  return reinterpret_cast<decltype(&vdm1ndr)>(table->entries[1])(request->common.aliasNumber,
                                                                 request);
}

// Creation and destruction: what was sent and what is left, case by case.
TEST_F(RemoteRequestsPeer, CreationAndDestruction) {
  setenv("QLB_INVALIDATE_PATH", "1", 1);  // policy on, user and owner
  Start({}, " TERMPATH=YES");
  unsetenv("QLB_INVALIDATE_PATH");
  RemotePath* path = Remote();
  const uint32_t liveBefore = LiveRequestCount();

  // n = 1: rowset index 0 and number index 1 sent; the caller's number is the reply's
  // element 1 + 1 (the column count), its column count the first index + 1. A length
  // word of 21 goes as 20 and stays 20. No notification record: kind 1 and word 1.
  {
    Creation c("SELECT name FROM ttt");
    ASSERT_EQ(c.LengthWord(), 21u);
    ASSERT_EQ(c.Make(path), 0);
    const std::string line = Line(Record(), "CREATE ");
    EXPECT_NE(line.find("rowsets=0 numbers=1 length=20 word=1 "), std::string::npos) << line;
    EXPECT_EQ(c.LengthWord(), 20u);
    EXPECT_EQ(c.numbers[0], 1u);
    EXPECT_EQ(c.set.inputCount, 0u);
    RemoteRequest* request = c.Request();
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(c.handle.number, static_cast<int16_t>(request->common.aliasNumber));
    EXPECT_EQ(c.handle.version, kRemoteObjectType);
    int32_t kind = 0;
    std::memcpy(&kind, request->notifyRecord, 4);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(std::memcmp(request->notifyRecord + 10, "RPXR", 4), 0);
    EXPECT_EQ(c.rowsets[0].object, request->cursors[0].rowsetHandle.object);
    EXPECT_EQ(LiveRequestCount(), liveBefore + 1);
    EXPECT_EQ(DestroyThroughTable(request), 0);
    EXPECT_EQ(LiveRequestCount(), liveBefore);
  }

  // A caller's notification record: its kind, then the request's identity over it.
  {
    unsigned char notification[SQL1_NOTIFICATION_BLOCK_SIZE] = {};
    const int32_t kind = 3;
    std::memcpy(notification, &kind, 4);
    std::memset(notification + 8, 0x77, 6);
    std::memcpy(notification + 84, "owner", 5);
    Creation c("SELECT name FROM ttt");
    ASSERT_EQ(c.Make(path, notification), 0);
    RemoteRequest* request = c.Request();
    uint16_t alias = 0;
    std::memcpy(&alias, request->notifyRecord + 8, 2);
    EXPECT_EQ(alias, request->common.aliasNumber);
    EXPECT_EQ(std::memcmp(request->notifyRecord + 10, "RPXR", 4), 0);
    EXPECT_EQ(std::memcmp(request->notifyRecord + 84, "owner", 5), 0);
    const std::string line = Line(Record(), "CREATE ");
    EXPECT_NE(line.find(" generation=" + std::to_string(request->common.aliasNumber) + " eye=RPXR"),
              std::string::npos)
        << line;
    // Three requests of the path: found newest first.
    Creation second("SELECT name FROM ttt"), third("SELECT name FROM ttt");
    ASSERT_EQ(second.Make(path), 0);
    ASSERT_EQ(third.Make(path), 0);
    EXPECT_EQ(path->requestList.first, third.Request());
    EXPECT_EQ(third.Request()->common.next, second.Request());
    EXPECT_EQ(second.Request()->common.next, request);
    EXPECT_NE(second.Request()->common.aliasNumber, third.Request()->common.aliasNumber);
    for (Creation* made : {&c, &second, &third}) EXPECT_EQ(DestroyThroughTable(made->Request()), 0);
    EXPECT_EQ(path->requestList.first, nullptr);
  }

  // The server refuses with 150: the post-call check invalidates the path, nothing is
  // linked, request_count stays one higher.
  {
    const uint32_t count = path->requestCount;
    Tell("status 150");
    Creation c("SELECT name FROM ttt");
    EXPECT_EQ(c.Make(path), 150);
    Record();
    EXPECT_EQ(path->requestCount, count + 1);
    EXPECT_EQ(path->requestList.first, nullptr);
    EXPECT_NE(qlbreq::paths::FlagsOf(path) & kPathInvalidated, 0u);
    EXPECT_EQ(LiveRequestCount(), liveBefore);
    EXPECT_EQ(c.handle.object, nullptr);
    // On the invalidated path a creation answers 155 without a call.
    Creation again("SELECT name FROM ttt");
    EXPECT_EQ(again.Make(path), kStatusInvalidated);
    EXPECT_EQ(Calls(Record(), 3), 0);
    Validate_ClientPath(path, 0);
    ASSERT_EQ(qlbreq::paths::FlagsOf(path) & kPathInvalidated, 0u);
  }

  // No statement text: refused with 1 after its trace line, nothing sent.
  {
    qtest::TraceCapture trace("ALL");
    Creation c("SELECT name FROM ttt");
    EXPECT_EQ(c.Make(path, nullptr, false), 1);
    EXPECT_TRUE(trace.Has("SQL buflen: 0")) << trace.Text();
    EXPECT_EQ(Calls(Record(), 3), 0);
    EXPECT_EQ(LiveRequestCount(), liveBefore);
  }

  // A destroy whose server call fails still destroys the rowsets and frees the request.
  {
    Creation c("SELECT name FROM ttt");
    ASSERT_EQ(c.Make(path), 0);
    const uint32_t count = path->requestCount;
    Tell("status 7");
    EXPECT_EQ(DestroyThroughTable(c.Request()), 7);
    Record();
    EXPECT_EQ(path->requestCount, count - 1);
    EXPECT_EQ(path->requestList.first, nullptr);
    EXPECT_EQ(LiveRequestCount(), liveBefore);
  }
}

// A transaction through the request base: its statement and output place reach the
// remote path's handler as addresses; a column set that fills the whole room the request
// base's area offers stays inside the area.
TEST_F(RemoteRequestsPeer, TransactionsCarryTheirStatementAndOutputPlace) {
  Start({});
  const char statement[] = "UPDATE t SET note = note";
  uint32_t output = 77;
  for (const char* mode : {"normal", "overcount"}) {
    SCOPED_TRACE(mode);
    Tell(mode);
    EXPECT_EQ(ExecuteTransaction(SQL1_HandleWord(path_), Path(), 1, 2, 0,
                                 reinterpret_cast<uintptr_t>(statement), nullptr, 0,
                                 reinterpret_cast<uintptr_t>(&output)),
              0);
    EXPECT_EQ(output, 0u);  // the double's output word
    EXPECT_EQ(Calls(Record(), 4), 1);
    output = 77;
  }
}

// Eight threads create requests on one path at once: no two share an alias number. A
// destroy waits for a notification's visit of its request in progress, and no visit
// finds the request after it.
TEST_F(RemoteRequestsPeer, ConcurrentCreationsAndAVisitDuringTheDestroy) {
  Start({"-calls", "no"});
  RemotePath* path = Remote();
  constexpr int kThreads = 8;
  std::vector<std::unique_ptr<Creation>> creations;
  for (int i = 0; i < kThreads; ++i)
    creations.push_back(std::make_unique<Creation>("SELECT name FROM ttt"));
  // Requests that asked to be notified: only such a request can be visited.
  unsigned char notification[SQL1_NOTIFICATION_BLOCK_SIZE] = {};
  const int32_t kind = 3;
  std::memcpy(notification, &kind, 4);
  std::vector<int32_t> statuses(kThreads, -1);
  {
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&, i] { statuses[i] = creations[i]->Make(path, notification); });
    for (std::thread& t : threads) t.join();
  }
  // A creation the runtime's short waits give up under load answers 155 and makes
  // nothing; those made have alias numbers of their own.
  std::set<uint16_t> aliases;
  std::vector<Creation*> made;
  for (int i = 0; i < kThreads; ++i) {
    if (statuses[i] == kStatusInvalidated) continue;
    ASSERT_EQ(statuses[i], 0) << i;
    made.push_back(creations[i].get());
    aliases.insert(creations[i]->Request()->common.aliasNumber);
  }
  ASSERT_GE(made.size(), 2u);
  EXPECT_EQ(aliases.size(), made.size());

  RemoteRequest* request = made[0]->Request();
  qlbreq::requests::RequestIdentity identity{
      request->aliasToken, static_cast<int16_t>(request->common.aliasNumber), {'R', 'P', 'X', 'R'}};
  std::memcpy(identity.target, request->sentEvent.routine, sizeof identity.target);
  std::memcpy(identity.parameter, request->sentEvent.parameter, sizeof identity.parameter);
  std::atomic<bool> visiting{false}, visitEnded{false};
  std::thread visitor([&] {
    EXPECT_EQ(
        qlbreq::requests::VisitLive(identity,
                                    [&](RemoteRequest&) {
                                      visiting = true;
                                      std::this_thread::sleep_for(std::chrono::milliseconds(300));
                                      visitEnded = true;
                                    }),
        qlbreq::requests::VisitOutcome::kVisited);
  });
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       !visiting && std::chrono::steady_clock::now() < end;)
    std::this_thread::yield();
  if (!visiting) {
    visitor.join();
    FAIL() << "the visit did not begin";
  }
  EXPECT_EQ(DestroyThroughTable(request), 0);
  EXPECT_TRUE(visitEnded.load());  // the destroy waited for the visit
  visitor.join();
  EXPECT_NE(qlbreq::requests::VisitLive(identity, [](RemoteRequest&) { ADD_FAILURE(); }),
            qlbreq::requests::VisitOutcome::kVisited);
  for (size_t i = 1; i < made.size(); ++i) EXPECT_EQ(DestroyThroughTable(made[i]->Request()), 0);
  EXPECT_EQ(path->requestList.first, nullptr);
}

// The request handlers and the cursor's retrieval and column handlers, case by case.
TEST_F(RemoteRequestsPeer, RequestAndCursorHandlers) {
  Start({});
  RemotePath* path = Remote();
  Creation c("SELECT name, n, note FROM t");
  ASSERT_EQ(c.Make(path), 0);
  RemoteRequest* request = c.Request();
  const auto* table = static_cast<const SQL1_Vector*>(request->common.ops->table);
  const uint32_t alias = request->common.aliasNumber;
  Record();

  // A sample: with its 16-bit field at byte 14 not 0 the data go (length size - 1),
  // else none (-1).
  auto sample = reinterpret_cast<decltype(&vdm1nts)>(table->entries[4]);
  std::vector<unsigned char> data(32, 0);
  EXPECT_EQ(sample(alias, request, 5, 6, data.data(), nullptr, 32), 0);
  EXPECT_EQ(Line(Record(), "SAMPLE "), "SAMPLE a=5 b=6 length=-1");
  data[14] = 1;
  EXPECT_EQ(sample(alias, request, 5, 6, data.data(), nullptr, 32), 0);
  EXPECT_EQ(Line(Record(), "SAMPLE "), "SAMPLE a=5 b=6 length=31");

  // Release: without a record the server releases; a record with a data copy, or
  // without one and with a second word of 0, ends here; a second word not 0 goes on.
  // The record is freed every time.
  auto release = reinterpret_cast<decltype(&vdm1nrrs)>(table->entries[3]);
  RemoteCursor& cursor = request->cursors[0];
  struct ReleaseCase {
    bool record;
    bool copy;
    uint32_t second;
    int calls;
  };
  for (const ReleaseCase& r : {ReleaseCase{false, false, 0, 1}, ReleaseCase{true, true, 1, 0},
                               ReleaseCase{true, false, 0, 0}, ReleaseCase{true, false, 1, 1}}) {
    if (r.record) {
      NotifyRetrieval* record = qlbreq::requests::NewRetrieval();
      ASSERT_NE(record, nullptr);
      record->information[1] = r.second;
      if (r.copy) record->dataCopy = static_cast<uint8_t*>(qlbdsmal(16, __FILE__, __LINE__));
      std::lock_guard<std::mutex> lock(request->lock);
      qlbreq::requests::AttachRetrieval(*request, record);
    }
    EXPECT_EQ(release(alias, request), 0);
    EXPECT_EQ(Calls(Record(), 10), r.calls) << r.record << r.copy << r.second;
    EXPECT_EQ(cursor.retrieval, nullptr);
  }

  // Begin retrieval answers from a record without a call.
  {
    NotifyRetrieval* record = qlbreq::requests::NewRetrieval();
    for (uint32_t i = 0; i < 5; ++i) record->information[i] = 10 + i;
    record->retrievalCount = 77;
    {
      std::lock_guard<std::mutex> lock(request->lock);
      qlbreq::requests::AttachRetrieval(*request, record);
    }
    uint32_t information[5] = {}, count = 0;
    EXPECT_EQ(vdm1nbr(nullptr, &cursor, information, &count), 0);
    EXPECT_EQ(information[4], 14u);
    EXPECT_EQ(count, 77u);
    EXPECT_EQ(Calls(Record(), 11), 0);
    EXPECT_EQ(release(alias, request), 0);
  }

  // A column count that fails leaves the caller's.
  uint32_t count = 99;
  Tell("status 7");
  EXPECT_EQ(vdm1ngcc(nullptr, &cursor, &count), 7);
  EXPECT_EQ(count, 99u);
  Tell("normal");
  EXPECT_EQ(vdm1ngcc(nullptr, &cursor, &count), 0);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(DestroyThroughTable(request), 0);
}

// The column list of c = 3 columns, on a server with and without capability 0x2: the
// six values land in the element's fields, its other fields stay as they were.
TEST_F(RemoteRequestsPeer, ColumnListWithAndWithoutWholeFlags) {
  struct ListCase {
    const char* reserved1;
    const char* layout;
    bool utf8;
    uint32_t flags;
  };
  const ListCase cases[] = {
      {"0", "layout offsets", false, VRS_COLUMN_VARYING},  // 1: the varying bit added
      {"0", "layout plain", true, 0},                      // whole flags not taken
      {"16", "layout offsets", true, VRS_COLUMN_VARYING | VRS_COLUMN_UTF8},
      {"16", "layout plain", false, 0},
  };
  for (const ListCase& l : cases) {
    SCOPED_TRACE(std::string(l.reserved1) + " " + l.layout + (l.utf8 ? " utf8" : ""));
    Start({"-reserved1", l.reserved1});
    EXPECT_EQ(Remote()->capabilities & 0x2, std::strcmp(l.reserved1, "16") == 0 ? 0x2u : 0u);
    Tell(l.layout);
    if (l.utf8) Tell("utf8");
    Creation c("SELECT name, n, note FROM t");
    ASSERT_EQ(c.Make(Remote()), 0);
    RemoteCursor& cursor = c.Request()->cursors[0];
    uint32_t count = 0;
    ASSERT_EQ(vdm1ngcc(nullptr, &cursor, &count), 0);
    ASSERT_EQ(count, 3u);
    std::vector<ColumnDescriptor> columns(2 * count);
    for (ColumnDescriptor& column : columns) {
      std::memset(&column, 0, sizeof column);
      std::memcpy(column.name, "kept", 5);
      column.overlayMark = 0x55;
      column.declaredLength = 9;
    }
    ASSERT_EQ(vdm1ngcl(nullptr, &cursor, columns.data()), 0);
    const std::vector<uint32_t> widths = {7, 3, 10};  // name600, 600, abcdefghij
    uint32_t offset = 0;
    for (uint32_t i = 0; i < count; ++i) {
      EXPECT_EQ(columns[i].columnId, i + 1) << i;
      EXPECT_EQ(columns[i].sqlType, 452) << i;
      EXPECT_EQ(static_cast<uint32_t>(columns[i].currentLength), widths[i]) << i;
      EXPECT_EQ(columns[i].rowOffset,
                std::strcmp(l.layout, "layout plain") == 0 ? static_cast<int16_t>(offset) : 0)
          << i;
      EXPECT_EQ(columns[i].secondValue, 0) << i;
      EXPECT_EQ(columns[i].columnFlags, l.flags) << i;
      EXPECT_STREQ(columns[i].name, "kept") << i;
      EXPECT_EQ(columns[i].overlayMark, 0x55u) << i;
      EXPECT_EQ(columns[i].declaredLength, 9) << i;
      offset += widths[i];
    }
    EXPECT_STREQ(columns[count].name, "kept");  // nothing written past the c elements
    EXPECT_EQ(columns[count].columnId, 0);
    EXPECT_EQ(DestroyThroughTable(c.Request()), 0);
    EXPECT_EQ(DestroyPath(SQL1_HandleWord(path_), Path()), 0);
    path_ = {};
    double_->Send("quit");
    double_.reset();
  }
}

}  // namespace
