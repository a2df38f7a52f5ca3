// Requests and cursors end to end through the data-manager stand-in over an SQLite
// database in the test's directory: the rows a request delivers equal what the sqlite3
// program prints for the same query with the value bound; reset, skip, close and a
// second open; the statuses of refused creations; samples on old and new servers; the
// requests a path's end takes with it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "data_manager.h"
#include "qfn/anc1.h"
#include "qlbcore/cursor.h"
#include "qlbcore/notify.h"
#include "qlbcore/requester.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"

// Built a second time with the remote requester and the data-server double as the server
// (QLB_DATASERVER_DOUBLE): the cases that do not set what the data-manager stand-in
// reports run over both, as their own suite.
#if defined(QLB_DATASERVER_DOUBLE)
#include "double_request_server.h"
// The macro replaces the token Requests from here to the end, which renames the fixture and the
// suite together. It would also rename calls to the data manager's own Requests(), so code that
// makes such calls has to stay inside the blocks left out of this build.
#define Requests RequestsOverTheRemoteRequester
#endif

namespace {

using datamanager::DataManager;

#if defined(QLB_DATASERVER_DOUBLE)
using RequestServer = qlbreq_test::DoubleRequestServer;
#else
// The data-manager stand-in in this process, over the settings' database.
struct RequestServer {
  // Tells the cases whether this server's records include the extra word given at creation; where
  // it is false, the check of that word is skipped.
  static constexpr bool kSeesExtraWord = true;
  int32_t Start(const datamanager::Settings& settings, SQL1_HANDLE* path) {
    // The settings have to be in place before the path is created, because the path's creation
    // already talks to the data manager configured here.
    DataManager::Instance().Configure(settings);
    // Zeroed first, because the copies below bring no terminator: the bytes after the
    // one-character user id stay zero.
    SQL1_Credentials logon{};
    std::memcpy(logon.userId, "X", 1);
    std::memcpy(logon.password, "secret", 6);
    return qlbsqcrp("RPX:{SOCKET=ip:127.0.0.1[4321]} JQ/DS:{SERVER=S}", &logon, path, 128,
                    &DataManager::Initialise, &DataManager::Terminate);
  }
  // Nothing to stop: the data manager is a single instance in this process and outlives each path.
  // The method exists so that the fixture can treat both kinds of server alike.
  void End() {}
  // Returns the records by value, so a result kept in a variable is a snapshot and does not follow
  // later calls.
  datamanager::RequestCounts Counts() { return DataManager::Instance().Requests(); }
};
#endif

// One parameter marker and two result columns: the cases rely on this when they expect one input
// entry and two output entries in use.
const char kQuery[] = "SELECT A, B FROM T WHERE C = ?";

// Holds a database, a path and one prepared plan for each case. A case that needs another kind of
// server calls End, changes settings_ and calls Start again; changing settings_ alone does nothing
// until it is passed on by Start or Configure.
class Requests : public ::testing::Test {
 protected:
  void SetUp() override { Start(336); }
  // The assertions leave only this function when they fail. path_ then stays empty if no path was
  // made, which End takes as nothing to undo.
  void Start(uint32_t serverVersion) {
    // The database file must not exist yet, since CREATE TABLE fails on a table that is already
    // there. This matters for cases that call Start a second time.
    directory_ = qtest::FreshDirectory("requests");
    ASSERT_FALSE(directory_.empty());
    database_ = directory_ + "/server.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database_.c_str(), &db), SQLITE_OK);
    // Value x matches four rows (a1, a3, a4, a5), y matches one and the accented value two. Row a3
    // has a NULL in B. The literal is split after \xA0 because a following b is a hexadecimal
    // digit and would be read as part of the escape.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE T(A TEXT, B TEXT, C TEXT);"
                           "INSERT INTO T VALUES('a1','b1','x'),('a2','b2','y'),('a3',NULL,'x'),"
                           "('a4','b4','x'),('a5','b5','x'),('\xC3\xA0"
                           "b','b\xC3\xBC','caf\xC3\xA9'),"
                           "('n2','plain','caf\xC3\xA9');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    settings_.database = database_;
    settings_.version = serverVersion;
    settings_.notifySockets = {{"ip:#127.0.0.1", 1918}};
    ASSERT_EQ(server_.Start(settings_, &path_), 0);
    // Needs the path just made; every later Start prepares the plan anew, because a plan goes with
    // its path.
    plan_ = Plan(kQuery);
  }
  void TearDown() override { End(); }
  void End() {
    // An empty handle means that Start made no path or that End has already run. This lets a case
    // call End itself and leaves TearDown with nothing to do.
    if (path_.object == nullptr) return;
    // The plan is dropped while its path still exists; the path's end comes after it, and the
    // server's end last.
    DropPrepare(SQL1_HandleWord(plan_), reinterpret_cast<SQL1_AccessPlan*>(plan_.object));
    EXPECT_EQ(DestroyPath(SQL1_HandleWord(path_), Path()), 0);
    // Clearing the handle is what makes a second End harmless.
    path_ = {};
    server_.End();
  }
  SQL1_Path* Path() { return reinterpret_cast<SQL1_Path*>(path_.object); }
  // Uses EXPECT because an ASSERT cannot be used in a function that returns a value. The caller
  // owns the plan and drops it with DropPrepare before the path ends.
  SQL1_HANDLE Plan(const char* text) {
    SQL1_HANDLE plan{};
    EXPECT_EQ(Prepare(SQL1_HandleWord(path_), Path(), text, &plan), 0);
    return plan;
  }
  // Creates a request of one statement over plan_, with fixed option 7 and extra word 9, which the
  // first case looks for in the server's records. Without a notification block the request is
  // synchronous.
  int32_t Create(SQL1_HANDLE* request, SQL1_HANDLE* cursor, const unsigned char* notify = nullptr,
                 SQL1_AttributeList* list = nullptr, uint32_t interval = 0) {
    return CreateRequest(SQL1_HandleWord(path_), Path(), request, 7, interval, notify, 9, 1, &plan_,
                         cursor, list);
  }
  // Only views the handle's object pointer as its type. Once the request is destroyed the pointer
  // may still be passed to the calls under test, but must not be read here.
  static SQL1_Request* R(const SQL1_HANDLE& h) { return reinterpret_cast<SQL1_Request*>(h.object); }
  static SQL1_Cursor* C(const SQL1_HANDLE& h) { return reinterpret_cast<SQL1_Cursor*>(h.object); }
  // Copies the value into the request's own input area, so a temporary string will do. It must fit
  // the variable's buffer. The length is set too, because values carry no terminator and a shorter
  // one would otherwise keep the old length.
  static void Bind(SQL1_Sqlda* input, const std::string& value) {
    SQL1_Sqlvar& var = input->sqlvar[0];
    std::memcpy(var.sqldata, value.data(), value.size());
    var.sqllen = static_cast<uint16_t>(value.size());
  }
  // Every row the cursor delivers until 514, columns joined by '|' as sqlite3 prints them.
  static std::vector<std::string> Rows(const SQL1_HANDLE& cursor, int limit = 100) {
    // The request's own output area: each Fetch refills the same entries, so a row has to be
    // copied out before the next call.
    SQL1_Sqlda* output = nullptr;
    EXPECT_EQ(sql1geto(SQL1_HandleWord(cursor), C(cursor), &output), 0);
    std::vector<std::string> rows;
    int32_t status = 0;
    // The limit is tested and lowered before the fetch, so no row beyond it is consumed. With
    // limit 1, one row is fetched, the second test fails and limit ends at -1. With 100 and four
    // rows, the fifth Fetch answers 514 and limit ends at 95.
    while (limit-- > 0 && (status = Fetch(SQL1_HandleWord(cursor), C(cursor))) == 0) {
      std::string row;
      for (int c = 0; c < output->header.sqld; ++c) {
        const SQL1_Sqlvar& var = output->sqlvar[c];
        // Put before every column but the first, so an empty last column still shows: the row with
        // the NULL becomes "a3|".
        if (c > 0) row += '|';
        row.append(reinterpret_cast<const char*>(var.sqldata), var.sqllen);
      }
      rows.push_back(row);
    }
    // Negative means that the limit ended the loop, and then the last status was 0 with rows
    // possibly remaining. Otherwise a Fetch ended it, and the only status accepted is the end of
    // data.
    if (limit >= 0) {
      EXPECT_EQ(status, SQL1_NO_MORE_DATA);
    }
    return rows;
  }
  // Gives the expected rows from a program that shares none of the requester's code. The value is
  // placed between quotes inside a shell command, so it must not contain quotes or characters that
  // the shell expands.
  std::vector<std::string> Sqlite3Prints(const std::string& value) {
    const std::string command = "sqlite3 '" + database_ + "' \".parameter set ?1 '" + value +
                                "'\" \"SELECT A, B FROM T WHERE C = ?1\"";
    FILE* pipe = popen(command.c_str(), "r");
    // A failure is returned as a row, so the comparison in the case fails and shows the reason.
    if (pipe == nullptr) return {"(sqlite3 did not start)"};
    std::vector<std::string> rows;
    // A printed line longer than this buffer would come back as several entries; the rows of table
    // T are far shorter.
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
      std::string row(line);
      while (!row.empty() && (row.back() == '\n' || row.back() == '\r')) row.pop_back();
      rows.push_back(row);
    }
    // The exit status is known only once the pipe is closed. The extra row keeps partial output
    // from passing as a full result.
    if (pclose(pipe) != 0) rows.push_back("(sqlite3 failed: the sqlite3 package is needed)");
    return rows;
  }
  std::string directory_, database_;
  datamanager::Settings settings_;
  RequestServer server_;
  // Empty handles at the start: End reads a null path_.object as no path.
  SQL1_HANDLE path_{}, plan_{};
};

