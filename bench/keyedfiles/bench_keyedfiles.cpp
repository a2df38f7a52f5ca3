// The keyed-file service against SQLite and LMDB on 100,000 records: 56-byte blank-padded
// catalog-like keys and 200-byte values in random order. The load (no flush after each
// change, one flush at the end), point reads by key, a full browse, 18-byte prefix
// browses, point reads by eight threads of one handle (against the same reads by one
// thread), and durable single adds (a flush after each change: fdatasync). SQLite keeps a WITHOUT
// ROWID table in WAL mode with synchronous=FULL; LMDB commits one write transaction per durable
// add. The ratios are printed.
#include <benchmark/benchmark.h>
#include <lmdb.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qbench/sync_count.h"
#include "qbsfiles/qbsis.h"
#include "qbsfiles/qbsky.h"

namespace {

// The key and value widths, 56 and 200, are repeated in the field strings of MakeKeyed and must
// change together with them. A record is 256 bytes.
constexpr int kRecords = 100000;
constexpr int kKey = 56;
constexpr int kValue = 200;
constexpr int kRecord = kKey + kValue;
constexpr int kPrefix = 18;
constexpr int kThreads = 8;

struct Data {
  std::vector<std::string> records;  // key, then value
  // With 2,000 prefixes for 100,000 records, each one is shared by about 50 records, which is the
  // usual length of a prefix browse.
  std::vector<std::string> prefixes;
  std::string dir;
};

const Data& TheData() {
  static const Data data = [] {
    Data d;
    std::mt19937 random(146);
    auto text = [&](size_t n) {
      std::string s(n, ' ');
      for (char& c : s) c = static_cast<char>('A' + random() % 26);
      return s;
    };
    for (int i = 0; i < 2000; ++i) d.prefixes.push_back(text(kPrefix));
    for (int i = 0; i < kRecords; ++i) {
      // The key is 18 + 20 characters and then the record number, at most 43 in all, so the resize
      // only pads. The number starts at byte 38 in every key and is followed by blanks, so no two
      // keys are equal.
      std::string key = d.prefixes[random() % d.prefixes.size()] + text(20) + std::to_string(i);
      key.resize(kKey, ' ');
      d.records.push_back(key + text(kValue));
    }
    d.dir = qbench::ScratchDirectory("bench_keyedfiles");
    return d;
  }();
  return data;
}

// ---- The keyed-file service --------------------------------------------------------------

struct Keyed {
  // word() and table() are what a call through the handle needs. table() follows handle.object, so
  // it may be called only after the object has been checked for null.
  KEY1_Handle handle{};
  uint32_t word() const { return KEY1_Word(handle); }
  const KEY1_Table* table() const { return handle.object->table; }
};

// The file, or a handle without an object when the open failed.
Keyed OpenKeyed(const std::string& name, int32_t usage) {
  Keyed file;
  int32_t reason = 0;
  // A nonzero result clears whatever the call left in the handle, so callers need to test only the
  // object.
  if (qbskyof(name.data(), static_cast<int32_t>(name.size()), usage, &file.handle, &reason) != 0)
    file.handle = {};
  return file;
}

// Makes the file of every record; false when a call of it failed.
bool MakeKeyed(const std::string& name) {
  // The load benchmark uses one name for every iteration, so the files of the previous one must go
  // before the create.
  std::filesystem::remove(name + ".DB");
  std::filesystem::remove(name + ".IDX");
  const char* fields[] = {"KEY,C56", "VALUE,C200", nullptr};
  isam_db* db = qbsiscrt(name.c_str(), 8192, fields);
  if (db == nullptr) return false;
  const char* key[] = {"KEY,C56", nullptr};
  const bool indexed = qbsismki(db, "PrimaryIndex,U", key) == 1;
  // The close stands first in the condition, so the database is closed even if the index failed.
  // It is closed before the same file is opened again through the keyed interface.
  if (qbsisclo(db) != 1 || !indexed) return false;
  // The load opens with another usage than the shared handle, 3 here against 1 in LoadedKeyed, and
  // calls FlushFile itself once, after the last record.
  Keyed file = OpenKeyed(name, 3);
  if (file.handle.object == nullptr) return false;
  bool done = true;
  // The key is the first 56 bytes of the record, so the same pointer is passed for both with
  // different lengths. After a failure done stays false and the remaining adds are skipped.
  for (const std::string& record : TheData().records)
    done = done && file.table()->basic->AddRecord(file.word(), file.handle.object, record.data(),
                                                  kKey, record.data(), kRecord) == 0;
  done = done && file.table()->basic->FlushFile(file.word(), file.handle.object) == 0;
  int32_t reason = 0;
  // The close is called whatever happened before, and done is only looked at afterwards, so a
  // failed load does not leave the file open.
  return file.table()->basic->CloseFile(file.word(), file.handle.object, &reason) == 0 && done;
}

// The loaded file, open for update; no object when it could not be made.
Keyed& LoadedKeyed() {
  // Made once and left open: all keyed benchmarks, including the eight reading threads, share this
  // handle. A failed attempt leaves an empty handle that is not retried.
  static Keyed* file = [] {
    // Comes before the first create call, which MakeKeyed makes in the line below.
    qbsisini(4096, 8192);
    const std::string name = TheData().dir + "/loaded";
    return new Keyed(MakeKeyed(name) ? OpenKeyed(name, 1) : Keyed{});
  }();
  return *file;
}

// The loaded file, or null after SkipWithError.
Keyed* Loaded(benchmark::State& state) {
  Keyed& file = LoadedKeyed();
  if (file.handle.object != nullptr) return &file;
  state.SkipWithError("the keyed file could not be made");
  return nullptr;
}

void BM_KeyedLoad(benchmark::State& state) {
  // Called for its one-time work, qbsisini and the generated records, which would otherwise fall
  // into the timed load.
  if (Loaded(state) == nullptr) return;
  for (auto _ : state) {
    if (!MakeKeyed(TheData().dir + "/load")) state.SkipWithError("load");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_KeyedPointRead(benchmark::State& state) {
  Keyed* loaded = Loaded(state);
  if (loaded == nullptr) return;
  Keyed& file = *loaded;
  std::mt19937 random(1);
  char buffer[kRecord];
  int32_t length = 0;
  for (auto _ : state) {
    const std::string& record = TheData().records[random() % kRecords];
    // The key length is the full 56 bytes with the blanks, and the buffer takes the whole 256-byte
    // record, key included.
    if (file.table()->basic->ReadByKey(file.word(), file.handle.object, record.data(), kKey, buffer,
                                       kRecord, &length) != 0)
      state.SkipWithError("read");
  }
}

// The records of a browse, or -1 when a call failed (the end of the file, status 5, ends
// it as it should).
int64_t Browse(Keyed& file, const void* key, int32_t length, const std::string& prefix) {
  KEY1_Handle cursor{};
  // A null key of length 0 starts at the first record; otherwise the browse starts from the given
  // leading bytes. The cursor is a handle of its own, with its own object and table.
  if (file.table()->basic->StartBrowse(file.word(), file.handle.object, key, length, &cursor) != 0)
    return -1;
  char buffer[kRecord];
  int32_t got = 0;
  int64_t rows = 0;
  int32_t status = 0;
  while ((status = cursor.object->table->basic->ReadNext(KEY1_Word(cursor), cursor.object, 0,
                                                         buffer, kRecord, &got)) == 0) {
    // Records come in key order, so the first one without the prefix ends the group. It has been
    // read but is not counted, and status is still 0 at this point.
    if (!prefix.empty() && std::memcmp(buffer, prefix.data(), prefix.size()) != 0) break;
    ++rows;
  }
  int32_t reason = 0;
  // The browse is ended however the loop stopped. Status 0 then means the prefix was left behind
  // and 5 that the file ended; any other value makes the result -1.
  if (cursor.object->table->basic->EndBrowse(KEY1_Word(cursor), cursor.object, &reason) != 0 ||
      (status != 0 && status != 5))
    return -1;
  return rows;
}

void BM_KeyedFullBrowse(benchmark::State& state) {
  Keyed* file = Loaded(state);
  if (file == nullptr) return;
  for (auto _ : state) {
    // Requires exactly the loaded count, so this holds only while no durable add has gone into the
    // shared file.
    if (Browse(*file, nullptr, 0, "") != kRecords) state.SkipWithError("browse");
  }
}

// On the update handle: a browse's cursor close on a file nothing changed in syncs nothing.
void BM_KeyedPrefixBrowse(benchmark::State& state) {
  Keyed* file = Loaded(state);
  if (file == nullptr) return;
  std::mt19937 random(2);
  for (auto _ : state) {
    const std::string& prefix = TheData().prefixes[random() % TheData().prefixes.size()];
    // The prefix serves both as start key and as stop test. Each prefix is expected to have
    // records, so zero rows counts as a failure just like -1.
    if (Browse(*file, prefix.data(), kPrefix, prefix) <= 0) state.SkipWithError("browse");
  }
}

// kReads point reads of the loaded file through its one handle, shared out among threads.
constexpr int kReads = kThreads * 1000;
// The total stays at 8,000 reads for either thread count: eight threads make 1,000 each, and one
// thread makes all 8,000. That makes the two items-per-second figures comparable.
void KeyedReads(benchmark::State& state, int threads) {
  Keyed* loaded = Loaded(state);
  if (loaded == nullptr) return;
  Keyed& file = *loaded;
  // The readers only count their failures here; state is touched by the benchmark's own thread
  // alone, after the joins.
  std::atomic<int> failed{0};
  for (auto _ : state) {
    // The threads are started and joined inside the timed loop, so their start-up is part of the
    // result, as it is for the SQLite and LMDB thread reads.
    std::vector<std::thread> readers;
    for (int t = 0; t < threads; ++t) {
      readers.emplace_back([&, t] {
        // Generator, buffer and length belong to one thread, so the file handle and the records
        // are all the readers share. The thread number as seed gives each reader a different
        // sequence.
        std::mt19937 random(static_cast<unsigned>(t));
        char buffer[kRecord];
        int32_t length = 0;
        for (int i = 0; i < kReads / threads; ++i) {
          const std::string& record = TheData().records[random() % kRecords];
          if (file.table()->basic->ReadByKey(file.word(), file.handle.object, record.data(), kKey,
                                             buffer, kRecord, &length) != 0)
            ++failed;
        }
      });
    }
    for (std::thread& reader : readers) reader.join();
    if (failed.load() != 0) state.SkipWithError("read");
  }
  state.SetItemsProcessed(state.iterations() * kReads);
}

void BM_KeyedThreadReads(benchmark::State& state) { KeyedReads(state, kThreads); }

// The same reads by one thread: what eight threads of one file gain over it.
void BM_KeyedOneThreadReads(benchmark::State& state) { KeyedReads(state, 1); }

void BM_KeyedDurableAdd(benchmark::State& state) {
  Keyed* loaded = Loaded(state);
  if (loaded == nullptr) return;
  Keyed& file = *loaded;
  // Counted on across repetitions, so that every add is of a key not there yet.
  static int n = 0;
  const qbench::SyncCount syncs;
  for (auto _ : state) {
    // The new key overwrites only the first bytes of the copy, so the length stays 256.
    // "DURABLE12" covers 9 bytes, and the record number from byte 38 on is kept.
    std::string record = TheData().records[static_cast<size_t>(n) % kRecords];
    std::string key = "DURABLE" + std::to_string(n++);
    record.replace(0, key.size(), key);
    // There is no FlushFile here, unlike in MakeKeyed: the flush after each change comes with the
    // way the shared handle was opened.
    if (file.table()->basic->AddRecord(file.word(), file.handle.object, record.data(), kKey,
                                       record.data(), kRecord) != 0)
      state.SkipWithError("add");
  }
  syncs.Report(state);
}

// ---- SQLite ------------------------------------------------------------------------------

struct Sqlite {
  sqlite3* db = nullptr;
  explicit Sqlite(const std::string& path) {
    std::filesystem::remove(path);
    sqlite3_open(path.c_str(), &db);
    // WITHOUT ROWID keeps the rows in the tree of the primary key, so a read by key is a single
    // search. WAL with synchronous=FULL syncs the log at each commit.
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                 "CREATE TABLE t (k BLOB PRIMARY KEY, v BLOB) WITHOUT ROWID;",
                 nullptr, nullptr, nullptr);
  }
  ~Sqlite() { sqlite3_close(db); }
  bool Load() {
    bool done = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* insert = nullptr;
    done = done &&
           sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?)", -1, &insert, nullptr) == SQLITE_OK;
    for (const std::string& record : TheData().records) done = done && Insert(insert, record);
    // Needed before the connection is closed, since an open statement would keep sqlite3_close
    // from closing it; a null statement is ignored.
    sqlite3_finalize(insert);
    // COMMIT runs even after a failed insert, so the rows before it are kept in the file, but the
    // result is still false.
    return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && done;
  }
  // The record is bound in two parts, bytes 0 to 55 as key and 56 to 255 as value. SQLITE_STATIC
  // means SQLite does not copy them, so the record must outlive the step.
  static bool Insert(sqlite3_stmt* insert, const std::string& record) {
    sqlite3_bind_blob(insert, 1, record.data(), kKey, SQLITE_STATIC);
    sqlite3_bind_blob(insert, 2, record.data() + kKey, kValue, SQLITE_STATIC);
    const bool done = sqlite3_step(insert) == SQLITE_DONE;
    sqlite3_reset(insert);
    return done;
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
  for (auto _ : state) {
    // The temporary is destroyed at the end of the condition, so set-up, load and close are all
    // within the measured time.
    if (!Sqlite(TheData().dir + "/load.sqlite").Load()) state.SkipWithError("load");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_SqlitePointRead(benchmark::State& state) {
  Sqlite& db = LoadedSqlite();
  sqlite3_stmt* read = nullptr;
  sqlite3_prepare_v2(db.db, "SELECT v FROM t WHERE k = ?", -1, &read, nullptr);
  // The same seed as in the keyed and LMDB point reads, so each side looks up the same records.
  std::mt19937 random(1);
  for (auto _ : state) {
    const std::string& record = TheData().records[random() % kRecords];
    sqlite3_bind_blob(read, 1, record.data(), kKey, SQLITE_STATIC);
    // The step finds the row, but its value is not copied out, whereas the keyed read fills a
    // buffer.
    if (sqlite3_step(read) != SQLITE_ROW) state.SkipWithError("read");
    sqlite3_reset(read);
  }
  sqlite3_finalize(read);
}

// An empty prefix selects the whole table. The statement is prepared and finalized in every call,
// so this is part of a browse's time, as starting and ending the browse is on the keyed side.
int64_t SqliteRange(sqlite3* db, const std::string& prefix) {
  sqlite3_stmt* range = nullptr;
  sqlite3_prepare_v2(db,
                     prefix.empty() ? "SELECT k, v FROM t ORDER BY k"
                                    : "SELECT k, v FROM t WHERE k >= ? ORDER BY k",
                     -1, &range, nullptr);
  // A blob sorts before any longer one that begins with it, so ">=" with the 18 bytes lands on the
  // first key of the prefix.
  if (!prefix.empty()) sqlite3_bind_blob(range, 1, prefix.data(), kPrefix, SQLITE_STATIC);
  int64_t rows = 0;
  while (sqlite3_step(range) == SQLITE_ROW) {
    // The query has no upper bound; the rows come in key order, so the first key with other
    // leading bytes ends the count.
    if (!prefix.empty() && std::memcmp(sqlite3_column_blob(range, 0), prefix.data(), kPrefix) != 0)
      break;
    ++rows;
  }
  sqlite3_finalize(range);
  return rows;
}

void BM_SqliteFullBrowse(benchmark::State& state) {
  Sqlite& db = LoadedSqlite();
  for (auto _ : state) {
    if (SqliteRange(db.db, "") != kRecords) state.SkipWithError("browse");
  }
}

void BM_SqlitePrefixBrowse(benchmark::State& state) {
  Sqlite& db = LoadedSqlite();
  std::mt19937 random(2);
  for (auto _ : state) {
    if (SqliteRange(db.db, TheData().prefixes[random() % TheData().prefixes.size()]) <= 0)
      state.SkipWithError("browse");
  }
}

void BM_SqliteThreadReads(benchmark::State& state) {
  // Called for its effect only: the file must exist and be loaded before the threads open it by
  // its path.
  LoadedSqlite();
  const std::string path = TheData().dir + "/loaded.sqlite";
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        // Each thread opens a connection and prepares a statement of its own, where the keyed
        // readers share one handle. Both are done inside the timed loop.
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* read = nullptr;
        sqlite3_prepare_v2(db, "SELECT v FROM t WHERE k = ?", -1, &read, nullptr);
        std::mt19937 random(static_cast<unsigned>(t));
        for (int i = 0; i < 1000; ++i) {
          const std::string& record = TheData().records[random() % kRecords];
          sqlite3_bind_blob(read, 1, record.data(), kKey, SQLITE_STATIC);
          sqlite3_step(read);
          sqlite3_reset(read);
        }
        sqlite3_finalize(read);
        sqlite3_close(db);
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  state.SetItemsProcessed(state.iterations() * kThreads * 1000);
}

void BM_SqliteDurableAdd(benchmark::State& state) {
  Sqlite& db = LoadedSqlite();
  sqlite3_stmt* insert = nullptr;
  // No transaction is begun around the loop, so every insert commits, and syncs, by itself.
  sqlite3_prepare_v2(db.db, "INSERT INTO t VALUES (?, ?)", -1, &insert, nullptr);
  // Counted on across repetitions, so that every add is of a key not there yet.
  static int n = 0;
  const qbench::SyncCount syncs;
  for (auto _ : state) {
    std::string record = TheData().records[static_cast<size_t>(n) % kRecords];
    std::string key = "DURABLE" + std::to_string(n++);
    record.replace(0, key.size(), key);
    if (!Sqlite::Insert(insert, record)) state.SkipWithError("add");
  }
  syncs.Report(state);
  sqlite3_finalize(insert);
}

// ---- LMDB ---------------------------------------------------------------------------------

struct Lmdb {
  MDB_env* env = nullptr;
  MDB_dbi dbi = 0;
  explicit Lmdb(const std::string& dir) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // Map size and reader limit take effect only if set before the environment is opened. Each
    // thread with an open read transaction takes one reader slot, so eight readers are well within
    // 64.
    mdb_env_create(&env);
    mdb_env_set_mapsize(env, size_t{1} << 31);
    mdb_env_set_maxreaders(env, 64);
    mdb_env_open(env, dir.c_str(), 0, 0600);
    MDB_txn* txn = nullptr;
    mdb_txn_begin(env, nullptr, 0, &txn);
    // A null name opens the environment's unnamed main database, so no limit for named ones has to
    // be set. The handle can be used by later transactions only after the commit that follows.
    mdb_dbi_open(txn, nullptr, 0, &dbi);
    mdb_txn_commit(txn);
  }
  ~Lmdb() { mdb_env_close(env); }
  // Key and value point straight into the record; mdb_put copies them into the map, so the record
  // need not outlive the call.
  bool Put(MDB_txn* txn, const std::string& record) {
    MDB_val k{kKey, const_cast<char*>(record.data())};
    MDB_val v{kValue, const_cast<char*>(record.data() + kKey)};
    return mdb_put(txn, dbi, &k, &v, 0) == 0;
  }
  bool Load() {
    MDB_txn* txn = nullptr;
    if (mdb_txn_begin(env, nullptr, 0, &txn) != 0) return false;
    bool done = true;
    for (const std::string& record : TheData().records) done = done && Put(txn, record);
    // The commit also ends the transaction, so it runs even if a put failed, and done carries that
    // failure into the result.
    return mdb_txn_commit(txn) == 0 && done;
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
  for (auto _ : state) {
    if (!Lmdb(TheData().dir + "/lmdb-load").Load()) state.SkipWithError("load");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_LmdbPointRead(benchmark::State& state) {
  Lmdb& db = LoadedLmdb();
  MDB_txn* txn = nullptr;
  // The transaction is begun once outside the loop, so a timed read is just the lookup.
  mdb_txn_begin(db.env, nullptr, MDB_RDONLY, &txn);
  std::mt19937 random(1);
  for (auto _ : state) {
    const std::string& record = TheData().records[random() % kRecords];
    MDB_val k{kKey, const_cast<char*>(record.data())}, v;
    if (mdb_get(txn, db.dbi, &k, &v) != 0) state.SkipWithError("read");
  }
  mdb_txn_abort(txn);
}

// The transaction and the cursor are opened and closed in every call, so a browse pays for them
// just as SqliteRange pays for its statement.
int64_t LmdbRange(Lmdb& db, const std::string& prefix) {
  MDB_txn* txn = nullptr;
  mdb_txn_begin(db.env, nullptr, MDB_RDONLY, &txn);
  MDB_cursor* cursor = nullptr;
  mdb_cursor_open(txn, db.dbi, &cursor);
  MDB_val k{prefix.size(), const_cast<char*>(prefix.data())}, v;
  int64_t rows = 0;
  // Both MDB_FIRST and MDB_SET_RANGE overwrite k with the key found, so from here on k no longer
  // points to the prefix. With an empty prefix MDB_FIRST ignores what k held.
  for (int r = mdb_cursor_get(cursor, &k, &v, prefix.empty() ? MDB_FIRST : MDB_SET_RANGE); r == 0;
       r = mdb_cursor_get(cursor, &k, &v, MDB_NEXT)) {
    // Each stored key has 56 bytes, so comparing 18 stays inside it. Keys come in order, so the
    // first mismatch ends the group.
    if (!prefix.empty() && std::memcmp(k.mv_data, prefix.data(), kPrefix) != 0) break;
    ++rows;
  }
  mdb_cursor_close(cursor);
  mdb_txn_abort(txn);
  return rows;
}

void BM_LmdbFullBrowse(benchmark::State& state) {
  Lmdb& db = LoadedLmdb();
  for (auto _ : state) {
    if (LmdbRange(db, "") != kRecords) state.SkipWithError("browse");
  }
}

void BM_LmdbPrefixBrowse(benchmark::State& state) {
  Lmdb& db = LoadedLmdb();
  std::mt19937 random(2);
  for (auto _ : state) {
    if (LmdbRange(db, TheData().prefixes[random() % TheData().prefixes.size()]) <= 0)
      state.SkipWithError("browse");
  }
}

void BM_LmdbThreadReads(benchmark::State& state) {
  Lmdb& db = LoadedLmdb();
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        // The environment is shared, but each thread begins its own read transaction, because LMDB
        // ties a read transaction to the thread that began it.
        MDB_txn* txn = nullptr;
        mdb_txn_begin(db.env, nullptr, MDB_RDONLY, &txn);
        std::mt19937 random(static_cast<unsigned>(t));
        for (int i = 0; i < 1000; ++i) {
          const std::string& record = TheData().records[random() % kRecords];
          MDB_val k{kKey, const_cast<char*>(record.data())}, v;
          mdb_get(txn, db.dbi, &k, &v);
        }
        mdb_txn_abort(txn);
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  state.SetItemsProcessed(state.iterations() * kThreads * 1000);
}

void BM_LmdbDurableAdd(benchmark::State& state) {
  Lmdb& db = LoadedLmdb();
  // Counted on across repetitions, so that every add is of a key not there yet.
  static int n = 0;
  const qbench::SyncCount syncs;
  for (auto _ : state) {
    std::string record = TheData().records[static_cast<size_t>(n) % kRecords];
    std::string key = "DURABLE" + std::to_string(n++);
    record.replace(0, key.size(), key);
    MDB_txn* txn = nullptr;
    // After a failed begin there is no transaction to end, hence the continue; a failed put is
    // aborted, and a commit ends the transaction even if it fails.
    if (mdb_txn_begin(db.env, nullptr, 0, &txn) != 0) {
      state.SkipWithError("add");
      continue;
    }
    if (!db.Put(txn, record)) {
      mdb_txn_abort(txn);
      state.SkipWithError("add");
    } else if (mdb_txn_commit(txn) != 0) {
      state.SkipWithError("add");
    }
  }
  syncs.Report(state);
}

// A load is one iteration of 100,000 records, so its time is that of a single complete build.
BENCHMARK(BM_KeyedLoad)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteLoad)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LmdbLoad)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyedPointRead);
BENCHMARK(BM_SqlitePointRead);
BENCHMARK(BM_LmdbPointRead);
BENCHMARK(BM_KeyedFullBrowse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteFullBrowse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LmdbFullBrowse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyedPrefixBrowse);
BENCHMARK(BM_SqlitePrefixBrowse);
BENCHMARK(BM_LmdbPrefixBrowse);
// Long enough for the ratios of the reads by threads to hold on a busy machine.
BENCHMARK(BM_KeyedOneThreadReads)->MinTime(0.5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyedThreadReads)->MinTime(0.5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteThreadReads)->MinTime(0.5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LmdbThreadReads)->MinTime(0.5)->UseRealTime()->Unit(benchmark::kMillisecond);
// These are registered last because they add 300 records to the databases the other benchmarks
// read. A full browse run after them would count 100,300 and fail its check for 100,000.
BENCHMARK(BM_KeyedDurableAdd)->Iterations(300)->UseRealTime();
BENCHMARK(BM_SqliteDurableAdd)->Iterations(300)->UseRealTime();
BENCHMARK(BM_LmdbDurableAdd)->Iterations(300)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The durable adds' ratios say how many syncs each side made an add.
  std::vector<qbench::Ratio> ratios;
  // Each word is appended to "BM_Keyed", "BM_Sqlite" and "BM_Lmdb", so all three sides need a
  // benchmark with exactly that ending.
  for (const std::string what :
       {"Load", "PointRead", "FullBrowse", "PrefixBrowse", "ThreadReads", "DurableAdd"}) {
    ratios.push_back(
        {"keyed file / SQLite: " + what, "BM_Keyed" + what, "BM_Sqlite" + what, "", ""});
    ratios.push_back({"keyed file / LMDB: " + what, "BM_Keyed" + what, "BM_Lmdb" + what, "", ""});
    // The two ratios just added are the last two of the vector, SQLite's and LMDB's, and both get
    // the same setting.
    if (what == "DurableAdd") ratios.end()[-1].beside = ratios.end()[-2].beside = "syncs";
  }
  // Reads of one file by eight threads against one thread alone: the readers share it.
  ratios.push_back({"keyed file reads per second: 8 threads / 1 thread", "BM_KeyedThreadReads",
                    "BM_KeyedOneThreadReads", "items_per_second", "items_per_second",
                    qbench::Better::kHigher, "", true});
  return qbench::RunWithRatios(argc, argv, ratios);
}
