// A JQ_Get-shaped request of 1 and 1,000 rows through the engine's web-services request
// (set-up of a ready statement, logon on the hub's shared path, fetch, the TABLE element
// written into the response text), the remote requester and the data-server double,
// beside the same SELECT stepped through SQLite's C API with its rows printed as XML by
// printf. The peak resident size after a 10,000-row answer is reported as a counter.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qclcore/text_buffer.h"
#include "qsoap/hub.h"
#include "qsoap/web_request.h"
#include "recording_request.h"
#include "soap_double.h"

namespace {

constexpr int kTableRows = 10000;

std::string Query(int64_t rows) {
  return "SELECT name, n FROM t WHERE n <= " + std::to_string(rows) + " ORDER BY n";
}

std::string Database() {
  static const std::string db = soapbench::MakeDatabase("bench-soap-requests", kTableRows);
  return db;
}

soapbench::Double& Server() {
  static auto* server = new soapbench::Double(QLB_DATASERVER_DOUBLE, Database());
  return *server;
}

WSQL_RequestRegistry& Registry() {
  static auto* registry = new WSQL_RequestRegistry();
  return *registry;
}

// One call: the length of the answer written, or 0.
size_t Request(const std::string& sql) {
  soaptest::RecordingRequest http;
  WSQL_Request request(Server().hub.get(), &http, Registry());
  if (request.InitializeAuxReq(sql.c_str()) != 0 || request.Start() != 0) return 0;
  int status = request.Fetch("start", 1);
  request.Done(status);
  return status == 0 ? http.textBuffer()->length() : 0;
}

void BM_WebRequest(benchmark::State& state) {
  if (!qbench::Require(state, Server().hub != nullptr, "the double did not start")) return;
  const std::string sql = Query(state.range(0));
  for (auto _ : state)
    if (!qbench::Require(state, Request(sql) != 0, "the request failed")) break;
  state.SetItemsProcessed(state.iterations() * state.range(0));
  if (state.range(0) == kTableRows) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_kb"] = static_cast<double>(usage.ru_maxrss);
  }
}
BENCHMARK(BM_WebRequest)
    ->Arg(1)
    ->Arg(1000)
    ->Arg(kTableRows)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_SqlitePrintf(benchmark::State& state) {
  sqlite3* db = nullptr;
  if (!qbench::Require(state, sqlite3_open(Database().c_str(), &db) == SQLITE_OK, "no file"))
    return;
  const std::string sql = Query(state.range(0));
  std::string out;
  char row[256];
  for (auto _ : state) {
    out.clear();
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
    int64_t rows = 0;
    out += "<TABLE name=\"\">\n<OBJECT></OBJECT>\n<DATA>\n";
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::snprintf(row, sizeof row, "<ROW>\n<name>%s</name>\n<n dt=\"number\">%s</n>\n</ROW>\n",
                    reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                    reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
      out += row;
      ++rows;
    }
    out += "</DATA>\n</TABLE>\n";
    sqlite3_finalize(statement);
    benchmark::DoNotOptimize(out.data());
    if (!qbench::Require(state, rows == state.range(0), "rows missing")) break;
  }
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SqlitePrintf)
    ->Arg(1)
    ->Arg(1000)
    ->Arg(kTableRows)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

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
      {{"time per JQ_Get-shaped call: WSQL_Request over the hub's path (build, fetch, write) / "
        "sqlite3_step with printf to XML",
        "BM_WebRequest", "BM_SqlitePrintf"}});
}
