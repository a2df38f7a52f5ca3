// Rows fetched over the request base and the remote requester from the data-server
// double: 1 and 10,000 rows of one table through a request's open, fetch to the end and
// close, beside libpq fetching the same rows from a PostgreSQL of the run's (as nobody)
// and sqlite3_step over the double's own file; and the rows of an asynchronous request
// that come with its version-130 notification (one row block, so 300 rows) beside the
// same rows sampled and fetched from the server.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qlbcore/access_plan.h"
#include "qlbcore/cursor.h"
#include "qlbcore/interfaces.h"
#include "qlbcore/notify.h"
#include "qlbcore/path.h"
#include "qlbcore/requester.h"
#include "qlbcore/sqlda.h"
#include "qlbreq/paths.h"
#include "qlbreq/requester.h"
#include "qtest/child_process.h"
#include "qtest/postgres_peer.h"

namespace {

constexpr int kTableRows = 10000;
// A version-130 notification brings one row block, which must fit the rowset's buffer of
// the server's size (8192 bytes).
constexpr int kNotifiedRows = 300;

std::string Directory() {
  static const std::string directory = qbench::ScratchDirectory("bench-remote-fetch");
  return directory;
}

std::string Query(int64_t rows) {
  return "SELECT name, n FROM t WHERE n <= " + std::to_string(rows) + " ORDER BY n";
}

// The same table in both servers: name 'row' || n, n from 1 to kTableRows.
std::string Database() {
  static const std::string db = [] {
    const std::string path = Directory() + "/rows.db";
    sqlite3* handle = nullptr;
    if (sqlite3_open(path.c_str(), &handle) != SQLITE_OK) return std::string();
    const std::string sql =
        "CREATE TABLE rowsets(id INTEGER, statement TEXT);"
        "INSERT INTO rowsets VALUES(3, '" +
        Query(kNotifiedRows) +
        "');"
        "CREATE TABLE t(name TEXT, n INTEGER);"
        "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < " +
        std::to_string(kTableRows) + ") INSERT INTO t SELECT 'row' || i, i FROM k;";
    const bool made = sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(handle);
    return made ? path : std::string();
  }();
  return db;
}

int32_t StartPackages(SQL1_GlobalStore*) {
  if (int32_t status = vpi11int(); status != 0 && status != 4) return status;
  return vpa11int();
}
void EndPackages(SQL1_GlobalStore*) {
  vpa11trm();
  vpi11trm();
}

// The double for the program's life, and a path to it.
struct Double {
  Double() {
    if (Database().empty()) return;
    process = std::make_unique<qtest::ChildProcess>(
        std::vector<std::string>{QLB_DATASERVER_DOUBLE, "-db", Database(), "-calls", "no"});
    const std::string ready = process->WaitFor("READY port=", 20);
    if (ready.empty()) return;
    const std::string port = ready.substr(std::strlen("READY port="));
    std::thread([child = process.get()] {
      while (!child->Ended()) child->ReadLine(1);
    }).detach();
    SQL1_Credentials credentials{};
    std::memcpy(credentials.userId, "BENCH", 5);
    std::memcpy(credentials.password, "Bench-Pa55", 10);
    const std::string text = "RPX:{SOCKET=ip:127.0.0.1[" + port +
                             "]} JQ/DS:{SERVER=SRVR01 USERID=BENCH PASSWORD=Bench-Pa55}";
    if (qlbsqcrp(text.c_str(), &credentials, &path, 128, &StartPackages, &EndPackages) != 0)
      path = {};
  }
  SQL1_Path* Path() const { return reinterpret_cast<SQL1_Path*>(path.object); }
  std::unique_ptr<qtest::ChildProcess> process;
  SQL1_HANDLE path{};
};

Double& Server() {
  static auto* server = new Double();
  return *server;
}

// A request of one plan for the first `rows` rows, made once per row count.
struct Fetcher {
  explicit Fetcher(int64_t rows) {
    SQL1_Path* path = Server().Path();
    if (path == nullptr) return;
    const std::string text = Query(rows);
    if (Prepare(SQL1_HandleWord(Server().path), path, text.c_str(), &plan) != 0) return;
    if (CreateRequest(SQL1_HandleWord(Server().path), path, &request, 0, 0, nullptr, 0, 1, &plan,
                      &cursor, nullptr) != 0)
      request = {};
  }
  // Open, every row to 514, close: the rows delivered, or -1.
  int64_t FetchAll() {
    auto* r = reinterpret_cast<SQL1_Request*>(request.object);
    auto* c = reinterpret_cast<SQL1_Cursor*>(cursor.object);
    if (Open(SQL1_HandleWord(request), r) != 0) return -1;
    int64_t rows = 0;
    int32_t status;
    while ((status = Fetch(SQL1_HandleWord(cursor), c)) == 0) ++rows;
    if (Close(SQL1_HandleWord(request), r) != 0 || status != SQL1_NO_MORE_DATA) return -1;
    return rows;
  }
  SQL1_HANDLE plan{}, request{}, cursor{};
};

void BM_RemoteFetch(benchmark::State& state) {
  // Kept for the program's life, as the double and its path are.
  static auto* fetchers = new std::map<int64_t, std::unique_ptr<Fetcher>>();
  if (!qbench::Require(state, Server().path.object != nullptr, "no path to the double")) return;
  std::unique_ptr<Fetcher>& fetcher = (*fetchers)[state.range(0)];
  if (fetcher == nullptr) fetcher = std::make_unique<Fetcher>(state.range(0));
  if (!qbench::Require(state, fetcher->request.object != nullptr, "the request was not made"))
    return;
  for (auto _ : state)
    if (!qbench::Require(state, fetcher->FetchAll() == state.range(0), "rows missing")) break;
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RemoteFetch)->Arg(1)->Arg(kTableRows)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A double of version 130 for the notified rows, and a path to it made with sql1cpth,
// whose requester runs the notify server on its own listener (started in main).
struct NotifyingDouble {
  NotifyingDouble() {
    if (Database().empty()) return;
    process = std::make_unique<qtest::ChildProcess>(std::vector<std::string>{
        QLB_DATASERVER_DOUBLE, "-db", Database(), "-calls", "no", "-version", "130"});
    const std::string ready = process->WaitFor("READY port=", 20);
    if (ready.empty()) return;
    SQL1_Credentials credentials{};
    std::memcpy(credentials.userId, "BENCH", 5);
    std::memcpy(credentials.password, "Bench-Pa55", 10);
    const std::string text = "RPX:{SOCKET=ip:127.0.0.1[" +
                             ready.substr(std::strlen("READY port=")) +
                             "]} JQ/DS:{SERVER=SRVR01 USERID=BENCH PASSWORD=Bench-Pa55}";
    if (sql1cpth(text.c_str(), &credentials, &path) != 0) path = {};
  }
  SQL1_Path* Path() const { return reinterpret_cast<SQL1_Path*>(path.object); }
  std::unique_ptr<qtest::ChildProcess> process;
  SQL1_HANDLE path{};
};

NotifyingDouble& Notifying() {
  static auto* server = new NotifyingDouble();
  return *server;
}

std::atomic<int> g_notified{0};
void CountNotification(int32_t, uintptr_t) { ++g_notified; }

// The sampled request and the asynchronous one (made last: the double notifies the last
// request made), both of the file's rowset 3.
struct NotifiedFetchers {
  NotifiedFetchers() {
    SQL1_Path* path = Notifying().Path();
    if (path == nullptr) return;
    const std::string text = Query(kNotifiedRows);
    const uint32_t word = SQL1_HandleWord(Notifying().path);
    if (Prepare(word, path, text.c_str(), &plan) != 0) return;
    std::vector<unsigned char> block(SQL1_NOTIFICATION_BLOCK_SIZE, 0);
    const int32_t kind = SQL1_NOTIFY_EXIT;
    auto* exit = reinterpret_cast<void*>(&CountNotification);
    std::memcpy(block.data() + SQL1_NOTIFY_KIND, &kind, 4);
    std::memcpy(block.data() + SQL1_NOTIFY_TARGET, &exit, sizeof exit);
    if (CreateRequest(word, path, &sampled, 0, 0, nullptr, 0, 1, &plan, &sampledCursor, nullptr) !=
            0 ||
        CreateRequest(word, path, &notified, 0, 0, block.data(), 0, 1, &plan, &notifiedCursor,
                      nullptr) != 0)
      notified = {};
  }
  // Open, the notification when asked for, every row to 514, close: the rows, or -1.
  static int64_t FetchAll(const SQL1_HANDLE& request, const SQL1_HANDLE& cursor, bool notify) {
    auto* r = reinterpret_cast<SQL1_Request*>(request.object);
    auto* c = reinterpret_cast<SQL1_Cursor*>(cursor.object);
    const int before = g_notified.load();
    if (Open(SQL1_HandleWord(request), r) != 0) return -1;
    if (notify) {
      Notifying().process->Send("notify 130 0");
      if (Notifying().process->WaitFor("NOTIF", 10) != "NOTIFIED v=130 rc=0") return -1;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (g_notified.load() == before) {
        if (std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::yield();
      }
    }
    int64_t rows = 0;
    int32_t status;
    while ((status = Fetch(SQL1_HandleWord(cursor), c)) == 0) ++rows;
    if (Close(SQL1_HandleWord(request), r) != 0 || status != SQL1_NO_MORE_DATA) return -1;
    return rows;
  }
  SQL1_HANDLE plan{}, sampled{}, sampledCursor{}, notified{}, notifiedCursor{};
};

NotifiedFetchers& Notified() {
  static auto* fetchers = new NotifiedFetchers();
  return *fetchers;
}

// Open and fetch every row of the notified request (the rows that came with the
// version-130 notification, fetched with no send-buffer call) or of the sampled one.
void FetchRowsOfRowset3(benchmark::State& state, bool notified) {
  NotifiedFetchers& f = Notified();
  if (!qbench::Require(state, f.notified.object != nullptr, "the requests were not made")) return;
  for (auto _ : state) {
    const int64_t rows = notified ? NotifiedFetchers::FetchAll(f.notified, f.notifiedCursor, true)
                                  : NotifiedFetchers::FetchAll(f.sampled, f.sampledCursor, false);
    if (!qbench::Require(state, rows == state.range(0), "rows missing")) break;
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
void BM_NotifiedFetch(benchmark::State& state) { FetchRowsOfRowset3(state, true); }
BENCHMARK(BM_NotifiedFetch)->Arg(kNotifiedRows)->UseRealTime()->Unit(benchmark::kMicrosecond);
void BM_SampledFetch(benchmark::State& state) { FetchRowsOfRowset3(state, false); }
BENCHMARK(BM_SampledFetch)->Arg(kNotifiedRows)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_PostgresFetch(benchmark::State& state) {
  static qtest::PostgresPeer postgres;
  static const std::string why = postgres.Start(Directory() + "/pg", "benchadmin", "Bench-Pa55");
  if (!qbench::Require(state, why.empty(), why.c_str())) return;
  const std::string conninfo = "host=127.0.0.1 port=" + std::to_string(postgres.port()) +
                               " dbname=postgres user=benchadmin password=Bench-Pa55";
  static PGconn* connection = [&] {
    PGconn* c = PQconnectdb(conninfo.c_str());
    const std::string table =
        "DROP TABLE IF EXISTS t; CREATE TABLE t(name TEXT, n INTEGER);"
        "INSERT INTO t SELECT 'row' || i, i FROM generate_series(1, " +
        std::to_string(kTableRows) + ") AS i;";
    PQclear(PQexec(c, table.c_str()));
    return c;
  }();
  if (!qbench::Require(state, PQstatus(connection) == CONNECTION_OK, "no connection")) return;
  const std::string query = Query(state.range(0));
  for (auto _ : state) {
    std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(connection, query.c_str()),
                                                         PQclear);
    const int rows = PQntuples(result.get());
    for (int r = 0; r < rows; ++r) benchmark::DoNotOptimize(PQgetvalue(result.get(), r, 0));
    if (!qbench::Require(state, rows == state.range(0), "rows missing")) break;
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PostgresFetch)->Arg(1)->Arg(kTableRows)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_SqliteStep(benchmark::State& state) {
  sqlite3* db = nullptr;
  if (!qbench::Require(
          state,
          !Database().empty() &&
              sqlite3_open_v2(Database().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK,
          "no database"))
    return;
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, Query(state.range(0)).c_str(), -1, &statement, nullptr);
  for (auto _ : state) {
    int64_t rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_text(statement, 0));
      ++rows;
    }
    sqlite3_reset(statement);
    if (!qbench::Require(state, rows == state.range(0), "rows missing")) break;
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SqliteStep)->Arg(1)->Arg(kTableRows)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QTRB_INTERFACELIST", "!127.0.0.1", 0);
  setenv("QTRB_INTERFACELIST_IPV6", "!::1", 0);
  setenv("QTR_TRANSPORT",
         "ip.udp unsupportedkeywords:y request:1 ping:1 work:1 shortcontact:2 contact:5 http:0 "
         "https:0",
         0);
  setenv("QRP_DATAGRAM_REQUEST", "1", 0);
  // The requester with the notify server on its own listener, before any path starts it.
  if (sql1init(SQL1_OPTION_NOTIFY_SERVER) != 0) std::fprintf(stderr, "no notify server\n");
  return qbench::RunWithRatios(
      argc, argv,
      {{"time per fetch of all rows: remote request / libpq on PostgreSQL", "BM_RemoteFetch",
        "BM_PostgresFetch"},
       {"time per fetch of all rows: remote request / sqlite3_step on the double's file",
        "BM_RemoteFetch", "BM_SqliteStep"},
       {"time per open and fetch of all rows: rows with the version-130 notification / sampled "
        "rows",
        "BM_NotifiedFetch", "BM_SampledFetch", "", "", qbench::Better::kByFigure, "", true}});
}
