// The data server's client calls over the RPC runtime on loopback, against the
// data-server double in its own process: a column count round trip, beside a call of the
// runtime's echo interface with a body of the same size and a libpq "SELECT 1" on a
// PostgreSQL of the run's (as nobody); and a 60 KB send-buffer reply from a little-endian
// and from a big-endian server.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "echo_interface.h"
#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qlbreq/jqdsip.h"
#include "qrp/qrp.h"
#include "qtest/child_process.h"
#include "qtest/postgres_peer.h"

namespace {

constexpr uint32_t kSmallRowset = 3;
constexpr uint32_t kLargeRowset = 4;
// The large rowset's rows: values of 96 characters, each after its 4-byte length, behind
// the 4-byte row count, about 60 KB in all. The double fills a buffer with at most 60,000
// bytes, so that the whole rowset comes in one buffer, the last (status 510).
constexpr int kLargeRows = 590;
constexpr int kLargeBufferBytes = 4 + kLargeRows * (4 + 96);
constexpr size_t kLargestBuffer = 65535;

std::string Directory() {
  static const std::string directory = qbench::ScratchDirectory("bench-dataserver");
  return directory;
}

// The rows the double answers from: kLargeRows values of 96 characters in the large rowset.
std::string Rows() {
  static const std::string db = [] {
    const std::string path = Directory() + "/rows.db";
    sqlite3* handle = nullptr;
    if (sqlite3_open(path.c_str(), &handle) != SQLITE_OK) return std::string();
    const std::string script =
        "CREATE TABLE rowsets(id INTEGER, statement TEXT);"
        "CREATE TABLE t(v TEXT);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(kLargeRows) +
        ") INSERT INTO t SELECT printf('%096d', i) FROM n;"
        "INSERT INTO rowsets VALUES(3, 'SELECT 1 AS one, 2 AS two');"
        "INSERT INTO rowsets VALUES(4, 'SELECT v FROM t');";
    const bool made = sqlite3_exec(handle, script.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(handle);
    return made ? path : std::string();
  }();
  return db;
}

// A double of the given sender and a binding to it, for the program's life.
struct DoubleServer {
  explicit DoubleServer(const char* sender)
      : process({QLB_DATASERVER_DOUBLE, "-db", Rows(), "-sender", sender, "-calls", "no"}) {
    const std::string ready = process.WaitFor("READY port=", 20);
    if (ready.empty()) return;
    uint8_t address[104];
    uint32_t length = sizeof address;
    status__t st = 0;
    socket__from_name(2, "127.0.0.1", 9, static_cast<uint32_t>(std::stoul(ready.substr(11))),
                      address, &length, &st);
    if (st == 0) binding = rpc__bind(&uuid__nil, address, length, &st);
    if (st != 0) binding = nullptr;
  }
  qtest::ChildProcess process;
  handle_t binding = nullptr;
};

DoubleServer& LittleEndian() {
  static auto* server = new DoubleServer("le");
  return *server;
}
DoubleServer& BigEndian() {
  static auto* server = new DoubleServer("be");
  return *server;
}

void BM_GetColumnCount(benchmark::State& state) {
  handle_t h = LittleEndian().binding;
  if (!qbench::Require(state, h != nullptr, "the double did not start")) return;
  uint32_t count = 0;
  for (auto _ : state)
    if (!qbench::Require(state, JQDSIP_GetColumnCount(h, kSmallRowset, &count) == 0 && count == 2,
                         "the column count failed"))
      break;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetColumnCount)->UseRealTime();

struct EchoServer {
  uint8_t address[104] = {};
  uint32_t length = sizeof address;
  handle_t binding = nullptr;
  EchoServer() {
    status__t st = 0;
    rpc__register(&echo::kSpec, echo::ServerEpv(), &st);
    rpc__use_family(2, address, &length, &st);
    std::thread([] {
      status__t s = 0;
      rpc__listen(4, &s);
    }).detach();
    binding = rpc__bind(&uuid__nil, address, length, &st);
  }
};

// The same round trip on the runtime's echo interface: a 4-byte request (the rowset id),
// a 12-byte reply (count, status, return value).
void BM_EchoCall(benchmark::State& state) {
  static auto* server = new EchoServer();
  const std::vector<uint8_t> body(4, 0);
  std::vector<uint8_t> reply;
  for (auto _ : state)
    if (!qbench::Require(state,
                         echo::TryCall(server->binding, 0, body, &reply, QRP_SAR_IDEMPOTENT) == 0,
                         "the echo call failed"))
      break;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EchoCall)->UseRealTime();

void BM_PostgresSelectOne(benchmark::State& state) {
  static qtest::PostgresPeer postgres;
  static const std::string why = postgres.Start(Directory() + "/pg", "benchadmin", "Bench-Pa55");
  if (!qbench::Require(state, why.empty(), why.c_str())) return;
  const std::string conninfo = "host=127.0.0.1 port=" + std::to_string(postgres.port()) +
                               " dbname=postgres user=benchadmin password=Bench-Pa55";
  std::unique_ptr<PGconn, decltype(&PQfinish)> connection(PQconnectdb(conninfo.c_str()), PQfinish);
  if (!qbench::Require(state, PQstatus(connection.get()) == CONNECTION_OK, "no connection")) return;
  for (auto _ : state) {
    std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(connection.get(), "SELECT 1"),
                                                         PQclear);
    if (!qbench::Require(state, PQresultStatus(result.get()) == PGRES_TUPLES_OK, "SELECT failed"))
      break;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostgresSelectOne)->UseRealTime();

void SendBuffer(benchmark::State& state, DoubleServer& server) {
  if (!qbench::Require(state, server.binding != nullptr, "the double did not start")) return;
  std::vector<uint8_t> area(kLargestBuffer);
  for (auto _ : state) {
    JQDS_DataBuffer buffer{1, -1, static_cast<int32_t>(kLargestBuffer) - 1, area.data()};
    if (!qbench::Require(state,
                         JQDSIP_SendBuffer(server.binding, kLargeRowset, &buffer) == 510 &&
                             buffer.length + 1 == kLargeBufferBytes,
                         "the send-buffer call failed"))
      break;
    state.SetBytesProcessed(state.bytes_processed() + buffer.length + 1);
  }
}

void BM_SendBuffer60KLittleEndian(benchmark::State& state) { SendBuffer(state, LittleEndian()); }
void BM_SendBuffer60KBigEndian(benchmark::State& state) { SendBuffer(state, BigEndian()); }
BENCHMARK(BM_SendBuffer60KLittleEndian)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SendBuffer60KBigEndian)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QTRB_INTERFACELIST", "!127.0.0.1", 0);
  setenv("QTRB_INTERFACELIST_IPV6", "!::1", 0);
  setenv("QTR_TRANSPORT", "ip.udp http:0 https:0", 0);
  return qbench::RunWithRatios(
      argc, argv,
      {{"time per call: column count / echo call", "BM_GetColumnCount", "BM_EchoCall"},
       {"time per call: column count / PostgreSQL SELECT 1", "BM_GetColumnCount",
        "BM_PostgresSelectOne"},
       {"time per 60 KB buffer: big-endian / little-endian server", "BM_SendBuffer60KBigEndian",
        "BM_SendBuffer60KLittleEndian"}});
}
