// Asynchronous requests end to end: a process whose requester runs the notify server on
// its own listener makes a path with sql1cpth and requests of the request base to the
// data-server double. A version-121 notification ends a sample through the request's
// event, after which the rows come from the server; a version-130 notification ends it
// through the request's exit routine and brings the rows along, which then fetch without
// a send-buffer call, equal to what the sqlite3 program prints, from each sender.
// Notifications forged by another user's process of the host change nothing.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "double_record.h"
#include "qlbcore/access_plan.h"
#include "qlbcore/cursor.h"
#include "qlbcore/notify.h"
#include "qlbcore/path.h"
#include "qlbcore/requester.h"
#include "qlbcore/sqlda.h"
#include "qlbreq/requester.h"
#include "qtest/child_process.h"
#include "qtest/test_directory.h"

// Built a second time with the host's listener (QLB_HOST_LISTENER): the host's sockets
// anchor is in place before the start-up, whose notify server then serves the host's
// socket on the host's listener.
#if defined(QLB_HOST_LISTENER)
#include "host_sockets.h"
#include "qlbcore/global_store.h"
#include "qlbreq/notify.h"
#endif

namespace {

#if defined(QLB_HOST_LISTENER)
class NotifyServerEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    host_ = std::make_unique<dataserverhost::HostSockets>(kFamilyIp);
    ASSERT_EQ("", host_->failure());
    ASSERT_EQ(0, sql1init(SQL1_OPTION_NOTIFY_SERVER));
    auto* block = static_cast<SQL1_NotifyBlock*>(qlbcore::GlobalStore()->serverData->notifyServer);
    ASSERT_NE(nullptr, block);
    // Read under the block's lock: the server's thread may still be marking its end.
    std::lock_guard<std::mutex> hold(block->mutex);
    EXPECT_EQ(0, block->status);
    EXPECT_EQ(7u, block->registered);
    EXPECT_FALSE(block->ownListener);
  }
  void TearDown() override {
    EXPECT_EQ(0, sql1term());
    host_.reset();
  }
  static std::string HostSocket() { return host_ ? host_->Name() : std::string(); }

 private:
  static constexpr uint16_t kFamilyIp = 2;
  static inline std::unique_ptr<dataserverhost::HostSockets> host_;
};
#else
class NotifyServerEnvironment : public testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(0, sql1init(SQL1_OPTION_NOTIFY_SERVER)); }
  void TearDown() override { EXPECT_EQ(0, sql1term()); }
};
#endif
const auto* const kEnvironment = testing::AddGlobalTestEnvironment(new NotifyServerEnvironment);

const char kQuery[] = "SELECT name, n FROM t ORDER BY n";

std::atomic<int> exitCalls{0};
std::atomic<int32_t> exitStatus{-1};
std::atomic<uintptr_t> exitParameter{0};
void CountingExit(int32_t status, uintptr_t parameter) {
  exitStatus = status;
  exitParameter = parameter;
  ++exitCalls;
}

// A notification block of the request base: kind, target and parameter.
std::vector<unsigned char> Block(int32_t kind, const void* target, uintptr_t parameter) {
  std::vector<unsigned char> block(SQL1_NOTIFICATION_BLOCK_SIZE, 0);
  std::memcpy(block.data() + SQL1_NOTIFY_KIND, &kind, 4);
  std::memcpy(block.data() + SQL1_NOTIFY_TARGET, &target, sizeof target);
  std::memcpy(block.data() + SQL1_NOTIFY_PARAMETER, &parameter, sizeof parameter);
  return block;
}

