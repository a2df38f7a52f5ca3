// Rows per second of 100,000 ten-column rows from a memory source into PostgreSQL and into
// SQLite through the array-insert exporter and the row exporter, against psql's \copy and
// the sqlite3 shell's .import of the same rows from a CSV file; the ratios come from the
// same runs. The program starts its own PostgreSQL on loopback and points unixODBC at its
// own ini files.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "memory_source.h"
#include "qbench/peer_ratio.h"
#include "qbscore/cry.h"
#include "qtest/odbc_ini.h"
#include "qtest/postgres_peer.h"
#include "qtest/test_directory.h"
#include "qys/platform.h"
#include "qys/settings.h"
#include "qysdb/odbc.h"
#include "qysdb/row_exporter.h"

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

std::string Enciphered(const std::string& plain) {
  char* text = nullptr;
  uint32_t length = 0;
  CRY_Encrypt(reinterpret_cast<const unsigned char*>(plain.data()),
              static_cast<uint32_t>(plain.size()), &text, &length, "AES256", "keyfile");
  std::string out(text != nullptr ? text : "", length);
  CRY_Free(text);
  return out;
}

// The database object of one data source, initialised, with its own pool of one.
bool Prepare(Database* db) {
  Registry key(QREG_HKEY_LOCAL_MACHINE, QYS_ODBC_REGISTRY_KEY,
               QYS_REG_FULL | QYS_REG_CREATE_IF_MISSING, nullptr);
  std::string user = Enciphered(kUser), secret = Enciphered(kPassword);
  key.setValue("ODBCDATASOURCE", db->dsn, static_cast<uint32_t>(std::strlen(db->dsn)));
  key.setValue("ODBCUSERID", user.c_str(), static_cast<uint32_t>(user.size()));
  key.setValue("ODBCPASSWORD", secret.c_str(), static_cast<uint32_t>(secret.size()));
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

void Export(benchmark::State& state, Database* db, bool batch) {
  Use(db);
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
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

void BM_PostgresArrayInsert(benchmark::State& state) { Export(state, &g_postgres, true); }
void BM_PostgresRowInsert(benchmark::State& state) { Export(state, &g_postgres, false); }
void BM_SqliteArrayInsert(benchmark::State& state) { Export(state, &g_sqlite, true); }
void BM_SqliteRowInsert(benchmark::State& state) { Export(state, &g_sqlite, false); }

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

BENCHMARK(BM_PostgresArrayInsert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PostgresRowInsert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PsqlCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SqliteArrayInsert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SqliteRowInsert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SqliteImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  g_dir = qtest::FreshDirectory("bench_warehouse_insert");
  mkdir((g_dir + "/keys").c_str(), 0700);
  setenv("KEYFILE_DIR", (g_dir + "/keys").c_str(), 1);
  setenv("QUENDAL_REGISTRY_DB", (g_dir + "/registry.db").c_str(), 1);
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
  int result = qbench::RunWithRatios(argc, argv,
                                     {{"rows/s into PostgreSQL: array insert / psql \\copy",
                                       "BM_PostgresArrayInsert", "BM_PsqlCopy", "rows_per_s"},
                                      {"rows/s into PostgreSQL: row insert / psql \\copy",
                                       "BM_PostgresRowInsert", "BM_PsqlCopy", "rows_per_s"},
                                      {"rows/s into SQLite: array insert / sqlite3 .import",
                                       "BM_SqliteArrayInsert", "BM_SqliteImport", "rows_per_s"},
                                      {"rows/s into SQLite: row insert / sqlite3 .import",
                                       "BM_SqliteRowInsert", "BM_SqliteImport", "rows_per_s"}});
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
