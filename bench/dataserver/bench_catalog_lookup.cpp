// GetTable and GetColumn of a cache user and of a file user on a catalog of 100,000
// records, against what a user would keep a catalog in instead: a SQLite table of the same
// rows with an index on the key, read through prepared queries (a column lookup reads the
// column's row and its domain's row, as GetColumn does). Ratios of the times are printed.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "data_server_host.h"
#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qbsfiles/qbsis.h"
#include "qbsfiles/qbsky.h"
#include "qfn/bss1.h"
#include "qlbcore/catalog.h"

namespace {

// Builds one set of records and stores it twice, in a keyed catalog file and in an in-memory
// SQLite table, then times lookups of the same keys in both. The first benchmark to call
// TheCatalog pays for the set-up before its timed loop; later ones share the host, the database
// and the prepared query. Catalog::User puts the library in cached or uncached mode before it
// opens a user, so the catalog benchmarks get their users there and close them when done.
constexpr int kTables = 5000, kColumns = 19;  // 5000 tables of 19 columns: 100,000 records

std::string B(size_t n) { return std::string(n, ' '); }
// Adds width blanks and cuts at width, so short text is filled and long text is cut: PATH at width
// 16 becomes PATH and 12 blanks.
std::string Pad(const std::string& text, size_t width) {
  return (text + B(width)).substr(0, width);
}
// The offset keeps each name ten characters long, TABLE10000 to TABLE14999, which is the full
// width of the table name in a key.
std::string TableName(int t) { return "TABLE" + std::to_string(10000 + t); }
// Names run from COLUMN100 to COLUMN118, nine characters each, which Pad fills to ten.
std::string ColumnName(int c) { return "COLUMN" + std::to_string(100 + c); }

// Each record is a type letter, a 56-byte key and then data. A domain or table key is 8 bytes of
// application, a 10-byte name and 38 blanks; a column key has two 10-byte names and 28 blanks, and
// 8 + 10 + 10 + 28 is 56 again. Lookups in SQLite rebuild these keys byte for byte, so a change of
// layout here must be made there too.
std::vector<std::string> Records() {
  std::vector<std::string> records;
  records.push_back(
      "D"
      "KX2     "
      "DWORD     " +
      B(38) +
      "LONG      "
      "0496"
      "0004"
      "10"
      "00");
  for (int t = 0; t < kTables; ++t) {
    records.push_back(
        "T"
        "KX2     " +
        Pad(TableName(t), 10) + B(38) + "VPROBE  " + Pad("PATH", 16) + B(8) + B(16) + "Y" + B(40));
    // Each column names the domain DWORD, so the single domain record made first serves them all.
    for (int c = 0; c < kColumns; ++c)
      records.push_back(
          "C"
          "KX2     " +
          Pad(TableName(t), 10) + Pad(ColumnName(c), 10) + B(28) + "DWORD     " + "EMITTER " +
          B(16) + " N");
  }
  return records;
}

// Text behind a one-byte length, the form the lookups take: KX2 becomes the byte 3 and then the
// three letters. The length has to fit in one byte, so text may be at most 255 characters.
struct Name {
  explicit Name(const std::string& text) : bytes(1, static_cast<char>(text.size())) {
    bytes += text;
  }
  // The pointer leads into bytes, so it holds only while this Name lives unchanged. A temporary
  // Name passed to a lookup lasts until that call is over.
  operator VDC_Name() const { return reinterpret_cast<const uint8_t*>(bytes.data()); }
  std::string bytes;
};

// The catalog file and the SQLite database of the same rows, made once per process in a
// scratch directory; the catalog is initialised with or without its cache on demand.
struct Catalog {
  std::string directory;
  std::unique_ptr<dataserverhost::DataServerHost> host;
  sqlite3* db = nullptr;
  sqlite3_stmt* byKey = nullptr;
  bool cached = false;

