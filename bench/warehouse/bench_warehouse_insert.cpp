// Rows per second of 100,000 ten-column rows from a memory source into PostgreSQL and into
// SQLite through the array-insert exporter and the row exporter, against psql's \copy and
// the sqlite3 shell's .import of the same rows from a CSV file; the ratios come from the
// same runs, with the exporters' check for a sample committed already and without it. Beside
// them, 100,000 rows of a short-term history file exported by the real
// history client over RPC to the proxy's request handling (the export test server: the
// interface, the work queue and the array insert) into PostgreSQL, against psql's \copy of
// the same rows. The program starts its own PostgreSQL on loopback and points unixODBC at
// its own ini files.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "memory_source.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qbscore/cry.h"
#include "qrp/qrp.h"
#include "qtest/child_process.h"
#include "qtest/odbc_ini.h"
#include "qtest/postgres_peer.h"
#include "qys/platform.h"
#include "qys/settings.h"
#include "qysdb/odbc.h"
#include "qysdb/row_exporter.h"
#include "qysdb/stored_credentials.h"
#include "qyslink/qyslink.h"

namespace {

constexpr int kRows = 100000;
constexpr const char* kUser = "benchuser";
constexpr const char* kPassword = "Bench-Pa55-w0rd";

std::string g_dir;
qtest::PostgresPeer g_pg;
std::vector<std::vector<uint8_t>> g_rows;

struct Database {
  const char* dsn;
  std::unique_ptr<JQODBC> object;
  std::unique_ptr<JQCnxPool> pool;
};
Database g_postgres{"BenchPg", nullptr, nullptr};
Database g_sqlite{"BenchLite", nullptr, nullptr};

// TMZDIFF, WRITETIME, ORIGINNODE, VALUE, NOTE and five integers: ten columns, 100 bytes.
std::vector<whpeer::MemoryColumn> TenColumns() {
  std::vector<whpeer::MemoryColumn> columns = whpeer::BasicColumns();
  const char* names[] = {"C1", "C2", "C3", "C4", "C5"};
  for (int i = 0; i < 5; ++i)
    columns.push_back({names[i], QYS_DS_INTEGER, static_cast<int16_t>(80 + 4 * i), 4});
  return columns;
}

void MakeRows() {
  for (int i = 0; i < kRows; ++i) {
    char stamp[24];
    std::snprintf(stamp, sizeof stamp, "1251219%02d%02d%02d%03d", i / 3600000 % 24, i / 60000 % 60,
                  i / 1000 % 60, i % 1000);
    std::vector<uint8_t> row = whpeer::BasicRow(i, stamp, "note" + std::to_string(i), 100);
    for (int c = 0; c < 5; ++c) {
      uint32_t v = static_cast<uint32_t>(i * 10 + c);
      std::memcpy(row.data() + 80 + 4 * c, &v, 4);  // little-endian host
    }
    g_rows.push_back(std::move(row));
  }
  std::ofstream csv(g_dir + "/rows.csv");
  for (int i = 0; i < kRows; ++i) {
    csv << 0 << ',' << std::string(reinterpret_cast<const char*>(g_rows[i].data() + 4), 16)
        << ",Primary:HOST:NT," << i << ",note" << i;
    for (int c = 0; c < 5; ++c) csv << ',' << i * 10 + c;
    csv << '\n';
  }
}

// The warehouse's data source in the registry, as the database objects read it.
void StoreDataSource(const Database* db) { JQStoreConnectionParameters(db->dsn, kUser, kPassword); }

// The database object of one data source, initialised, with its own pool of one.
bool Prepare(Database* db) {
  StoreDataSource(db);
  db->object = std::make_unique<JQODBC>();
  db->pool = std::make_unique<JQCnxPool>(1);
  TheDBCBase = db->object.get();
  TheCnxPool = db->pool.get();
  JQCnxBase* cnx = db->pool->getCnx();
  bool ready = db->object->initializeDatabase(cnx) == 0;
  db->object->releaseCnx(cnx);
  return ready;
}

void Use(Database* db) {
  TheDBCBase = db->object.get();
  TheCnxPool = db->pool.get();
}

bool Psql(const std::string& sql) {
  return g_pg.Psql("SET search_path TO " + std::string(kUser) + "; " + sql).has_value();
}
bool Sqlite(const std::string& script) {
  return qtest::RunProgram({"sqlite3", g_dir + "/bench.db"}, script, 600).has_value();
}

void Clear(Database* db) {
  if (db == &g_postgres)
    Psql("DELETE FROM \"BENCH\"; DELETE FROM \"WAREHOUSELOG\"");
  else
    Sqlite("DELETE FROM \"BENCH\"; DELETE FROM \"WAREHOUSELOG\";\n");
}

// With doubleCheck the exporter asks, before its commit, whether the sample is in the
// warehouse already (QYS_SKIP_COMMITTED_SAMPLES, on by default); without it, as before.
void Export(benchmark::State& state, Database* db, bool batch, bool doubleCheck = true) {
  Use(db);
  if (!doubleCheck) setenv("QYS_SKIP_COMMITTED_SAMPLES", "N", 1);
  int64_t rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Clear(db);
    whpeer::MemorySource source("BENCH", TenColumns(), g_rows);
    source.setTimes(time(nullptr), time(nullptr));
    std::unique_ptr<JQDBExporter> exporter = batch ? std::make_unique<JQODBCRowExporter>(nullptr)
                                                   : std::make_unique<JQDBExporter>(nullptr);
    exporter->initInstance();
    state.ResumeTiming();
    int32_t exported = 0;
    JQXCode status = exporter->driveExport(&source, QYS_FORMAT_BINARY, &exported);
    if (status != 0 || exported != kRows) {
      state.SkipWithError(("export status " + std::to_string(status)).c_str());
      break;
    }
    rows += kRows;
  }
  unsetenv("QYS_SKIP_COMMITTED_SAMPLES");
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

void BM_PostgresArrayInsert(benchmark::State& state) { Export(state, &g_postgres, true); }
void BM_PostgresRowInsert(benchmark::State& state) { Export(state, &g_postgres, false); }
void BM_SqliteArrayInsert(benchmark::State& state) { Export(state, &g_sqlite, true); }
void BM_SqliteRowInsert(benchmark::State& state) { Export(state, &g_sqlite, false); }
void BM_PostgresArrayInsertNoDoubleCheck(benchmark::State& state) {
  Export(state, &g_postgres, true, false);
}
void BM_PostgresRowInsertNoDoubleCheck(benchmark::State& state) {
  Export(state, &g_postgres, false, false);
}
void BM_SqliteArrayInsertNoDoubleCheck(benchmark::State& state) {
  Export(state, &g_sqlite, true, false);
}
void BM_SqliteRowInsertNoDoubleCheck(benchmark::State& state) {
  Export(state, &g_sqlite, false, false);
}

void BM_PsqlCopy(benchmark::State& state) {
  int64_t rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Clear(&g_postgres);
    state.ResumeTiming();
    // A meta-command stands alone in its command: the table by its schema.
    if (!g_pg.Psql("\\copy " + std::string(kUser) +
                   ".\"BENCH\" (\"TMZDIFF\", \"WRITETIME\", \"ORIGINNODE\", \"VALUE\", \"NOTE\", "
                   "\"C1\", \"C2\", \"C3\", \"C4\", \"C5\") FROM '" +
                   g_dir + "/rows.csv' WITH (FORMAT csv)")) {
      state.SkipWithError("psql \\copy failed");
      break;
    }
    rows += kRows;
  }
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

void BM_SqliteImport(benchmark::State& state) {
  int64_t rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Clear(&g_sqlite);
    state.ResumeTiming();
    if (!Sqlite(".mode csv\n.import " + g_dir + "/rows.csv BENCH\n")) {
      state.SkipWithError("sqlite3 .import failed");
      break;
    }
    rows += kRows;
  }
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

// ---- the history client over RPC -------------------------------------------------------

// A DSKTAB row as the history writer lays it out (72 bytes), its write time ending in the
// row's index, so that every row is new to the client's export mark.
std::string DiskRow(int index) {
  std::string row(72, ' ');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) row[at + i] = static_cast<char>(v >> (8 * i));
  };
  put32(0, 0);
  char time[17];
  std::snprintf(time, sizeof time, "1261217%09d", index);
  std::memcpy(&row[4], time, 16);
  std::memcpy(&row[20], "Primary:HOST:NT", 15);
  std::memcpy(&row[52], "C:", 2);
  put32(60, static_cast<uint32_t>(index % 100));
  put32(64, static_cast<uint32_t>(10 + index));
  put32(68, 900);
  return row;
}

