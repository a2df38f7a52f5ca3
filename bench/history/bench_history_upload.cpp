// Rows per second and megabytes per second of an export of 10^5 short-term history rows
// to the warehouse-proxy double on loopback, against socat copying the same file over
// loopback TCP; and of the same export end to end to the proxy's request handling (the
// export test server: the interface, the work queue and the array insert) over PostgreSQL
// and over SQLite, against psql's \copy and the sqlite3 shell's .import of the rows that
// landed. The ratios are printed from the same runs.
//
// The program sets up its settings, its history directory, the double, its own PostgreSQL
// and unixODBC's ini files before the first call of the history client (settings are read
// once per process). Each warehouse's server has a registry of its own, which names its
// data source.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qbscore/cry.h"
#include "qrp/qrp.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/odbc_ini.h"
#include "qtest/postgres_peer.h"
#include "qys/base.h"
#include "qys/settings.h"
#include "qysdb/stored_credentials.h"
#include "qyslink/qyslink.h"

namespace {

constexpr int kRows = 100000;
constexpr size_t kRowSize = 72;

constexpr const char* kUser = "benchuser";
constexpr const char* kPassword = "Bench-Pa55-w0rd";

std::string g_dir, g_route, g_notify;
int g_pass = 0;
qtest::PostgresPeer g_pg;

// kRows DSKTAB rows, their write time a second later on every pass so that each export
// finds all of them new.
void WriteHistory(int pass) {
  char now[16];
  JQExporterBase::genTimestamp(0, 0, 0, pass, now);
  std::vector<uint8_t> file(kRows * kRowSize, ' ');
  for (int i = 0; i < kRows; ++i) {
    uint8_t* row = &file[i * kRowSize];
    std::memset(row, 0, 4);
    char time[17];
    std::snprintf(time, sizeof time, "%.13s%03d", now, i % 1000);
    std::memcpy(row + 4, time, 16);
    std::memcpy(row + 20, "Primary:HOST:NT", 15);
    std::memcpy(row + 52, "C:", 2);
    uint32_t values[3] = {static_cast<uint32_t>(i % 100), static_cast<uint32_t>(10 + i), 900};
    std::memcpy(row + 60, values, sizeof values);  // little-endian host
  }
  qbench::WriteFile(g_dir + "/DSKTAB", std::string(file.begin(), file.end()));
}

void BM_UploadToProxyDouble(benchmark::State& state) {
  int64_t rows = 0, bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    WriteHistory(++g_pass);
    state.ResumeTiming();
    uint32_t status = QYS_ExportHistory(0, "DSKTAB", nullptr, "NO", "QRM", "DSKTAB", "WAREHOUSE",
                                        "DSKTAB", "Primary:HOST:NT", "", "qnduser", g_route.c_str(),
                                        g_notify.c_str(), nullptr, nullptr);
    if (status != 0) {
      state.SkipWithError(("export status " + std::to_string(status)).c_str());
      break;
    }
    rows += kRows;
    bytes += static_cast<int64_t>(kRows * kRowSize);
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsRate);
  state.SetBytesProcessed(bytes);
}

// socat's two ends are started, and connected, before the copy is timed, as the export's
// client and the double are running before an export: the time is the copy's, not the
// start of two programs. The sender copies what it reads from its input (the file's bytes)
// to the listener, which throws them away.
void BM_SocatCopy(benchmark::State& state) {
  int64_t bytes = 0;
  WriteHistory(0);
  std::ifstream in(g_dir + "/DSKTAB", std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() != kRows * kRowSize) return state.SkipWithError("the history file is short");
  for (auto _ : state) {
    state.PauseTiming();
    uint16_t port = qtest::FreeLoopbackPort(SOCK_STREAM);
    qtest::ChildProcess sink({"socat", "-u",
                              "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr",
                              "OPEN:/dev/null"});
    usleep(100000);  // the listener is up
    qtest::ChildProcess sender({"socat", "-u", "STDIN", "TCP:127.0.0.1:" + std::to_string(port)});
    usleep(100000);  // the sender has connected and waits for its input
    state.ResumeTiming();
    std::string none;
    const bool copied = sender.Exchange(file, &none, 120) && sender.Finish(20) == 0;
    state.PauseTiming();
    const int sunk = sink.Finish(20);
    state.ResumeTiming();
    if (!qbench::Require(state, copied && sunk == 0, "socat failed")) break;
    bytes += static_cast<int64_t>(kRows * kRowSize);
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(bytes / kRowSize), benchmark::Counter::kIsRate);
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsRate);
  state.SetBytesProcessed(bytes);
}