  // The order of the steps matters: the heap settings come before the library calls, and the file
  // is created, indexed and closed, then opened to add the records and closed again before the
  // host is given its path. Starting the vdc library is left to User.
  Catalog() {
    // The requester heap holds the users and table objects of the runs.
    BSS1_PutEnv("QBS_GMMSTORE=8192");
    BSS1_PutEnv("QLB_HEAP_SIZE=4096");
    // The host's catalog file name has room for 63 characters.
    directory = qbench::ScratchDirectory("catalog");
    const std::string file = directory + "/CATALOG";
    if (file.size() > 63)
      qbench::SetUpFailed("the catalog's path " + file + " is longer than the 63 characters " +
                          "a host's catalog name holds");
    // The widths follow the layout of Records: 1 for the type, 56 for the key and 199 for the
    // data, 256 bytes in all.
    const char* fields[] = {"TYPE,C1", "KEY,C56", "DATA,C199", nullptr};
    isam_db* made = qbsiscrt(file.c_str(), 8192, fields);
    const char* key[] = {"KEY,C56", nullptr};
    // These calls report success with 1, whereas qbskyof, AddRecord and CloseFile report it with
    // 0.
    if (made == nullptr || qbsismki(made, "PrimaryIndex,U", key) != 1 || qbsisclo(made) != 1)
      qbench::SetUpFailed("could not make the catalog file " + file);
    KEY1_Handle file_handle{};
    int32_t reason = 0;
    if (qbskyof(file.c_str(), static_cast<int32_t>(file.size()), 3, &file_handle, &reason) != 0)
      qbench::SetUpFailed("could not open the catalog file " + file);
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db,
                 "CREATE TABLE catalog (type TEXT, key TEXT, record BLOB);"
                 "CREATE UNIQUE INDEX catalog_key ON catalog (type, key);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO catalog VALUES (?, ?, ?)", -1, &insert, nullptr);
    // One transaction around all the inserts saves a commit for each row.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (const std::string& record : Records()) {
      // The key starts after the type letter, while the record is added whole, with the type
      // letter and its own length.
      if (file_handle.object->table->basic->AddRecord(KEY1_Word(file_handle), file_handle.object,
                                                      record.data() + 1, 56, record.data(),
                                                      static_cast<int32_t>(record.size())) != 0)
        qbench::SetUpFailed("could not add the catalog's records to " + file);
      sqlite3_bind_text(insert, 1, record.data(), 1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, record.data() + 1, 56, SQLITE_TRANSIENT);
      sqlite3_bind_blob(insert, 3, record.data(), static_cast<int>(record.size()),
                        SQLITE_TRANSIENT);
      if (sqlite3_step(insert) != SQLITE_DONE) qbench::SetUpFailed("could not fill SQLite's table");
      // A statement that has been stepped must be reset before the next record's values can be
      // bound.
      sqlite3_reset(insert);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(insert);
    if (file_handle.object->table->basic->CloseFile(KEY1_Word(file_handle), file_handle.object,
                                                    &reason) != 0)
      qbench::SetUpFailed("could not close the catalog file " + file);
    sqlite3_prepare_v2(db, "SELECT record FROM catalog WHERE type = ? AND key = ?", -1, &byKey,
                       nullptr);
    host = std::make_unique<dataserverhost::DataServerHost>();
    host->SetNumberedSetting(3, file);
    host->SetNumberedSetting(9, "QLB_BENCH_NO_INSTALL_LIBRARY");
    host->SetOperatorInformation("OPR", 0);
  }
  // A user of the catalog initialised with its cache or without.
  VDC_Handle User(bool cache) {
    // The cache setting is changed between vdcterm and vdcinit, so a switch of mode restarts the
    // library. A call with the mode unchanged goes straight to vdcopen, which keeps restarts out
    // of the timed loops. Since cached starts as false, initialised is what forces the first start
    // when the first user is a file user.
    if (cached != cache || !initialised) {
      vdcterm();
      host->SetEnvironment("CATALOGCACHE", cache ? "Y" : "N");
      if (vdcinit() != 0) qbench::SetUpFailed("vdcinit failed");
      cached = cache;
      initialised = true;
    }
    VDC_Handle user{};
    if (vdcopen(&user) != 0) qbench::SetUpFailed("vdcopen failed");
    return user;
  }
  bool initialised = false;
};

