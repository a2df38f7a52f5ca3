// An ODBC driver for tests, loaded by unixODBC by path, for what real drivers do not show
// on demand: browse-connect answers that ask for more, success with information on a
// connect, warnings such as 01000, and chosen SQLSTATEs. It is scripted by the file that
// QUENDAL_ODBC_TEST_SCRIPT names, read at each allocation of a connection; one line per
// call, in order:
//
//   connect <rc> [<sqlstate> <message>]     the result of SQLConnect and its diagnostic
//   browse <rc> <answer>                    the next answer of SQLBrowseConnect
//   disconnect <rc> [<sqlstate> <message>]
//   execute <rc> [<sqlstate> <message>]   the next SQLExecute on the connection; a
//                                          statement that succeeds has one column "a"
//                                          and no rows
//
// What the driver was asked (connection strings included) stays in this process only:
// QuendalTestDriverRequests() gives it, one request a line. The catalog calls and the
// result columns of a prepared select come from a catalog file (odbc_test_catalog.cpp).
#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "odbc_test_catalog.h"

namespace {

struct Step {
  std::string call;
  int rc = SQL_SUCCESS;
  std::string state;
  std::string text;  // the diagnostic's message, or the browse answer
};

struct Diagnostic {
  std::string state;
  std::string message;
  bool present = false;
};

struct Handle {
  SQLSMALLINT type;
  Diagnostic diagnostic;
  std::deque<Step> steps;    // connections only
  Handle* parent = nullptr;  // the connection of a statement
};

std::mutex lock;

// Made at first use rather than when the library loads: the driver manager loads it on a
// task's thread, and the test reads the requests from its own thread.
std::string& Requests() {
  static std::string requests;
  return requests;
}

std::deque<Step> ReadScript() {
  std::deque<Step> steps;
  const char* path = std::getenv("QUENDAL_ODBC_TEST_SCRIPT");
  if (path == nullptr) return steps;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    Step step;
    words >> step.call >> step.rc;
    if (step.call == "browse") {
      std::getline(words >> std::ws, step.text);
    } else {
      words >> step.state;
      std::getline(words >> std::ws, step.text);
    }
    if (!step.call.empty()) steps.push_back(step);
  }
  return steps;
}

void Note(const std::string& request) {
  std::lock_guard<std::mutex> hold(lock);
  Requests() += request + "\n";
}

// The next step for the call, or a plain success when the script has none.
Step Next(Handle* connection, const char* call) {
  std::lock_guard<std::mutex> hold(lock);
  if (connection == nullptr || connection->steps.empty() || connection->steps.front().call != call)
    return Step{call, SQL_SUCCESS, "", ""};
  Step step = connection->steps.front();
  connection->steps.pop_front();
  return step;
}

SQLRETURN Answer(Handle* handle, const Step& step) {
  handle->diagnostic = Diagnostic{step.state, step.text, !step.state.empty()};
  return static_cast<SQLRETURN>(step.rc);
}

std::string Text(SQLCHAR* text, SQLSMALLINT length) {
  if (text == nullptr) return "";
  if (length == SQL_NTS) return reinterpret_cast<const char*>(text);
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
}

void Copy(const std::string& text, SQLCHAR* out, SQLSMALLINT size, SQLSMALLINT* length) {
  if (length != nullptr) *length = static_cast<SQLSMALLINT>(text.size());
  if (out == nullptr || size <= 0) return;
  size_t n =
      text.size() < static_cast<size_t>(size - 1) ? text.size() : static_cast<size_t>(size - 1);
  memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) const char* QuendalTestDriverRequests() {
  std::lock_guard<std::mutex> hold(lock);
  static std::string copy;
  copy = Requests();
  return copy.c_str();
}