// The export test server over the PostgreSQL warehouse, this process's listener for the
// client's status callback, and the history folder with the rows.
struct HistoryRoute {
  std::unique_ptr<qtest::ChildProcess> server;
  std::string route, notify, folder, table, csv;
  std::thread listener;
};
HistoryRoute g_history;

std::string StartHistoryRoute() {
  HistoryRoute& h = g_history;
  h.folder = g_dir + "/hist";
  std::filesystem::create_directories(h.folder);
  const std::string fixtures = std::string(QUENDAL_SOURCE) + "/tests/fixtures/history";
  std::filesystem::copy_file(fixtures + "/DSKTAB.hdr", h.folder + "/DSKTAB.hdr");
  {
    std::ofstream file(h.folder + "/DSKTAB", std::ios::binary);
    for (int i = 0; i < kRows; ++i) file << DiskRow(i);
  }
  setenv("VEXO_HIST_DIR", h.folder.c_str(), 1);
  setenv("ATTRLIB", (fixtures + "/attr").c_str(), 1);
  setenv("QYS_EXPORTLIMIT", std::to_string(2 * kRows).c_str(), 1);
  status__t st = 0;
  uint8_t address[104] = {};
  uint32_t length = sizeof address;
  rpc__use_family(2, address, &length, &st);
  if (st != 0) return "no listening endpoint for the status callback";
  h.notify = "ip:127.0.0.1[" + std::to_string(socket__inq_port(address, length, &st)) + "]";
  h.listener = std::thread([] {
    status__t s = 0;
    rpc__listen(8, &s);
  });
  // The server's warehouse is PostgreSQL's data source.
  StoreDataSource(&g_postgres);
  // The array insert, as the history upload's server runs it: without QYS_BATCH_USE the
  // server takes the row exporter, one insert a row.
  std::vector<std::string> environment{"QFN_RAS1=ERROR (COMP:QYS ALL)",
                                       "QFN_TRACE_FILE=" + g_dir + "/server.trc",
                                       "QYS_BATCH_USE=Y"};
  for (const char* n : {"KEYFILE_DIR", "QUENDAL_REGISTRY_DB", "ODBCSYSINI", "ODBCINI", "PXURTE_DIR",
                        "QTRB_INTERFACELIST", "QTRB_INTERFACELIST_IPV6", "QTR_TRANSPORT"})
    if (const char* v = getenv(n)) environment.push_back(std::string(n) + "=" + v);
  h.server = std::make_unique<qtest::ChildProcess>(std::vector<std::string>{QYS_EXPORT_SERVER},
                                                   environment, g_dir);
  std::string ready = h.server->WaitFor("READY", 60);
  if (ready.empty()) return "the export test server did not start: " + h.server->seen();
  h.route = "ip:127.0.0.1[" + ready.substr(ready.find("port=") + 5) + "]";
  return "";
}