// Made on first use and never deleted, so no destructor runs at exit. The SQLite benchmarks call
// this too, so they also build the catalog file.
Catalog& TheCatalog() {
  static Catalog* catalog = new Catalog();
  return *catalog;
}

const VDC_Group1& Lookups(const VDC_Handle& handle) {
  return *static_cast<const VDC_ObjectHeader*>(handle.object)->descriptor->lookups;
}

// The fixed seed gives the catalog and SQLite benchmarks the same sequence of tables. The count of
// 4096 is a power of two, so a mask with 4095 wraps the index.
std::vector<int> Probes() {
  std::mt19937 random(3);
  std::vector<int> probes(4096);
  for (int& p : probes) p = static_cast<int>(random() % kTables);
  return probes;
}

void CatalogGetTable(benchmark::State& state, bool cache) {
  Catalog& catalog = TheCatalog();
  VDC_Handle user = catalog.User(cache);
  const std::vector<int> probes = Probes();
  std::vector<Name> names;
  // Names are built ahead, so that the loop times lookups and no string building.
  for (int t = 0; t < kTables; ++t) names.emplace_back(TableName(t));
  const Name application("KX2");
  VDC_TableRecord record;
  // The probe index moves on even when a lookup fails, so done separately counts the lookups that
  // succeeded, and the rate is taken from it.
  size_t i = 0, done = 0;
  for (auto _ : state) {
    if (!qbench::Require(state,
                         Lookups(user).GetTable(VDC_Word(user), user.object, 'T', application,
                                                names[probes[i++ & 4095]], nullptr, &record) == 0,
                         "GetTable failed"))
      break;
    // Table objects live until the user's close: a fresh user now and then.
    if (++done % 100 == 0) {
      // This close and the open after it are inside the timed loop, so each lookup bears about a
      // hundredth of their cost.
      Lookups(user).CloseCatalog(VDC_Word(user), user.object);
      user = catalog.User(cache);
    }
  }
  Lookups(user).CloseCatalog(VDC_Word(user), user.object);
  state.counters["lookups_per_second"] =
      benchmark::Counter(static_cast<double>(done), benchmark::Counter::kIsRate);
}

void CatalogGetColumn(benchmark::State& state, bool cache) {
  Catalog& catalog = TheCatalog();
  VDC_Handle user = catalog.User(cache);
  VDC_TableRecord table;
  std::vector<VDC_Handle> tables(64);
  // Steps of 70 spread the 64 tables over the catalog; the last is 63 * 70 = 4410, below kTables.
  for (int t = 0; t < 64; ++t)
    if (Lookups(user).GetTable(VDC_Word(user), user.object, 'T', Name("KX2"),
                               Name(TableName(t * 70)), &tables[t], &table) != 0)
      return state.SkipWithError("GetTable failed");
  std::vector<Name> columns;
  for (int c = 0; c < kColumns; ++c) columns.emplace_back(ColumnName(c));
  VDC_ColumnRecord record;
  size_t i = 0;
  for (auto _ : state) {
    // 64 and 19 have no common factor, so the two indexes run through all 64 * 19 = 1216 columns
    // before a pair comes again.
    const VDC_Handle& handle = tables[i & 63];
    if (!qbench::Require(state,
                         Lookups(user).GetColumn(VDC_Word(handle), handle.object,
                                                 columns[i % kColumns], &record) == 0,
                         "GetColumn failed"))
      break;
    ++i;
  }
  Lookups(user).CloseCatalog(VDC_Word(user), user.object);
  state.counters["lookups_per_second"] =
      benchmark::Counter(static_cast<double>(i), benchmark::Counter::kIsRate);
}

