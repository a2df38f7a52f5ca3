// Fetching 1 and 1,000 rows through the requester and the data-manager stand-in, against
// the same statement run with sqlite3_prepare_v2 and sqlite3_step on the same database:
// the ratio is the requester's own cost (descriptor packing, copying, locks).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "data_manager.h"
#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qlbcore/cursor.h"
#include "qlbcore/requester.h"

namespace {

// Runs kQuery once per iteration through each of the two routes and counts the rows that come
// back, so each pair of benchmarks differs only in the route. Both read a single database file
// that DatabaseFile builds on first use, and ValueFor picks the parameter that makes the query
// return the wanted number of rows. An iteration that brings another count stops its benchmark
// with an error, so a rate is not reported for wrong results. QBENCH_MAIN then pairs the results
// by benchmark name.
const char kQuery[] = "SELECT A, B FROM T WHERE C = ?";

// Owns the database file: the constructor writes 1,000 rows with C = 'many' and one with C =
// 'one', the destructor deletes it.
struct RunFile {
  std::string path = qbench::ScratchDirectory("bench_sql_requester") + "/run.db";
  RunFile() {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // BEGIN stays open until the COMMIT below, so the 1,001 inserts share one transaction instead
    // of syncing to disk one by one.
    sqlite3_exec(db, "CREATE TABLE T(A TEXT, B TEXT, C TEXT); BEGIN;", nullptr, nullptr, nullptr);
    for (int i = 0; i < 1000; ++i) {
      const std::string row =
          "INSERT INTO T VALUES('a" + std::to_string(i) + "','b" + std::to_string(i) + "','many');";
      sqlite3_exec(db, row.c_str(), nullptr, nullptr, nullptr);
    }
    // This one result also covers the earlier steps: without table T the insert fails, and if
    // CREATE TABLE failed because T already existed, sqlite3_exec stopped before BEGIN and COMMIT
    // has no transaction to end.
    if (sqlite3_exec(db, "INSERT INTO T VALUES('one','only','one'); COMMIT;", nullptr, nullptr,
                     nullptr) != SQLITE_OK)
      qbench::SetUpFailed("could not fill the database " + path + ": " + sqlite3_errmsg(db));
    sqlite3_close(db);
  }
  ~RunFile() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
};

const std::string& DatabaseFile() {
  // Built on the first call and destroyed at normal program exit, so the benchmarks share one
  // file.
  static const RunFile file;
  return file.path;
}

// Only 1 and 1000 are valid arguments: any other number selects 'many', gets 1,000 rows and fails
// the count check.
const char* ValueFor(int64_t rows) { return rows == 1 ? "one" : "many"; }

void BM_RequesterFetch(benchmark::State& state) {
  datamanager::Settings settings;
  settings.database = DatabaseFile();
  settings.notifySockets = {{"ip:#127.0.0.1", 1918}};
  datamanager::DataManager::Instance().Configure(settings);
  SQL1_Credentials logon{};
  std::memcpy(logon.userId, "X", 1);
  std::memcpy(logon.password, "secret", 6);
  SQL1_HANDLE path{}, plan{}, request{}, cursor{};
  if (qlbsqcrp("RPX:{SOCKET=ip:127.0.0.1[4321]} JQ/DS:{SERVER=S}", &logon, &path, 128,
               &datamanager::DataManager::Initialise, &datamanager::DataManager::Terminate) != 0) {
    state.SkipWithError("no path");
    return;
  }
  auto* p = reinterpret_cast<SQL1_Path*>(path.object);
  Prepare(SQL1_HandleWord(path), p, kQuery, &plan);
  if (CreateRequest(SQL1_HandleWord(path), p, &request, 0, 0, nullptr, 0, 1, &plan, &cursor,
                    nullptr) != 0) {
    // The path already exists here, so it has to be destroyed before leaving.
    state.SkipWithError("no request");
    DestroyPath(SQL1_HandleWord(path), p);
    return;
  }
  auto* r = reinterpret_cast<SQL1_Request*>(request.object);
  auto* c = reinterpret_cast<SQL1_Cursor*>(cursor.object);
  SQL1_Sqlda* input = nullptr;
  sql1geti(SQL1_HandleWord(request), r, &input);
  const char* value = ValueFor(state.range(0));
  // The value is copied without its terminating zero; sqllen carries the length, 3 for "one" and 4
  // for "many". It is set once, ahead of the loop, and serves every Open.
  std::memcpy(input->sqlvar[0].sqldata, value, std::strlen(value));
  input->sqlvar[0].sqllen = static_cast<uint16_t>(std::strlen(value));
  int64_t rows = 0;
  for (auto _ : state) {
    if (!qbench::Require(state, Open(SQL1_HandleWord(request), r) == 0, "the open failed")) break;
    // Any nonzero result ends the fetch loop, whether end of rows or an error; the count check
    // after Close tells them apart.
    int64_t fetched = 0;
    while (Fetch(SQL1_HandleWord(cursor), c) == 0) ++fetched;
    rows += fetched;
    if (!qbench::Require(state, Close(SQL1_HandleWord(request), r) == 0, "the close failed") ||
        !qbench::Require(state, fetched == state.range(0), "the fetch brought other rows"))
      break;
  }
  // Released in the reverse order of creation: request, then plan, then the path both were made
  // on.
  DestroyRequest(SQL1_HandleWord(request), r);
  DropPrepare(SQL1_HandleWord(plan), reinterpret_cast<SQL1_AccessPlan*>(plan.object));
  DestroyPath(SQL1_HandleWord(path), p);
  state.counters["rows_per_second"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

void BM_SqliteStep(benchmark::State& state) {
  sqlite3* db = nullptr;
  // No return is needed: after SkipWithError the loop runs no iterations, and sqlite3_close also
  // releases a handle whose open failed.
  if (sqlite3_open_v2(DatabaseFile().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    state.SkipWithError("sqlite could not open the database");
  const char* value = ValueFor(state.range(0));
  int64_t rows = 0;
  for (auto _ : state) {
    sqlite3_stmt* statement = nullptr;
    // Prepare, bind and finalize are inside the timed loop here, while the requester's plan is
    // prepared before its loop.
    if (!qbench::Require(
            state,
            sqlite3_prepare_v2(db, kQuery, -1, &statement, nullptr) == SQLITE_OK &&
                sqlite3_bind_text(statement, 1, value, -1, SQLITE_TRANSIENT) == SQLITE_OK,
            "sqlite could not prepare the query")) {
      sqlite3_finalize(statement);
      break;
    }
    int64_t stepped = 0;
    int status = SQLITE_ROW;
    while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_text(statement, 0));
      benchmark::DoNotOptimize(sqlite3_column_text(statement, 1));
      ++stepped;
    }
    sqlite3_finalize(statement);
    rows += stepped;
    // SQLITE_DONE is required as well as the count, since an error also ends the step loop.
    if (!qbench::Require(state, status == SQLITE_DONE && stepped == state.range(0),
                         "the steps brought other rows"))
      break;
  }
  sqlite3_close(db);
  state.counters["rows_per_second"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_RequesterFetch)->Arg(1)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqliteStep)->Arg(1)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

// The names are the function plus "/" and its Arg, so a changed Arg must be changed here and in
// ValueFor too.
QBENCH_MAIN({{"1 row: requester and stand-in / sqlite3_step", "BM_RequesterFetch/1",
              "BM_SqliteStep/1"},
             {"1,000 rows: requester and stand-in / sqlite3_step", "BM_RequesterFetch/1000",
              "BM_SqliteStep/1000"}})
