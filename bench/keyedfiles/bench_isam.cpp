// Databases against SQLite and LMDB on 100,000 records with two indexes: the load, point
// reads by the second index, a range scan of 100 records along it, and a durable single
// add (qbsisadd and qbsisfls, which syncs with fdatasync). SQLite keeps the same table with
// the same second index in WAL mode (synchronous=FULL for the durable add); LMDB keeps a
// primary and a secondary sub-database written in one transaction. The ratios are printed.
#include <benchmark/benchmark.h>
#include <lmdb.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "qbench/peer_ratio.h"
#include "qbsfiles/qbsis.h"
#include "qtest/test_directory.h"

namespace {

constexpr int kRecords = 100000;
constexpr size_t kKey = 24;     // KEY,C24: unique
constexpr size_t kName = 32;    // NAME,C32: the second index
constexpr size_t kValue = 100;  // VALUE,C100
constexpr int kRange = 100;

struct Row {
  std::string key, name, value;
};

struct Data {
  std::vector<Row> rows;
  std::string dir;
};

const Data& TheData() {
  static const Data data = [] {
    Data d;
    std::mt19937 random(112);
    auto text = [&](size_t n) {
      std::string s(n, ' ');
      for (char& c : s) c = static_cast<char>('A' + random() % 26);
      return s;
    };
    for (int i = 0; i < kRecords; ++i) {
      std::string key = "K" + std::to_string(random()) + std::to_string(i);
      key.resize(kKey, ' ');
      d.rows.push_back({key, text(kName), text(kValue)});
    }
    d.dir = qtest::FreshDirectory("bench_isam");
    return d;
  }();
  return data;
}

// ---- The database --------------------------------------------------------------------

bool AddRow(isam_db* db, const Row& row) {
  const void* values[] = {row.key.data(), row.name.data(), row.value.data(), nullptr};
  return qbsisadd(db, nullptr, values) == 1;
}

// The database of every row, open; null when a call of it failed.
isam_db* MakeDatabase(const std::string& name) {
  const char* fields[] = {"KEY,C24", "NAME,C32", "VALUE,C100", nullptr};
  std::filesystem::remove(name + ".DB");
  std::filesystem::remove(name + ".IDX");
  isam_db* db = qbsiscrt(name.c_str(), 8192, fields);
  if (db == nullptr) return nullptr;
  const char* key[] = {"KEY,C24", nullptr};
  const char* second[] = {"NAME,C32", nullptr};
  bool done = qbsismki(db, "KEY,U", key) == 1 && qbsismki(db, "NAME", second) == 1;
  for (const Row& row : TheData().rows) done = done && AddRow(db, row);
  if (qbsisfls(db) == 1 && done) return db;
  qbsisclo(db);
  return nullptr;
}

isam_db* LoadedDatabase() {
  static isam_db* db = [] {
    qbsisini(4096, 8192);
    return MakeDatabase(TheData().dir + "/loaded");
  }();
  return db;
}

// The loaded database, or null after SkipWithError.
isam_db* Loaded(benchmark::State& state) {
  isam_db* db = LoadedDatabase();
  if (db == nullptr) state.SkipWithError("the database could not be made");
  return db;
}

void BM_IsamLoad(benchmark::State& state) {
  if (Loaded(state) == nullptr) return;
  for (auto _ : state) {
    isam_db* db = MakeDatabase(TheData().dir + "/load" + std::to_string(state.iterations()));
    if (db == nullptr || qbsisclo(db) != 1) state.SkipWithError("load");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_IsamPointRead(benchmark::State& state) {
  isam_db* db = Loaded(state);
  if (db == nullptr) return;
  isam_index* index = qbsisiop(db, "NAME");
  if (index == nullptr) {
    state.SkipWithError("cursor");
    return;
  }
  std::mt19937 random(1);
  std::vector<char> buffer(256);
  const void* fields[4];
  for (auto _ : state) {
    const Row& row = TheData().rows[random() % kRecords];
    const void* key[] = {row.name.data(), nullptr};
    if (qbsisfky(db, index, key) != QBSIS_FOUND ||
        qbsisgrc(db, index, fields, buffer.data(), static_cast<int>(buffer.size())) != 1)
      state.SkipWithError("read");
  }
  qbsisicl(db, index);
}

void BM_IsamRangeScan(benchmark::State& state) {
  isam_db* db = Loaded(state);
  if (db == nullptr) return;
  isam_index* index = qbsisiop(db, "NAME");
  if (index == nullptr) {
    state.SkipWithError("cursor");
    return;
  }
  std::mt19937 random(2);
  std::vector<char> buffer(256);
  const void* fields[4];
  for (auto _ : state) {
    const Row& row = TheData().rows[random() % kRecords];
    const void* key[] = {row.name.data(), nullptr};
    int step = qbsisfky(db, index, key);
    for (int n = 0; n < kRange && step >= 1; ++n) {
      if (qbsisgrc(db, index, fields, buffer.data(), static_cast<int>(buffer.size())) != 1) {
        step = -1;
        break;
      }
      step = qbsisfnx(db, index);
    }
    if (step == -1) state.SkipWithError("scan");
  }
  qbsisicl(db, index);
}

void BM_IsamDurableAdd(benchmark::State& state) {
  isam_db* db = Loaded(state);
  if (db == nullptr) return;
  int n = 0;
  for (auto _ : state) {
    Row row = TheData().rows[static_cast<size_t>(n) % kRecords];
    row.key = "DURABLE" + std::to_string(n++);
    row.key.resize(kKey, ' ');
    if (!AddRow(db, row) || qbsisfls(db) != 1) state.SkipWithError("add");
  }
}

// ---- SQLite ------------------------------------------------------------------------------

struct Sqlite {
  sqlite3* db = nullptr;
  explicit Sqlite(const std::string& path) {
    std::filesystem::remove(path);
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr,
                 nullptr);
    sqlite3_exec(db,
                 "CREATE TABLE t (k BLOB PRIMARY KEY, name BLOB, value BLOB) WITHOUT ROWID;"
                 "CREATE INDEX t_name ON t (name);",
                 nullptr, nullptr, nullptr);
  }
  ~Sqlite() { sqlite3_close(db); }
  void Load() {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?)", -1, &insert, nullptr);
    for (const Row& row : TheData().rows) Insert(insert, row);
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  static void Insert(sqlite3_stmt* insert, const Row& row) {
    sqlite3_bind_blob(insert, 1, row.key.data(), static_cast<int>(kKey), SQLITE_STATIC);
    sqlite3_bind_blob(insert, 2, row.name.data(), static_cast<int>(kName), SQLITE_STATIC);
    sqlite3_bind_blob(insert, 3, row.value.data(), static_cast<int>(kValue), SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
};

Sqlite& LoadedSqlite() {
  static Sqlite* db = [] {
    auto* made = new Sqlite(TheData().dir + "/loaded.sqlite");
    made->Load();
    return made;
  }();
  return *db;
}

void BM_SqliteLoad(benchmark::State& state) {
  for (auto _ : state) Sqlite(TheData().dir + "/load.sqlite").Load();
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_SqlitePointRead(benchmark::State& state) {
  Sqlite& db = LoadedSqlite();
  sqlite3_stmt* read = nullptr;
  sqlite3_prepare_v2(db.db, "SELECT k, name, value FROM t WHERE name = ?", -1, &read, nullptr);
  std::mt19937 random(1);
  for (auto _ : state) {
    const Row& row = TheData().rows[random() % kRecords];
    sqlite3_bind_blob(read, 1, row.name.data(), static_cast<int>(kName), SQLITE_STATIC);
    if (sqlite3_step(read) != SQLITE_ROW) state.SkipWithError("read");
    sqlite3_reset(read);
  }
  sqlite3_finalize(read);
}

void BM_SqliteRangeScan(benchmark::State& state) {
  Sqlite& db = LoadedSqlite();
  sqlite3_stmt* range = nullptr;
  sqlite3_prepare_v2(db.db, "SELECT k, name, value FROM t WHERE name >= ? ORDER BY name LIMIT 100",
                     -1, &range, nullptr);
  std::mt19937 random(2);
  for (auto _ : state) {
    const Row& row = TheData().rows[random() % kRecords];
    sqlite3_bind_blob(range, 1, row.name.data(), static_cast<int>(kName), SQLITE_STATIC);
    while (sqlite3_step(range) == SQLITE_ROW) {
    }
    sqlite3_reset(range);
  }
  sqlite3_finalize(range);
}

void BM_SqliteDurableAdd(benchmark::State& state) {
  Sqlite& db = LoadedSqlite();
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db.db, "INSERT INTO t VALUES (?, ?, ?)", -1, &insert, nullptr);
  int n = 0;
  for (auto _ : state) {
    Row row = TheData().rows[static_cast<size_t>(n) % kRecords];
    row.key = "DURABLE" + std::to_string(n++);
    row.key.resize(kKey, ' ');
    Sqlite::Insert(insert, row);
  }
  sqlite3_finalize(insert);
}

// ---- LMDB ---------------------------------------------------------------------------------

struct Lmdb {
  MDB_env* env = nullptr;
  MDB_dbi primary = 0;
  MDB_dbi secondary = 0;
  explicit Lmdb(const std::string& dir) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    mdb_env_create(&env);
    mdb_env_set_mapsize(env, size_t{1} << 31);
    mdb_env_set_maxdbs(env, 2);
    mdb_env_open(env, dir.c_str(), 0, 0600);
    MDB_txn* txn = nullptr;
    mdb_txn_begin(env, nullptr, 0, &txn);
    mdb_dbi_open(txn, "primary", MDB_CREATE, &primary);
    mdb_dbi_open(txn, "secondary", MDB_CREATE | MDB_DUPSORT, &secondary);
    mdb_txn_commit(txn);
  }
  ~Lmdb() { mdb_env_close(env); }
  void Put(MDB_txn* txn, const Row& row) {
    std::string record = row.key + row.name + row.value;
    MDB_val k{kKey, const_cast<char*>(row.key.data())};
    MDB_val v{record.size(), record.data()};
    mdb_put(txn, primary, &k, &v, 0);
    MDB_val name{kName, const_cast<char*>(row.name.data())};
    mdb_put(txn, secondary, &name, &k, 0);
  }
  void Load() {
    MDB_txn* txn = nullptr;
    mdb_txn_begin(env, nullptr, 0, &txn);
    for (const Row& row : TheData().rows) Put(txn, row);
    mdb_txn_commit(txn);
  }
};

Lmdb& LoadedLmdb() {
  static Lmdb* db = [] {
    auto* made = new Lmdb(TheData().dir + "/lmdb-loaded");
    made->Load();
    return made;
  }();
  return *db;
}

void BM_LmdbLoad(benchmark::State& state) {
  for (auto _ : state) Lmdb(TheData().dir + "/lmdb-load").Load();
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_LmdbPointRead(benchmark::State& state) {
  Lmdb& db = LoadedLmdb();
  MDB_txn* txn = nullptr;
  mdb_txn_begin(db.env, nullptr, MDB_RDONLY, &txn);
  std::mt19937 random(1);
  for (auto _ : state) {
    const Row& row = TheData().rows[random() % kRecords];
    MDB_val name{kName, const_cast<char*>(row.name.data())}, key, record;
    if (mdb_get(txn, db.secondary, &name, &key) != 0 ||
        mdb_get(txn, db.primary, &key, &record) != 0)
      state.SkipWithError("read");
  }
  mdb_txn_abort(txn);
}

void BM_LmdbRangeScan(benchmark::State& state) {
  Lmdb& db = LoadedLmdb();
  MDB_txn* txn = nullptr;
  mdb_txn_begin(db.env, nullptr, MDB_RDONLY, &txn);
  MDB_cursor* cursor = nullptr;
  mdb_cursor_open(txn, db.secondary, &cursor);
  std::mt19937 random(2);
  for (auto _ : state) {
    const Row& row = TheData().rows[random() % kRecords];
    MDB_val name{kName, const_cast<char*>(row.name.data())}, key, record;
    int r = mdb_cursor_get(cursor, &name, &key, MDB_SET_RANGE);
    for (int n = 0; n < kRange && r == 0; ++n) {
      mdb_get(txn, db.primary, &key, &record);
      r = mdb_cursor_get(cursor, &name, &key, MDB_NEXT);
    }
  }
  mdb_cursor_close(cursor);
  mdb_txn_abort(txn);
}

void BM_LmdbDurableAdd(benchmark::State& state) {
  Lmdb& db = LoadedLmdb();
  int n = 0;
  for (auto _ : state) {
    Row row = TheData().rows[static_cast<size_t>(n) % kRecords];
    row.key = "DURABLE" + std::to_string(n++);
    row.key.resize(kKey, ' ');
    MDB_txn* txn = nullptr;
    mdb_txn_begin(db.env, nullptr, 0, &txn);
    db.Put(txn, row);
    mdb_txn_commit(txn);
  }
}

BENCHMARK(BM_IsamLoad)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteLoad)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LmdbLoad)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IsamPointRead);
BENCHMARK(BM_SqlitePointRead);
BENCHMARK(BM_LmdbPointRead);
BENCHMARK(BM_IsamRangeScan);
BENCHMARK(BM_SqliteRangeScan);
BENCHMARK(BM_LmdbRangeScan);
BENCHMARK(BM_IsamDurableAdd)->Iterations(100)->UseRealTime();
BENCHMARK(BM_SqliteDurableAdd)->Iterations(100)->UseRealTime();
BENCHMARK(BM_LmdbDurableAdd)->Iterations(100)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  std::vector<qbench::Ratio> ratios;
  for (const char* what : {"Load", "PointRead", "RangeScan", "DurableAdd"}) {
    ratios.push_back({std::string("isam / SQLite: ") + what, std::string("BM_Isam") + what,
                      std::string("BM_Sqlite") + what, "", ""});
    ratios.push_back({std::string("isam / LMDB: ") + what, std::string("BM_Isam") + what,
                      std::string("BM_Lmdb") + what, "", ""});
  }
  return qbench::RunWithRatios(argc, argv, ratios);
}
