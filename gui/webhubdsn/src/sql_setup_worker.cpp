// The worker on PostgreSQL through unixODBC. The statements come from the shared
// PostgreSQL set-up with every name a delimited identifier and every password a literal;
// logins and statements carry time limits so that a silent server cannot hold the run.
#include "webhubdsn/sql_setup_worker.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdarg>
#include <vector>

#include "qfn/safety.h"
#include "qodbc/connection_values.h"
#include "qodbc/installer.h"
#include "qodbc/postgres_statements.h"
#include "webhubdsn_settings.h"

namespace webhubdsn {

namespace {

constexpr const char* kDescription = "Sarvik Enterprise Portal Server";

// Formats in two passes: the first only measures, the second writes. The measuring pass uses a
// copy because a va_list cannot be used again after vsnprintf has read it. The buffer has one byte
// more than the measured size for the terminating null, and a negative size, an encoding error,
// yields a one-byte buffer.
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::vector<char> out(static_cast<std::size_t>(size > 0 ? size : 0) + 1);
  std::vsnprintf(out.data(), out.size(), format, args);
  va_end(args);
  return out.data();
}

using qodbc::FitsConnectionString;
using qodbc::WipeText;

// One setting limits both the login in Connect and each statement in Execute.
SQLULEN TimeoutSeconds() { return static_cast<SQLULEN>(qfn::ReadSetting(kOdbcTimeout)); }

}  // namespace

CSqlSetupWorker::~CSqlSetupWorker() { Disconnect(); }

void CSqlSetupWorker::Write(const std::string& text) {
  if (log_ != nullptr) log_->Line(text);
}

// Logs an ODBC result and returns true for SQL_SUCCESS and SQL_SUCCESS_WITH_INFO. The last* fields
// are cleared on each call and filled only from a diagnostic, so they describe the latest call
// alone; Execute depends on lastState_ right after its own report. The handle must be the one that
// holds the diagnostics, which for a failed allocation is the parent handle.
bool CSqlSetupWorker::Report(const char* label, int rc, int handleType, void* handle) {
  lastState_.clear();
  lastNative_ = 0;
  lastMessage_.clear();
  if (rc == SQL_SUCCESS) {
    Write(Format("%s rc=%d: SQL_SUCCESS \n", label, rc));
    return true;
  }
  if (const auto diagnostic = qodbc::FirstDiagnostic(handleType, handle)) {
    lastState_ = diagnostic->state;
    lastNative_ = diagnostic->native;
    lastMessage_ = diagnostic->message;
    Write(Format("%s rc=%d: %s", label, rc, qodbc::ReturnCodeName(rc)) +
          Format("\nSQLSTATE: %s, ERR: %d, MSG: %s \n\n", lastState_.c_str(), lastNative_,
                 lastMessage_.c_str()));
  } else {
    Write("FLUSH");
  }
  return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

// An open connection is kept whatever database is asked for, so a caller that wants another
// database must call Disconnect first. An empty name connects through the data source's own
// settings; any other name overrides its database.
bool CSqlSetupWorker::Connect(const std::string& database) {
  if (connected_) return true;
  // Frees handles left by an earlier attempt that failed before connected_ was set.
  Disconnect();
  SQLHENV environment = SQL_NULL_HENV;
  SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment);
  Report("SQLAllocHandle ENV", rc, SQL_HANDLE_ENV, environment);
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return false;
  // Stored at once, so that Disconnect can free it if a later step fails; the same holds for
  // connection_ below.
  environment_ = environment;
  // ODBC requires the version to be set before a connection handle is allocated. It also selects
  // which generation of SQLSTATE codes the driver manager reports.
  rc = SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC2),
                     0);
  Report("SQLSetEnvAttr", rc, SQL_HANDLE_ENV, environment);
  SQLHDBC connection = SQL_NULL_HDBC;
  rc = SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection);
  if (!Report("SQLAllocHandle DBC", rc, SQL_HANDLE_ENV, environment)) return false;
  connection_ = connection;
  // A login timeout has an effect only if it is set before connecting.
  SQLSetConnectAttr(connection, SQL_ATTR_LOGIN_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(TimeoutSeconds()), 0);
  // Local copies, because the ODBC calls take non-const pointers and the password copy is wiped
  // after use without touching values_.
  std::string user = values_.adminUser;
  std::string password = values_.adminPassword;
  if (database.empty()) {
    rc = SQLConnect(connection, reinterpret_cast<SQLCHAR*>(values_.dataSource.data()), SQL_NTS,
                    reinterpret_cast<SQLCHAR*>(user.data()), SQL_NTS,
                    reinterpret_cast<SQLCHAR*>(password.data()), SQL_NTS);
    WipeText(&password);
    connected_ = Report("SQLConnect", rc, SQL_HANDLE_DBC, connection);
    return connected_;
  }
  // The values are joined into a string where ";" separates entries: a name such as "a;UID=b"
  // would end the DSN entry early and add a second UID. Such values are refused, not escaped.
  if (values_.dataSource.find_first_of("[]{}(),;?*=!@\\") != std::string::npos ||
      !FitsConnectionString(user) || !FitsConnectionString(password)) {
    WipeText(&password);
    Write(
        "SQLDriverConnect: the data source name, login or password holds characters a "
        "connection string cannot carry\n");
    return false;
  }
  std::string text =
      "DSN=" + values_.dataSource + ";UID=" + user + ";PWD=" + password + ";Database=" + database;
  WipeText(&password);
  SQLSMALLINT length = 0;
  rc = SQLDriverConnect(connection, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS,
                        nullptr, 0, &length, SQL_DRIVER_NOPROMPT);
  // The joined string holds the password too, so it is wiped before the result is looked at,
  // whether the login succeeded or not.
  WipeText(&text);
  connected_ = Report("SQLConnect", rc, SQL_HANDLE_DBC, connection);
  return connected_;
}