// ---- the proxy's request handling over a real warehouse -------------------------------

// One warehouse: its export test server, the route to it, the table the rows land in and
// those rows as a CSV file for the database's own loader.
struct Warehouse {
  const char* dsn;
  bool postgres;
  std::string registry;
  std::unique_ptr<qtest::ChildProcess> server;
  std::string route, table, csv;
};
Warehouse g_postgres{"BenchPg", true, "", nullptr, "", "", ""};
Warehouse g_sqlite{"BenchLite", false, "", nullptr, "", "", ""};

std::optional<std::string> Sql(const Warehouse& w, const std::string& sql) {
  if (w.postgres) return g_pg.Psql("SET search_path TO " + std::string(kUser) + "; " + sql);
  return qtest::RunProgram({"sqlite3", g_dir + "/bench.db"}, sql + "\n", 600);
}

std::string Value(const Warehouse& w, const std::string& sql) {
  std::string value = Sql(w, sql).value_or("");
  while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
  if (size_t cut = value.rfind('\n'); cut != std::string::npos) value.erase(0, cut + 1);
  return value;
}

// The server over the warehouse of w, its data source stored in a registry of its own.
std::string StartServer(Warehouse* w) {
  w->registry = g_dir + "/registry-" + w->dsn + ".db";
  std::string kept = getenv("QUENDAL_REGISTRY_DB");
  setenv("QUENDAL_REGISTRY_DB", w->registry.c_str(), 1);
  JQXCode stored = JQStoreConnectionParameters(w->dsn, kUser, kPassword);
  setenv("QUENDAL_REGISTRY_DB", kept.c_str(), 1);
  if (stored != 0) return std::string("cannot store the data source ") + w->dsn;
  // The array insert, as a warehouse that takes the rows of many agents is set up.
  std::vector<std::string> environment{"QFN_RAS1=ERROR (COMP:QYS ALL)",
                                       "QFN_TRACE_FILE=" + g_dir + "/" + w->dsn + ".trc",
                                       "QUENDAL_REGISTRY_DB=" + w->registry, "QYS_BATCH_USE=Y"};
  for (const char* n : {"KEYFILE_DIR", "ODBCSYSINI", "ODBCINI", "PXURTE_DIR", "QTRB_INTERFACELIST",
                        "QTRB_INTERFACELIST_IPV6", "QTR_TRANSPORT"})
    if (const char* v = getenv(n)) environment.push_back(std::string(n) + "=" + v);
  w->server = std::make_unique<qtest::ChildProcess>(std::vector<std::string>{QYS_EXPORT_SERVER},
                                                    environment, g_dir);
  std::string ready = w->server->WaitFor("READY", 60);
  if (ready.empty())
    return std::string("the export test server over ") + w->dsn +
           " did not start: " + w->server->seen();
  w->route = "ip:127.0.0.1[" + ready.substr(ready.find("port=") + 5) + "]";
  return "";
}

