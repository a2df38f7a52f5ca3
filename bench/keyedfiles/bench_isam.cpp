// Databases against SQLite and LMDB on 100,000 records with two indexes: the load, point
// reads by the second index, a range scan of 100 records along it, and a durable single
// add (qbsisadd and qbsisfls, which syncs with fdatasync). SQLite keeps the same table with
// the same second index in WAL mode (synchronous=FULL for the durable add); LMDB keeps a
// primary and a secondary sub-database written in one transaction. The ratios are printed.
#include <benchmark/benchmark.h>
#include <lmdb.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qbench/sync_count.h"
#include "qbsfiles/qbsis.h"

namespace {

constexpr int kRecords = 100000;
// The three widths are also spelled out in the field strings of MakeDatabase, so a change here has
// to be made there as well.
constexpr size_t kKey = 24;     // KEY,C24: unique
constexpr size_t kName = 32;    // NAME,C32: the second index
constexpr size_t kValue = 100;  // VALUE,C100
// The SQLite scan writes the same limit as a literal in its statement text, so the two numbers
// must change together.
constexpr int kRange = 100;

// Each string has exactly the width of its field, 24, 32 and 100 bytes. The calls below pass bare
// pointers or these fixed widths, so a shorter string would be read past its end.
struct Row {
  std::string key, name, value;
};

// Built once by TheData and only read afterwards, so pointers into its rows stay valid for the
// whole run.
struct Data {
  std::vector<Row> rows;
  // For each row, the records a range scan from its name finds: the rows whose name is not
  // below it, at most kRange.
  std::vector<int> range;
  std::string dir;
};

const Data& TheData() {
  // The rows are made on the first call and shared by every side, so all three databases hold the
  // same data in the same insertion order.
  static const Data data = [] {
    Data d;
    // A fixed seed makes each run generate the same rows; the braces in push_back below evaluate
    // left to right, so a name is drawn before its value.
    std::mt19937 random(112);
    auto text = [&](size_t n) {
      std::string s(n, ' ');
      for (char& c : s) c = static_cast<char>('A' + random() % 26);
      return s;
    };
    for (int i = 0; i < kRecords; ++i) {
      // At most 1 + 10 + 5 = 16 characters come out of this, for instance "K4294967295" followed
      // by "99999", so the resize to 24 only pads with blanks and cuts nothing off.
      std::string key = "K" + std::to_string(random()) + std::to_string(i);
      key.resize(kKey, ' ');
      d.rows.push_back({key, text(kName), text(kValue)});
    }
    // Sorts row numbers instead of rows, because the insertion order must stay random and range is
    // indexed by row number. The string comparison is bytewise, the order in which SQLite compares
    // BLOBs and LMDB its keys.
    std::vector<int> order(kRecords);
    for (int i = 0; i < kRecords; ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return d.rows[a].name < d.rows[b].name; });
    d.range.resize(kRecords);
    // The rank is the number of names below this one. Rank 0 gives min(100, 100000) = 100, rank
    // 99950 gives 50 and the last rank gives 1, the row itself. This counts on the random
    // 32-letter names being distinct.
    for (int rank = 0; rank < kRecords; ++rank)
      d.range[order[rank]] = std::min(kRange, kRecords - rank);
    d.dir = qbench::ScratchDirectory("bench_isam");
    return d;
  }();
  return data;
}

// ---- The database --------------------------------------------------------------------

bool AddRow(isam_db* db, const Row& row) {
  // The pointers stand in the order of the field list in MakeDatabase, and a null ends them.
  const void* values[] = {row.key.data(), row.name.data(), row.value.data(), nullptr};
  return qbsisadd(db, nullptr, values) == 1;
}