// Releases in the order ODBC demands: disconnect, then the connection handle, then the
// environment. Calling it with nothing open does nothing, so callers use it freely before and
// after work.
void CSqlSetupWorker::Disconnect() {
  if (connected_ && connection_ != nullptr) {
    const SQLRETURN rc = SQLDisconnect(connection_);
    Report("SQLDisconnect", rc, SQL_HANDLE_DBC, connection_);
  }
  if (connection_ != nullptr) {
    const SQLRETURN rc = SQLFreeHandle(SQL_HANDLE_DBC, connection_);
    // connected_ stays true until the end so that closing a real connection is logged step by
    // step, while handles of a failed attempt are freed without a line. The handle is passed as
    // null because it has just been freed.
    if (connected_) Report("SQLFreeHandle DBC", rc, SQL_HANDLE_DBC, nullptr);
    connection_ = nullptr;
  }
  if (environment_ != nullptr) {
    const SQLRETURN rc = SQLFreeHandle(SQL_HANDLE_ENV, environment_);
    if (connected_) Report("SQLFreeHandle ENV", rc, SQL_HANDLE_ENV, nullptr);
    environment_ = nullptr;
  }
  if (connected_) Write("FLUSH");
  connected_ = false;
}

// Runs one statement on the open connection. The log gets logged, never text, so a caller with a
// password in the statement passes a masked version. If the statement fails with existsState, that
// counts as success and sets *existed; an empty existsState turns this off, and existed may be
// null.
bool CSqlSetupWorker::Execute(const std::string& text, const std::string& logged,
                              const std::string& existsState, bool* existed) {
  if (existed != nullptr) *existed = false;
  if (!connected_) return false;
  SQLHSTMT statement = SQL_NULL_HSTMT;
  SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, connection_, &statement);
  if (!Report("SQLAllocHandle STMT", rc, SQL_HANDLE_DBC, connection_)) return false;
  SQLSetStmtAttr(statement, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(TimeoutSeconds()),
                 0);
  Write(Format("About to execute on DSN = <%s> \n", values_.dataSource.c_str()));
  Write(Format("  Statement = <%s> \n", logged.c_str()));
  // SQLExecDirect takes a non-const pointer, and the statement may hold a password, so a copy is
  // run and then wiped; the caller's text is left alone.
  std::string copy = text;
  rc = SQLExecDirect(statement, reinterpret_cast<SQLCHAR*>(copy.data()), SQL_NTS);
  WipeText(&copy);
  bool succeeded = Report("SQLExecDirect", rc, SQL_HANDLE_STMT, statement);
  // "Already exists" is told by its SQLSTATE, read before the handle's own report clears it.
  if (!succeeded && !existsState.empty() && lastState_ == existsState) {
    succeeded = true;
    if (existed != nullptr) *existed = true;
  }
  rc = SQLFreeHandle(SQL_HANDLE_STMT, statement);
  Report("SQLFreeHandle STMT", rc, SQL_HANDLE_STMT, nullptr);
  Write("FLUSH");
  return succeeded;
}

