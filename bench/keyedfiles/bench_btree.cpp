// Index files against LMDB and SQLite on 100,000 random 56-byte catalog-like keys with
// 4-byte items: the load, point finds, a full scan, 18-byte prefix scans and durable
// single inserts, with blocks of 512 and 8192 bytes and pools of 5, 64 and 4,096 buffers;
// and the load in key order with a full scan of what it made. LMDB loads in one
// transaction and commits one per durable insert; SQLite keeps the pairs in a WITHOUT
// ROWID table in WAL mode with synchronous=FULL. The ratios are printed.
#include <benchmark/benchmark.h>
#include <lmdb.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qbench/sync_count.h"
#include "qbsfiles/qbscb.h"

namespace {

// Runs the same loads, finds, scans, prefix scans and durable inserts on an index file, an LMDB
// environment and an SQLite table. One fixed set of keys feeds them all, and the item of a key is
// its index in that set. The read benchmarks share stores that are loaded on first use, outside
// the timing loops, while the load benchmarks build stores of their own. The durable inserts add
// to the shared stores, so they have to run after the scans, which expect exactly the original
// number of pairs. The main function pairs the runs by their full benchmark names.
constexpr int kKeys = 100000;
constexpr size_t kKeyLength = 56;
constexpr size_t kPrefix = 18;

// Catalog-like keys: an 18-byte prefix (one of 2,000: a class and a table name) and the
// rest of the name, all in random order.
struct Data {
  std::vector<std::string> keys;
  std::vector<std::string> prefixes;
  std::vector<int> in_key_order;  // indexes of keys in ascending key order
  std::string dir;
};

// Built once, on the first call, and read-only afterwards. That matters to the SQLite binds, which
// keep pointers into these strings instead of copying them.
const Data& TheData() {
  static const Data data = [] {
    Data d;
    std::mt19937 random(56);
    auto text = [&](size_t n) {
      std::string s(n, ' ');
      for (char& c : s) c = static_cast<char>('A' + random() % 26);
      return s;
    };
    // With 2,000 prefixes for 100,000 keys, a prefix scan meets about 50 keys on average.
    for (int i = 0; i < 2000; ++i) d.prefixes.push_back(text(kPrefix));
    for (int i = 0; i < kKeys; ++i) {
      std::string key = d.prefixes[random() % d.prefixes.size()] + text(kKeyLength - kPrefix);
      d.keys.push_back(key);
    }
    d.in_key_order.resize(d.keys.size());
    for (size_t i = 0; i < d.keys.size(); ++i) d.in_key_order[i] = static_cast<int>(i);
    // Sorts indexes, not keys, so that a sorted load still gives each key its own item: keys B, A,
    // C give 1, 0, 2. Equal keys would fall back to the order of their indexes.
    std::sort(d.in_key_order.begin(), d.in_key_order.end(),
              [&d](int a, int b) { return std::tie(d.keys[a], a) < std::tie(d.keys[b], b); });
    d.dir = qbench::ScratchDirectory("bench_btree");
    return d;
  }();
  return data;
}

// ---- The index file --------------------------------------------------------------------

// The service with a pool of that many 8,192-byte buffers, and one loaded file per block
// size.
// Makes a file of every key, in random order or in key order: false when a call of it
// failed.
bool MakeIndexFile(const std::string& name, int block_size, bool in_key_order = false) {
  cb_tree* tree = qbscbcrt(name.c_str(), nullptr, block_size);
  if (tree == nullptr) return false;
  bool done = true;
  for (int n = 0; n < kKeys && done; ++n) {
    // The item is the key's index in the unsorted list, so both orders store the same pairs and
    // differ only in the sequence of inserts.
    const int i = in_key_order ? TheData().in_key_order[n] : n;
    done = qbscbins(tree, TheData().keys[i].data(), kKeyLength, i, 1) == 1;
  }
  // The close stands first in the condition so that it also runs after a failed insert; a failure
  // of either makes the result false.
  return qbscbclo(tree) == 1 && done;
}

// Keeps the pool and the index files between benchmarks. The pool is remade only when its size
// changes, and that requires that no tree is open; each benchmark therefore closes its tree before
// it returns.
class IndexFiles {
 public:
  // The loaded file open for writing, or null after SkipWithError.
  static cb_tree* Loaded(benchmark::State& state, int block_size, int pool,
                         bool in_key_order = false) {
    // -1 means that no pool was made yet, so there is none to shut down before the first one.
    static int current_pool = -1;
    if (current_pool != pool) {
      if (current_pool != -1) qbscbxit();
      // Buffers of 8,192 bytes take the larger of the two block sizes, so one pool serves the
      // 512-byte files too.
      if (qbscbini(pool, 8192) != 1) {
        state.SkipWithError("the pool could not be made");
        return nullptr;
      }
      current_pool = pool;
    }
    std::string name = TheData().dir + (in_key_order ? "/ordered" : "/loaded") +
                       std::to_string(block_size) + ".idx";
    // A file is made once per block size and order, such as loaded512.idx, and reused for every
    // pool size. One that failed halfway is removed, or the next call would find it and take it
    // for a loaded one.
    if (!std::filesystem::exists(name) && !MakeIndexFile(name, block_size, in_key_order)) {
      std::filesystem::remove(name);
      state.SkipWithError("the index file could not be made");
      return nullptr;
    }
    cb_tree* tree = qbscbopn(name.c_str(), QBSCB_READ_WRITE, nullptr);
    if (tree == nullptr) state.SkipWithError("the index file could not be opened");
    return tree;
  }
};

void Load(benchmark::State& state, bool in_key_order) {
  const int block_size = static_cast<int>(state.range(0));
  // Called to set up the pool of the wanted size; the tree that comes with it is not used and is
  // closed at once.
  cb_tree* loaded = IndexFiles::Loaded(state, block_size, static_cast<int>(state.range(1)));
  if (loaded == nullptr) return;
  qbscbclo(loaded);
  const std::string name = TheData().dir + "/load.idx";
  for (auto _ : state) {
    // Each load starts without a file. The removal, the creation and the close all fall within the
    // measured time.
    std::filesystem::remove(name);
    if (!MakeIndexFile(name, block_size, in_key_order)) state.SkipWithError("load");
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_BtreeLoad(benchmark::State& state) { Load(state, false); }
void BM_BtreeLoadSorted(benchmark::State& state) { Load(state, true); }

void BM_BtreeFind(benchmark::State& state) {
  cb_tree* tree =
      IndexFiles::Loaded(state, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  if (tree == nullptr) return;
  // The LMDB and SQLite finds use the same seed and one draw per iteration, so all three look up
  // the same keys in the same order.
  std::mt19937 random(1);
  int32_t item = 0;
  for (auto _ : state) {
    const std::string& key = TheData().keys[random() % kKeys];
    if (qbscbfnd(tree, key.data(), kKeyLength, &item) != QBSCB_FOUND) state.SkipWithError("find");
  }
  qbscbclo(tree);
}

void Scan(benchmark::State& state, bool in_key_order) {
  cb_tree* tree = IndexFiles::Loaded(state, static_cast<int>(state.range(0)),
                                     static_cast<int>(state.range(1)), in_key_order);
  if (tree == nullptr) return;
  int32_t item = 0;
  for (auto _ : state) {
    int count = 0;
    for (int r = qbscbhd(tree, &item); r == 1; r = qbscbnxt(tree, &item)) ++count;
    // A scan that ends early through an error also shows up here, as a count that is too low.
    if (count != kKeys) state.SkipWithError("scan");
  }
  qbscbclo(tree);
}

void BM_BtreeScan(benchmark::State& state) { Scan(state, false); }
void BM_BtreeScanSorted(benchmark::State& state) { Scan(state, true); }

void BM_BtreePrefix(benchmark::State& state) {
  cb_tree* tree =
      IndexFiles::Loaded(state, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  if (tree == nullptr) return;
  std::mt19937 random(2);
  char key[kKeyLength + 1];
  int32_t item = 0;
  int64_t rows = 0;
  for (auto _ : state) {
    const std::string& prefix = TheData().prefixes[random() % TheData().prefixes.size()];
    // The stored keys are 56 bytes long and the search key is 18, so the usual answer is the
    // not-found code that leaves the tree at the next key, the first one with this prefix.
    int r = qbscbfnd(tree, prefix.data(), kPrefix, &item);
    // The first pass tests the result of the find, later passes that of the step to the next key,
    // which is 1 on success.
    while (r == QBSCB_FOUND || r == QBSCB_NOT_FOUND_NEXT || r == 1) {
      if (qbscbkey(tree, key, sizeof key) != 1) {
        // Marks a failed key read with the value tested after the loop. Reaching a key with
        // another prefix leaves r at a success code, so it is no error.
        r = -1;
        break;
      }
      if (std::memcmp(key, prefix.data(), kPrefix) != 0) break;
      ++rows;
      r = qbscbnxt(tree, &item);
    }
    if (r == -1) state.SkipWithError("prefix");
  }
  // Averaged over the iterations; a figure near 50 shows that the scans really visited their rows.
  state.counters["rows"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kAvgIterations);
  qbscbclo(tree);
}

void BM_BtreeDurableInsert(benchmark::State& state) {
  cb_tree* tree =
      IndexFiles::Loaded(state, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  if (tree == nullptr) return;
  // Every pool size inserts into the same loaded file: the pairs go on where the last
  // run stopped, so that none is a duplicate the file refuses.
  static int32_t next_item[2] = {kKeys, kKeys};
  // One counter per block size, since each size has its own file. With 100 inserts a run, the
  // three pool sizes use items 100000 to 100099, 100100 to 100199 and 100200 to 100299.
  int32_t& item = next_item[state.range(0) == 512 ? 0 : 1];
  const qbench::SyncCount syncs;
  for (auto _ : state) {
    // Item 100000 gives DURABLE100000, 13 characters, padded with spaces to the 56 bytes of the
    // other keys.
    std::string key = "DURABLE" + std::to_string(item);
    key.resize(kKeyLength, ' ');
    // The flush after every single insert is what makes it durable, and it is tried only when the
    // insert succeeded.
    if (qbscbins(tree, key.data(), kKeyLength, item++, 1) != 1 || qbscbfls(tree) != 1)
      state.SkipWithError("insert");
  }
  // Taken before the close, so that the figure covers the inserts and their flushes alone.
  syncs.Report(state);
  qbscbclo(tree);
}

// ---- LMDB ---------------------------------------------------------------------------------

struct Lmdb {
  MDB_env* env = nullptr;
  MDB_dbi dbi = 0;
  explicit Lmdb(const std::string& dir) {
    std::filesystem::create_directories(dir);
    mdb_env_create(&env);
    // The map size is the upper limit of the database, here 1 GiB; a put that needs more fails.
    // The pairs alone take 100,000 times 60 bytes, about 6 MB, before page overhead.
    mdb_env_set_mapsize(env, size_t{1} << 30);
    mdb_env_open(env, dir.c_str(), 0, 0600);
    MDB_txn* txn = nullptr;
    mdb_txn_begin(env, nullptr, 0, &txn);
    // Opens the unnamed main database. MDB_DUPSORT lets one key hold several items, and the commit
    // below makes the handle usable in later transactions.
    mdb_dbi_open(txn, nullptr, MDB_DUPSORT, &dbi);
    mdb_txn_commit(txn);
  }
  ~Lmdb() { mdb_env_close(env); }
  bool Put(MDB_txn* txn, const std::string& key, int32_t item) {
    // MDB_val has no const pointer, hence the cast; mdb_put copies the key and the item and leaves
    // the caller's bytes unchanged.
    MDB_val k{key.size(), const_cast<char*>(key.data())};
    MDB_val v{sizeof item, &item};
    return mdb_put(txn, dbi, &k, &v, 0) == 0;
  }
};

// Loaded on the first call and kept open for the rest of the process, so the find, scan, prefix
// and insert runs all see the same environment.
Lmdb& LoadedLmdb() {
  static Lmdb* db = [] {
    auto* made = new Lmdb(TheData().dir + "/lmdb-loaded");
    MDB_txn* txn = nullptr;
    mdb_txn_begin(made->env, nullptr, 0, &txn);
    for (int i = 0; i < kKeys; ++i) made->Put(txn, TheData().keys[i], i);
    mdb_txn_commit(txn);
    return made;
  }();
  return *db;
}

void BM_LmdbLoad(benchmark::State& state) {
  int round = 0;
  for (auto _ : state) {
    // A new directory per iteration, so every load starts empty. Opening and closing the
    // environment are timed, as creating and closing the file are for the index file.
    Lmdb db(TheData().dir + "/lmdb-load" + std::to_string(round++));
    MDB_txn* txn = nullptr;
    bool done = mdb_txn_begin(db.env, nullptr, 0, &txn) == 0;
    for (int i = 0; i < kKeys && done; ++i) done = db.Put(txn, TheData().keys[i], i);
    if (!done) {
      // A failed begin leaves no transaction to abort. The commit branch needs no abort either,
      // because mdb_txn_commit frees the transaction even when it fails.
      if (txn != nullptr) mdb_txn_abort(txn);
      state.SkipWithError("load");
    } else if (mdb_txn_commit(txn) != 0) {
      state.SkipWithError("load");
    }
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_LmdbFind(benchmark::State& state) {
  Lmdb& db = LoadedLmdb();
  MDB_txn* txn = nullptr;
  // One read transaction serves all the gets, so its start is not part of the measured time.
  mdb_txn_begin(db.env, nullptr, MDB_RDONLY, &txn);
  std::mt19937 random(1);
  for (auto _ : state) {
    const std::string& key = TheData().keys[random() % kKeys];
    MDB_val k{key.size(), const_cast<char*>(key.data())}, v;
    if (mdb_get(txn, db.dbi, &k, &v) != 0) state.SkipWithError("get");
  }
  // Ended before returning: LMDB allows a thread one transaction at a time here, and later
  // benchmarks begin their own on the same environment.
  mdb_txn_abort(txn);
}

void BM_LmdbScan(benchmark::State& state) {
  Lmdb& db = LoadedLmdb();
  MDB_txn* txn = nullptr;
  mdb_txn_begin(db.env, nullptr, MDB_RDONLY, &txn);
  for (auto _ : state) {
    MDB_cursor* cursor = nullptr;
    mdb_cursor_open(txn, db.dbi, &cursor);
    MDB_val k, v;
    int count = 0;
    // With MDB_DUPSORT, MDB_NEXT also steps through the items of one key, so this counts pairs, as
    // the other scans do.
    for (int r = mdb_cursor_get(cursor, &k, &v, MDB_FIRST); r == 0;
         r = mdb_cursor_get(cursor, &k, &v, MDB_NEXT))
      ++count;
    mdb_cursor_close(cursor);
    if (count != kKeys) state.SkipWithError("scan");
  }
  mdb_txn_abort(txn);
}

void BM_LmdbPrefix(benchmark::State& state) {
  Lmdb& db = LoadedLmdb();
  MDB_txn* txn = nullptr;
  mdb_txn_begin(db.env, nullptr, MDB_RDONLY, &txn);
  std::mt19937 random(2);
  for (auto _ : state) {
    const std::string& prefix = TheData().prefixes[random() % TheData().prefixes.size()];
    MDB_cursor* cursor = nullptr;
    mdb_cursor_open(txn, db.dbi, &cursor);
    MDB_val k{kPrefix, const_cast<char*>(prefix.data())}, v;
    // MDB_SET_RANGE moves to the first key at or after the prefix and points k at that key, which
    // the test below then compares.
    for (int r = mdb_cursor_get(cursor, &k, &v, MDB_SET_RANGE); r == 0;
         r = mdb_cursor_get(cursor, &k, &v, MDB_NEXT)) {
      // The length is tested first so that memcmp never reads past a shorter key.
      if (k.mv_size < kPrefix || std::memcmp(k.mv_data, prefix.data(), kPrefix) != 0) break;
    }
    mdb_cursor_close(cursor);
  }
  mdb_txn_abort(txn);
}

void BM_LmdbDurableInsert(benchmark::State& state) {
  Lmdb& db = LoadedLmdb();
  int32_t item = kKeys;
  const qbench::SyncCount syncs;
  for (auto _ : state) {
    std::string key = "DURABLE" + std::to_string(item);
    key.resize(kKeyLength, ' ');
    MDB_txn* txn = nullptr;
    // A transaction per pair, unlike the load: each commit syncs, and that is the cost measured
    // here.
    if (mdb_txn_begin(db.env, nullptr, 0, &txn) != 0) {
      state.SkipWithError("insert");
      break;
    }
    if (!db.Put(txn, key, item++)) {
      mdb_txn_abort(txn);
      state.SkipWithError("insert");
    } else if (mdb_txn_commit(txn) != 0) {
      state.SkipWithError("insert");
    }
  }
  syncs.Report(state);
}

// ---- SQLite -------------------------------------------------------------------------------

struct Sqlite {
  sqlite3* db = nullptr;
  explicit Sqlite(const std::string& path) {
    sqlite3_open(path.c_str(), &db);
    // In WAL mode, FULL syncs the log at each commit, which NORMAL would not do. WITHOUT ROWID
    // stores the pairs in the primary key's own tree, so there is no second tree beside it.
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                 "CREATE TABLE IF NOT EXISTS pairs(k BLOB, item INTEGER, PRIMARY KEY(k, item))"
                 " WITHOUT ROWID;",
                 nullptr, nullptr, nullptr);
  }
  ~Sqlite() { sqlite3_close(db); }
  // Every pair in one transaction, in random order or in key order: false when a call of
  // it failed.
  bool Load(bool in_key_order = false) {
    bool done = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO pairs VALUES(?, ?)", -1, &insert, nullptr);
    for (int n = 0; n < kKeys && done; ++n) {
      const int i = in_key_order ? TheData().in_key_order[n] : n;
      // SQLITE_STATIC makes no copy, which is allowed because the keys live as long as the
      // process.
      sqlite3_bind_blob(insert, 1, TheData().keys[i].data(), kKeyLength, SQLITE_STATIC);
      sqlite3_bind_int(insert, 2, i);
      done = sqlite3_step(insert) == SQLITE_DONE;
      // A statement must be reset after a step before it accepts new bindings.
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    // The commit is tried even after a failed insert, to end the transaction; done carries the
    // earlier failure into the result.
    return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && done;
  }
};

// The loaded database of each order, or null after SkipWithError.
Sqlite* LoadedSqlite(benchmark::State& state, bool in_key_order = false) {
  static Sqlite* loaded[2] = {nullptr, nullptr};
  // A reference to the slot, so that the assignments below are kept for later calls. A failed load
  // sets it back to null, and no caller is given a partly filled database.
  Sqlite*& db = loaded[in_key_order ? 1 : 0];
  if (db == nullptr) {
    db = new Sqlite(TheData().dir + (in_key_order ? "/ordered.sqlite" : "/loaded.sqlite"));
    if (!db->Load(in_key_order)) {
      delete db;
      db = nullptr;
      state.SkipWithError("the database could not be loaded");
    }
  }
  return db;
}

void SqliteLoad(benchmark::State& state, bool in_key_order) {
  int round = 0;
  for (auto _ : state) {
    // The round number gives each iteration a new file. The object dies at the end of the loop
    // body, so the close is timed along with the load.
    Sqlite db(TheData().dir + (in_key_order ? "/load-ordered" : "/load") + std::to_string(round++) +
              ".sqlite");
    if (!db.Load(in_key_order)) state.SkipWithError("load");
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_SqliteLoad(benchmark::State& state) { SqliteLoad(state, false); }
void BM_SqliteLoadSorted(benchmark::State& state) { SqliteLoad(state, true); }

void BM_SqliteFind(benchmark::State& state) {
  Sqlite* db = LoadedSqlite(state);
  if (db == nullptr) return;
  sqlite3_stmt* find = nullptr;
  // Finds the first pair at or after the key. Every key looked up is in the table, so that pair is
  // the key's own.
  sqlite3_prepare_v2(db->db, "SELECT item FROM pairs WHERE k >= ? ORDER BY k LIMIT 1", -1, &find,
                     nullptr);
  std::mt19937 random(1);
  for (auto _ : state) {
    const std::string& key = TheData().keys[random() % kKeys];
    sqlite3_bind_blob(find, 1, key.data(), kKeyLength, SQLITE_STATIC);
    if (sqlite3_step(find) != SQLITE_ROW) state.SkipWithError("find");
    sqlite3_reset(find);
  }
  sqlite3_finalize(find);
}

void SqliteScan(benchmark::State& state, bool in_key_order) {
  Sqlite* db = LoadedSqlite(state, in_key_order);
  if (db == nullptr) return;
  sqlite3_stmt* scan = nullptr;
  // This is the order of the primary key, so the rows come straight from the tree without a sort.
  sqlite3_prepare_v2(db->db, "SELECT k, item FROM pairs ORDER BY k, item", -1, &scan, nullptr);
  for (auto _ : state) {
    int count = 0;
    while (sqlite3_step(scan) == SQLITE_ROW) ++count;
    sqlite3_reset(scan);
    if (count != kKeys) state.SkipWithError("scan");
  }
  sqlite3_finalize(scan);
}

void BM_SqliteScan(benchmark::State& state) { SqliteScan(state, false); }
void BM_SqliteScanSorted(benchmark::State& state) { SqliteScan(state, true); }

void BM_SqlitePrefix(benchmark::State& state) {
  Sqlite* db = LoadedSqlite(state);
  if (db == nullptr) return;
  sqlite3_stmt* range = nullptr;
  sqlite3_prepare_v2(db->db, "SELECT k, item FROM pairs WHERE k >= ? AND k < ? ORDER BY k, item",
                     -1, &range, nullptr);
  std::mt19937 random(2);
  for (auto _ : state) {
    std::string low = TheData().prefixes[random() % TheData().prefixes.size()];
    std::string high = low;
    // The smallest string above all keys with the prefix: one ending in C gets the bound D. No
    // carry is needed, since the prefixes hold only A to Z and Z becomes the next character, [.
    high.back() = static_cast<char>(high.back() + 1);
    sqlite3_bind_blob(range, 1, low.data(), kPrefix, SQLITE_STATIC);
    sqlite3_bind_blob(range, 2, high.data(), kPrefix, SQLITE_STATIC);
    int r = sqlite3_step(range);
    while (r == SQLITE_ROW) r = sqlite3_step(range);
    // The row loop also stops on an error; only SQLITE_DONE means that the range was read to its
    // end.
    if (r != SQLITE_DONE) state.SkipWithError("prefix");
    sqlite3_reset(range);
  }
  sqlite3_finalize(range);
}

void BM_SqliteDurableInsert(benchmark::State& state) {
  Sqlite* db = LoadedSqlite(state);
  if (db == nullptr) return;
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db->db, "INSERT INTO pairs VALUES(?, ?)", -1, &insert, nullptr);
  int32_t item = kKeys;
  const qbench::SyncCount syncs;
  // Without a BEGIN, each insert is a transaction of its own and commits within sqlite3_step.
  for (auto _ : state) {
    std::string key = "DURABLE" + std::to_string(item);
    key.resize(kKeyLength, ' ');
    // The key is gone at the end of the iteration while the statement keeps its binding, so SQLite
    // takes a copy.
    sqlite3_bind_blob(insert, 1, key.data(), kKeyLength, SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 2, item++);
    if (sqlite3_step(insert) != SQLITE_DONE) state.SkipWithError("insert");
    sqlite3_reset(insert);
  }
  syncs.Report(state);
  sqlite3_finalize(insert);
}

// Six runs for each index file benchmark. The peers have no such arguments, so one run of each
// stands against all six.
void Configurations(benchmark::internal::Benchmark* b) {
  for (int block : {512, 8192}) {
    for (int pool : {5, 64, 4096}) b->Args({block, pool});
  }
}

// The fixed iteration count becomes part of the benchmark's name, as /iterations:1, and the
// suffixes in main have to match it.
BENCHMARK(BM_BtreeLoad)->Apply(Configurations)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LmdbLoad)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteLoad)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BtreeLoadSorted)->Apply(Configurations)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteLoadSorted)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BtreeFind)->Apply(Configurations);
BENCHMARK(BM_LmdbFind);
BENCHMARK(BM_SqliteFind);
BENCHMARK(BM_BtreeScan)->Apply(Configurations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LmdbScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BtreeScanSorted)->Apply(Configurations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteScanSorted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BtreePrefix)->Apply(Configurations);
BENCHMARK(BM_LmdbPrefix);
BENCHMARK(BM_SqlitePrefix);
// Registered last because these inserts change the shared stores: a scan run after them would
// count more than 100,000 pairs and fail.
BENCHMARK(BM_BtreeDurableInsert)->Apply(Configurations)->Iterations(100)->UseRealTime();
BENCHMARK(BM_LmdbDurableInsert)->Iterations(100)->UseRealTime();
BENCHMARK(BM_SqliteDurableInsert)->Iterations(100)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  std::vector<qbench::Ratio> ratios;
  const char* what[] = {"Load",          "Find",       "Scan",      "Prefix",
                        "DurableInsert", "LoadSorted", "ScanSorted"};
  // Parallel to the names above: what the registration adds to each benchmark's name. Changing
  // Iterations or UseRealTime there means changing the entry here.
  const char* suffix[] = {"/iterations:1", "", "", "", "/iterations:100/real_time",
                          "/iterations:1", ""};
  for (int w = 0; w < 7; ++w) {
    // LMDB has no runs in key order: its load and scan do not depend on the order much.
    const bool sorted = w >= 5;
    for (int block : {512, 8192}) {
      for (int pool : {5, 64, 4096}) {
        // For example BM_BtreeLoad/512/5/iterations:1, which is set against
        // BM_LmdbLoad/iterations:1 and BM_SqliteLoad/iterations:1.
        std::string ours = std::string("BM_Btree") + what[w] + "/" + std::to_string(block) + "/" +
                           std::to_string(pool) + suffix[w];
        for (const char* peer : {"Lmdb", "Sqlite"}) {
          if (sorted && std::string(peer) == "Lmdb") continue;
          ratios.push_back({std::string("time (") + what[w] + ", block " + std::to_string(block) +
                                ", pool " + std::to_string(pool) + "): index file / " + peer,
                            ours, std::string("BM_") + peer + what[w] + suffix[w]});
          // A durable insert costs what its syncs cost: their numbers stand beside it.
          if (std::string(what[w]) == "DurableInsert") ratios.back().beside = "syncs";
        }
      }
    }
  }
  // Unpinned only: the benchmarks change the index files and databases they share, so a
  // second run in the same process would scan stores the first one changed.
  return qbench::RunWithRatios(argc, argv, ratios);
}