// The database of every row, open; null when a call of it failed.
isam_db* MakeDatabase(const std::string& name) {
  const char* fields[] = {"KEY,C24", "NAME,C32", "VALUE,C100", nullptr};
  // Files left under this name by an earlier load are removed first; removing a file that is not
  // there is no error.
  std::filesystem::remove(name + ".DB");
  std::filesystem::remove(name + ".IDX");
  isam_db* db = qbsiscrt(name.c_str(), 8192, fields);
  if (db == nullptr) return nullptr;
  const char* key[] = {"KEY,C24", nullptr};
  const char* second[] = {"NAME,C32", nullptr};
  // Both indexes are made before the first row goes in, so the timed load includes keeping them up
  // to date. Only the first is marked U: names may repeat, and the durable adds do repeat them.
  bool done = qbsismki(db, "KEY,U", key) == 1 && qbsismki(db, "NAME", second) == 1;
  // After the first failure done stays false and the short circuit skips the remaining adds.
  for (const Row& row : TheData().rows) done = done && AddRow(db, row);
  // The flush stands first in the condition, so it runs even after a failed add. On success the
  // caller owns the open database; on any failure it is closed here.
  if (qbsisfls(db) == 1 && done) return db;
  qbsisclo(db);
  return nullptr;
}

// One handle serves the point reads, the range scan and the durable adds, and it stays open until
// the process ends. A failure is remembered too: later calls get the same null without another
// try.
isam_db* LoadedDatabase() {
  static isam_db* db = [] {
    // Runs once, ahead of the first create call, because every benchmark of this side goes through
    // Loaded before it does anything else.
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
  // Going through Loaded first keeps the one-time work, generating the rows and calling qbsisini,
  // out of the timed loop, although the loaded database itself is not used here.
  if (Loaded(state) == nullptr) return;
  for (auto _ : state) {
    isam_db* db = MakeDatabase(TheData().dir + "/load" + std::to_string(state.iterations()));
    // The close belongs to the timed load, and a close that fails counts as a failed load.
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
  // The SQLite and LMDB point reads use the same seed, so all three look up the same sequence of
  // rows.
  std::mt19937 random(1);
  // A whole row is 24 + 32 + 100 = 156 bytes, which fits.
  std::vector<char> buffer(256);
  const void* fields[4];
  for (auto _ : state) {
    const Row& row = TheData().rows[random() % kRecords];
    const void* key[] = {row.name.data(), nullptr};
    // The order matters: the find positions the cursor, the read fetches the record there, and
    // only then is fields[0] valid to compare. Comparing the unique key shows that the search by
    // name reached the right row.
    if (!qbench::Require(
            state,
            qbsisfky(db, index, key) == QBSIS_FOUND &&
                qbsisgrc(db, index, fields, buffer.data(), static_cast<int>(buffer.size())) == 1 &&
                std::memcmp(fields[0], row.key.data(), kKey) == 0,
            "read"))
      break;
  }
  // Only the cursor is closed; the database stays open for the benchmarks that follow.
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
    const size_t probe = random() % kRecords;
    const Row& row = TheData().rows[probe];
    const void* key[] = {row.name.data(), nullptr};
    // The result of the find drives the loop below, which goes on while it is at least 1, so a
    // scan may start at an exact match or at another usable position.
    int step = qbsisfky(db, index, key);
    int found = 0;
    // Each record read is followed by one step forward, also after the hundredth, whose result
    // only matters if it is -1. The LMDB scan does the same extra step.
    for (; found < kRange && step >= 1; ++found) {
      if (qbsisgrc(db, index, fields, buffer.data(), static_cast<int>(buffer.size())) != 1) {
        // Marks a failed read, so that the check after the loop can tell it from running out of
        // records.
        step = -1;
        break;
      }
      step = qbsisfnx(db, index);
    }
    // The count must equal the one computed from the sorted names: a probe of rank 99950 has to
    // yield exactly 50 records, not 100.
    if (!qbench::Require(state, step != -1 && found == TheData().range[probe], "scan")) break;
  }
  qbsisicl(db, index);
}

void BM_IsamDurableAdd(benchmark::State& state) {
  isam_db* db = Loaded(state);
  if (db == nullptr) return;
  int n = 0;
  // Created after the database is loaded and reported right after the loop, so the load's own
  // flush lies outside the counted stretch.
  const qbench::SyncCount syncs;
  for (auto _ : state) {
    // A copy, since the key is replaced: "DURABLE0", "DURABLE1" and so on, padded to 24 bytes.
    // Loaded keys begin with K, so the unique index meets no duplicate among them. The name stays
    // that of a loaded row.
    Row row = TheData().rows[static_cast<size_t>(n) % kRecords];
    row.key = "DURABLE" + std::to_string(n++);
    row.key.resize(kKey, ' ');
    // The flush after each single add is what makes this add durable; the load flushes once for
    // all rows.
    if (!qbench::Require(state, AddRow(db, row) && qbsisfls(db) == 1, "add")) break;
  }
  syncs.Report(state);
}

// ---- SQLite ------------------------------------------------------------------------------

struct Sqlite {
  sqlite3* db = nullptr;
  // ok: whether the database and its table were made.
  explicit Sqlite(const std::string& path) {
    std::filesystem::remove(path);
    // WITHOUT ROWID stores the rows in the primary key's own tree, and the index on name holds the
    // key. A read by name therefore takes two searches, as it does in the LMDB layout.
    ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
         sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr,
                      nullptr) == SQLITE_OK &&
         sqlite3_exec(db,
                      "CREATE TABLE t (k BLOB PRIMARY KEY, name BLOB, value BLOB) WITHOUT ROWID;"
                      "CREATE INDEX t_name ON t (name);",
                      nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~Sqlite() { sqlite3_close(db); }
  // Whether every row went in.
  bool Load() {
    // All rows go in as one transaction. When a step fails, COMMIT is not reached and the
    // transaction is rolled back when the connection closes.
    bool loaded = ok && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* insert = nullptr;
    loaded = loaded && sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?)", -1, &insert,
                                          nullptr) == SQLITE_OK;
    for (const Row& row : TheData().rows) loaded = loaded && Insert(insert, row);
    // Finalizing a null statement does nothing, so this also covers a failed prepare. A statement
    // left open would keep sqlite3_close from closing the connection.
    sqlite3_finalize(insert);
    return loaded && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  static bool Insert(sqlite3_stmt* insert, const Row& row) {
    // SQLITE_STATIC makes SQLite keep the pointers without copying, so the row must stay alive
    // until the step is done.
    sqlite3_bind_blob(insert, 1, row.key.data(), static_cast<int>(kKey), SQLITE_STATIC);
    sqlite3_bind_blob(insert, 2, row.name.data(), static_cast<int>(kName), SQLITE_STATIC);
    sqlite3_bind_blob(insert, 3, row.value.data(), static_cast<int>(kValue), SQLITE_STATIC);
    const bool done = sqlite3_step(insert) == SQLITE_DONE;
    // The statement must be reset before its next bind and step; the result of the step has been
    // saved by then.
    sqlite3_reset(insert);
    return done;
  }
  bool ok = false;
};

// Shared by the reads and the durable adds, and left open on the heap until the process ends.
Sqlite& LoadedSqlite() {
  static Sqlite* db = [] {
    auto* made = new Sqlite(TheData().dir + "/loaded.sqlite");
    if (!made->Load()) qbench::SetUpFailed("SQLite's database could not be loaded");
    return made;
  }();
  return *db;
}

// The temporary Sqlite lives until the end of the condition, so creating the file, loading it and
// closing it are all timed.
void BM_SqliteLoad(benchmark::State& state) {
  for (auto _ : state)
    if (!qbench::Require(state, Sqlite(TheData().dir + "/load.sqlite").Load(), "load")) break;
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
    // The key is compared before the reset, because the pointer from sqlite3_column_blob is no
    // longer valid after it.
    const bool found = sqlite3_step(read) == SQLITE_ROW &&
                       sqlite3_column_bytes(read, 0) == static_cast<int>(kKey) &&
                       std::memcmp(sqlite3_column_blob(read, 0), row.key.data(), kKey) == 0;
    sqlite3_reset(read);
    if (!qbench::Require(state, found, "read")) break;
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
    const size_t probe = random() % kRecords;
    const Row& row = TheData().rows[probe];
    sqlite3_bind_blob(range, 1, row.name.data(), static_cast<int>(kName), SQLITE_STATIC);
    // step keeps the last result, which tells a scan that ended (SQLITE_DONE) from one that broke
    // off with an error.
    int found = 0, step = 0;
    while ((step = sqlite3_step(range)) == SQLITE_ROW) ++found;
    sqlite3_reset(range);
    if (!qbench::Require(state, step == SQLITE_DONE && found == TheData().range[probe], "scan"))
      break;
  }
  sqlite3_finalize(range);
}

