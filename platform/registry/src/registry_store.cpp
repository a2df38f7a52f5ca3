// Registry keys and values in one SQLite database. Every call does its work in one statement
// at a time in SQLite's autocommit mode, on a connection of its thread, so that several
// processes and threads may share the file (SQLite serialises the writers); a thread that
// begins a transaction keeps its changes in one until it commits.
//
// This is the module the front (registry.cpp) loads at the first call that needs the
// database; its calls reach the front through the one table QREG_StoreCalls returns.
#include "registry_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "qfn/bss1.h"
#include "qfn/owner_only_file.h"
#include "qfn/path.h"

namespace {

using qreg::IsRoot;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS reg_key (root INTEGER NOT NULL, path TEXT NOT NULL COLLATE NOCASE,"
    " PRIMARY KEY (root, path));"
    "CREATE TABLE IF NOT EXISTS reg_value (root INTEGER NOT NULL,"
    " path TEXT NOT NULL COLLATE NOCASE,"
    " name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL, data BLOB,"
    " PRIMARY KEY (root, path, name));";

std::string DatabasePath() {
  const char* named = BSS1_GetEnv("QUENDAL_REGISTRY_DB", nullptr);
  if (named != nullptr && *named != '\0') return named;
  return qfn::InstallPath("registry.db");
}

// "\SOFTWARE//Quendal\" -> "SOFTWARE\Quendal".
std::string NormalisePath(const char* path) {
  std::string out;
  for (const char* p = path ? path : ""; *p != '\0'; ++p) {
    char c = *p == '/' ? '\\' : *p;
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out.push_back(c);
  }
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

// The database connection of the calling thread, kept open between calls: opening the file
// and checking its tables costs far more than the one statement most calls run. It is
// opened again when the path names another file than the one it has open (the setting
// changed, or the file was removed or replaced), and closed when the thread ends.
class ThreadConnection {
 public:
  static constexpr size_t kIdlePerStatement = 4;
  ThreadConnection() = default;
  ThreadConnection(const ThreadConnection&) = delete;
  ThreadConnection& operator=(const ThreadConnection&) = delete;
  ~ThreadConnection() { Close(); }

  sqlite3* db() const { return db_; }

  // A statement of the connection: an idle one prepared before, else a new one.
  sqlite3_stmt* Take(const char* sql) {
    auto idle = idle_.find(std::string_view(sql));
    if (idle != idle_.end() && !idle->second.empty()) {
      sqlite3_stmt* stmt = idle->second.back();
      idle->second.pop_back();
      return stmt;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
      sqlite3_finalize(stmt);
      return nullptr;
    }
    return stmt;
  }
  // Back to the idle ones, reset and without its bindings.
  void Give(const char* sql, sqlite3_stmt* stmt) {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    std::vector<sqlite3_stmt*>& idle = idle_[sql];
    if (idle.size() < kIdlePerStatement)
      idle.push_back(stmt);
    else
      sqlite3_finalize(stmt);
  }

  sqlite3* Get() {
    // A child of fork() does not use the connection of its parent (SQLite forbids it): it
    // leaves it as it is, with the parent's transaction, and opens its own.
    if (db_ != nullptr && getpid() != pid_) {
      db_ = nullptr;
      transactions_ = 0;
      rolledBack_ = false;
      for (auto& entry : idle_) entry.second.clear();
    }
    // A transaction stays on the file it began on.
    if (transactions_ > 0) return db_;
    std::string path = DatabasePath();
    struct stat now {};
    if (db_ != nullptr && (path != path_ || stat(path.c_str(), &now) != 0 || now.st_dev != dev_ ||
                           now.st_ino != ino_))
      Close();
    if (db_ == nullptr) Open(path);
    return db_;
  }

  // Begins the outermost transaction or joins it.
  int32_t Begin() {
    if (transactions_ == 0) {
      sqlite3* db = Get();
      // Immediate: the write lock is waited for here, not refused at the first change.
      if (db == nullptr ||
          sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return QREG_DATABASE_ERROR;
    }
    ++transactions_;
    return QREG_SUCCESS;
  }
  int32_t Commit() {
    if (transactions_ == 0) return QREG_INVALID_PARAMETER;
    if (--transactions_ > 0) return QREG_SUCCESS;
    // An inner transaction rolled back takes the whole of the outermost one with it.
    if (!rolledBack_ && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK)
      return QREG_SUCCESS;
    // Not written: nothing of it stays, and the connection is free for the next call.
    EndWithoutChanges();
    return QREG_DATABASE_ERROR;
  }
  int32_t Rollback() {
    if (transactions_ == 0) return QREG_INVALID_PARAMETER;
    rolledBack_ = true;
    if (--transactions_ == 0) EndWithoutChanges();
    return QREG_SUCCESS;
  }

 private:
  void Open(const std::string& path) {
    // The store holds the suite's settings: made for this user alone when missing, and
    // narrowed when found readable by others (SQLite's journals take its mode). Where that
    // cannot be done (another user's store) SQLite's own checks decide.
    const int fd = qfn::OpenOwnerOnlyDescriptor(path.c_str(), O_RDWR | O_CREAT);
    if (fd >= 0) close(fd);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
      sqlite3_close(db);
      return;
    }
    sqlite3_busy_timeout(db, 10000);
    struct stat opened {};
    if (sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK ||
        stat(path.c_str(), &opened) != 0) {
      sqlite3_close(db);
      return;
    }
    db_ = db;
    pid_ = getpid();
    path_ = path;
    dev_ = opened.st_dev;
    ino_ = opened.st_ino;
  }
  void EndWithoutChanges() {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    rolledBack_ = false;
  }
  void Close() {
    for (auto& [sql, idle] : idle_)
      for (sqlite3_stmt* stmt : idle) sqlite3_finalize(stmt);
    idle_.clear();
    // A statement still in use is finalised by its owner; the connection closes then.
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = nullptr;
  }

 private:
  sqlite3* db_ = nullptr;
  int transactions_ = 0;  // begun and not yet committed, nested ones counted
  bool rolledBack_ = false;  // an inner transaction of the open one was rolled back
  // Prepared statements not in use, by their text: the calls run the same few statements.
  std::map<std::string, std::vector<sqlite3_stmt*>, std::less<>> idle_;
  pid_t pid_ = 0;
  std::string path_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

// The database for the length of a call: the thread's connection. A call leaves no
// statement or transaction open on it (each runs in SQLite's autocommit mode unless the
// thread began a transaction), so between calls it holds no lock on the file.
ThreadConnection& ThisThreadConnection() {
  thread_local ThreadConnection connection;
  return connection;
}

class Database {
 public:
  Database() : db_(ThisThreadConnection().Get()) {}
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  sqlite3* get() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// A prepared statement for one use: one of the thread connection's, given back on scope
// exit; on another connection prepared and finalised.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db), sql_(sql) {
    if (db == nullptr) return;
    if (db == ThisThreadConnection().db())
      stmt_ = ThisThreadConnection().Take(sql);
    else
      sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
  }
  ~Statement() {
    if (stmt_ != nullptr && db_ == ThisThreadConnection().db())
      ThisThreadConnection().Give(sql_, stmt_);
    else
      sqlite3_finalize(stmt_);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* get() const { return stmt_; }
  bool ok() const { return stmt_ != nullptr; }
  void Bind(int index, uint32_t value) { sqlite3_bind_int64(stmt_, index, value); }
  void Bind(int index, const std::string& text) {
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  void BindBlob(int index, const void* data, uint32_t length) {
    sqlite3_bind_blob(stmt_, index, length ? data : "", static_cast<int>(length), SQLITE_TRANSIENT);
  }
  int Step() { return sqlite3_step(stmt_); }

 private:
  sqlite3* db_;
  const char* sql_;
  sqlite3_stmt* stmt_ = nullptr;
};

bool KeyExists(sqlite3* db, uint32_t root, const std::string& path) {
  if (path.empty()) return true;  // the roots always exist
  Statement s(db, "SELECT 1 FROM reg_key WHERE root = ?1 AND path = ?2");
  if (!s.ok()) return false;
  s.Bind(1, root);
  s.Bind(2, path);
  return s.Step() == SQLITE_ROW;
}

int32_t ResolveParent(QREG_HKEY parent, uint32_t* root, std::string* prefix) {
  if (parent == nullptr) return QREG_INVALID_PARAMETER;
  if (IsRoot(parent)) {
    *root = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(parent));
    prefix->clear();
  } else {
    *root = parent->root;
    *prefix = parent->path;
  }
  return QREG_SUCCESS;
}

std::string Join(const std::string& prefix, const std::string& path) {
  if (prefix.empty()) return path;
  if (path.empty()) return prefix;
  return prefix + "\\" + path;
}

// The root and the full path of the key a path names below a parent key.
int32_t ResolveKey(QREG_HKEY parent, const char* path, uint32_t* root, std::string* full) {
  std::string prefix;
  if (int32_t status = ResolveParent(parent, root, &prefix)) return status;
  *full = Join(prefix, NormalisePath(path));
  return QREG_SUCCESS;
}

int32_t NewHandle(uint32_t root, std::string path, bool writable, QREG_HKEY* key) {
  auto* handle = new (std::nothrow) QREG_Key{root, std::move(path), writable};
  if (handle == nullptr) return QREG_DATABASE_ERROR;
  *key = handle;
  return QREG_SUCCESS;
}

int32_t StoreOpenKey(QREG_HKEY parent, const char* path, uint32_t access, QREG_HKEY* key) {
  if (key == nullptr) return QREG_INVALID_PARAMETER;
  *key = nullptr;
  uint32_t root = 0;
  std::string full;
  if (int32_t status = ResolveKey(parent, path, &root, &full)) return status;
  Database db;
  if (db.get() == nullptr) return QREG_DATABASE_ERROR;
  if (!KeyExists(db.get(), root, full)) return QREG_FILE_NOT_FOUND;
  return NewHandle(root, std::move(full), (access & 0x6) != 0, key);
}

int32_t StoreCreateKey(QREG_HKEY parent, const char* path, QREG_HKEY* key) {
  if (key == nullptr) return QREG_INVALID_PARAMETER;
  *key = nullptr;
  uint32_t root = 0;
  std::string full;
  if (int32_t status = ResolveKey(parent, path, &root, &full)) return status;
  Database db;
  if (db.get() == nullptr) return QREG_DATABASE_ERROR;
  // Every ancestor is a key of its own.
  for (size_t end = 0; end != std::string::npos && !full.empty();) {
    end = full.find('\\', end + 1);
    std::string part = full.substr(0, end);
    Statement s(db.get(), "INSERT OR IGNORE INTO reg_key (root, path) VALUES (?1, ?2)");
    if (!s.ok()) return QREG_DATABASE_ERROR;
    s.Bind(1, root);
    s.Bind(2, part);
    if (s.Step() != SQLITE_DONE) return QREG_DATABASE_ERROR;
  }
  return NewHandle(root, std::move(full), true, key);
}

int32_t StoreQueryValue(QREG_HKEY key, const char* name, uint32_t* type, void* data,
                        uint32_t* length) {
  if (key == nullptr || IsRoot(key)) return QREG_INVALID_PARAMETER;
  Database db;
  if (db.get() == nullptr) return QREG_DATABASE_ERROR;
  Statement s(db.get(),
              "SELECT type, data FROM reg_value WHERE root = ?1 AND path = ?2 AND name = ?3");
  if (!s.ok()) return QREG_DATABASE_ERROR;
  s.Bind(1, key->root);
  s.Bind(2, key->path);
  s.Bind(3, std::string(name ? name : ""));
  if (s.Step() != SQLITE_ROW) return QREG_FILE_NOT_FOUND;
  uint32_t stored_type = static_cast<uint32_t>(sqlite3_column_int64(s.get(), 0));
  const void* blob = sqlite3_column_blob(s.get(), 1);
  uint32_t size = static_cast<uint32_t>(sqlite3_column_bytes(s.get(), 1));
  if (type != nullptr) *type = stored_type;
  if (length == nullptr) return data == nullptr ? QREG_SUCCESS : QREG_INVALID_PARAMETER;
  uint32_t room = *length;
  *length = size;
  if (data == nullptr) return QREG_SUCCESS;
  if (size > room) return QREG_MORE_DATA;
  if (size != 0) std::memcpy(data, blob, size);
  return QREG_SUCCESS;
}

int32_t StoreSetValue(QREG_HKEY key, const char* name, uint32_t type, const void* data,
                      uint32_t length) {
  if (key == nullptr || IsRoot(key) || (data == nullptr && length != 0))
    return QREG_INVALID_PARAMETER;
  if (!key->writable) return QREG_ACCESS_DENIED;
  Database db;
  if (db.get() == nullptr) return QREG_DATABASE_ERROR;
  Statement s(db.get(),
              "INSERT OR REPLACE INTO reg_value (root, path, name, type, data)"
              " VALUES (?1, ?2, ?3, ?4, ?5)");
  if (!s.ok()) return QREG_DATABASE_ERROR;
  s.Bind(1, key->root);
  s.Bind(2, key->path);
  s.Bind(3, std::string(name ? name : ""));
  s.Bind(4, type);
  s.BindBlob(5, data, length);
  return s.Step() == SQLITE_DONE ? QREG_SUCCESS : QREG_DATABASE_ERROR;
}

int32_t StoreDeleteValue(QREG_HKEY key, const char* name) {
  if (key == nullptr || IsRoot(key)) return QREG_INVALID_PARAMETER;
  if (!key->writable) return QREG_ACCESS_DENIED;
  Database db;
  if (db.get() == nullptr) return QREG_DATABASE_ERROR;
  Statement s(db.get(), "DELETE FROM reg_value WHERE root = ?1 AND path = ?2 AND name = ?3");
  if (!s.ok()) return QREG_DATABASE_ERROR;
  s.Bind(1, key->root);
  s.Bind(2, key->path);
  s.Bind(3, std::string(name ? name : ""));
  if (s.Step() != SQLITE_DONE) return QREG_DATABASE_ERROR;
  return sqlite3_changes(db.get()) > 0 ? QREG_SUCCESS : QREG_FILE_NOT_FOUND;
}

// The LIKE pattern of every key below path.
std::string BelowPattern(const std::string& path) {
  if (path.empty()) return "%";
  std::string pattern;
  for (char c : path) {
    if (c == '%' || c == '_' || c == '!') pattern += '!';
    pattern += c;
  }
  return pattern + "\\%";
}

// The name of a key found below path when it is a direct subkey, else null.
const char* DirectSubkey(const std::string& path, const unsigned char* child) {
  const char* rest = reinterpret_cast<const char*>(child);
  if (!path.empty()) rest += path.size() + 1;
  return std::strchr(rest, '\\') == nullptr ? rest : nullptr;
}

// The direct subkeys of a key, in name order.
std::vector<std::string> Subkeys(sqlite3* db, uint32_t root, const std::string& path) {
  std::vector<std::string> names;
  Statement s(db,
              "SELECT path FROM reg_key WHERE root = ?1 AND path LIKE ?2 ESCAPE '!' ORDER BY path");
  if (!s.ok()) return names;
  s.Bind(1, root);
  s.Bind(2, BelowPattern(path));
  while (s.Step() == SQLITE_ROW)
    if (const char* name = DirectSubkey(path, sqlite3_column_text(s.get(), 0)))
      names.push_back(name);
  return names;
}

int32_t StoreDeleteKey(QREG_HKEY parent, const char* path) {
  uint32_t root = 0;
  std::string full;
  if (int32_t status = ResolveKey(parent, path, &root, &full)) return status;
  if (full.empty()) return QREG_ACCESS_DENIED;  // a root stays
  Database db;
  if (db.get() == nullptr) return QREG_DATABASE_ERROR;
  if (!KeyExists(db.get(), root, full)) return QREG_FILE_NOT_FOUND;
  if (!Subkeys(db.get(), root, full).empty()) return QREG_ACCESS_DENIED;
  for (const char* sql : {"DELETE FROM reg_value WHERE root = ?1 AND path = ?2",
                          "DELETE FROM reg_key WHERE root = ?1 AND path = ?2"}) {
    Statement s(db.get(), sql);
    if (!s.ok()) return QREG_DATABASE_ERROR;
    s.Bind(1, root);
    s.Bind(2, full);
    if (s.Step() != SQLITE_DONE) return QREG_DATABASE_ERROR;
  }
  return QREG_SUCCESS;
}

int32_t StoreEnumKey(QREG_HKEY key, uint32_t index, char* name, uint32_t* length) {
  if (key == nullptr || name == nullptr || length == nullptr) return QREG_INVALID_PARAMETER;
  uint32_t root = 0;
  std::string path;
  if (int32_t status = ResolveParent(key, &root, &path)) return status;
  Database db;
  if (db.get() == nullptr) return QREG_DATABASE_ERROR;
  std::vector<std::string> names = Subkeys(db.get(), root, path);
  if (index >= names.size()) return QREG_NO_MORE_ITEMS;
  const std::string& found = names[index];
  uint32_t room = *length;
  *length = static_cast<uint32_t>(found.size());
  if (found.size() + 1 > room) return QREG_MORE_DATA;
  std::memcpy(name, found.c_str(), found.size() + 1);
  return QREG_SUCCESS;
}

int32_t StoreEnumValue(QREG_HKEY key, uint32_t index, char* name, uint32_t* name_length,
                       uint32_t* type, void* data, uint32_t* data_length) {
  if (key == nullptr || IsRoot(key) || name == nullptr || name_length == nullptr ||
      data_length == nullptr)
    return QREG_INVALID_PARAMETER;
  Database db;
  if (db.get() == nullptr) return QREG_DATABASE_ERROR;
  Statement s(db.get(),
              "SELECT name, type, data FROM reg_value WHERE root = ?1 AND path = ?2 "
              "ORDER BY name COLLATE NOCASE LIMIT 1 OFFSET ?3");
  if (!s.ok()) return QREG_DATABASE_ERROR;
  s.Bind(1, key->root);
  s.Bind(2, key->path);
  s.Bind(3, index);
  if (s.Step() != SQLITE_ROW) return QREG_NO_MORE_ITEMS;
  std::string found(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0)));
  const void* blob = sqlite3_column_blob(s.get(), 2);
  uint32_t size = static_cast<uint32_t>(sqlite3_column_bytes(s.get(), 2));
  if (type != nullptr) *type = static_cast<uint32_t>(sqlite3_column_int64(s.get(), 1));
  uint32_t name_room = *name_length, data_room = *data_length;
  *name_length = static_cast<uint32_t>(found.size());
  *data_length = size;
  if (found.size() + 1 > name_room || (data != nullptr && size > data_room)) return QREG_MORE_DATA;
  std::memcpy(name, found.c_str(), found.size() + 1);
  if (data != nullptr && size != 0) std::memcpy(data, blob, size);
  return QREG_SUCCESS;
}

// The statement of a read of the subkeys' values, of every value or of count names.
std::string SubkeyValuesQuery(uint32_t count) {
  std::string sql =
      "SELECT k.path, v.name, v.type, v.data FROM reg_key k LEFT JOIN reg_value v"
      " ON v.root = k.root AND v.path = k.path";
  for (uint32_t i = 0; i < count; ++i)
    sql += (i == 0 ? " AND v.name IN (?" : ", ?") + std::to_string(i + 3);
  if (count > 0) sql += ")";
  return sql +
         " WHERE k.root = ?1 AND k.path LIKE ?2 ESCAPE '!'"
         " ORDER BY k.path, v.name COLLATE NOCASE";
}

// One statement, so one view of the database: the subkeys with their values joined, in the
// order of StoreEnumKey and of StoreEnumValue.
int32_t StoreReadSubkeyValues(QREG_HKEY key, const char* const* names, uint32_t count,
                              QREG_SubkeyVisitor visit, void* context) {
  constexpr uint32_t kMostNames = 16;
  if (visit == nullptr || count > kMostNames || (count > 0 && names == nullptr))
    return QREG_INVALID_PARAMETER;
  uint32_t root = 0;
  std::string path;
  if (int32_t status = ResolveParent(key, &root, &path)) return status;
  Database db;
  if (db.get() == nullptr) return QREG_DATABASE_ERROR;
  const std::string sql = SubkeyValuesQuery(count);
  Statement s(db.get(), sql.c_str());
  if (!s.ok()) return QREG_DATABASE_ERROR;
  s.Bind(1, root);
  s.Bind(2, BelowPattern(path));
  for (uint32_t i = 0; i < count; ++i)
    s.Bind(static_cast<int>(i + 3), std::string(names[i] != nullptr ? names[i] : ""));
  std::string current;
  bool any = false;
  int step = SQLITE_ROW;
  while ((step = s.Step()) == SQLITE_ROW) {
    const char* subkey = DirectSubkey(path, sqlite3_column_text(s.get(), 0));
    if (subkey == nullptr) continue;
    if (!any || current != subkey) {
      any = true;
      current = subkey;
      visit(context, subkey, nullptr, 0, nullptr, 0);
    }
    if (sqlite3_column_type(s.get(), 1) == SQLITE_NULL) continue;
    visit(context, subkey, reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 1)),
          static_cast<uint32_t>(sqlite3_column_int64(s.get(), 2)), sqlite3_column_blob(s.get(), 3),
          static_cast<uint32_t>(sqlite3_column_bytes(s.get(), 3)));
  }
  return step == SQLITE_DONE ? QREG_SUCCESS : QREG_DATABASE_ERROR;
}

int32_t StoreBeginTransaction() { return ThisThreadConnection().Begin(); }
int32_t StoreCommitTransaction() { return ThisThreadConnection().Commit(); }
int32_t StoreRollbackTransaction() { return ThisThreadConnection().Rollback(); }

constexpr qreg::StoreCalls kStoreCalls = {
    StoreOpenKey,          StoreCreateKey,        StoreQueryValue,        StoreSetValue,
    StoreDeleteValue,      StoreDeleteKey,        StoreEnumKey,           StoreEnumValue,
    StoreReadSubkeyValues, StoreBeginTransaction, StoreCommitTransaction, StoreRollbackTransaction,
};

}  // namespace

extern "C" const qreg::StoreCalls* QREG_StoreCalls() { return &kStoreCalls; }

static_assert(std::is_same_v<decltype(&QREG_StoreCalls), qreg::StoreCallsEntry>);
