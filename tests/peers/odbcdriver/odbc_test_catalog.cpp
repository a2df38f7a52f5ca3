// The scripted driver's catalog calls. The catalog is the file that
// QUENDAL_ODBC_TEST_CATALOG names, read at each catalog call; one entry a line, fields
// separated by tabs:
//
//   table <schema> <name> <type>             a row of SQLTables ("TABLE", "SYSTEM TABLE"...)
//   column <table> <name> <sqltype> <size>   a row of SQLColumns for the table
//   describe <table> <name> <sqltype> <size> a result column of a select naming the table
//   index <table> <column>                   a unique index row of SQLStatistics
//
// With a catalog, a prepared statement whose text names no described table has no result
// columns; without one it keeps the driver's plain answer.
#include "odbc_test_catalog.h"

#include <sqlext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace odbc_test_driver {
namespace {

// Bounds the entries kept from one read. Blank lines do not count towards it, and entries past it
// are ignored without an error.
constexpr size_t kMaxCatalogLines = 10000;

// One result column as SQLDescribeCol reports it. The defaults are what Listing gives the columns
// of the catalog calls.
struct Described {
  std::string name;
  int type = SQL_VARCHAR;
  long size = 0;
};

// Where a fetch puts one column. The pointers belong to the application and are written through at
// a later CatalogFetch, so they must stay valid until the column is unbound or the statement is
// forgotten.
struct Binding {
  SQLSMALLINT cType = SQL_C_CHAR;
  SQLPOINTER value = nullptr;
  SQLLEN size = 0;
  SQLLEN* length = nullptr;
};

// What is kept for one statement handle. Values are held as text and converted only on delivery.
// The current row is rows[next - 1], so next == 0 means that nothing has been fetched yet.
struct Result {
  std::vector<Described> columns;
  std::vector<std::vector<std::string>> rows;
  size_t next = 0;  // the row after the current one
  std::map<SQLUSMALLINT, Binding> bindings;
  bool catalog = false;  // set by a catalog call; bindings alone leave the plain answers
};

// Guards results, and is held for as long as a reference or iterator into the map is in use. It is
// not recursive: Store takes it itself, so a caller of Store must not hold it.
std::mutex lock;
std::map<SQLHSTMT, Result> results;

// An unset variable or a file that cannot be opened gives an empty list. Empty fields between tabs
// are kept, but one after a last tab is not: "index", "T1" and a closing tab make two fields,
// which the size checks of the callers then reject.
std::vector<std::vector<std::string>> ReadCatalog() {
  std::vector<std::vector<std::string>> entries;
  const char* path = std::getenv("QUENDAL_ODBC_TEST_CATALOG");
  if (path == nullptr) return entries;
  std::ifstream in(path);
  std::string line;
  while (entries.size() < kMaxCatalogLines && std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    if (!fields.empty()) entries.push_back(fields);
  }
  return entries;
}

std::string Text(SQLCHAR* text, SQLSMALLINT length) {
  if (text == nullptr) return "";
  if (length == SQL_NTS) return reinterpret_cast<const char*>(text);
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
}

// A result whose columns are all described as text, for the catalog calls.
Result Listing(size_t width) {
  Result result;
  result.columns.resize(width);
  return result;
}

// Replaces the statement's result and rewinds it, as the new one starts with next at 0. Setting
// catalog is what makes the Catalog functions answer for this handle from now on.
void Store(SQLHSTMT statement, Result result) {
  std::lock_guard<std::mutex> hold(lock);
  Result& kept = results[statement];
  // Bindings outlive the result they were made for: an application may bind its columns before the
  // catalog call, and replacing the whole entry would lose them.
  auto bindings = std::move(kept.bindings);
  kept = std::move(result);
  kept.bindings = std::move(bindings);
  kept.catalog = true;
}

// Moves one field of the current row into a caller's buffer as the C type asks.
SQLRETURN Deliver(const std::string& field, SQLSMALLINT cType, SQLPOINTER value, SQLLEN size,
                  SQLLEN* length) {
  // The numeric cases ignore the buffer size, and text that does not start with a number is
  // delivered as 0. Other C types are delivered as characters.
  switch (cType) {
    case SQL_C_SSHORT:
    case SQL_C_SHORT:
      if (value != nullptr)
        *static_cast<SQLSMALLINT*>(value) = static_cast<SQLSMALLINT>(atoi(field.c_str()));
      if (length != nullptr) *length = sizeof(SQLSMALLINT);
      return SQL_SUCCESS;
    case SQL_C_SLONG:
    case SQL_C_LONG:
      if (value != nullptr)
        *static_cast<SQLINTEGER*>(value) = static_cast<SQLINTEGER>(atol(field.c_str()));
      if (length != nullptr) *length = sizeof(SQLINTEGER);
      return SQL_SUCCESS;
    default: {
      // The full length is reported even when the text is cut, so the caller can tell how much
      // room it needs: "abcdef" into a buffer of 4 stores "abc" and a NUL, sets the length to 6
      // and returns SQL_SUCCESS_WITH_INFO.
      if (length != nullptr) *length = static_cast<SQLLEN>(field.size());
      if (value == nullptr || size <= 0) return SQL_SUCCESS_WITH_INFO;
      size_t n = std::min(field.size(), static_cast<size_t>(size - 1));
      memcpy(value, field.data(), n);
      static_cast<char*>(value)[n] = '\0';
      return n < field.size() ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    }
  }
}

}  // namespace

