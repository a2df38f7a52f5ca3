// The statements the double runs again and again (the same query for every request of a
// caller, the look-ups of the rowsets table), prepared once and kept: a call that meets a
// text it has run before neither parses nor plans it again.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <string>
#include <unordered_map>

namespace dsdouble {

class PreparedStatements {
 public:
  explicit PreparedStatements(sqlite3* db) : db_(db) {}
  ~PreparedStatements() { Clear(); }
  PreparedStatements(const PreparedStatements&) = delete;
  PreparedStatements& operator=(const PreparedStatements&) = delete;

  // The statement of the text, reset and without bindings, or null when SQLite cannot
  // prepare it. Good until the next call (a full set is dropped whole before one more is
  // kept); the caller resets it when done, so that no read stays open (Reset).
  sqlite3_stmt* Get(const std::string& text);
  void Clear();

  static constexpr size_t kKept = 64;

 private:
  sqlite3* db_;
  std::unordered_map<std::string, sqlite3_stmt*> kept_;
};

// Resets a kept statement when the scope ends: a statement left in the middle of its rows
// would hold the file's read lock, and later bindings would meet the old ones.
class Reset {
 public:
  explicit Reset(sqlite3_stmt* statement) : statement_(statement) {}
  ~Reset() {
    if (statement_ == nullptr) return;
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  Reset(const Reset&) = delete;
  Reset& operator=(const Reset&) = delete;

 private:
  sqlite3_stmt* statement_;
};

}  // namespace dsdouble