// Registers the system data source without connecting to the server. An existing source of that
// name counts as success and is left unchanged, even if its server differs from the setting.
bool CSqlSetupWorker::CreateDataSource() {
  connected_ = false;
  const std::string driver = qfn::ReadSetting(kPostgresDriver);
  // Looks for the driver first, so that no data source is registered for a driver that
  // odbcinst.ini does not list.
  if (!qodbc::DriverValue(driver, "Driver")) {
    Write(Format("RegOpenKey failed for key PostgreSQL - %s \n",
                 ("no driver section [" + driver + "] in odbcinst.ini").c_str()));
    Write("Please make sure the PostgreSQL ODBC driver is installed on this machine.\n");
    Write("\nProcess terminated.");
    return false;
  }
  const std::string& name = values_.dataSource;
  Write(Format("Attempting to locate data source %s:\n", name.c_str()));
  if (qodbc::DataSourceExists(name)) {
    Write(Format("Data source (%s) already exists.\n\n", name.c_str()));
    return true;
  }
  Write(Format("Attempting to create data source %s.\n", name.c_str()));
  const std::string server = qfn::ReadSetting(kPostgresServer);
  // Splits at the last colon: "db1:5433" gives host "db1" and port "5433", while "db1" alone gets
  // port 5432.
  const std::size_t colon = server.rfind(':');
  const std::string host = colon == std::string::npos ? server : server.substr(0, colon);
  const std::string port = colon == std::string::npos ? "5432" : server.substr(colon + 1);
  Write("Connecting to server: " + server + "\n\n");
  // The database has the same name as the data source; this entry is what Connect opens when it is
  // given an empty name.
  const qodbc::Attributes attributes = {
      {"Servername", host}, {"Port", port}, {"Database", name}, {"Description", kDescription}};
  std::string error;
  if (!qodbc::AddSystemDataSource(name, driver, attributes, &error)) {
    Write(
        Format("ERROR: %s.\n\n",
               ("Unable to create ODBC data source: " + name + " - " + error + " - \n\n").c_str()));
    Write("\nProcess terminated.");
    return false;
  }
  Write(Format("Created data source (%s).\n\n", name.c_str()));
  return true;
}