// Does nothing without a catalog variable, which leaves the plain answers in place. Otherwise a
// result is stored even if no entry matched, and its empty column list is what makes the statement
// report no result columns. No rows are added, so a fetch ends at once.
void CatalogPrepare(SQLHSTMT statement, const char* text, size_t length) {
  if (std::getenv("QUENDAL_ODBC_TEST_CATALOG") == nullptr) return;
  std::string statementText(text, length);
  Result result;
  for (const auto& entry : ReadCatalog()) {
    if (entry.size() < 5 || entry[0] != "describe") continue;
    // A case-sensitive substring test, not a parse of the SQL: an entry for T1 also matches a text
    // that names only T10.
    if (statementText.find(entry[1]) == std::string::npos) continue;
    result.columns.push_back(Described{entry[2], atoi(entry[3].c_str()), atol(entry[4].c_str())});
  }
  Store(statement, std::move(result));
}

bool CatalogNumResultCols(SQLHSTMT statement, SQLSMALLINT* count) {
  std::lock_guard<std::mutex> hold(lock);
  auto it = results.find(statement);
  // An entry may exist only because SQLBindCol made it, so finding the handle is not enough.
  if (it == results.end() || !it->second.catalog) return false;
  if (count != nullptr) *count = static_cast<SQLSMALLINT>(it->second.columns.size());
  return true;
}

bool CatalogDescribeCol(SQLHSTMT statement, SQLUSMALLINT column, SQLCHAR* name, SQLSMALLINT size,
                        SQLSMALLINT* length, SQLSMALLINT* type, SQLULEN* columnSize,
                        SQLSMALLINT* digits, SQLSMALLINT* nullable) {
  std::lock_guard<std::mutex> hold(lock);
  auto it = results.find(statement);
  if (it == results.end() || !it->second.catalog) return false;
  if (column < 1 || column > it->second.columns.size()) return true;
  const Described& described = it->second.columns[column - 1];
  // No length pointer is passed because Deliver writes an SQLLEN, while the caller's variable is
  // the smaller SQLSMALLINT; the full name length is set separately below.
  Deliver(described.name, SQL_C_CHAR, name, size, nullptr);
  if (length != nullptr) *length = static_cast<SQLSMALLINT>(described.name.size());
  if (type != nullptr) *type = static_cast<SQLSMALLINT>(described.type);
  if (columnSize != nullptr) *columnSize = static_cast<SQLULEN>(described.size);
  if (digits != nullptr) *digits = 0;
  if (nullable != nullptr) *nullable = SQL_NULLABLE;
  return true;
}

// When it returns false, rc is left untouched, so the caller must have set its own answer
// beforehand.
bool CatalogFetch(SQLHSTMT statement, SQLRETURN* rc) {
  std::lock_guard<std::mutex> hold(lock);
  auto it = results.find(statement);
  if (it == results.end() || !it->second.catalog) return false;
  Result& result = it->second;
  // next stays at the row count here, so further fetches keep answering SQL_NO_DATA.
  if (result.next >= result.rows.size()) {
    *rc = SQL_NO_DATA;
    return true;
  }
  // Advancing next before delivery makes this the current row for SQLGetData too.
  const std::vector<std::string>& row = result.rows[result.next++];
  for (const auto& [column, binding] : result.bindings)
    if (column >= 1 && column <= row.size())
      Deliver(row[column - 1], binding.cType, binding.value, binding.size, binding.length);
  *rc = SQL_SUCCESS;
  return true;
}