TEST_F(Requests, RowsEqualWhatSqlite3PrintsThroughOpenFetchResetSkipClose) {
  SQL1_HANDLE request{}, cursor{};
  ASSERT_EQ(Create(&request, &cursor), 0);
  const uint32_t word = SQL1_HandleWord(request);
  // The mark is four characters without a terminator, hence a comparison by length.
  EXPECT_EQ(std::memcmp(R(request)->header.eyeCatcher, "VREQ", 4), 0);
  EXPECT_EQ(Path()->requestCount, 1u);
  const auto calls = server_.Counts();
  ASSERT_EQ(calls.creates.size(), 1u);
  EXPECT_EQ(calls.creates[0].statements, 1u);
  EXPECT_EQ(calls.creates[0].option, 7u);
  if (RequestServer::kSeesExtraWord) {
    EXPECT_EQ(calls.creates[0].extra, 9u);
  }
  EXPECT_NE(R(request)->nlsFlags & SQL1_NLS_SYNCHRONOUS, 0u);
  EXPECT_NE(R(request)->stateFlags & SQL1_REQ_HAS_SELECT, 0u);

  SQL1_Sqlda* input = nullptr;
  // The area stays the same across opens, so this one pointer serves each Bind below until the
  // request is destroyed.
  ASSERT_EQ(sql1geti(word, R(request), &input), 0);
  ASSERT_EQ(input->header.sqld, 1);
  Bind(input, "x");
  ASSERT_EQ(Open(word, R(request)), 0);
  const std::vector<std::string> expected = Sqlite3Prints("x");
  // Guards the comparison: without it, a failed sqlite3 run or an empty table could be compared
  // instead of the four rows for x.
  ASSERT_EQ(expected.size(), 4u);
  EXPECT_EQ(Rows(cursor), expected);
  EXPECT_EQ(Fetch(SQL1_HandleWord(cursor), C(cursor)), SQL1_NO_MORE_DATA);  // and stays there
  // One open made one sample, which asked for the rows to be delivered with it. That is why no
  // separate access to the rowset is counted on the next line.
  EXPECT_EQ(server_.Counts().sampleOptions, std::vector<uint32_t>{SQL1_SAMPLE_DELIVER_ROWS});
  EXPECT_EQ(server_.Counts().accesses, 0);

  // Reset starts again; a skip passes over rows; a negative one is refused.
  EXPECT_EQ(Reset(SQL1_HandleWord(cursor), C(cursor)), 0);
  // Zero is a valid count and moves nothing; the skip of 2 below still starts from the first row.
  EXPECT_EQ(Skip(SQL1_HandleWord(cursor), C(cursor), 0), 0);
  EXPECT_EQ(Skip(SQL1_HandleWord(cursor), C(cursor), -1), SQL1_BAD_ARGUMENT);
  EXPECT_EQ(Skip(SQL1_HandleWord(cursor), C(cursor), 2), 0);
  // Two of the four rows are passed over, so a4 and a5 remain.
  EXPECT_EQ(Rows(cursor), std::vector<std::string>(expected.begin() + 2, expected.end()));
  // A handle is its word together with its object. A word that is off by one is refused even
  // though the object is live.
  EXPECT_EQ(Skip(SQL1_HandleWord(cursor) + 1, C(cursor), 1), SQL1_INVALID_HANDLE);

  // Closed and opened again with another value.
  EXPECT_EQ(Close(word, R(request)), 0);
  Bind(input, "y");
  ASSERT_EQ(Open(word, R(request)), 0);
  EXPECT_EQ(Rows(cursor), Sqlite3Prints("y"));
  EXPECT_EQ(Close(word, R(request)), 0);
  Bind(input, "none");
  ASSERT_EQ(Open(word, R(request)), 0);
  EXPECT_EQ(Fetch(SQL1_HandleWord(cursor), C(cursor)), SQL1_NO_MORE_DATA);  // empty at once

  // A caller that changed the entries in use no longer matches the rowset.
  SQL1_Sqlda* output = nullptr;
  ASSERT_EQ(sql1geto(SQL1_HandleWord(cursor), C(cursor), &output), 0);
  // Opened while still open and with "none" still bound; an Open of an open request closes it
  // first, so no Close is needed here.
  ASSERT_EQ(Open(word, R(request)), 0);
  // The rowset has two columns, A and B. With one entry in use the two disagree, and the Fetch
  // below must end with an error instead of delivering half a row.
  output->header.sqld = 1;
  Bind(input, "x");
  ASSERT_EQ(Open(word, R(request)), 0);
  EXPECT_EQ(Fetch(SQL1_HandleWord(cursor), C(cursor)), SQL1_ABEND);
  // The area belongs to the request and is not a copy, so the true column count is put back before
  // the request is destroyed.
  output->header.sqld = 2;

  // The refused destroy leaves the request whole: the next line destroys it, and the server has
  // counted a single destruction.
  EXPECT_EQ(DestroyRequest(word + 1, R(request)), SQL1_INVALID_HANDLE);
  EXPECT_EQ(DestroyRequest(word, R(request)), 0);
  EXPECT_EQ(server_.Counts().destroyed, 1);
  EXPECT_EQ(Path()->requestCount, 0u);
  EXPECT_EQ(Path()->firstRequest, nullptr);
}