void StopHistoryRoute() {
  HistoryRoute& h = g_history;
  if (h.server) {
    h.server->Send("quit");
    h.server->Finish(30);
  }
  if (h.listener.joinable()) {
    status__t st = 0;
    rpc__shutdown(&st);
    h.listener.join();
  }
}

std::string PsqlValue(const std::string& sql) {
  std::optional<std::string> out =
      g_pg.Psql("SET search_path TO " + std::string(kUser) + "; " + sql);
  std::string value = out.value_or("");
  while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
  return value;
}

// One export of the whole file: create, 100,000 rows in buffers, the work queue's run of
// the array insert and the status post back, as the agent's history upload does it.
void BM_PostgresHistoryClient(benchmark::State& state) {
  HistoryRoute& h = g_history;
  int64_t rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Every row new again: no export mark, no rows of an earlier iteration.
    std::filesystem::remove(h.folder + "/qysexp.cfg");
    Psql("DELETE FROM \"WAREHOUSELOG\"");
    if (!h.table.empty()) Psql("DELETE FROM \"" + h.table + "\"");
    state.ResumeTiming();
    uint32_t status = QYS_ExportHistory(0, "DSKTAB", nullptr, nullptr, "QRM", "DSKTAB", "WAREHOUSE",
                                        "DSKTAB", "Primary:HOST:NT", "", "qnduser", h.route.c_str(),
                                        h.notify.c_str(), nullptr, nullptr);
    state.PauseTiming();
    h.table = PsqlValue("SELECT DISTINCT rtrim(\"OBJECT\") FROM \"WAREHOUSELOG\";");
    std::string inserted = PsqlValue("SELECT sum(\"ROWSINSERTED\") FROM \"WAREHOUSELOG\";");
    state.ResumeTiming();
    if (status != 0 || inserted != std::to_string(kRows)) {
      state.SkipWithError(
          ("history export status " + std::to_string(status) + ", rows " + inserted).c_str());
      break;
    }
    rows += kRows;
  }
  // The rows as the warehouse holds them, for psql to load the same.
  if (!h.table.empty()) {
    h.csv = g_dir + "/history.csv";
    g_pg.Psql("\\copy " + std::string(kUser) + ".\"" + h.table + "\" TO '" + h.csv +
              "' WITH (FORMAT csv)");
  }
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