// One export of the whole file to the server, end to end: the create, the rows, the work
// queue's array insert and commit, and the status posted back.
void UploadTo(benchmark::State& state, Warehouse* w) {
  int64_t rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    WriteHistory(++g_pass);
    Sql(*w, "DELETE FROM \"WAREHOUSELOG\";");
    if (!w->table.empty()) Sql(*w, "DELETE FROM \"" + w->table + "\";");
    state.ResumeTiming();
    uint32_t status = QYS_ExportHistory(0, "DSKTAB", nullptr, "NO", "QRM", "DSKTAB", "WAREHOUSE",
                                        "DSKTAB", "Primary:HOST:NT", "", "qnduser",
                                        w->route.c_str(), g_notify.c_str(), nullptr, nullptr);
    state.PauseTiming();
    w->table = Value(*w, "SELECT DISTINCT rtrim(\"OBJECT\") FROM \"WAREHOUSELOG\";");
    std::string inserted = Value(*w, "SELECT sum(\"ROWSINSERTED\") FROM \"WAREHOUSELOG\";");
    state.ResumeTiming();
    if (status != 0 || inserted != std::to_string(kRows)) {
      state.SkipWithError(
          ("export status " + std::to_string(status) + ", rows " + inserted).c_str());
      break;
    }
    rows += kRows;
  }
  // The rows as the warehouse holds them, for the database's loader to load the same.
  if (!w->table.empty()) {
    w->csv = g_dir + "/" + w->dsn + ".csv";
    if (w->postgres)
      g_pg.Psql("\\copy " + std::string(kUser) + ".\"" + w->table + "\" TO '" + w->csv +
                "' WITH (FORMAT csv)");
    else
      Sql(*w, ".mode csv\n.once " + w->csv + "\nSELECT * FROM \"" + w->table + "\";");
  }
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
  state.counters["MB/s"] =
      benchmark::Counter(static_cast<double>(rows * kRowSize) / 1e6, benchmark::Counter::kIsRate);
}

// The database's own loader of the rows the export landed, into the same table.
void LoadWith(benchmark::State& state, Warehouse* w) {
  int64_t rows = 0;
  for (auto _ : state) {
    if (w->csv.empty()) {
      state.SkipWithError("the rows come from the export to the same warehouse, which runs first");
      break;
    }
    state.PauseTiming();
    Sql(*w, "DELETE FROM \"" + w->table + "\";");
    state.ResumeTiming();
    bool loaded =
        w->postgres ? g_pg.Psql("\\copy " + std::string(kUser) + ".\"" + w->table + "\" FROM '" +
                                w->csv + "' WITH (FORMAT csv)")
                          .has_value()
                    : Sql(*w, ".mode csv\n.import " + w->csv + " \"" + w->table + "\"").has_value();
    state.PauseTiming();
    std::string count = Value(*w, "SELECT count(*) FROM \"" + w->table + "\";");
    state.ResumeTiming();
    if (!loaded || count != std::to_string(kRows)) {
      state.SkipWithError(((w->postgres ? "psql \\copy" : "sqlite3 .import") +
                           std::string(" failed, rows ") + count)
                              .c_str());
      break;
    }
    rows += kRows;
  }
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
  state.counters["MB/s"] =
      benchmark::Counter(static_cast<double>(rows * kRowSize) / 1e6, benchmark::Counter::kIsRate);
}

void BM_UploadToProxyOnPostgres(benchmark::State& state) { UploadTo(state, &g_postgres); }
void BM_PsqlCopy(benchmark::State& state) { LoadWith(state, &g_postgres); }
void BM_UploadToProxyOnSqlite(benchmark::State& state) { UploadTo(state, &g_sqlite); }
void BM_SqliteImport(benchmark::State& state) { LoadWith(state, &g_sqlite); }

// Sets up the database peers: PostgreSQL on loopback with the bench's user, the ini files
// of both data sources, the cipher key of the stored passwords, and a server over each.
std::string StartWarehouses() {
  mkdir((g_dir + "/keys").c_str(), 0700);
  setenv("KEYFILE_DIR", (g_dir + "/keys").c_str(), 1);
  setenv("QUENDAL_REGISTRY_DB", (g_dir + "/registry.db").c_str(), 1);
  setenv("PXURTE_DIR", CIPHER_RUNTIME_DIR, 0);
  std::vector<unsigned char> key(32, 0x5a);
  if (CRY_SetKey("AES256", key.data(), 32) != 0) return "no cipher service (PXURTE_DIR)";
  if (system("command -v sqlite3 >/dev/null 2>&1") != 0) return "needs the sqlite3 shell";
  std::string why = g_pg.Start(g_dir + "/pg", "benchadmin", "Adm-Bench-Pa55");
  if (!why.empty()) return why;
  if (!g_pg.Psql(std::string("CREATE USER ") + kUser + " PASSWORD '" + kPassword +
                 "'; CREATE SCHEMA " + kUser + " AUTHORIZATION " + kUser + ";"))
    return "cannot make the bench's database user";
  why = qtest::WriteOdbcIni(
      g_dir,
      {{g_postgres.dsn,
        "PostgreSQL",
        {"Servername = 127.0.0.1", "Port = " + std::to_string(g_pg.port()), "Database = postgres"}},
       {g_sqlite.dsn, "SQLite3", {"Database = " + g_dir + "/bench.db", "Timeout = 100000"}}});
  if (!why.empty()) return why;
  for (Warehouse* w : {&g_postgres, &g_sqlite})
    if (std::string failed = StartServer(w); !failed.empty()) return failed;
  return "";
}