class AsynchronousRequests : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const std::string directory = qtest::FreshDirectory("requests-notify-peer");
    ASSERT_FALSE(directory.empty());
    db_ = directory + "/rows.db";
    sqlite3* handle = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(db_.c_str(), &handle));
    const std::string script =
        "CREATE TABLE rowsets(id INTEGER, statement TEXT);"
        "CREATE TABLE t(name TEXT, n INTEGER);"
        "INSERT INTO t VALUES('alpha', 1), ('beta', 22), (NULL, 333), ('delta', 4444);"
        "INSERT INTO rowsets VALUES(3, '" +
        std::string(kQuery) + "');";
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(handle, script.c_str(), nullptr, nullptr, nullptr));
    sqlite3_close(handle);
    double_ = std::make_unique<qtest::ChildProcess>(std::vector<std::string>{
        QLB_DATASERVER_DOUBLE, "-db", db_, "-sender", GetParam(), "-version", "130"});
    const std::string ready = double_->WaitFor("READY port=", 20);
    ASSERT_FALSE(ready.empty()) << "the double did not start";
    const std::string port = ready.substr(std::strlen("READY port="));
    SQL1_Credentials logon{};
    std::memcpy(logon.userId, "X", 1);
    std::memcpy(logon.password, "secret", 6);
    const std::string text =
        "RPX:{SOCKET=ip:127.0.0.1[" + port + "]} JQ/DS:{SERVER=SRVR01 USERID=X PASSWORD=secret}";
    ASSERT_EQ(0, sql1cpth(text.c_str(), &logon, &path_));
    // The socket the path names to call back (the text's bytes in hex, in the last path
    // creation: the identity query's path came first).
    for (const std::string& line : Record()) {
      const size_t at = line.find(" socket=");
      if (line.rfind("PATH ", 0) != 0 || at == std::string::npos) continue;
      requestorSocket_.clear();
      for (size_t i = at + 8; i + 1 < line.size(); i += 2)
        requestorSocket_ += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
    }
#if defined(QLB_HOST_LISTENER)
    // The path names the host's socket.
    EXPECT_EQ(NotifyServerEnvironment::HostSocket(), requestorSocket_);
#endif
    plan_ = SQL1_HANDLE{};
    ASSERT_EQ(0, Prepare(SQL1_HandleWord(path_), Path(), kQuery, &plan_));
    Record();
  }
  void TearDown() override {
    if (plan_.object != nullptr)
      DropPrepare(SQL1_HandleWord(plan_), reinterpret_cast<SQL1_AccessPlan*>(plan_.object));
    if (path_.object != nullptr) {
      EXPECT_EQ(DestroyPath(SQL1_HandleWord(path_), Path()), 0);
    }
    if (double_) double_->Send("quit");
  }
  SQL1_Path* Path() { return reinterpret_cast<SQL1_Path*>(path_.object); }
  std::vector<std::string> Record() { return qlbreq_test::DoubleRecord(*double_); }
  static int Calls(const std::vector<std::string>& record, int operation) {
    return qlbreq_test::Calls(record, operation);
  }
  std::string Notify(const std::string& command) {
    double_->Send(command);
    return double_->WaitFor("NOTIF", 30);
  }
  std::vector<std::string> Printed() { return qlbreq_test::Sqlite3Prints(db_, kQuery); }
  static std::vector<std::string> Rows(const SQL1_HANDLE& cursor) {
    auto* c = reinterpret_cast<SQL1_Cursor*>(cursor.object);
    SQL1_Sqlda* output = nullptr;
    EXPECT_EQ(sql1geto(SQL1_HandleWord(cursor), c, &output), 0);
    std::vector<std::string> rows;
    int32_t status = 0;
    for (int limit = 100; limit-- > 0 && (status = Fetch(SQL1_HandleWord(cursor), c)) == 0;) {
      std::string row;
      for (int i = 0; i < output->header.sqld; ++i) {
        const SQL1_Sqlvar& var = output->sqlvar[i];
        row += (i > 0 ? "|" : "") +
               std::string(reinterpret_cast<const char*>(var.sqldata), var.sqllen);
      }
      rows.push_back(row);
    }
    EXPECT_EQ(status, SQL1_NO_MORE_DATA);
    return rows;
  }
  int32_t Create(SQL1_HANDLE* request, SQL1_HANDLE* cursor, const unsigned char* block) {
    return CreateRequest(SQL1_HandleWord(path_), Path(), request, 0, 0, block, 0, 1, &plan_, cursor,
                         nullptr);
  }

  // Another user's process of this host that guesses the identities of requests: every
  // alias 1 to 10 and alias number 1 to 4 with "RPXR", in notifications of the version to
  // the requestor socket; its line.
  std::string Forge(const char* version) {
    qtest::ChildProcess forger({"/usr/bin/setpriv", "--reuid", "nobody", "--regid", "nogroup",
                                "--clear-groups", QLB_DATASERVER_DOUBLE, "-forge", version,
                                requestorSocket_});
    const std::string line = forger.WaitFor("FORGED", 60);
    forger.Finish(10);
    return line;
  }

  std::unique_ptr<qtest::ChildProcess> double_;
  std::string db_;
  std::string requestorSocket_;
  SQL1_HANDLE path_{}, plan_{};
};