#if !defined(QLB_DATASERVER_DOUBLE)  // the stand-in's own settings, records or notify thread
TEST_F(Requests, RefusedCreations) {
  SQL1_HANDLE request{}, cursor{};
  struct Kind {
    int32_t kind;
    int32_t status;
  };
  for (const Kind k : {Kind{0, SQL1_BAD_NOTIFY_KIND}, Kind{11, SQL1_BAD_NOTIFY_KIND},
                       Kind{-3, SQL1_BAD_NOTIFY_KIND}}) {
    unsigned char notify[SQL1_NOTIFICATION_BLOCK_SIZE] = {};
    // The kind is the first four bytes of the block. Everything else stays zero, so only the kind
    // can be the ground for refusal.
    std::memcpy(notify, &k.kind, 4);
    EXPECT_EQ(Create(&request, &cursor, notify), k.status) << k.kind;
  }
  qtest::TraceCapture trace("ALL");
  // A list is a count followed by code and value pairs: two pairs, (50, 1) and (99, 1). The first
  // is acceptable, which shows that one bad code refuses the whole list.
  std::vector<int32_t> words = {2, 50, 1, 99, 1};
  EXPECT_EQ(Create(&request, &cursor, nullptr, reinterpret_cast<SQL1_AttributeList*>(words.data())),
            SQL1_BAD_ATTRIBUTE);
  EXPECT_TRUE(trace.Has("Invalid Request Attribute - 99"));
  // Only the count is present, with no pairs behind it. The count therefore has to be refused
  // before any pair is read, or the read would run past the vector.
  std::vector<int32_t> tooMany = {116};
  EXPECT_EQ(
      Create(&request, &cursor, nullptr, reinterpret_cast<SQL1_AttributeList*>(tooMany.data())),
      SQL1_BAD_ATTRIBUTE_COUNT);
  EXPECT_EQ(CreateRequest(SQL1_HandleWord(path_) + 1, Path(), &request, 0, 0, nullptr, 0, 1, &plan_,
                          &cursor, nullptr),
            SQL1_INVALID_HANDLE);
  EXPECT_EQ(DataManager::Instance().Requests().creates.size(), 0u);  // none reached the server

  // A server that reports more input variables than there is room for is refused before
  // any description is read, and its request is destroyed again.
  for (const int32_t forged : {3, 300}) {
    settings_.forgedInputCount = forged;
    // Configure also starts the records afresh, which is why the count of destroyed requests is 1
    // in both rounds and not 2 in the second.
    DataManager::Instance().Configure(settings_);
    EXPECT_EQ(Create(&request, &cursor), SQL1_TOO_MANY_VARIABLES) << forged;
    EXPECT_EQ(DataManager::Instance().Requests().destroyed, 1);
  }
  // A creation that failed after reaching the server must not stay in the path's list.
  EXPECT_EQ(Path()->requestCount, 0u);
  EXPECT_TRUE(trace.Has("Create Request Failure. status 1004"));
  // A count of -1 turns the forging off, and the creations below succeed again.
  settings_.forgedInputCount = -1;
  DataManager::Instance().Configure(settings_);
  // A path that ends takes its requests with it.
  ASSERT_EQ(Create(&request, &cursor), 0);
  ASSERT_EQ(Create(&request, &cursor), 0);
  EXPECT_EQ(Path()->requestCount, 2u);
  // The two requests are left undestroyed on purpose: ending the path has to destroy both at the
  // server. TearDown then finds no path.
  End();
  EXPECT_EQ(DataManager::Instance().Requests().destroyed, 2);
}
#endif

TEST_F(Requests, SamplesOnAServerWithoutDelivery) {
  // SetUp has already connected to a server of version 336, so that path is ended before one of
  // version 120 is made.
  End();
  Start(120);
  SQL1_HANDLE request{}, cursor{};
  ASSERT_EQ(Create(&request, &cursor), 0);
  const uint32_t word = SQL1_HandleWord(request);
  EXPECT_NE(R(request)->stateFlags & SQL1_REQ_NO_DELIVERY, 0u);
  // The flag stays clear on such a server although the plan is a SELECT.
  EXPECT_EQ(R(request)->stateFlags & SQL1_REQ_HAS_SELECT, 0u);
  SQL1_Sqlda* input = nullptr;
  ASSERT_EQ(sql1geti(word, R(request), &input), 0);
  Bind(input, "x");
  qtest::TraceCapture trace("ALL");
  ASSERT_EQ(Open(word, R(request)), 0);
  // Takes one of the four rows and stops, so the next Open finds a rowset with three rows left
  // that has to be released.
  EXPECT_EQ(Rows(cursor, 1).size(), 1u);
  ASSERT_EQ(Open(word, R(request)), 0);  // the first is closed first
  EXPECT_TRUE(trace.Has("ClosPrv sql "));
  auto counts = server_.Counts();
  // Neither sample asked for delivery, so each open needed its own access to the rowset. The one
  // release comes from the close that the second Open made by itself.
  EXPECT_EQ(counts.sampleOptions, (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(counts.accesses, 2);
  EXPECT_EQ(counts.releases, 1);
  EXPECT_EQ(Rows(cursor).size(), 4u);
  EXPECT_EQ(DestroyRequest(word, R(request)), 0);

  // An interval request samples once; later opens only reach the rowsets.
  ASSERT_EQ(Create(&request, &cursor, nullptr, nullptr, 60), 0);
  // Areas belong to their request, so the input pointer from the destroyed one cannot be used
  // again.
  ASSERT_EQ(sql1geti(SQL1_HandleWord(request), R(request), &input), 0);
  Bind(input, "x");
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Open(SQL1_HandleWord(request), R(request)), 0);
    EXPECT_EQ(Close(SQL1_HandleWord(request), R(request)), 0);
  }
  counts = server_.Counts();
  EXPECT_EQ(counts.sampleOptions.size(), 3u);  // two before, one now
  // Two accesses from before and one for each of the three opens. The records run on here because
  // Configure has not been called in between.
  EXPECT_EQ(counts.accesses, 5);
  EXPECT_EQ(DestroyRequest(SQL1_HandleWord(request), R(request)), 0);
}