__attribute__((visibility("default"))) void QuendalTestDriverForget() {
  std::lock_guard<std::mutex> hold(lock);
  Requests().clear();
}

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* out) {
  auto* handle = new Handle{type, {}, {}};
  if (type == SQL_HANDLE_DBC) handle->steps = ReadScript();
  if (type == SQL_HANDLE_STMT) handle->parent = static_cast<Handle*>(input);
  *out = handle;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
  if (type == SQL_HANDLE_STMT) odbc_test_driver::CatalogForget(handle);
  delete static_cast<Handle*>(handle);
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER) { return SQL_SUCCESS; }
SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER) {
  return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC, SQLINTEGER, SQLPOINTER value, SQLINTEGER,
                                    SQLINTEGER*) {
  if (value != nullptr) *static_cast<SQLUINTEGER*>(value) = 0;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetInfo(SQLHDBC, SQLUSMALLINT kind, SQLPOINTER value, SQLSMALLINT size,
                             SQLSMALLINT* length) {
  if (kind == SQL_DRIVER_ODBC_VER) {
    Copy("03.00", static_cast<SQLCHAR*>(value), size, length);
  } else if (value != nullptr && size >= 4) {
    memset(value, 0, static_cast<size_t>(size));
  } else if (value != nullptr) {
    *static_cast<SQLUSMALLINT*>(value) = 0;
  }
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLConnect(SQLHDBC connection, SQLCHAR* dsn, SQLSMALLINT dsnLength, SQLCHAR* user,
                             SQLSMALLINT userLength, SQLCHAR* password,
                             SQLSMALLINT passwordLength) {
  Note("SQLConnect DSN=" + Text(dsn, dsnLength) + ";UID=" + Text(user, userLength) +
       ";PWD=" + Text(password, passwordLength));
  auto* handle = static_cast<Handle*>(connection);
  return Answer(handle, Next(handle, "connect"));
}

SQLRETURN SQL_API SQLBrowseConnect(SQLHDBC connection, SQLCHAR* in, SQLSMALLINT inLength,
                                   SQLCHAR* out, SQLSMALLINT outSize, SQLSMALLINT* outLength) {
  Note("SQLBrowseConnect " + Text(in, inLength));
  auto* handle = static_cast<Handle*>(connection);
  Step step = Next(handle, "browse");
  handle->diagnostic = Diagnostic{};
  Copy(step.text, out, outSize, outLength);
  if (step.rc == SQL_ERROR) handle->diagnostic = Diagnostic{"08001", "browse refused", true};
  return static_cast<SQLRETURN>(step.rc);
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC connection) {
  Note("SQLDisconnect");
  auto* handle = static_cast<Handle*>(connection);
  return Answer(handle, Next(handle, "disconnect"));
}

SQLRETURN SQL_API SQLPrepare(SQLHSTMT statement, SQLCHAR* text, SQLINTEGER length) {
  Note("SQLPrepare " + (text == nullptr     ? std::string()
                        : length == SQL_NTS ? std::string(reinterpret_cast<char*>(text))
                                            : std::string(reinterpret_cast<char*>(text),
                                                          static_cast<size_t>(length))));
  if (text != nullptr)
    odbc_test_driver::CatalogPrepare(
        statement, reinterpret_cast<const char*>(text),
        length == SQL_NTS ? strlen(reinterpret_cast<char*>(text)) : static_cast<size_t>(length));
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLExecute(SQLHSTMT statement) {
  Note("SQLExecute");
  auto* handle = static_cast<Handle*>(statement);
  return Answer(handle, Next(handle->parent, "execute"));
}

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT statement, SQLSMALLINT* count) {
  if (odbc_test_driver::CatalogNumResultCols(statement, count)) return SQL_SUCCESS;
  if (count != nullptr) *count = 1;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT statement, SQLUSMALLINT column, SQLCHAR* name,
                                 SQLSMALLINT size, SQLSMALLINT* length, SQLSMALLINT* type,
                                 SQLULEN* columnSize, SQLSMALLINT* digits, SQLSMALLINT* nullable) {
  if (odbc_test_driver::CatalogDescribeCol(statement, column, name, size, length, type, columnSize,
                                           digits, nullable))
    return SQL_SUCCESS;
  Copy("a", name, size, length);
  if (type != nullptr) *type = SQL_VARCHAR;
  if (columnSize != nullptr) *columnSize = 8;
  if (digits != nullptr) *digits = 0;
  if (nullable != nullptr) *nullable = SQL_NULLABLE;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLFetch(SQLHSTMT statement) {
  SQLRETURN rc = SQL_NO_DATA;
  odbc_test_driver::CatalogFetch(statement, &rc);
  return rc;
}

SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT, SQLHANDLE handle, SQLSMALLINT record, SQLCHAR* state,
                                SQLINTEGER* native, SQLCHAR* message, SQLSMALLINT size,
                                SQLSMALLINT* length) {
  auto* h = static_cast<Handle*>(handle);
  if (h == nullptr || record != 1 || !h->diagnostic.present) return SQL_NO_DATA;
  Copy(h->diagnostic.state, state, 6, nullptr);
  if (native != nullptr) *native = 0;
  Copy(h->diagnostic.message, message, size, length);
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT, SQLHANDLE handle, SQLSMALLINT record,
                                  SQLSMALLINT field, SQLPOINTER value, SQLSMALLINT, SQLSMALLINT*) {
  auto* h = static_cast<Handle*>(handle);
  if (field == SQL_DIAG_NUMBER && value != nullptr) {
    *static_cast<SQLINTEGER*>(value) = h != nullptr && h->diagnostic.present ? 1 : 0;
    return SQL_SUCCESS;
  }
  (void)record;
  return SQL_NO_DATA;
}

}  // extern "C"