void StopWarehouses() {
  for (Warehouse* w : {&g_postgres, &g_sqlite}) {
    if (!w->server) continue;
    w->server->Send("quit");
    w->server->Finish(30);
  }
  g_pg.Stop();
}

BENCHMARK(BM_UploadToProxyDouble)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_SocatCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_UploadToProxyOnPostgres)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PsqlCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_UploadToProxyOnSqlite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SqliteImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (system("command -v socat >/dev/null 2>&1") != 0) {
    std::fprintf(stderr, "needs socat\n");
    return 1;
  }
  setenv("QTRB_INTERFACELIST", "!127.0.0.1", 1);
  setenv("QTRB_INTERFACELIST_IPV6", "!::1", 1);
  setenv("QTR_TRANSPORT", "ip.udp ip.pipe use:n ip6.pipe use:n ip6.udp use:n http:0 https:0", 1);
  setenv("QYS_EXPORTLIMIT", "1000000", 1);
  g_dir = qbench::ScratchDirectory("bench_history_upload");
  std::filesystem::copy_file(std::string(QUENDAL_SOURCE) + "/tests/fixtures/history/DSKTAB.hdr",
                             g_dir + "/DSKTAB.hdr");
  setenv("VEXO_HIST_DIR", g_dir.c_str(), 1);
  setenv("ATTRLIB", (std::string(QUENDAL_SOURCE) + "/tests/fixtures/history/attr").c_str(), 1);
  initGlobalParms("bench_history_upload");
  if (std::string why = StartWarehouses(); !why.empty()) {
    std::fprintf(stderr, "%s\n", why.c_str());
    StopWarehouses();
    return 1;
  }

  status__t st = 0;
  uint8_t address[104] = {};
  uint32_t length = sizeof address;
  rpc__use_family(2, address, &length, &st);
  g_notify = "ip:127.0.0.1[" + std::to_string(socket__inq_port(address, length, &st)) + "]";
  std::thread listener([] {
    status__t s = 0;
    rpc__listen(8, &s);
  });
  qtest::ChildProcess proxy({QYS_PROXY_DOUBLE, "-norows"});
  std::string ready = proxy.WaitFor("READY");
  g_route = "ip:127.0.0.1[" + ready.substr(ready.find("port=") + 5) + "]";
  // The double's reports are read away so that it never blocks on its output.
  std::thread drain([&proxy] {
    while (proxy.seen().size() < (1u << 30) && !proxy.ReadLine(3600).empty()) {
    }
  });

  int result = qbench::RunWithRatios(
      argc, argv,
      {{"MB/s of an export: history upload / socat", "BM_UploadToProxyDouble", "BM_SocatCopy",
        "MB/s"},
       {"rows/s of an export into PostgreSQL: history upload to the proxy / psql \\copy",
        "BM_UploadToProxyOnPostgres", "BM_PsqlCopy", "rows/s"},
       {"rows/s of an export into SQLite: history upload to the proxy / sqlite3 .import",
        "BM_UploadToProxyOnSqlite", "BM_SqliteImport", "rows/s"}},
      qbench::Placement::kUnpinnedAndPinned);
  StopWarehouses();
  proxy.Send("quit");
  drain.join();
  rpc__shutdown(&st);
  listener.join();
  return result;
}