void BM_SqliteDurableAdd(benchmark::State& state) {
  Sqlite& db = LoadedSqlite();
  sqlite3_stmt* insert = nullptr;
  // Without a BEGIN each insert is a transaction of its own, so every step ends in a commit that
  // syncs the log.
  sqlite3_prepare_v2(db.db, "INSERT INTO t VALUES (?, ?, ?)", -1, &insert, nullptr);
  int n = 0;
  const qbench::SyncCount syncs;
  for (auto _ : state) {
    Row row = TheData().rows[static_cast<size_t>(n) % kRecords];
    row.key = "DURABLE" + std::to_string(n++);
    row.key.resize(kKey, ' ');
    if (!qbench::Require(state, Sqlite::Insert(insert, row), "add")) break;
  }
  syncs.Report(state);
  sqlite3_finalize(insert);
}

// ---- LMDB ---------------------------------------------------------------------------------

struct Lmdb {
  MDB_env* env = nullptr;
  MDB_dbi primary = 0;
  MDB_dbi secondary = 0;
  // ok: whether the environment and its two sub-databases were made.
  explicit Lmdb(const std::string& dir) {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    std::filesystem::create_directories(dir, ignored);
    MDB_txn* txn = nullptr;
    // The order is fixed by LMDB: map size and number of named databases must be set before the
    // environment is opened. The map is limited to 2 GiB. MDB_DUPSORT lets one name lead to
    // several keys.
    ok = mdb_env_create(&env) == 0 && mdb_env_set_mapsize(env, size_t{1} << 31) == 0 &&
         mdb_env_set_maxdbs(env, 2) == 0 && mdb_env_open(env, dir.c_str(), 0, 0600) == 0 &&
         mdb_txn_begin(env, nullptr, 0, &txn) == 0 &&
         mdb_dbi_open(txn, "primary", MDB_CREATE, &primary) == 0 &&
         mdb_dbi_open(txn, "secondary", MDB_CREATE | MDB_DUPSORT, &secondary) == 0;
    // The commit comes first so that the transaction ends even if an open failed, while "&& ok"
    // keeps that failure. The two database handles are usable by later transactions only once this
    // one is committed.
    if (txn != nullptr) ok = mdb_txn_commit(txn) == 0 && ok;
  }
  ~Lmdb() { mdb_env_close(env); }
  // The primary database maps the key to the whole row, and the secondary maps the name to the key
  // alone. If the second put fails the first is already in the transaction, so the caller must
  // abort it.
  bool Put(MDB_txn* txn, const Row& row) {
    std::string record = row.key + row.name + row.value;
    MDB_val k{kKey, const_cast<char*>(row.key.data())};
    MDB_val v{record.size(), record.data()};
    MDB_val name{kName, const_cast<char*>(row.name.data())};
    return mdb_put(txn, primary, &k, &v, 0) == 0 && mdb_put(txn, secondary, &name, &k, 0) == 0;
  }
  // Whether every row went in.
  bool Load() {
    MDB_txn* txn = nullptr;
    if (!ok || mdb_txn_begin(env, nullptr, 0, &txn) != 0) return false;
    bool loaded = true;
    for (const Row& row : TheData().rows) loaded = loaded && Put(txn, row);
    if (!loaded) {
      mdb_txn_abort(txn);
      return false;
    }
    // The environment is opened without flags, so this commit also syncs the data to disk.
    return mdb_txn_commit(txn) == 0;
  }
  bool ok = false;
};