void BM_PsqlCopyHistoryRows(benchmark::State& state) {
  HistoryRoute& h = g_history;
  int64_t rows = 0;
  for (auto _ : state) {
    if (h.csv.empty()) {
      state.SkipWithError("the rows come from BM_PostgresHistoryClient, which runs first");
      break;
    }
    state.PauseTiming();
    Psql("DELETE FROM \"" + h.table + "\"");
    state.ResumeTiming();
    if (!g_pg.Psql("\\copy " + std::string(kUser) + ".\"" + h.table + "\" FROM '" + h.csv +
                   "' WITH (FORMAT csv)")) {
      state.SkipWithError("psql \\copy failed");
      break;
    }
    rows += kRows;
  }
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_PostgresArrayInsert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PostgresRowInsert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PostgresArrayInsertNoDoubleCheck)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_PostgresRowInsertNoDoubleCheck)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_PsqlCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SqliteArrayInsert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SqliteRowInsert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SqliteArrayInsertNoDoubleCheck)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_SqliteRowInsertNoDoubleCheck)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_SqliteImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PostgresHistoryClient)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PsqlCopyHistoryRows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  // The runtime's transport on loopback alone, for the history client and its callback.
  setenv("QTRB_INTERFACELIST", "!127.0.0.1", 0);
  setenv("QTRB_INTERFACELIST_IPV6", "!::1", 0);
  setenv("QTR_TRANSPORT", "ip.udp ip.pipe use:n ip6.pipe use:n ip6.udp use:n http:0 https:0", 0);
  g_dir = qbench::ScratchDirectory("bench_warehouse_insert");
  mkdir((g_dir + "/keys").c_str(), 0700);
  setenv("KEYFILE_DIR", (g_dir + "/keys").c_str(), 1);
  setenv("QUENDAL_REGISTRY_DB", (g_dir + "/registry.db").c_str(), 1);
  // The cipher service's runtime the build found, unless the caller names another.
  setenv("PXURTE_DIR", CIPHER_RUNTIME_DIR, 0);
  std::vector<unsigned char> key(32, 0x5a);
  if (CRY_SetKey("AES256", key.data(), 32) != 0) {
    std::fprintf(stderr, "no cipher service (PXURTE_DIR)\n");
    return 1;
  }
  initGlobalParms("qysbench");
  std::string why = g_pg.Start(g_dir + "/pg", "benchadmin", "Adm-Bench-Pa55");
  if (!why.empty()) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }
  g_pg.Psql(std::string("CREATE USER ") + kUser + " PASSWORD '" + kPassword + "'; CREATE SCHEMA " +
            kUser + " AUTHORIZATION " + kUser + ";");
  why = qtest::WriteOdbcIni(
      g_dir,
      {{g_postgres.dsn,
        "PostgreSQL",
        {"Servername = 127.0.0.1", "Port = " + std::to_string(g_pg.port()), "Database = postgres"}},
       {g_sqlite.dsn, "SQLite3", {"Database = " + g_dir + "/bench.db", "Timeout = 100000"}}});
  if (!why.empty() || !Prepare(&g_postgres) || !Prepare(&g_sqlite)) {
    std::fprintf(stderr, "cannot prepare the databases %s\n", why.c_str());
    return 1;
  }
  MakeRows();
  // The table, made by one small export into each database.
  for (Database* db : {&g_postgres, &g_sqlite}) {
    Use(db);
    whpeer::MemorySource source("BENCH", TenColumns(), {g_rows.front()});
    source.setTimes(time(nullptr), time(nullptr));
    JQDBExporter exporter(nullptr);
    exporter.initInstance();
    int32_t exported = 0;
    if (exporter.driveExport(&source, QYS_FORMAT_BINARY, &exported) != 0) {
      std::fprintf(stderr, "cannot make the table in %s\n", db->dsn);
      return 1;
    }
  }
  why = StartHistoryRoute();
  if (!why.empty()) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }
  int result =
      qbench::RunWithRatios(argc, argv,
                            {{"rows/s into PostgreSQL: array insert / psql \\copy",
                              "BM_PostgresArrayInsert", "BM_PsqlCopy", "rows_per_s"},
                             {"rows/s into PostgreSQL: array insert without the double check / "
                              "psql \\copy",
                              "BM_PostgresArrayInsertNoDoubleCheck", "BM_PsqlCopy", "rows_per_s"},
                             {"rows/s into PostgreSQL: row insert / psql \\copy",
                              "BM_PostgresRowInsert", "BM_PsqlCopy", "rows_per_s"},
                             {"rows/s into PostgreSQL: row insert without the double check / "
                              "psql \\copy",
                              "BM_PostgresRowInsertNoDoubleCheck", "BM_PsqlCopy", "rows_per_s"},
                             {"rows/s into SQLite: array insert / sqlite3 .import",
                              "BM_SqliteArrayInsert", "BM_SqliteImport", "rows_per_s"},
                             {"rows/s into SQLite: array insert without the double check / "
                              "sqlite3 .import",
                              "BM_SqliteArrayInsertNoDoubleCheck", "BM_SqliteImport", "rows_per_s"},
                             {"rows/s into SQLite: row insert / sqlite3 .import",
                              "BM_SqliteRowInsert", "BM_SqliteImport", "rows_per_s"},
                             {"rows/s into SQLite: row insert without the double check / sqlite3 "
                              ".import",
                              "BM_SqliteRowInsertNoDoubleCheck", "BM_SqliteImport", "rows_per_s"},
                             {"rows/s into PostgreSQL: history client over RPC / psql "
                              "\\copy",
                              "BM_PostgresHistoryClient", "BM_PsqlCopyHistoryRows", "rows_per_s"}});
  StopHistoryRoute();
  for (Database* db : {&g_postgres, &g_sqlite}) {
    Use(db);
    db->pool.reset();
    db->object.reset();
  }
  TheDBCBase = nullptr;
  TheCnxPool = nullptr;
  g_pg.Stop();
  return result;
}