TEST_F(Requests, EightThreadsFetchTheirOwnRequestsAtOnce) {
  constexpr int kThreads = 8;
  std::vector<SQL1_HANDLE> requests(kThreads), cursors(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    // All eight requests share one path and one plan, while each has its own input and output
    // areas. They are created before any thread starts.
    ASSERT_EQ(Create(&requests[t], &cursors[t]), 0);
    SQL1_Sqlda* input = nullptr;
    ASSERT_EQ(sql1geti(SQL1_HandleWord(requests[t]), R(requests[t]), &input), 0);
    // Even threads ask for x and odd ones for y, so a row that strayed between requests would show
    // up as a wrong result.
    Bind(input, t % 2 == 0 ? "x" : "y");
  }
  // Sized before the threads start, so each thread writes only its own element and no lock is
  // needed.
  std::vector<std::vector<std::string>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        if (Open(SQL1_HandleWord(requests[t]), R(requests[t])) != 0) return;
        // Each round replaces the last, so the comparison after the join sees the final round.
        // Rows itself checks that every round ended with the end of data.
        seen[t] = Rows(cursors[t]);
        Close(SQL1_HandleWord(requests[t]), R(requests[t]));
      }
    });
  for (std::thread& thread : threads) thread.join();
  const std::vector<std::string> x = Sqlite3Prints("x"), y = Sqlite3Prints("y");
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(seen[t], t % 2 == 0 ? x : y) << t;
    EXPECT_EQ(DestroyRequest(SQL1_HandleWord(requests[t]), R(requests[t])), 0);
  }
  EXPECT_EQ(Path()->requestCount, 0u);
}

#if !defined(QLB_DATASERVER_DOUBLE)  // the stand-in's own settings, records or notify thread
std::atomic<int> exitCalls{0};
// Starts at -1 so that the status 0 seen later must have been stored by a call.
std::atomic<int32_t> exitStatus{-1};
std::atomic<uintptr_t> exitParameter{0};
// Runs on the notifying thread. The counter is raised last, so a waiter that sees it change also
// sees the status and parameter of that call.
void CountingExit(int32_t status, uintptr_t parameter) {
  exitStatus = status;
  exitParameter = parameter;
  ++exitCalls;
}
// Only counts. It is the routine that must not be reached in the forged blocks, and a harmless
// target where a request just has to be asynchronous.
void OtherExit(int32_t, uintptr_t) { ++exitCalls; }

// Builds a notification block by copying each field to its byte offset, so alignment within the
// block does not matter. The bytes not written stay zero. The target is the address of a routine
// or of an event, depending on the kind.
std::vector<unsigned char> Descriptor(int32_t kind, void* target, uintptr_t parameter) {
  std::vector<unsigned char> block(SQL1_NOTIFICATION_BLOCK_SIZE, 0);
  std::memcpy(block.data() + SQL1_NOTIFY_KIND, &kind, 4);
  std::memcpy(block.data() + SQL1_NOTIFY_TARGET, &target, sizeof target);
  std::memcpy(block.data() + SQL1_NOTIFY_PARAMETER, &parameter, sizeof parameter);
  return block;
}
#endif

bool WaitFor(const std::function<bool()>& done) {
  // A steady clock, so a change of the system's time neither shortens nor stretches the ten
  // seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The condition is asked before the deadline, so one that comes true during the last sleep still
  // counts as met.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Callers keep using a request and its cursor while another thread destroys it: the
// destroy waits for the calls in flight, and every call made once it has ended answers
// 1001 without reading the freed request (the sanitizers would see it).
TEST_F(Requests, CallsRacingTheDestroyOfTheirRequestAnswerStaleHandle) {
  SQL1_HANDLE request{}, cursor{};
  ASSERT_EQ(Create(&request, &cursor), 0);
  SQL1_Sqlda* input = nullptr;
  ASSERT_EQ(sql1geti(SQL1_HandleWord(request), R(request), &input), 0);
  Bind(input, "x");
  ASSERT_EQ(Open(SQL1_HandleWord(request), R(request)), 0);
  // Words and pointers are kept apart from the objects, so the threads can go on passing the old
  // values after the request has been freed.
  const uint32_t requestWord = SQL1_HandleWord(request), cursorWord = SQL1_HandleWord(cursor);
  SQL1_Request* const r = R(request);
  SQL1_Cursor* const c = C(cursor);
  using Call = std::function<int32_t()>;
  const std::vector<Call> calls = {
      [&] { return Fetch(cursorWord, c); },
      [&] { return Reset(cursorWord, c); },
      [&] { return Skip(cursorWord, c, 1); },
      [&] {
        // A local pointer for each call, so the threads do not write to a shared one.
        SQL1_Sqlda* area = nullptr;
        return sql1geto(cursorWord, c, &area);
      },
      [&] { return Open(requestWord, r); },
      [&] { return Close(requestWord, r); },
      [&] {
        SQL1_Sqlda* area = nullptr;
        return sql1geti(requestWord, r, &area);
      },
  };
  constexpr int kThreads = 6;
  std::atomic<int> callsMade{0};
  std::atomic<bool> destroyed{false};
  // One list for each thread, read only after the join, so the results need no lock.
  std::vector<std::vector<int32_t>> late(kThreads), unexpected(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Runs until 20 calls have been made after the destroy, however many rounds come before it.
      for (int round = 0; late[t].size() < 20; ++round) {
        // Read before the call: only a call that began after the destroy had returned is bound to
        // answer 1001. One that began earlier may meet either state, so success, end of data and
        // 1001 are all accepted.
        const bool after = destroyed.load();
        // The thread number shifts the start, so different calls meet. In round 0, thread 0
        // fetches while thread 4 opens and thread 5 closes.
        const int32_t status = calls[static_cast<size_t>(round + t) % calls.size()]();
        ++callsMade;
        if (after)
          late[t].push_back(status);
        else if (status != 0 && status != SQL1_NO_MORE_DATA && status != SQL1_INVALID_HANDLE)
          unexpected[t].push_back(status);
      }
    });
  // Lets the calls get well under way, so that the destroy meets some of them in flight.
  ASSERT_TRUE(WaitFor([&] { return callsMade.load() > 200; }));
  EXPECT_EQ(DestroyRequest(requestWord, r), 0);
  // Set only once the destroy has returned; set any earlier, a call still allowed to succeed would
  // be counted as late.
  destroyed = true;
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(late[t], std::vector<int32_t>(20, SQL1_INVALID_HANDLE)) << t;
    EXPECT_EQ(unexpected[t], std::vector<int32_t>{}) << t;
  }
  // A second destroy with the old handle is refused as well and does not lower the path's count
  // again.
  EXPECT_EQ(DestroyRequest(requestWord, r), SQL1_INVALID_HANDLE);
  EXPECT_EQ(Path()->requestCount, 0u);
}

