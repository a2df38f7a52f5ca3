// The wrappers of a source's connection and statement handles, and the logon: SQLConnect,
// or the browse dialogue when the source names a database.
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string>

#include "browse_text.h"
#include "error_display.h"
#include "odbc_trace.h"
#include "password_in_clear.h"
#include "xdpudp/model.h"

namespace {

using qavengine::odbc::Debug;

RAS1_EPB connect_trace = {"odbc_connection_calls", __FILE__, "QAVENGINE", 0, 0};

constexpr size_t kBrowseBuffer = 2048;
constexpr int kBrowseRounds = 16;

const char* Text(const char* text) { return text != nullptr ? text : ""; }

// The block and the source's entry, or -1 with the trace of what is missing.
bool Resolve(DP_Anchor* anchor, SourceEntry* source, ODBCmanagementBlock** block,
             ODBCmonitorEntry** entry) {
  *block = anchor != nullptr ? anchor->ODBCmanagementBlock : nullptr;
  if (*block == nullptr) {
    ODBC_TRACE(connect_trace, RAS1_ERROR, false,
               "****Error: ODBCmanagementBlock not allocated for %s DP",
               anchor != nullptr ? anchor->DPtypeName : "");
    return false;
  }
  if (source == nullptr) {
    ODBC_TRACE(connect_trace, RAS1_ERROR, Debug(anchor),
               "****Error: SourceEntry object not allocated");
    return false;
  }
  *entry = source->ODBCmonitorEntry;
  if (*entry == nullptr) {
    ODBC_TRACE(connect_trace, RAS1_ERROR, Debug(anchor),
               "****Error: ODBCmonitorEntry object not allocated for source <%s>",
               Text(source->pSourceString));
    return false;
  }
  return true;
}

bool Succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// Success with information is recorded like an error and then counts as success.
int16_t Folded(SQLRETURN rc) { return rc == SQL_SUCCESS_WITH_INFO ? 0 : static_cast<int16_t>(rc); }

void MarkConnected(ODBCmonitorEntry* entry, bool debug) {
  entry->ConnectionValid = 1;
  entry->ConnectionError = 0;
  ODBC_TRACE(connect_trace, RAS1_DETAIL, debug, "Connection handle @%p marked valid",
             static_cast<void*>(entry->connectionHandle));
}

// One step of the dialogue: the answer kept in answer; the driver manager's result.
SQLRETURN Send(SQLHDBC connection, const qavengine::odbc::BrowseRequest& request,
               std::string* answer, bool debug) {
  ODBC_TRACE(connect_trace, RAS1_DETAIL, debug, "SQLBrowseConnect request [%s]",
             request.traced.c_str());
  if (request.text.size() >= kBrowseBuffer) {
    ODBC_TRACE(connect_trace, RAS1_ERROR, debug,
               "****Error: SQLBrowseConnect request [%s] exceeds %d bytes", request.traced.c_str(),
               static_cast<int>(kBrowseBuffer));
    return SQL_ERROR;
  }
  std::string text = request.text;
  SQLCHAR out[kBrowseBuffer] = {};
  SQLSMALLINT length = 0;
  SQLRETURN rc = SQLBrowseConnect(connection, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS, out,
                                  sizeof(out), &length);
  explicit_bzero(text.data(), text.size());
  out[kBrowseBuffer - 1] = '\0';
  answer->assign(reinterpret_cast<const char*>(out),
                 strnlen(reinterpret_cast<const char*>(out), kBrowseBuffer - 1));
  // A driver's last answer is the whole connection string, the password included.
  ODBC_TRACE(connect_trace, RAS1_DETAIL, debug, "SQLBrowseConnect status %d answer [%s]",
             static_cast<int>(rc), qavengine::odbc::MaskedConnectionText(*answer).c_str());
  return rc;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

int16_t QAVP_SQLAllocConnect(DP_Anchor* anchor, SourceEntry* source) {
  ODBCmanagementBlock* block = nullptr;
  ODBCmonitorEntry* entry = nullptr;
  if (!Resolve(anchor, source, &block, &entry)) return SQL_ERROR;
  SQLHDBC connection = SQL_NULL_HDBC;
  SQLRETURN rc =
      SQLAllocHandle(SQL_HANDLE_DBC, static_cast<SQLHENV>(block->envHandle), &connection);
  if (rc != SQL_SUCCESS) QAVP_DisplayEnvError(block->envHandle, "QAVP_SQLAllocConnect");
  if (!Succeeded(rc)) return static_cast<int16_t>(rc);
  entry->connectionHandle = connection;
  ODBC_TRACE(connect_trace, RAS1_REPORT, Debug(anchor),
             "Allocated connection handle @%p for data source <%s>", connection,
             Text(source->pSourceString));
  return SQL_SUCCESS;
}

int16_t QAVP_SQLConnect(DP_Anchor* anchor, SourceEntry* source) {
  ODBCmanagementBlock* block = nullptr;
  ODBCmonitorEntry* entry = nullptr;
  if (!Resolve(anchor, source, &block, &entry)) return SQL_ERROR;
  bool debug = Debug(anchor);
  const char* dataSource = Text(source->pSourceString);
  if (entry->pDatabase != nullptr) {
    int16_t rc = QAVP_SQLBrowseConnect(anchor, source);
    const char* database = entry->pDatabase;
    switch (rc) {
      case SQL_SUCCESS:
        MarkConnected(entry, debug);
        break;
      case QAVP_ODBC_MISSING_LOGON:
        ODBC_TRACE(connect_trace, RAS1_ERROR, debug,
                   "*** Missing or incorrect server or userid/password values for database <%s>, "
                   "connection failed to ODBC data source <%s>",
                   database, dataSource);
        break;
      case QAVP_ODBC_DATABASE_NOT_DEFINED:
        ODBC_TRACE(connect_trace, RAS1_ERROR, debug,
                   "*** Database <%s> is not defined to ODBC data source <%s>", database,
                   dataSource);
        break;
      case SQL_ERROR:
        ODBC_TRACE(connect_trace, RAS1_ERROR, debug,
                   "*** Connection failed to database <%s> ODBC data source <%s>", database,
                   dataSource);
        break;
      default:
        ODBC_TRACE(connect_trace, RAS1_ERROR, debug,
                   "*** Received unknown SQL status code %d, connection failed to database <%s> "
                   "ODBC data source <%s>",
                   rc, database, dataSource);
        break;
    }
    return rc;
  }
  qavengine::odbc::PasswordInClear password(source);
  if (!password.ok()) {
    ODBC_TRACE(connect_trace, RAS1_ERROR, debug,
               "****Error: Unable to decipher the password of ODBC data source <%s>", dataSource);
    return SQL_ERROR;
  }
  std::string name = dataSource;
  std::string user = Text(source->Userid);
  std::string secret = password.text();
  SQLRETURN rc = SQLConnect(
      static_cast<SQLHDBC>(entry->connectionHandle), reinterpret_cast<SQLCHAR*>(name.data()),
      SQL_NTS, source->Userid != nullptr ? reinterpret_cast<SQLCHAR*>(user.data()) : nullptr,
      source->Userid != nullptr ? SQL_NTS : 0,
      password.present() ? reinterpret_cast<SQLCHAR*>(secret.data()) : nullptr,
      password.present() ? SQL_NTS : 0);
  explicit_bzero(secret.data(), secret.size());
  if (Succeeded(rc)) MarkConnected(entry, debug);
  if (rc != SQL_SUCCESS)
    qavengine::odbc::DisplayConnectError(block->envHandle, entry->connectionHandle,
                                         "QAVP_SQLConnect", entry, debug);
  return Folded(rc);
}

int16_t QAVP_SQLBrowseConnect(DP_Anchor* anchor, SourceEntry* source) {
  ODBCmanagementBlock* block = nullptr;
  ODBCmonitorEntry* entry = nullptr;
  if (!Resolve(anchor, source, &block, &entry)) return SQL_ERROR;
  bool debug = Debug(anchor);
  auto connection = static_cast<SQLHDBC>(entry->connectionHandle);
  auto finish = [&](SQLRETURN rc) -> int16_t {
    if (Succeeded(rc)) return SQL_SUCCESS;
    qavengine::odbc::DisplayConnectError(block->envHandle, connection, "QAVP_SQLBrowseConnect",
                                         entry, debug);
    return static_cast<int16_t>(rc);
  };
  qavengine::odbc::PasswordInClear password(source);
  if (!password.ok()) {
    ODBC_TRACE(connect_trace, RAS1_ERROR, debug,
               "****Error: Unable to decipher the password of ODBC data source <%s>",
               Text(source->pSourceString));
    return SQL_ERROR;
  }
  std::string database = entry->pDatabase != nullptr ? entry->pDatabase : "";
  qavengine::odbc::BrowseRequest current =
      qavengine::odbc::DataSourceRequest(Text(source->pSourceString));
  const qavengine::odbc::BrowseRequest databaseRequest = qavengine::odbc::DatabaseRequest(database);
  // A driver that keeps asking with new answers is answered again from the logon; the
  // rounds are counted so that no driver holds the task for ever.
  for (int round = 0; round < kBrowseRounds; ++round) {
    std::string kept;
    SQLRETURN rc = Send(connection, current, &kept, debug);
    if (rc != SQL_NEED_DATA) return finish(rc);
    std::string server =
        entry->pServer != nullptr ? entry->pServer : qavengine::odbc::ServerFromAnswer(kept);
    qavengine::odbc::BrowseRequest logon =
        qavengine::odbc::LogonRequest(server, Text(source->Userid), password.text());
    std::string answer;
    rc = Send(connection, logon, &answer, debug);
    explicit_bzero(logon.text.data(), logon.text.size());
    if (rc != SQL_NEED_DATA) return finish(rc);
    if (answer == kept) {
      ODBC_TRACE(connect_trace, RAS1_ERROR, debug,
                 "****Error: Missing or invalid input parameter in [%s]", logon.traced.c_str());
      return QAVP_ODBC_MISSING_LOGON;
    }
    kept = answer;
    rc = Send(connection, databaseRequest, &answer, debug);
    if (rc != SQL_NEED_DATA) return finish(rc);
    if (answer == kept) {
      if (Upper(answer).find(Upper(database)) != std::string::npos) {
        ODBC_TRACE(connect_trace, RAS1_ERROR, debug,
                   "****Error: Missing or invalid input parameter in [%s]",
                   databaseRequest.traced.c_str());
        return SQL_ERROR;
      }
      ODBC_TRACE(connect_trace, RAS1_ERROR, debug,
                 "****Error: Database <%s> is not defined to data source <%s>", database.c_str(),
                 Text(source->pSourceString));
      return QAVP_ODBC_DATABASE_NOT_DEFINED;
    }
    current = databaseRequest;
  }
  ODBC_TRACE(connect_trace, RAS1_ERROR, debug,
             "****Error: The browse dialogue of data source <%s> did not end after %d rounds",
             Text(source->pSourceString), kBrowseRounds);
  return SQL_ERROR;
}

int16_t QAVP_SQLDisconnect(DP_Anchor* anchor, SourceEntry* source) {
  ODBCmanagementBlock* block = nullptr;
  ODBCmonitorEntry* entry = nullptr;
  if (!Resolve(anchor, source, &block, &entry)) return SQL_ERROR;
  if (entry->connectionHandle == nullptr) return SQL_SUCCESS;
  entry->ConnectionValid = 0;
  entry->SharedHandle = 0;
  entry->ConnectionError = 0;
  memset(entry->lastSQLstate, 0, sizeof(entry->lastSQLstate));
  memset(entry->lastSQLmessage, 0, sizeof(entry->lastSQLmessage));
  ODBC_TRACE(connect_trace, RAS1_DETAIL, Debug(anchor), "Connection handle @%p marked invalid",
             static_cast<void*>(entry->connectionHandle));
  SQLRETURN rc = SQLDisconnect(static_cast<SQLHDBC>(entry->connectionHandle));
  if (rc != SQL_SUCCESS)
    qavengine::odbc::DisplayConnectError(block->envHandle, entry->connectionHandle,
                                         "QAVP_SQLDisconnect", entry, Debug(anchor));
  return Folded(rc);
}

int16_t QAVP_SQLFreeConnect(DP_Anchor* anchor, SourceEntry* source) {
  ODBCmanagementBlock* block = nullptr;
  ODBCmonitorEntry* entry = nullptr;
  if (!Resolve(anchor, source, &block, &entry)) return SQL_ERROR;
  void* connection = entry->connectionHandle;
  if (connection == nullptr) return SQL_SUCCESS;
  entry->connectionHandle = nullptr;
  SQLRETURN rc = SQLFreeHandle(SQL_HANDLE_DBC, static_cast<SQLHDBC>(connection));
  if (rc != SQL_SUCCESS)
    ODBC_TRACE(connect_trace, RAS1_ERROR, Debug(anchor),
               "****Error: Unable to free connection handle @%p, status %d", connection,
               static_cast<int>(rc));
  else
    ODBC_TRACE(connect_trace, RAS1_REPORT, Debug(anchor), "Freed connection handle @%p",
               connection);
  return static_cast<int16_t>(rc);
}

int16_t QAVP_SQLAllocStmt(DP_Anchor* anchor, SourceEntry* source) {
  ODBCmanagementBlock* block = nullptr;
  ODBCmonitorEntry* entry = nullptr;
  if (!Resolve(anchor, source, &block, &entry)) return SQL_ERROR;
  SQLHSTMT statement = SQL_NULL_HSTMT;
  SQLRETURN rc =
      SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(entry->connectionHandle), &statement);
  if (rc != SQL_SUCCESS)
    qavengine::odbc::DisplayConnectError(block->envHandle, entry->connectionHandle,
                                         "QAVP_SQLAllocStmt", entry, Debug(anchor));
  if (!Succeeded(rc)) return static_cast<int16_t>(rc);
  entry->statementHandle = statement;
  ODBC_TRACE(connect_trace, RAS1_REPORT, Debug(anchor), "Allocated statement handle @%p",
             statement);
  return SQL_SUCCESS;
}

int16_t QAVP_SQLPrepare(DP_Anchor* anchor, SourceEntry* source) {
  ODBCmanagementBlock* block = nullptr;
  ODBCmonitorEntry* entry = nullptr;
  if (!Resolve(anchor, source, &block, &entry)) return SQL_ERROR;
  if (entry->pSQLstatement == nullptr) {
    ODBC_TRACE(connect_trace, RAS1_ERROR, Debug(anchor),
               "****Error: No SQL statement for data source <%s>", Text(source->pSourceString));
    return SQL_ERROR;
  }
  std::string text = entry->pSQLstatement;
  SQLRETURN rc = SQLPrepare(static_cast<SQLHSTMT>(entry->statementHandle),
                            reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
  if (rc != SQL_SUCCESS)
    qavengine::odbc::DisplayStmtError(block->envHandle, entry->connectionHandle,
                                      entry->statementHandle, "SQLPrepare", entry, Debug(anchor));
  return Folded(rc);
}

int16_t QAVP_SQLFreeStmt(DP_Anchor* anchor, SourceEntry* source) {
  ODBCmanagementBlock* block = nullptr;
  ODBCmonitorEntry* entry = nullptr;
  if (!Resolve(anchor, source, &block, &entry)) return SQL_ERROR;
  void* statement = entry->statementHandle;
  if (statement == nullptr) return SQL_SUCCESS;
  entry->statementHandle = nullptr;
  SQLRETURN rc = SQLFreeHandle(SQL_HANDLE_STMT, static_cast<SQLHSTMT>(statement));
  if (rc != SQL_SUCCESS)
    ODBC_TRACE(connect_trace, RAS1_ERROR, Debug(anchor),
               "****Error: Unable to free statement handle @%p, status %d", statement,
               static_cast<int>(rc));
  else
    ODBC_TRACE(connect_trace, RAS1_REPORT, Debug(anchor), "Freed statement handle @%p", statement);
  return static_cast<int16_t>(rc);
}