// Runs the one shared prepared query, so calls must not overlap. When no row matches, it returns
// false and leaves row as it was.
bool SqliteRow(Catalog& catalog, char type, const std::string& key, std::string* row) {
  sqlite3_bind_text(catalog.byKey, 1, &type, 1, SQLITE_TRANSIENT);
  // Bound without a copy, so key must stay unchanged until the step below; the next call binds a
  // new key before it steps.
  sqlite3_bind_text(catalog.byKey, 2, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  const bool found = sqlite3_step(catalog.byKey) == SQLITE_ROW;
  if (found)
    row->assign(static_cast<const char*>(sqlite3_column_blob(catalog.byKey, 0)),
                static_cast<size_t>(sqlite3_column_bytes(catalog.byKey, 0)));
  // The reset comes after the copy into row, because it ends the life of the blob's pointer.
  sqlite3_reset(catalog.byKey);
  return found;
}

void BM_CacheUserGetTable(benchmark::State& state) { CatalogGetTable(state, true); }
void BM_FileUserGetTable(benchmark::State& state) { CatalogGetTable(state, false); }
void BM_CacheUserGetColumn(benchmark::State& state) { CatalogGetColumn(state, true); }
void BM_FileUserGetColumn(benchmark::State& state) { CatalogGetColumn(state, false); }

void BM_SqliteGetTable(benchmark::State& state) {
  Catalog& catalog = TheCatalog();
  const std::vector<int> probes = Probes();
  std::vector<std::string> keys;
  for (int t = 0; t < kTables; ++t) keys.push_back("KX2     " + Pad(TableName(t), 10) + B(38));
  std::string row;
  size_t i = 0;
  for (auto _ : state)
    if (!qbench::Require(state, SqliteRow(catalog, 'T', keys[probes[i++ & 4095]], &row), "no row"))
      break;
  state.counters["lookups_per_second"] =
      benchmark::Counter(static_cast<double>(i), benchmark::Counter::kIsRate);
}

void BM_SqliteGetColumn(benchmark::State& state) {
  Catalog& catalog = TheCatalog();
  std::vector<std::string> keys;
  // Keys lie table by table, 19 to a table, over the same tables and columns as in
  // CatalogGetColumn.
  for (int t = 0; t < 64; ++t)
    for (int c = 0; c < kColumns; ++c)
      keys.push_back("KX2     " + Pad(TableName(t * 70), 10) + Pad(ColumnName(c), 10) + B(28));
  const std::string domain =
      "KX2     "
      "DWORD     " +
      B(38);
  std::string row, domainRow;
  size_t i = 0;
  for (auto _ : state) {
    // Visits the same pairs as CatalogGetColumn: for i = 65 the table is 1 and the column 65 % 19
    // = 8, so the key is number 1 * 19 + 8 = 27. The domain is read only after the column's row
    // was found.
    if (!qbench::Require(state,
                         SqliteRow(catalog, 'C', keys[(i & 63) * kColumns + i % kColumns], &row) &&
                             SqliteRow(catalog, 'D', domain, &domainRow),
                         "no row"))
      break;
    ++i;
  }
  state.counters["lookups_per_second"] =
      benchmark::Counter(static_cast<double>(i), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_CacheUserGetTable);
BENCHMARK(BM_FileUserGetTable);
BENCHMARK(BM_SqliteGetTable);
BENCHMARK(BM_CacheUserGetColumn);
BENCHMARK(BM_FileUserGetColumn);
BENCHMARK(BM_SqliteGetColumn);

}  // namespace

// The benchmark and counter names here are plain strings, so they must be kept equal to the
// function names and to the counters those functions set.
QBENCH_MAIN({{"GetTable per second: cache user / prepared SQLite query", "BM_CacheUserGetTable",
              "BM_SqliteGetTable", "lookups_per_second", "lookups_per_second"},
             {"GetTable per second: file user / prepared SQLite query", "BM_FileUserGetTable",
              "BM_SqliteGetTable", "lookups_per_second", "lookups_per_second"},
             {"GetColumn per second: cache user / prepared SQLite queries", "BM_CacheUserGetColumn",
              "BM_SqliteGetColumn", "lookups_per_second", "lookups_per_second"},
             {"GetColumn per second: file user / prepared SQLite queries", "BM_FileUserGetColumn",
              "BM_SqliteGetColumn", "lookups_per_second", "lookups_per_second"}})