#if !defined(QLB_DATASERVER_DOUBLE)  // the stand-in's own settings, records or notify thread
TEST_F(Requests, AsynchronousRequestsAreNotifiedOnlyThroughTheirOwnBlock) {
  // Through an exit routine, from the stand-in's notify thread.
  exitCalls = 0;
  auto exitBlock = Descriptor(SQL1_NOTIFY_EXIT, reinterpret_cast<void*>(&CountingExit), 42);
  SQL1_HANDLE request{}, cursor{};
  ASSERT_EQ(Create(&request, &cursor, exitBlock.data()), 0);
  EXPECT_NE(R(request)->nlsFlags & SQL1_NLS_ASYNCHRONOUS, 0u);
  SQL1_Sqlda* input = nullptr;
  ASSERT_EQ(sql1geti(SQL1_HandleWord(request), R(request), &input), 0);
  Bind(input, "x");
  ASSERT_EQ(Open(SQL1_HandleWord(request), R(request)), 0);
  // The notification arrives on another thread after Open has returned, so the rows are read only
  // once the exit has run.
  ASSERT_TRUE(WaitFor([] { return exitCalls.load() == 1; }));
  EXPECT_EQ(exitStatus.load(), 0);
  EXPECT_EQ(exitParameter.load(), 42u);
  EXPECT_EQ(Rows(cursor).size(), 4u);

  // Forged blocks: another routine, another parameter, no target. Nothing is called.
  const std::vector<std::vector<unsigned char>> forged = {
      Descriptor(SQL1_NOTIFY_EXIT, reinterpret_cast<void*>(&OtherExit), 42),
      Descriptor(SQL1_NOTIFY_EXIT, reinterpret_cast<void*>(&CountingExit), 43),
      Descriptor(SQL1_NOTIFY_EXIT, nullptr, 42),
      Descriptor(SQL1_NOTIFY_EVENT, reinterpret_cast<void*>(&CountingExit), 42)};
  // Each block differs from the one held by the live request in a single field: target, parameter,
  // target again, and kind. A call is made only for a block that matches in all of them.
  for (const auto& block : forged) EXPECT_EQ(sql1lnr(block.data(), 0), SQL1_STALE_HELD_HANDLE);
  EXPECT_EQ(sql1lnr(nullptr, 0), SQL1_STALE_HELD_HANDLE);
  // Kinds that ask for nothing pass without effect.
  for (int32_t kind : {SQL1_NOTIFY_NONE, SQL1_NOTIFY_NAMED})
    EXPECT_EQ(sql1lnr(Descriptor(kind, reinterpret_cast<void*>(&OtherExit), 1).data(), 0), 0);
  // Still 1, from the genuine notification, so neither the forged blocks nor the kinds without
  // effect reached a routine.
  EXPECT_EQ(exitCalls.load(), 1);
  EXPECT_EQ(DestroyRequest(SQL1_HandleWord(request), R(request)), 0);
  EXPECT_EQ(sql1lnr(exitBlock.data(), 0), SQL1_STALE_HELD_HANDLE);  // its request is gone
  EXPECT_EQ(exitCalls.load(), 1);

  // Through an event: the sample's end, then 155 as a path monitor delivers it.
  SQL1_Event event{};
  auto eventBlock = Descriptor(SQL1_NOTIFY_EVENT, &event, 0);
  ASSERT_EQ(Create(&request, &cursor, eventBlock.data()), 0);
  ASSERT_EQ(sql1geti(SQL1_HandleWord(request), R(request), &input), 0);
  Bind(input, "y");
  ASSERT_EQ(Open(SQL1_HandleWord(request), R(request)), 0);
  EXPECT_EQ(SQL1_WaitEvent(&event), 0);
  // The block is copied out of the request, so the other thread does not read the request's
  // memory. An equal copy is accepted because the contents are compared.
  std::vector<unsigned char> monitorCopy(R(request)->notification,
                                         R(request)->notification + SQL1_NOTIFICATION_BLOCK_SIZE);
  std::thread monitor([&] { EXPECT_EQ(sql1lnr(monitorCopy.data(), 155), 0); });
  // The wait returns the status that was posted: 0 for the sample before, 155 now. The event can
  // be waited on again without being reset by the caller.
  EXPECT_EQ(SQL1_WaitEvent(&event), 155);
  monitor.join();
  EXPECT_EQ(DestroyRequest(SQL1_HandleWord(request), R(request)), 0);
  // One answer for each of the two samples the data manager announced. The calls that this case
  // made to sql1lnr directly are not among them.
  EXPECT_EQ(DataManager::Instance().Requests().notifyAnswers, (std::vector<int32_t>{0, 0}));
}

// A server-side object with a notification entry, as a component registers it.
struct ProbeObject {
  // Has to come first: ProbeNotify is given a pointer to the header and casts it back to the whole
  // object.
  SQL1_ObjectHeader header;
  int32_t lastArgument;
  int calls;
};
int32_t ProbeNotify(uint32_t word, SQL1_ObjectHeader* object, int32_t argument) {
  auto* probe = reinterpret_cast<ProbeObject*>(object);
  // The low 16 bits of the word must hold the object's number, in the same spirit as the handle
  // check of requests.
  if (static_cast<int16_t>(word & 0xFFFF) != object->number) return 1001;
  probe->lastArgument = argument;
  ++probe->calls;
  // An unusual value, so the case can tell that the entry's own answer is passed back to the
  // caller.
  return 17;
}

TEST(ProbeNotifications, ReachTheObjectBehindAnAlias) {
  SQL1_Entry entries[8] = {};
  // The notification entry is the one at index 7, so the vector has to announce eight entries; the
  // others stay null and are not called.
  entries[7] = reinterpret_cast<SQL1_Entry>(&ProbeNotify);
  const SQL1_Vector vector{8, entries};
  // Vector, descriptor and object are locals that refer to each other by address, so they have to
  // live until the alias is released.
  const SQL1_VectorDescriptor descriptor{1, &vector};
  ProbeObject probe{};
  probe.header.number = 12;
  probe.header.vector = &descriptor;
  uint32_t alias = 0;
  ASSERT_EQ(ANC1_ReserveAlias(&alias, &probe), 0);
  // The object is named by its alias and not by its address. Kind 1 goes through to the entry with
  // argument 99, and the entry's 17 comes back.
  EXPECT_EQ(prb1nots(0, 0, &alias, 1, 99), 17);
  EXPECT_EQ(probe.calls, 1);
  EXPECT_EQ(probe.lastArgument, 99);
  for (int32_t kind : {0, 2, 3})
    EXPECT_EQ(prb1nots(0, 0, &alias, kind, 5), SQL1_BAD_ARGUMENT) << kind;
  // The other kinds were refused before the object was reached.
  EXPECT_EQ(probe.calls, 1);
  ASSERT_EQ(ANC1_ReleaseAlias(alias), 0);
  EXPECT_NE(prb1nots(0, 0, &alias, 1, 5), 0);  // released: no object any more
  EXPECT_EQ(probe.calls, 1);
}