// Results are keyed by handle value, and a freed handle's address can be given out again; without
// this a new statement could inherit old rows and bindings.
void CatalogForget(SQLHSTMT statement) {
  std::lock_guard<std::mutex> hold(lock);
  results.erase(statement);
}

}  // namespace odbc_test_driver

using odbc_test_driver::Listing;
using odbc_test_driver::ReadCatalog;
using odbc_test_driver::Store;

extern "C" {

// The search arguments are ignored: table entries are returned whatever schema, name or type was
// asked for. The row order is catalog, schema, name, type, remarks, with the first and last left
// empty.
SQLRETURN SQL_API SQLTables(SQLHSTMT statement, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                            SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT) {
  auto result = Listing(5);
  for (const auto& entry : ReadCatalog())
    if (entry.size() >= 4 && entry[0] == "table")
      result.rows.push_back({"", entry[1], entry[2], entry[3], ""});
  Store(statement, std::move(result));
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLColumns(SQLHSTMT statement, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                             SQLCHAR* table, SQLSMALLINT tableLength, SQLCHAR*, SQLSMALLINT) {
  std::string name = odbc_test_driver::Text(table, tableLength);
  auto result = Listing(18);
  for (const auto& entry : ReadCatalog()) {
    if (entry.size() < 5 || entry[0] != "column" || entry[1] != name) continue;
    // Indexes are one below the ODBC column numbers: row[3] is column 4, the column name, and
    // row[6] is column 7, the size. Fields left empty are delivered as "" or, for a numeric C
    // type, as 0.
    std::vector<std::string> row(18);
    row[2] = name;
    row[3] = entry[2];
    row[4] = entry[3];
    row[6] = entry[4];
    result.rows.push_back(row);
  }
  Store(statement, std::move(result));
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLStatistics(SQLHSTMT statement, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                SQLCHAR* table, SQLSMALLINT tableLength, SQLUSMALLINT,
                                SQLUSMALLINT) {
  std::string name = odbc_test_driver::Text(table, tableLength);
  auto result = Listing(13);
  for (const auto& entry : ReadCatalog()) {
    if (entry.size() < 3 || entry[0] != "index" || entry[1] != name) continue;
    // The fourth field, "0", is NON_UNIQUE and marks the index as unique. The index name is made
    // from the table, so T1 gives "T1_key", with the entry's column at position 1 in ascending
    // order ("A").
    result.rows.push_back(
        {"", "", name, "0", "q", name + "_key", "3", "1", entry[2], "A", "0", "0", ""});
  }
  Store(statement, std::move(result));
  return SQL_SUCCESS;
}

// Creates the entry if the handle has none, but leaves catalog false, so binding alone does not
// change the statement's answers.
SQLRETURN SQL_API SQLBindCol(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT cType,
                             SQLPOINTER value, SQLLEN size, SQLLEN* length) {
  std::lock_guard<std::mutex> hold(odbc_test_driver::lock);
  odbc_test_driver::results[statement].bindings[column] =
      odbc_test_driver::Binding{cType, value, size, length};
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetData(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT cType,
                             SQLPOINTER value, SQLLEN size, SQLLEN* length) {
  std::lock_guard<std::mutex> hold(odbc_test_driver::lock);
  auto it = odbc_test_driver::results.find(statement);
  // Refuses a read before the first fetch, and also after SQL_CLOSE, which empties rows but leaves
  // next where it was.
  if (it == odbc_test_driver::results.end() || it->second.next == 0 ||
      it->second.next > it->second.rows.size())
    return SQL_ERROR;
  const std::vector<std::string>& row = it->second.rows[it->second.next - 1];
  if (column < 1 || column > row.size()) return SQL_ERROR;
  return odbc_test_driver::Deliver(row[column - 1], cType, value, size, length);
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT statement, SQLUSMALLINT option) {
  std::lock_guard<std::mutex> hold(odbc_test_driver::lock);
  auto it = odbc_test_driver::results.find(statement);
  if (it == odbc_test_driver::results.end()) return SQL_SUCCESS;
  // SQL_UNBIND drops only the bindings. SQL_CLOSE drops only the rows, so the columns of a
  // prepared statement can still be described. SQL_DROP erases the entry and invalidates the
  // iterator, so it has to come last.
  if (option == SQL_UNBIND) it->second.bindings.clear();
  if (option == SQL_CLOSE) it->second.rows.clear();
  if (option == SQL_DROP) odbc_test_driver::results.erase(it);
  return SQL_SUCCESS;
}

}  // extern "C"
