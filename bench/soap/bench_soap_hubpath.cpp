// A SELECT of 1 and 1,000 rows through the engine's data-server request (login on the
// hub's shared path, create, open, fetch to the end, close), the remote requester and the
// data-server double, beside the same SELECT stepped through SQLite's C API on the
// double's own file.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qsoap/ds_request.h"
#include "qsoap/hub.h"
#include "qtest/child_process.h"
#include "qtest/test_directory.h"

namespace {

constexpr int kTableRows = 1000;

std::string Query(int64_t rows) {
  return "SELECT name, n FROM t WHERE n <= " + std::to_string(rows) + " ORDER BY n";
}

std::string Database() {
  static const std::string db = [] {
    const std::string path = qtest::FreshDirectory("bench-soap-hubpath") + "/rows.db";
    sqlite3* handle = nullptr;
    if (sqlite3_open(path.c_str(), &handle) != SQLITE_OK) return std::string();
    const std::string sql =
        "CREATE TABLE rowsets(id INTEGER, statement TEXT);"
        "CREATE TABLE t(name TEXT, n INTEGER);"
        "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < " +
        std::to_string(kTableRows) + ") INSERT INTO t SELECT 'row' || i, i FROM k;";
    const bool made = sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(handle);
    return made ? path : std::string();
  }();
  return db;
}

// The double for the program's life (a UTF-8 server that does not check user ids), and
// the hub entry whose path leads to it.
struct Double {
  Double() {
    if (Database().empty()) return;
    process = std::make_unique<qtest::ChildProcess>(
        std::vector<std::string>{QLB_DATASERVER_DOUBLE, "-db", Database(), "-calls", "no",
                                 "-version", "360", "-reserved1", "16777488"});
    const std::string ready = process->WaitFor("READY port=", 20);
    if (ready.empty()) return;
    std::thread([child = process.get()] {
      while (!child->Ended()) child->ReadLine(1);
    }).detach();
    hub = std::make_unique<WSQL_Hub>("HUB_BENCH", "soap", "bench", nullptr);
    hub->setServerPath(("ip:127.0.0.1[" + ready.substr(std::strlen("READY port=")) + "]").c_str(),
                       "HUB_BENCH");
  }
  std::unique_ptr<qtest::ChildProcess> process;
  std::unique_ptr<WSQL_Hub> hub;
};

Double& Server() {
  static auto* server = new Double();
  return *server;
}

// One request of the engine's: the rows delivered, or -1.
int64_t Select(const std::string& sql) {
  DS_SQLSelect select(Server().hub.get(), sql.c_str());
  select.setUseSharedPath();
  if (select.login() != 0 || select.create() != 0 || select.open() != 0) return -1;
  int64_t rows = 0;
  char value[64];
  int status;
  while ((status = select.fetch()) == 0) {
    if (select.fetch(0, value) != 0 || select.fetch(1, value) != 0) return -1;
    ++rows;
  }
  if (status != SQL1_NO_MORE_DATA || select.close() != 0) return -1;
  return rows;
}

void BM_HubPathSelect(benchmark::State& state) {
  if (!qbench::Require(state, Server().hub != nullptr, "the double did not start")) return;
  const std::string sql = Query(state.range(0));
  for (auto _ : state)
    if (!qbench::Require(state, Select(sql) == state.range(0), "rows missing")) break;
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HubPathSelect)->Arg(1)->Arg(kTableRows)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_SqliteSelect(benchmark::State& state) {
  sqlite3* db = nullptr;
  if (!qbench::Require(state, sqlite3_open(Database().c_str(), &db) == SQLITE_OK, "no file"))
    return;
  const std::string sql = Query(state.range(0));
  for (auto _ : state) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
    int64_t rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_text(statement, 0));
      benchmark::DoNotOptimize(sqlite3_column_text(statement, 1));
      ++rows;
    }
    sqlite3_finalize(statement);
    if (!qbench::Require(state, rows == state.range(0), "rows missing")) break;
  }
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SqliteSelect)->Arg(1)->Arg(kTableRows)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QTRB_INTERFACELIST", "!127.0.0.1", 0);
  setenv("QTRB_INTERFACELIST_IPV6", "!::1", 0);
  setenv("QTR_TRANSPORT",
         "ip.udp unsupportedkeywords:y request:1 ping:1 work:1 shortcontact:2 contact:5 http:0 "
         "https:0",
         0);
  setenv("QRP_DATAGRAM_REQUEST", "1", 0);
  return qbench::RunWithRatios(
      argc, argv,
      {{"time per SELECT of all rows: DS_SQLSelect over the hub's path / sqlite3_step on the "
        "double's file",
        "BM_HubPathSelect", "BM_SqliteSelect"}});
}