TEST_F(Requests, AttributesOfTheRequesterAndOfTheDataManager) {
  SQL1_HANDLE request{}, cursor{};
  // One pair: code 9, the code page, with the value 1252.
  std::vector<int32_t> atCreation = {1, 9, 1252};
  ASSERT_EQ(
      Create(&request, &cursor, nullptr, reinterpret_cast<SQL1_AttributeList*>(atCreation.data())),
      0);
  SQL1_Request* r = R(request);
  EXPECT_EQ(r->codePage, 1252);
  EXPECT_NE(r->nlsFlags & SQL1_NLS_CODE_PAGE_SET, 0u);
  const uint32_t word = SQL1_HandleWord(request);
  // Read: the requester's own codes, and one code of the data manager.
  std::vector<int32_t> get = {4, 9, 0, 11, 0, 12, 0, 50, 0};
  ASSERT_EQ(
      GetAttributes(word, &r->header, reinterpret_cast<SQL1_AttributeList*>(get.data()), 0, 0), 0);
  EXPECT_EQ(get[2], 1252);
  EXPECT_EQ(get[4], 1);
  EXPECT_EQ(get[6], 1);
  EXPECT_EQ(get[8], 1050);
  std::vector<int32_t> invalid = {1, 99, 0};
  EXPECT_EQ(
      GetAttributes(word, &r->header, reinterpret_cast<SQL1_AttributeList*>(invalid.data()), 0, 0),
      SQL1_BAD_ATTRIBUTE);
  // As many pairs as a request takes pass the count check.
  std::vector<int32_t> many(1 + 2 * 98, 0);
  many[0] = 98;
  for (int i = 0; i < 98; ++i) many[1 + 2 * i] = 11;
  EXPECT_EQ(
      GetAttributes(word, &r->header, reinterpret_cast<SQL1_AttributeList*>(many.data()), 0, 0), 0);
  // Set: the code page changes for the request and the data manager hears of it.
  std::vector<int32_t> set = {2, 9, 850, 50, 7};
  ASSERT_EQ(
      SetAttributes(word, &r->header, reinterpret_cast<SQL1_AttributeList*>(set.data()), 0, 0), 0);
  EXPECT_EQ(r->codePage, 850);
  EXPECT_EQ(DataManager::Instance().Requests().attributesSet,
            (std::vector<std::pair<int32_t, int32_t>>{{9, 850}, {50, 7}}));
  EXPECT_EQ(DestroyRequest(word, r), 0);

  // On a server without national-language support code 9 is refused with its message.
  End();
  // The features are reported by the server a path is connected to, hence the End before and the
  // Start after.
  settings_.features = 0;
  Start(336);
  qtest::TraceCapture trace("ALL");
  EXPECT_EQ(
      Create(&request, &cursor, nullptr, reinterpret_cast<SQL1_AttributeList*>(atCreation.data())),
      SQL1_BAD_ATTRIBUTE);
  EXPECT_TRUE(trace.Has("DS Server National Language Support is not Available. 9 NLS"));
  // Without the code page a request can still be created on this server; setting code 9 later is
  // refused just as it was at creation.
  ASSERT_EQ(Create(&request, &cursor), 0);
  std::vector<int32_t> code9 = {1, 9, 850};
  EXPECT_EQ(SetAttributes(SQL1_HandleWord(request), &R(request)->header,
                          reinterpret_cast<SQL1_AttributeList*>(code9.data()), 0, 0),
            SQL1_BAD_ATTRIBUTE);
  EXPECT_EQ(DestroyRequest(SQL1_HandleWord(request), R(request)), 0);
}

// Text from one code page to another, by the system's iconv; empty when it failed.
std::string Iconv(const std::string& text, const char* from, const char* to,
                  const std::string& directory) {
  // The text goes through a file, so its bytes need no quoting for the shell. Each call writes the
  // same file again, so two calls must not run at once in one directory.
  const std::string input = directory + "/iconv-input.txt";
  FILE* file = std::fopen(input.c_str(), "wb");
  if (file == nullptr) return {};
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
  FILE* pipe =
      popen(("iconv -f " + std::string(from) + " -t " + to + " '" + input + "'").c_str(), "r");
  if (pipe == nullptr) return {};
  std::string out;
  char buffer[256];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  // Output from a failed run is thrown away, so a partial conversion cannot pass as a result.
  return pclose(pipe) == 0 ? out : std::string{};
}

TEST_F(Requests, NationalValuesTravelInTheRequestsCodePage) {
  End();
  // Has to be set before Start, so that the new path is made to a server with national support.
  settings_.national = true;
  Start(336);
  std::vector<int32_t> codePage = {2, 9, 1252, 10, 0x03480001};  // English (US)
  SQL1_HANDLE request{}, cursor{};
  qtest::TraceCapture trace("ERROR");
  ASSERT_EQ(
      Create(&request, &cursor, nullptr, reinterpret_cast<SQL1_AttributeList*>(codePage.data())), 0)
      << trace.Text();
  SQL1_Request* r = R(request);
  EXPECT_NE(r->stateFlags & SQL1_REQ_NLS_CONVERSION, 0u);
  SQL1_Sqlda* input = nullptr;
  ASSERT_EQ(sql1geti(SQL1_HandleWord(request), r, &input), 0);
  EXPECT_EQ(input->sqlvar[0].sqltype, SQL1_TYPE_NLS_CHAR);  // seen in the request's code page
  // The accented letter is two bytes in UTF-8 (C3 A9) and one in the request's code page (E9), so
  // five bytes become four.
  const std::string value = Iconv("caf\xC3\xA9", "UTF-8", "CP1252", directory_);
  // Stops here if the conversion failed; otherwise an empty value would be bound and the later
  // mismatch would hide the cause.
  ASSERT_EQ(value, "caf\xE9") << "iconv is needed and failed";
  Bind(input, value);
  ASSERT_EQ(Open(SQL1_HandleWord(request), r), 0);
  std::vector<std::string> expected;
  // sqlite3 prints the text as it is stored, in UTF-8, so each expected row is converted before it
  // is compared with what the cursor delivers.
  for (const std::string& row : Sqlite3Prints("caf\xC3\xA9"))
    expected.push_back(Iconv(row, "UTF-8", "CP1252", directory_));
  ASSERT_EQ(expected.size(), 2u);
  // Written out as bytes so that the comparison below does not rest on iconv alone. The literal is
  // split because the b after \xE0 would be read as part of the escape.
  EXPECT_EQ(expected[0],
            "\xE0"
            "b|b\xFC");
  EXPECT_EQ(Rows(cursor), expected);
  EXPECT_EQ(DestroyRequest(SQL1_HandleWord(request), r), 0);
}
#endif

