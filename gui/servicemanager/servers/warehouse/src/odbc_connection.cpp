// The run's one ODBC connection (ODBC 2 behaviour), its statements and their diagnostics.
// Logins and statements carry time limits, so that a silent server cannot hold the run.
#include <sql.h>
#include <sqlext.h>

#include "log_format.h"
#include "qodbc/connection_values.h"
#include "svcwarehouse/warehouse_config.h"
#include "warehouse_settings.h"

namespace svcwarehouse {

namespace {

using qodbc::FitsConnectionString;

void Wipe(std::string* text) { qodbc::WipeText(text); }

SQLULEN TimeoutSeconds() { return static_cast<SQLULEN>(qfn::ReadSetting(kOdbcTimeout)); }

}  // namespace

bool CWarehouseConfig::Connect(bool asAdministrator) {
  if (asAdministrator && connected_) return true;
  // A connection of the other identity replaces the one that is up.
  Disconnect();
  SQLHENV environment = SQL_NULL_HENV;
  SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment);
  if (!CheckOdbcResult("SQLAllocHandle ENV", rc, SQL_HANDLE_ENV, environment)) return false;
  environment_ = environment;
  rc = SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC2),
                     0);
  if (!CheckOdbcResult("SQLSetEnvAttr", rc, SQL_HANDLE_ENV, environment)) return false;
  SQLHDBC connection = SQL_NULL_HDBC;
  rc = SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection);
  if (!CheckOdbcResult("SQLAllocHandle DBC", rc, SQL_HANDLE_ENV, environment)) return false;
  connection_ = connection;
  SQLSetConnectAttr(connection, SQL_ATTR_LOGIN_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(TimeoutSeconds()), 0);
  std::string user = asAdministrator ? adminId_ : userId_;
  std::string password = asAdministrator ? adminPassword_ : userPassword_;
  if (connectDatabase_.empty()) {
    rc = SQLConnect(connection, reinterpret_cast<SQLCHAR*>(dataSource_.data()), SQL_NTS,
                    reinterpret_cast<SQLCHAR*>(user.data()), SQL_NTS,
                    reinterpret_cast<SQLCHAR*>(password.data()), SQL_NTS);
    Wipe(&password);
    connected_ = CheckOdbcResult("SQLConnect", rc, SQL_HANDLE_DBC, connection);
  } else if (dataSource_.find_first_of("[]{}(),;?*=!@\\") != std::string::npos ||
             !FitsConnectionString(user) || !FitsConnectionString(password) ||
             !FitsConnectionString(connectDatabase_)) {
    // Characters no data source name may hold, and a ";", would bend the string.
    Wipe(&password);
    WriteLog(
        "SQL error message: the data source name, login or password holds characters a "
        "connection string cannot carry\n");
    return false;
  } else {
    std::string text = "DSN=" + dataSource_ + ";UID=" + user + ";PWD=" + password +
                       ";Database=" + connectDatabase_;
    Wipe(&password);
    SQLSMALLINT length = 0;
    rc = SQLDriverConnect(connection, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS,
                          nullptr, 0, &length, SQL_DRIVER_NOPROMPT);
    Wipe(&text);
    connected_ = CheckOdbcResult("SQLDriverConnect", rc, SQL_HANDLE_DBC, connection);
  }
  return connected_;
}

bool CWarehouseConfig::ExecuteStatement(const std::string& text) { return ExecuteStep(text, ""); }

bool CWarehouseConfig::ExecuteStep(const std::string& text, const std::string& existsState) {
  if (!Connect(true)) return false;
  SQLHSTMT statement = SQL_NULL_HSTMT;
  SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, connection_, &statement);
  if (!CheckOdbcResult("SQLAllocHandle STMT", rc, SQL_HANDLE_DBC, connection_)) return false;
  SQLSetStmtAttr(statement, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(TimeoutSeconds()),
                 0);
  std::string copy = text;
  rc = SQLExecDirect(statement, reinterpret_cast<SQLCHAR*>(copy.data()), SQL_NTS);
  Wipe(&copy);
  bool succeeded = CheckOdbcResult("SQLExecDirect", rc, SQL_HANDLE_STMT, statement);
  if (!succeeded) {
    // "Already exists" is told by its SQLSTATE where the database gives one, else by the
    // native errors of the statements the procedures name.
    if (!existsState.empty()) {
      succeeded = lastSqlState_ == existsState;
    } else if (lastDiagnostic_.find("already exists") != std::string::npos) {
      if (text.find("create database") != std::string::npos)
        succeeded = lastNativeError_ == 1801;
      else if (text.find("addlogin") != std::string::npos)
        succeeded = lastNativeError_ == 15025;
      else if (text.find("sp_adduser") != std::string::npos)
        succeeded = lastNativeError_ == 15023;
    }
  }
  rc = SQLFreeHandle(SQL_HANDLE_STMT, statement);
  CheckOdbcResult("SQLFreeHandle STMT", rc, SQL_HANDLE_STMT, SQL_NULL_HSTMT);
  return succeeded;
}

void CWarehouseConfig::Disconnect() {
  if (connected_ && connection_ != nullptr) {
    SQLRETURN rc = SQLDisconnect(connection_);
    CheckOdbcResult("SQLDisconnect", rc, SQL_HANDLE_DBC, connection_);
  }
  if (connection_ != nullptr) {
    SQLFreeHandle(SQL_HANDLE_DBC, connection_);
    connection_ = nullptr;
  }
  if (environment_ != nullptr) {
    SQLFreeHandle(SQL_HANDLE_ENV, environment_);
    environment_ = nullptr;
  }
  // Cleared too, so that a later Connect makes a new connection instead of answering
  // true over freed handles.
  connected_ = false;
}

bool CWarehouseConfig::CheckOdbcResult(const std::string& what, int rc, int handleType,
                                       void* handle) {
  lastSqlState_.clear();
  lastNativeError_ = 0;
  lastDiagnostic_.clear();
  if (rc == SQL_SUCCESS) return true;
  if (const auto diagnostic = qodbc::FirstDiagnostic(handleType, handle)) {
    lastSqlState_ = diagnostic->state;
    lastNativeError_ = diagnostic->native;
    lastDiagnostic_ = diagnostic->message;
    const char* kind = qodbc::ReturnCodeName(rc);
    const std::string text = Format("%s rc=%d: %s", what.c_str(), rc, kind) +
                             Format("\nSQLSTATE: %s, ERR: %d, MSG: %s\n", lastSqlState_.c_str(),
                                    lastNativeError_, lastDiagnostic_.c_str());
    WriteLog(Format("SQL error message: %s", text.c_str()));
  }
  return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

}  // namespace svcwarehouse