Lmdb& LoadedLmdb() {
  static Lmdb* db = [] {
    auto* made = new Lmdb(TheData().dir + "/lmdb-loaded");
    if (!made->Load()) qbench::SetUpFailed("LMDB's database could not be loaded");
    return made;
  }();
  return *db;
}

void BM_LmdbLoad(benchmark::State& state) {
  for (auto _ : state)
    if (!qbench::Require(state, Lmdb(TheData().dir + "/lmdb-load").Load(), "load")) break;
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_LmdbPointRead(benchmark::State& state) {
  Lmdb& db = LoadedLmdb();
  MDB_txn* txn = nullptr;
  // One read transaction spans the whole loop, so beginning and ending it is not part of a read's
  // time.
  mdb_txn_begin(db.env, nullptr, MDB_RDONLY, &txn);
  std::mt19937 random(1);
  for (auto _ : state) {
    const Row& row = TheData().rows[random() % kRecords];
    MDB_val name{kName, const_cast<char*>(row.name.data())}, key, record;
    // The first lookup leaves key pointing into the map, and the second uses it as it stands to
    // fetch the row. Among several keys of one name mdb_get returns the lowest.
    const bool found = mdb_get(txn, db.secondary, &name, &key) == 0 &&
                       mdb_get(txn, db.primary, &key, &record) == 0 && key.mv_size == kKey &&
                       std::memcmp(key.mv_data, row.key.data(), kKey) == 0;
    if (!qbench::Require(state, found, "read")) break;
  }
  // A read transaction has nothing to commit. It must end here, since by default a thread may hold
  // only one transaction and later benchmarks begin their own.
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
    const size_t probe = random() % kRecords;
    const Row& row = TheData().rows[probe];
    MDB_val name{kName, const_cast<char*>(row.name.data())}, key, record;
    // Positions at the first name not below the probe and overwrites name and key with the entry
    // found, which is why both are set up anew in each iteration.
    int r = mdb_cursor_get(cursor, &name, &key, MDB_SET_RANGE);
    int found = 0;
    for (; found < kRange && r == 0; ++found) {
      if (mdb_get(txn, db.primary, &key, &record) != 0) break;
      r = mdb_cursor_get(cursor, &name, &key, MDB_NEXT);
    }
    if (!qbench::Require(state, found == TheData().range[probe], "scan")) break;
  }
  // A cursor of a read-only transaction is not freed with it and has to be closed explicitly.
  mdb_cursor_close(cursor);
  mdb_txn_abort(txn);
}