TEST_F(Requests, ABigEndianEbcdicServerGivesTheSameRows) {
  End();
  settings_.bigEndianEbcdic = true;
  Start(336);
  SQL1_HANDLE request{}, cursor{};
  ASSERT_EQ(Create(&request, &cursor), 0);
  SQL1_Sqlda* input = nullptr;
  ASSERT_EQ(sql1geti(SQL1_HandleWord(request), R(request), &input), 0);
  ASSERT_EQ(input->header.sqld, 1);
  EXPECT_EQ(input->sqlvar[0].sqltype, SQL1_TYPE_CHAR);
  // Checks the byte order of the description: a length of 64 sent as the bytes 00 40 and read the
  // wrong way round would be 16384.
  EXPECT_EQ(input->sqlvar[0].columnLength, 64);
  SQL1_Sqlda* output = nullptr;
  ASSERT_EQ(sql1geto(SQL1_HandleWord(cursor), C(cursor), &output), 0);
  ASSERT_EQ(output->header.sqld, 2);
  // The names arrive in EBCDIC, where A is C1, and must be converted for this to match. The length
  // is used because the name need not end with a zero.
  EXPECT_EQ(std::string(output->sqlvar[0].name, output->sqlvar[0].nameLength), "A");
  EXPECT_EQ(std::string(output->sqlvar[1].name, output->sqlvar[1].nameLength), "B");
  Bind(input, "x");
  ASSERT_EQ(Open(SQL1_HandleWord(request), R(request)), 0);
  const std::vector<std::string> expected = Sqlite3Prints("x");
  ASSERT_EQ(expected.size(), 4u);
  EXPECT_EQ(Rows(cursor), expected);
  EXPECT_EQ(DestroyRequest(SQL1_HandleWord(request), R(request)), 0);
}

}  // namespace
#if !defined(QLB_DATASERVER_DOUBLE)  // the stand-in's own settings, records or notify thread

