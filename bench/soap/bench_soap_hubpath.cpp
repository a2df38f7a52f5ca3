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
#include "soap_double.h"

namespace {

// Both benchmarks send the same query text to one database file, made on first use and then
// shared. One goes through a DS_SQLSelect to the double's process, the other steps SQLite inside
// this process, and each stops with an error if the row count is wrong. The double and its hub are
// also made on first use, so main sets the transport variables before it starts the benchmarks.
constexpr int kTableRows = 1000;

// n runs from 1 to kTableRows, so the limit is also the exact row count. The table has no index,
// so the one-row query still scans 1,000 rows on both sides.
std::string Query(int64_t rows) {
  return "SELECT name, n FROM t WHERE n <= " + std::to_string(rows) + " ORDER BY n";
}

std::string Database() {
  static const std::string db = soapbench::MakeDatabase("bench-soap-hubpath", kTableRows);
  return db;
}

soapbench::Double& Server() {
  // Never deleted, because the double's detached reader thread holds a plain pointer to the child
  // process. The hub stays null if the database or the double failed.
  static auto* server = new soapbench::Double(QLB_DATASERVER_DOUBLE, Database());
  return *server;
}

// One request of the engine's: the rows delivered, or -1.
int64_t Select(const std::string& sql) {
  DS_SQLSelect select(Server().hub.get(), sql.c_str());
  select.setUseSharedPath();
  if (select.login() != 0 || select.create() != 0 || select.open() != 0) return -1;
  int64_t rows = 0;
  // The longest value is "row1000", 8 bytes with its NUL.
  char value[64];
  int status;
  while ((status = select.fetch()) == 0) {
    if (select.fetch(0, value) != 0 || select.fetch(1, value) != 0) return -1;
    ++rows;
  }
  // Any other status means that the fetch loop ended on an error, so the rows counted so far are
  // not returned.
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
    // Prepared anew in each iteration, as Select builds a new request each time. If this fails,
    // the statement stays null, the step returns no row and the count check below reports it.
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
  // The last argument 0 keeps a value already set in the environment, so a run can be configured
  // from outside.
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
