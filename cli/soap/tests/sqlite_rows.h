// The peer tests' view of an SQLite file through SQLite's own C API: a script run on it,
// and the rows a query answers, columns joined by "|".
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

namespace soaptest {

inline int SqliteExec(const std::string& db, const std::string& sql) {
  sqlite3* handle = nullptr;
  int status = sqlite3_open(db.c_str(), &handle);
  if (status == SQLITE_OK) status = sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(handle);
  return status;
}

inline std::vector<std::string> SqliteRows(const std::string& db, const std::string& sql) {
  std::vector<std::string> rows;
  sqlite3* handle = nullptr;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_open(db.c_str(), &handle) == SQLITE_OK &&
      sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        const unsigned char* text = sqlite3_column_text(statement, i);
        row += (i == 0 ? "" : "|") + std::string(text ? reinterpret_cast<const char*>(text) : "");
      }
      rows.push_back(row);
    }
  }
  sqlite3_finalize(statement);
  sqlite3_close(handle);
  return rows;
}

}  // namespace soaptest