namespace {

// What Close and DestroyRequest release: the rows left at the server or in the data
// manager's buffers decide, from the request's indicator of rows that came with its
// notification and each SELECT cursor's rowset buffers.
TEST_F(Requests, CloseReleasesTheRowsetsOnlyWhereRowsAreLeft) {
  // The table below is for a path that carries the socket flag, so the case stops at once on any
  // other.
  ASSERT_NE(Path()->attributeFlags & SQL1_PATH_SOCKET, 0u);
  exitCalls = 0;
  auto exitBlock = Descriptor(SQL1_NOTIFY_EXIT, reinterpret_cast<void*>(&OtherExit), 1);
  // One way of using a request and what its Close must do: released says whether the data manager
  // is asked to release the rowset, and trace is the text Close has to leave behind.
  struct Case {
    const char* name;
    int32_t buffers;
    int rowsWithNotification;
    bool asynchronous;
    int fetches;  // -1: to the end
    bool released;
    const char* trace;
  };
  // For a synchronous request with one buffer nothing is released, however much was fetched. With
  // no buffer the fetches decide: one fetch of four rows leaves three, so a release is due, while
  // reading to the end makes it needless. Two buffers, or rows that came with an asynchronous
  // notification, call for a release even at the end.
  const std::vector<Case> cases = {
      {"one buffer, not fetched", 1, 1, false, 0, false, "bypassed, reduction supported."},
      {"one buffer, read to the end", 1, 1, false, -1, false, "bypassed, reduction supported."},
      {"no buffer, read to the end", 0, 1, false, -1, false, "bypassed, reduction supported."},
      {"no buffer, not fetched", 0, 1, false, 0, true, "buffers=0"},
      {"no buffer, rows remain", 0, 1, false, 1, true, "buffers=0"},
      {"two buffers, read to the end", 2, 1, false, -1, true, "buffers=2"},
      {"rows came with the notification", 1, 1, true, -1, true, "buffers=1"},
      {"asynchronous, rows not with the notification", 1, 0, true, -1, false,
       "bypassed, reduction supported."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings_.rowsetBuffers = c.buffers;
    settings_.rowsWithNotification = c.rowsWithNotification;
    // Starts the records afresh, so the releases counted below are those of this case alone.
    DataManager::Instance().Configure(settings_);
    SQL1_HANDLE request{}, cursor{};
    ASSERT_EQ(Create(&request, &cursor, c.asynchronous ? exitBlock.data() : nullptr), 0);
    SQL1_Sqlda* input = nullptr;
    ASSERT_EQ(sql1geti(SQL1_HandleWord(request), R(request), &input), 0);
    Bind(input, "x");
    ASSERT_EQ(Open(SQL1_HandleWord(request), R(request)), 0);
    if (c.fetches < 0)
      Rows(cursor);
    else
      for (int f = 0; f < c.fetches; ++f) EXPECT_EQ(Fetch(SQL1_HandleWord(cursor), C(cursor)), 0);
    // Begins after the fetches, so that a text found in it must come from Close and not from an
    // earlier call.
    qtest::TraceCapture trace("ALL");
    ASSERT_EQ(Close(SQL1_HandleWord(request), R(request)), 0);
    EXPECT_EQ(DataManager::Instance().Requests().releases, c.released ? 1 : 0);
    EXPECT_TRUE(trace.Has(c.trace)) << trace.Text();
    EXPECT_EQ(DestroyRequest(SQL1_HandleWord(request), R(request)), 0);
    EXPECT_EQ(DataManager::Instance().Requests().releases, c.released ? 1 : 0);  // closed already
  }
  // A request of no SELECT leaves nothing behind.
  DataManager::Instance().Configure(settings_);
  SQL1_HANDLE update = Plan("UPDATE T SET A = A WHERE C = ?");
  SQL1_HANDLE request{}, cursor{};
  // Called directly because Create always uses the plan of the SELECT.
  ASSERT_EQ(CreateRequest(SQL1_HandleWord(path_), Path(), &request, 7, 0, nullptr, 9, 1, &update,
                          &cursor, nullptr),
            0);
  EXPECT_EQ(R(request)->stateFlags & SQL1_REQ_HAS_SELECT, 0u);
  ASSERT_EQ(Open(SQL1_HandleWord(request), R(request)), 0);
  ASSERT_EQ(Close(SQL1_HandleWord(request), R(request)), 0);
  EXPECT_EQ(DataManager::Instance().Requests().releases, 0);
  EXPECT_EQ(DestroyRequest(SQL1_HandleWord(request), R(request)), 0);
  // This plan belongs to the case and not to the fixture, so End does not drop it. It goes after
  // the request that was made from it.
  DropPrepare(SQL1_HandleWord(update), reinterpret_cast<SQL1_AccessPlan*>(update.object));
}

TEST_F(Requests, DestroyOfAnOpenRequestReleasesWhatNobodyWaitsFor) {
  auto exitBlock = Descriptor(SQL1_NOTIFY_EXIT, reinterpret_cast<void*>(&OtherExit), 1);
  // How the request was opened and whether DestroyRequest, called without a Close, must release
  // its rowset.
  struct Case {
    const char* name;
    uint32_t version;
    bool asynchronous;
    int rowsWithNotification;
    bool released;
  };
  const std::vector<Case> cases = {
      {"synchronous, server without delivery", 120, false, 1, true},
      {"synchronous, server with delivery", 336, false, 1, false},
      {"asynchronous, rows came with the notification", 336, true, 1, true},
      {"asynchronous, rows did not come with it", 336, true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The version belongs to the path, so every case gets its own; the first End takes away the
    // path made by SetUp. Start also clears the records, which makes each count of releases that
    // of one case.
    End();
    settings_.rowsWithNotification = c.rowsWithNotification;
    Start(c.version);
    SQL1_HANDLE request{}, cursor{};
    ASSERT_EQ(Create(&request, &cursor, c.asynchronous ? exitBlock.data() : nullptr), 0);
    SQL1_Sqlda* input = nullptr;
    ASSERT_EQ(sql1geti(SQL1_HandleWord(request), R(request), &input), 0);
    Bind(input, "x");
    ASSERT_EQ(Open(SQL1_HandleWord(request), R(request)), 0);
    // No row has been fetched, so the whole rowset is still there. Even so, only two of the four
    // cases release it.
    EXPECT_EQ(DestroyRequest(SQL1_HandleWord(request), R(request)), 0);
    EXPECT_EQ(DataManager::Instance().Requests().releases, c.released ? 1 : 0);
  }
}

TEST_F(Requests, AVersionZeroServerThatDeliversIsCorrectedAtClose) {
  End();
  settings_.rowsWithNotification = 2;
  Start(0);
  auto exitBlock = Descriptor(SQL1_NOTIFY_EXIT, reinterpret_cast<void*>(&OtherExit), 1);
  SQL1_HANDLE request{}, cursor{};
  ASSERT_EQ(Create(&request, &cursor, exitBlock.data()), 0);
  // Version 0 is at first taken for a server that cannot deliver, so the first sample does not ask
  // it to.
  EXPECT_NE(R(request)->stateFlags & SQL1_REQ_NO_DELIVERY, 0u);
  SQL1_Sqlda* input = nullptr;
  ASSERT_EQ(sql1geti(SQL1_HandleWord(request), R(request), &input), 0);
  Bind(input, "x");
  ASSERT_EQ(Open(SQL1_HandleWord(request), R(request)), 0);
  {
    // The capture is confined to this block, so it covers the Close and nothing after it.
    qtest::TraceCapture trace("ALL");
    ASSERT_EQ(Close(SQL1_HandleWord(request), R(request)), 0);
    EXPECT_TRUE(
        trace.Has("Notify with Data detected. Invalid DS server version 0. Reseting to "
                  "141 for rpc reduction."))
        << trace.Text();
    EXPECT_TRUE(trace.Has(", reduction not supported."));
  }
  // The correction is stored in the path and not only in this request, whose own flag is cleared
  // along with it.
  EXPECT_EQ(Path()->serverInfo.version, 141u);
  EXPECT_EQ(R(request)->stateFlags & SQL1_REQ_NO_DELIVERY, 0u);
  // The Close that finds out still releases the rowset; the new version changes how later samples
  // are asked for.
  EXPECT_EQ(DataManager::Instance().Requests().releases, 1);
  // From now on the server is asked to deliver with the notification.
  ASSERT_EQ(Open(SQL1_HandleWord(request), R(request)), 0);
  EXPECT_EQ(DataManager::Instance().Requests().sampleOptions,
            (std::vector<uint32_t>{0, SQL1_SAMPLE_DELIVER_ROWS}));
  EXPECT_EQ(DestroyRequest(SQL1_HandleWord(request), R(request)), 0);
}

// A fetch held inside the data manager while another thread destroys its request: the
// destroy waits for it, the request is dead to every later call meanwhile (1001, also
// for its status area and attributes), and both end once the fetch is let go.
TEST_F(Requests, DestroyWaitsForAFetchHeldInFlight) {
  SQL1_HANDLE request{}, cursor{};
  ASSERT_EQ(Create(&request, &cursor), 0);
  const uint32_t requestWord = SQL1_HandleWord(request), cursorWord = SQL1_HandleWord(cursor);
  SQL1_Request* const r = R(request);
  SQL1_Cursor* const c = C(cursor);
  SQL1_Sqlda* input = nullptr;
  ASSERT_EQ(sql1geti(requestWord, r, &input), 0);
  Bind(input, "x");
  ASSERT_EQ(Open(requestWord, r), 0);
  unsigned char* area = nullptr;
  ASSERT_EQ(sql1gets(requestWord, &r->header, &area), 0);
  // The area is part of the object itself, so the pointer is good only as long as the request
  // lives.
  EXPECT_EQ(area, r->statusArea);
  ASSERT_EQ(sql1gets(cursorWord, &c->header, &area), 0);
  EXPECT_EQ(area, c->statusArea);

  DataManager& dm = DataManager::Instance();
  // Has to be armed before the fetching thread starts, or the fetch could pass through unheld.
  dm.HoldNextFetch();
  // -1 is not a status these calls are expected to give, so it stands for a call that has not
  // returned.
  std::atomic<int32_t> fetched{-1}, destroyed{-1};
  std::thread fetcher([&] { fetched = Fetch(cursorWord, c); });
  // The destroy may start only when the fetch is known to be inside the data manager; otherwise
  // the destroy could come first and there would be nothing to wait for.
  ASSERT_TRUE(dm.WaitForHeldFetch(std::chrono::seconds(10)));
  std::thread destroyer([&] { destroyed = DestroyRequest(requestWord, r); });
  // Once the destroy has begun, the request is dead to new calls.
  ASSERT_TRUE(WaitFor([&] { return sql1gets(requestWord, &r->header, &area) != 0; }));
  EXPECT_EQ(sql1gets(requestWord, &r->header, &area), SQL1_INVALID_HANDLE);
  uint32_t first = 0, second = 0;
  EXPECT_EQ(sql1gete(cursorWord, &c->header, &first, &second), SQL1_INVALID_HANDLE);
  // A list of one pair laid out as bytes: the count 1 in the first word and code 50 in the second,
  // least significant byte first.
  std::vector<unsigned char> list(sizeof(int32_t) + sizeof(SQL1_AttributePair), 0);
  list[0] = 1;
  list[4] = 50;
  EXPECT_EQ(GetAttributes(requestWord, &r->header,
                          reinterpret_cast<SQL1_AttributeList*>(list.data()), 0, 0),
            SQL1_INVALID_HANDLE);
  // Refused at once and not queued behind the held fetch; if it waited, this thread would never
  // get to let the fetch go.
  EXPECT_EQ(Fetch(cursorWord, c), SQL1_INVALID_HANDLE);
  EXPECT_EQ(Close(requestWord, r), SQL1_INVALID_HANDLE);
  EXPECT_EQ(destroyed.load(), -1);  // still waiting for the fetch
  // Has to come before the joins: the destroyer waits for the fetcher, and the fetcher waits for
  // this call.
  dm.LetFetchGo();
  fetcher.join();
  destroyer.join();
  // The fetch that was already under way ends as a normal one, since the request is not freed
  // until it has left.
  EXPECT_EQ(fetched.load(), 0);
  EXPECT_EQ(destroyed.load(), 0);
  EXPECT_EQ(Path()->requestCount, 0u);
  EXPECT_EQ(dm.Requests().destroyed, 1);
}

}  // namespace
#endif