void BM_LmdbDurableAdd(benchmark::State& state) {
  Lmdb& db = LoadedLmdb();
  int n = 0;
  const qbench::SyncCount syncs;
  for (auto _ : state) {
    Row row = TheData().rows[static_cast<size_t>(n) % kRecords];
    row.key = "DURABLE" + std::to_string(n++);
    row.key.resize(kKey, ' ');
    MDB_txn* txn = nullptr;
    // There are three outcomes: a failed begin leaves nothing to end, a failed put is aborted, and
    // a commit ends the transaction whether it succeeds or not.
    bool added = mdb_txn_begin(db.env, nullptr, 0, &txn) == 0;
    if (added && !db.Put(txn, row)) {
      mdb_txn_abort(txn);
      added = false;
    } else if (added) {
      added = mdb_txn_commit(txn) == 0;
    }
    if (!qbench::Require(state, added, "add")) break;
  }
  syncs.Report(state);
}

// Benchmarks run in the order of registration, and the durable adds have to come last: they reuse
// loaded names. In LMDB "DURABLE0" sorts before a "K..." key, so a later point read by that name
// would get the added key and fail its check.
BENCHMARK(BM_IsamLoad)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteLoad)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LmdbLoad)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IsamPointRead);
BENCHMARK(BM_SqlitePointRead);
BENCHMARK(BM_LmdbPointRead);
BENCHMARK(BM_IsamRangeScan);
BENCHMARK(BM_SqliteRangeScan);
BENCHMARK(BM_LmdbRangeScan);
// Real time is used because a sync is spent waiting, which CPU time would not show. The fixed
// count keeps the number of added rows at 100.
BENCHMARK(BM_IsamDurableAdd)->Iterations(100)->UseRealTime();
BENCHMARK(BM_SqliteDurableAdd)->Iterations(100)->UseRealTime();
BENCHMARK(BM_LmdbDurableAdd)->Iterations(100)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The durable adds' ratios say how many syncs each side made an add.
  std::vector<qbench::Ratio> ratios;
  // The names are put together from parts, such as "BM_IsamLoad" with "BM_SqliteLoad", so a
  // renamed benchmark function must be changed here too.
  for (const char* what : {"Load", "PointRead", "RangeScan", "DurableAdd"}) {
    for (const char* peer : {"SQLite", "LMDB"}) {
      // peer is a character pointer, so one side is turned into a std::string to compare the text
      // and not the addresses.
      qbench::Ratio ratio{
          std::string("isam / ") + peer + ": " + what, std::string("BM_Isam") + what,
          std::string(peer == std::string("SQLite") ? "BM_Sqlite" : "BM_Lmdb") + what, "", ""};
      if (std::string(what) == "DurableAdd") ratio.beside = "syncs";
      ratios.push_back(ratio);
    }
  }
  return qbench::RunWithRatios(argc, argv, ratios);
}