// Runs the prepared steps in order and stops at the first failure. No steps are returned when a
// value cannot be put into a statement, and refused then says which one, before anything has been
// changed.
bool CSqlSetupWorker::CreateDatabaseObjects() {
  std::string refused;
  const auto steps = qodbc::WarehouseDatabaseSteps(values_.dataSource, values_.databaseUser,
                                                   values_.databasePassword, &refused);
  if (!steps) {
    Write(Format("ERROR: The %s cannot be used in an SQL statement.\n\n", refused.c_str()));
    return false;
  }
  // The new database does not exist yet: the first statements run in the maintenance one.
  Disconnect();
  std::string database = kMaintenanceDatabase;
  bool succeeded = true;
  for (std::size_t index = 0; index < steps->size() && succeeded; ++index) {
    const qodbc::DatabaseStep& step = (*steps)[index];
    if (step.kind == qodbc::StepKind::kNothing) continue;
    // Switches from the maintenance database to the new one: the old connection must be closed
    // first, or Connect would keep it. The cleared name makes this and later Connect calls use the
    // data source's own database.
    if (step.kind == qodbc::StepKind::kUseDatabase) {
      Disconnect();
      database.clear();
      succeeded = Connect(database);
      continue;
    }
    // Opens a connection for the first statement only; for later steps it returns true at once.
    if (!Connect(database)) {
      succeeded = false;
      break;
    }
    bool existed = false;
    succeeded = Execute(step.text, step.logged, step.existsState, &existed);
    if (!succeeded) break;
    // Only the first two steps count as creating something, and only when the object was not there
    // before. The mark stays set if a later step fails.
    if (!existed && (index == 0 || index == 1)) created_ = true;
    // The role is there already: it gets the password of this run when it changed.
    if (existed && index == 1 && values_.databasePassword != values_.previousPassword) {
      const auto role = qfn::SqlIdentifier(values_.databaseUser, '"', qodbc::kPostgresNameLimit);
      const auto secret = qfn::SqlLiteral(values_.databasePassword);
      // Both values must be quoted successfully before the statement is built. The second text
      // hides the password from the log.
      if (role && secret)
        Execute("ALTER ROLE " + *role + " PASSWORD " + *secret,
                "ALTER ROLE " + *role + " PASSWORD '******'", "", nullptr);
    }
  }
  Disconnect();
  return succeeded;
}

// Tries the login on the maintenance database, so it works before the new database exists. The
// data source itself must already be registered, since the connection goes through its DSN.
bool CSqlSetupWorker::TestAdministrator() {
  const bool connected = Connect(kMaintenanceDatabase);
  Disconnect();
  return connected;
}

// Drops the database, then the login role, then removes the data source. The role comes second
// because PostgreSQL refuses to drop a role that still owns a database or objects. *firstFailed is
// set only when the connection fails, which leaves everything in place.
bool CSqlSetupWorker::Uninstall(const std::string& storedUser, bool* firstFailed) {
  *firstFailed = false;
  Disconnect();
  // In place of making master current: a connection to the maintenance database.
  if (!Connect(kMaintenanceDatabase)) {
    Write(
        "Database delete statements failed: Possibly invalid database administrator password or "
        "database does not exist.\n\n");
    Write("PortavaDataSource: Operation completed with errors.\n");
    *firstFailed = true;
    Disconnect();
    return false;
  }
  // PostgreSQL cannot drop the database a session is connected to, hence the maintenance
  // connection.
  if (const auto db = qfn::SqlIdentifier(values_.dataSource, '"', qodbc::kPostgresNameLimit)) {
    // FORCE ends the other connections at once, as single-user mode with rollback did.
    Execute("DROP DATABASE " + *db + " WITH (FORCE)", "DROP DATABASE " + *db + " WITH (FORCE)", "",
            nullptr);
  } else {
    Write("ERROR: The database name cannot be used in an SQL statement.\n\n");
  }
  // The role dropped is the stored one passed in, not values_.databaseUser.
  if (storedUser.empty()) {
    Write("No database user is stored: no login role dropped.\n");
  } else if (const auto role = qfn::SqlIdentifier(storedUser, '"', qodbc::kPostgresNameLimit)) {
    Execute("DROP ROLE " + *role, "DROP ROLE " + *role, "", nullptr);
  } else {
    Write("ERROR: The user id cannot be used in an SQL statement.\n\n");
  }
  // The connection runs through this data source, so it is closed before the entry is removed.
  Disconnect();
  Write(Format("Attempting to locate data source %s:\n", values_.dataSource.c_str()));
  std::string error;
  // The return value follows this removal alone; results of the two drops are found in the log.
  if (!qodbc::RemoveDataSource(values_.dataSource, &error)) {
    Write(Format("ERROR: %s.\n\n", ("Unable to remove ODBC data source: " + values_.dataSource +
                                    " - " + error + " - ")
                                       .c_str()));
    return false;
  }
  Write(Format("Data source %s found and removed.\n\n", values_.dataSource.c_str()));
  return true;
}

}  // namespace webhubdsn