TEST_P(AsynchronousRequests, SamplesEndThroughTheirEventOrExitAndVersion130BringsTheRows) {
  // Version 121: the event is posted, the rows come from the server.
  {
    SQL1_Event event{};
    const auto block = Block(SQL1_NOTIFY_EVENT, &event, 0);
    SQL1_HANDLE request{}, cursor{};
    ASSERT_EQ(0, Create(&request, &cursor, block.data()));
    auto* r = reinterpret_cast<SQL1_Request*>(request.object);
    ASSERT_EQ(0, Open(SQL1_HandleWord(request), r));
    // A notification that failed posts nothing: the waits below would not end.
    ASSERT_EQ("NOTIFIED v=121 rc=0", Notify("notify 121 0"));
    EXPECT_EQ(0, SQL1_WaitEvent(&event));
    EXPECT_EQ(Rows(cursor), Printed());
    EXPECT_GE(Calls(Record(), 14), 1);
    EXPECT_EQ(0u, reinterpret_cast<const SQL1_DataManagerRequest*>(r->dataManagerRequest.object)
                      ->rowsWithNotification);
    EXPECT_EQ(0, Close(SQL1_HandleWord(request), r));
    EXPECT_EQ(0, DestroyRequest(SQL1_HandleWord(request), r));
  }
  // Version 130: the exit routine runs and the rows came along.
  for (const char* layout : {"layout prefixed", "layout offsets"}) {
    SCOPED_TRACE(layout);
    double_->Send(layout);
    ASSERT_FALSE(double_->WaitFor(std::string("OK ") + layout, 10).empty());
    exitCalls = 0;
    const auto block = Block(SQL1_NOTIFY_EXIT, reinterpret_cast<void*>(&CountingExit), 42);
    SQL1_HANDLE request{}, cursor{};
    ASSERT_EQ(0, Create(&request, &cursor, block.data()));
    auto* r = reinterpret_cast<SQL1_Request*>(request.object);
    ASSERT_EQ(0, Open(SQL1_HandleWord(request), r));
    Record();
    ASSERT_EQ("NOTIFIED v=130 rc=0", Notify("notify 130 0"));
    for (int i = 0; i < 500 && exitCalls.load() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(1, exitCalls.load());
    EXPECT_EQ(0, exitStatus.load());
    EXPECT_EQ(42u, exitParameter.load());
    EXPECT_EQ(Rows(cursor), Printed());
    const std::vector<std::string> record = Record();
    EXPECT_EQ(0, Calls(record, 14));  // no send-buffer call: the rows were here
    EXPECT_EQ(0, Calls(record, 11));  // nor a retrieval's begin
    // The request base sees that the rows came with the notification; the close releases
    // them here, with no call.
    const auto* remote =
        reinterpret_cast<const SQL1_DataManagerRequest*>(r->dataManagerRequest.object);
    EXPECT_EQ(1u, remote->rowsWithNotification);
    EXPECT_EQ(0, Close(SQL1_HandleWord(request), r));
    EXPECT_EQ(0u, remote->rowsWithNotification);
    EXPECT_EQ(0, Calls(Record(), 10));
    EXPECT_EQ(0, DestroyRequest(SQL1_HandleWord(request), r));
  }
}

// A request of two plans: the rows a version-130 notification brings are those of its first
// rowset, translated by that rowset's columns; they are served by that rowset's cursor with
// no call to the server, and the second plan's rows still come from the server.
TEST_P(AsynchronousRequests, Version130RowsOfSeveralPlansReachTheFirstPlansCursor) {
  const std::string second = "SELECT n FROM t ORDER BY n DESC";
  SQL1_HANDLE plans[2] = {plan_, {}};
  ASSERT_EQ(0, Prepare(SQL1_HandleWord(path_), Path(), second.c_str(), &plans[1]));
  exitCalls = 0;
  const auto block = Block(SQL1_NOTIFY_EXIT, reinterpret_cast<void*>(&CountingExit), 7);
  SQL1_HANDLE request{}, cursors[2] = {};
  ASSERT_EQ(0, CreateRequest(SQL1_HandleWord(path_), Path(), &request, 0, 0, block.data(), 0, 2,
                             plans, cursors, nullptr));
  auto* r = reinterpret_cast<SQL1_Request*>(request.object);
  ASSERT_EQ(0, Open(SQL1_HandleWord(request), r));
  Record();
  ASSERT_EQ("NOTIFIED v=130 rc=0", Notify("notify 130 0"));
  for (int i = 0; i < 500 && exitCalls.load() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(1, exitCalls.load());
  EXPECT_EQ(Rows(cursors[0]), Printed());
  EXPECT_EQ(0, Calls(Record(), 14)) << "the first plan's rows were not where it looked";
  EXPECT_EQ(Rows(cursors[1]), qlbreq_test::Sqlite3Prints(db_, second));
  EXPECT_GE(Calls(Record(), 14), 1);
  EXPECT_EQ(0, Close(SQL1_HandleWord(request), r));
  EXPECT_EQ(0, DestroyRequest(SQL1_HandleWord(request), r));
  DropPrepare(SQL1_HandleWord(plans[1]), reinterpret_cast<SQL1_AccessPlan*>(plans[1].object));
}

// A local user who is not the server guesses what the event record's identity fields
// hold (the alias, its number, "RPXR") but not the token the request sent: nothing it
// sends posts an event, calls an exit or leaves rows; the server's own notifications still
// do.
TEST_P(AsynchronousRequests, ForgedNotificationsOfAnotherUserChangeNothing) {
  ASSERT_FALSE(requestorSocket_.empty());
  SQL1_Event event{};
  const auto eventBlock = Block(SQL1_NOTIFY_EVENT, &event, 0);
  SQL1_HANDLE posted{}, postedCursor{};
  ASSERT_EQ(0, Create(&posted, &postedCursor, eventBlock.data()));
  auto* p = reinterpret_cast<SQL1_Request*>(posted.object);
  ASSERT_EQ(0, Open(SQL1_HandleWord(posted), p));
  exitCalls = 0;
  const auto exitBlock = Block(SQL1_NOTIFY_EXIT, reinterpret_cast<void*>(&CountingExit), 42);
  SQL1_HANDLE called{}, calledCursor{};
  ASSERT_EQ(0, Create(&called, &calledCursor, exitBlock.data()));
  auto* c = reinterpret_cast<SQL1_Request*>(called.object);
  ASSERT_EQ(0, Open(SQL1_HandleWord(called), c));
  Record();

  for (const char* version : {"121", "130"})
    EXPECT_EQ("FORGED v=" + std::string(version) + " calls=40 faults=0", Forge(version));
  {
    std::lock_guard<std::mutex> hold(event.mutex);
    EXPECT_EQ(0, event.posted) << "a forged notification posted the event";
  }
  EXPECT_EQ(0, exitCalls.load()) << "a forged notification called the exit";

  // The server's own notifications still act (the double's go to the last request made),
  // and the rows come from the server: no forged ones were left on the request.
  ASSERT_EQ("NOTIFIED v=121 rc=0", Notify("notify 121 0"));
  for (int i = 0; i < 500 && exitCalls.load() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(1, exitCalls.load());
  EXPECT_EQ(Rows(calledCursor), Printed());
  EXPECT_GE(Calls(Record(), 14), 1);
  exitCalls = 0;
  EXPECT_EQ(0, Close(SQL1_HandleWord(posted), p));
  EXPECT_EQ(0, DestroyRequest(SQL1_HandleWord(posted), p));
  EXPECT_EQ(0, Close(SQL1_HandleWord(called), c));
  EXPECT_EQ(0, DestroyRequest(SQL1_HandleWord(called), c));

  SQL1_HANDLE request{}, cursor{};
  ASSERT_EQ(0, Create(&request, &cursor, exitBlock.data()));
  auto* r = reinterpret_cast<SQL1_Request*>(request.object);
  ASSERT_EQ(0, Open(SQL1_HandleWord(request), r));
  Record();
  ASSERT_EQ("NOTIFIED v=130 rc=0", Notify("notify 130 0"));
  for (int i = 0; i < 500 && exitCalls.load() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(1, exitCalls.load());
  EXPECT_EQ(Rows(cursor), Printed());
  EXPECT_EQ(0, Calls(Record(), 14));  // the rows came with it
  EXPECT_EQ(0, Close(SQL1_HandleWord(request), r));
  EXPECT_EQ(0, DestroyRequest(SQL1_HandleWord(request), r));
}

#if defined(QLB_HOST_LISTENER)
INSTANTIATE_TEST_SUITE_P(HostListener, AsynchronousRequests, testing::Values("le", "be", "ebcdic"),
                         [](const auto& info) { return std::string(info.param); });
#else
INSTANTIATE_TEST_SUITE_P(Senders, AsynchronousRequests, testing::Values("le", "be", "ebcdic"),
                         [](const auto& info) { return std::string(info.param); });
#endif

}  // namespace
