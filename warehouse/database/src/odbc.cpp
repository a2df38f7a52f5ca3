/*
 * Carries the warehouse's database work to the ODBC C API and turns failures into the program's
 * status codes. Credentials come from useConnectionParameters or, where missing, from
 * getDefaultParameters; connectDatasource then opens the handles and keeps them in the JQODBCCnx.
 * getDatabaseInfo follows the connect, because it fills rules_, which SQL_Tables and ODBCError
 * consult. Statement handles come from allocStatement or tryPrepare, and a handle given out is the
 * caller's until SQL_FreeStmt. The SQL_ methods report through ODBCError, while the try methods
 * just trace a failure, so that their caller can take another path.
 */
#include "qysdb/odbc.h"

#include <sql.h>
#include <sqlext.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "qbscore/cry.h"
#include "qfn/ras1.h"
#include "qfn/safety.h"
#include "qys/platform.h"
#include "qys/settings.h"
#include "qysdb/stored_credentials.h"

namespace {

constexpr const char* kUnit = "qysxodbc";

// Null for a null connection and for one of another class, so callers test the result before they
// use it.
JQODBCCnx* Odbc(JQCnxBase* cnx) { return dynamic_cast<JQODBCCnx*>(cnx); }
// Null covers two cases: the connection is not an ODBC one, or it is not connected at present.
// Most callers treat both as nothing to do.
SQLHDBC ConnectionOf(JQCnxBase* cnx) {
  JQODBCCnx* odbc = Odbc(cnx);
  return odbc != nullptr ? static_cast<SQLHDBC>(odbc->getConnectionHandle()) : nullptr;
}

// ODBC's error codes are the negative ones: SQL_ERROR is -1, SQL_INVALID_HANDLE is -2.
// SQL_SUCCESS_WITH_INFO (1) and SQL_NO_DATA (100) pass as success here, so a caller to whom they
// matter has to test for them itself.
bool Failed(SQLRETURN rc) { return rc < 0; }

// Seconds a login or a statement may take: a silent database cannot hold a connection.
SQLULEN StatementTimeout() {
  int32_t seconds = TheGlobalParms != nullptr ? TheGlobalParms->getServerStatusTimeout() : 600;
  // ODBC reads a timeout of 0 as no limit, so a setting of 0 or below becomes 600 rather than
  // being passed on.
  return static_cast<SQLULEN>(seconds > 0 ? seconds : 600);
}

void Wipe(std::string* text) { qfn::WipeSecret(text); }

}  // namespace

// Gives null when memory runs out instead of throwing.
JQDBCBase* NewODBCDatabase() { return new (std::nothrow) JQODBC(); }

// True for versions below 8.0.5, provided the text holds five numbers with dots between them.
// "8.0.4.0.0" and "7.3.4.0.0" are too old, "8.0.5.0.0" and "8.1.0.0.0" are not. Null or a shorter
// text such as "8.0.4" gives false: a version that cannot be read does not count as old.
bool JQODBCDriverVersionTooOld(const char* version) {
  int v[5] = {};
  if (version == nullptr ||
      sscanf(version, "%d.%d.%d.%d.%d", &v[0], &v[1], &v[2], &v[3], &v[4]) != 5)
    return false;
  return v[0] < 8 || (v[0] == 8 && v[1] == 0 && v[2] < 5);
}

// Returns 0 and the plain text, or the status of CRY_Decrypt with *plain left as it was. The
// caller owns the plain copy and wipes it when done.
int32_t JQODBC::Decipher(const std::string& cipher, std::string* plain) {
  unsigned char* text = nullptr;
  uint32_t length = 0;
  int32_t status =
      CRY_Decrypt(cipher.c_str(), static_cast<uint32_t>(cipher.size()), &text, &length);
  if (status != 0) return status;
  plain->assign(reinterpret_cast<char*>(text), length);
  // The library's buffer still holds the secret, so it is zeroed while its length is known and
  // before it goes back through CRY_Free.
  memset(text, 0, length);
  CRY_Free(text);
  return 0;
}

// Takes over the values that are given; a null or empty one leaves the present setting, so that
// getDefaultParameters can still fill it in. The password is kept enciphered. If enciphering
// fails, the data source and user given in the same call have already been taken over.
JQXCode JQODBC::useConnectionParameters(const char* dataSource, const char* user,
                                        const char* password) {
  if (dataSource != nullptr && *dataSource != '\0') dataSource_ = dataSource;
  if (user != nullptr && *user != '\0') {
    userId_ = user;
    userIdSet_ = true;
  }
  if (password != nullptr && *password != '\0') {
    if (JQEncipherSecret(password, &passwordCipher_) != 0) return QYS_BAD_CREDENTIALS;
    passwordSet_ = true;
  }
  return 0;
}

// Hides the user ID wherever it occurs in a driver's message before the text reaches a trace or an
// error record. An empty user ID is left out of the list, as it names nothing to hide.
std::string JQODBC::MaskedText(std::string text) const {
  std::vector<std::string> secrets;
  if (!userId_.empty()) secrets.push_back(userId_);
  return qfn::MaskSecretValues(text, secrets, qfn::MaskSecret("x"));
}

// Fills in what useConnectionParameters did not set, in the order data source, user ID, password.
// A missing registry value and an undecipherable one differ: a missing user ID falls back to a
// default and a missing password leaves passwordSet_ false with status 0, but a value that is
// there and cannot be deciphered ends in QYS_BAD_CREDENTIALS.
JQXCode JQODBC::getDefaultParameters() {
  RAS1_DECLARE("QYS");
  initGlobalParms();
  if (!dataSource_.empty() && userIdSet_ && passwordSet_) return 0;
  std::unique_ptr<Registry> key(
      new (std::nothrow) Registry(QREG_HKEY_LOCAL_MACHINE, QYS_ODBC_REGISTRY_KEY,
                                  QYS_REG_FULL | QYS_REG_CREATE_IF_MISSING, TheEventLog));
  if (!key) return JQX_NoMemory;
  char value[256];
  uint32_t length = 0;
  // The one buffer serves all three values, so each read clears it first and resets length, which
  // tells queryValue the room there is. A result must be copied out before the next read.
  auto read = [&](const char* name) {
    memset(value, 0, sizeof value);
    length = sizeof value;
    return key->queryValue(name, value, &length, TheEventLog) == 0;
  };
  JQXCode status = 0;
  auto fail = [&](const char* message) {
    RAS1_Printf(&RAS1__EPB_, __LINE__, "%s", message);
    status =
        setError(QYS_BAD_CREDENTIALS, JQX_Critical, 0, "DOZ", nullptr, "N/A", nullptr, 0, nullptr,
                 0, kUnit, "getDefaultParameters", __LINE__, message, "getDefaultParameters");
  };
  if (dataSource_.empty()) {
    if (read("ODBCDATASOURCE") && value[0] != '\0') {
      dataSource_.assign(value, strnlen(value, sizeof value - 1));
      RAS1_TRACE(RAS1_FLOW, "ODBC Datasource Name \"%s\" Obtained from Registry",
                 dataSource_.c_str());
    } else {
      // The second choice after the registry is the name in the global parameters; the built-in
      // name serves when that is null as well.
      const char* fallback =
          TheGlobalParms != nullptr ? TheGlobalParms->getDataSourceName() : nullptr;
      dataSource_ = fallback != nullptr ? fallback : "Movanta Warehouse";
      RAS1_TRACE(RAS1_FLOW, "Using Default ODBC Datasource Name \"%s\"", dataSource_.c_str());
    }
  }
  if (!userIdSet_) {
    if (read("ODBCUSERID")) {
      RAS1_TRACE(RAS1_FLOW, "ODBC Datasource User ID Name Obtained from Registry");
      std::string cipher(value, strnlen(value, sizeof value - 1));
      // An entry that exists but is empty is an error, unlike a missing entry, which selects the
      // default user below.
      if (cipher.empty()) {
        fail("Userid in the registry is empty.");
      } else {
        std::string plain;
        int32_t rc = Decipher(cipher, &plain);
        if (rc != 0) {
          char message[96];
          snprintf(message, sizeof message, "Userid decode failed. status = %d.  ", rc);
          fail(message);
        } else {
          userId_ = std::move(plain);
          userIdSet_ = true;
        }
      }
      Wipe(&cipher);
    } else {
      userId_ = "MovantaUser";
      userIdSet_ = true;
      RAS1_TRACE(RAS1_FLOW, "Using Default ODBC Datasource User ID");
    }
  }
  // A user ID that failed above ends the search here, so the error recorded for it is not followed
  // by a second one about the password.
  if (status == 0 && !passwordSet_) {
    if (read("ODBCPASSWORD")) {
      RAS1_TRACE(RAS1_FLOW, "ODBC Datasource Password Obtained from Registry");
      std::string cipher(value, strnlen(value, sizeof value - 1));
      // Checked now, deciphered again for each connect and wiped right after it.
      std::string plain;
      int32_t rc = Decipher(cipher, &plain);
      // Wiped before the result is looked at, so that both outcomes leave no plain password in
      // memory.
      Wipe(&plain);
      if (rc != 0) {
        char message[96];
        snprintf(message, sizeof message, "Password decode failed. status = %d.  ", rc);
        fail(message);
      } else {
        passwordCipher_ = cipher;
        passwordSet_ = true;
      }
      Wipe(&cipher);
    }
  }
  // The buffer last held an enciphered user ID or password, so it is cleared on the failing path
  // as well as the good one.
  memset(value, 0, sizeof value);
  if (status == 0) setSchemaName(nullptr);
  return status;
}

// Opens the session in the order ODBC demands: environment, version, connection handle, login
// timeout, connect. Each failing step reads its diagnostics first and calls release afterwards,
// because the records disappear with the handle. On success the handles stay in the JQODBCCnx
// until disconnectDatasource.
JQXCode JQODBC::connectDatasource(JQCnxBase* cnx) {
  RAS1_DECLARE("QYS");
  JQODBCCnx* odbc = Odbc(cnx);
  if (odbc == nullptr) return QYS_CNX_CLOSED;
  // A connection still open is closed first: new handles over it would leave the old
  // session open in the database with nothing left to close it.
  if (odbc->getConnectionHandle() != nullptr || odbc->getEnvironmentHandle() != nullptr) {
    RAS1_TRACE(RAS1_FLOW, "Closing the open connection before connecting again");
    JQXCode closed = disconnectDatasource(cnx);
    // QYS_CNX_CLOSED is what a successful disconnect returns; any other value means a handle is
    // still held, so no new one is opened over it.
    if (closed != QYS_CNX_CLOSED) return closed;
  }
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  JQXCode status = 0;
  // Frees whatever has been allocated so far, the connection before its environment, since ODBC
  // refuses to free an environment that still has connections. Clearing both fields makes the next
  // connect start afresh instead of trying to close dead handles.
  auto release = [&] {
    if (dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    if (env != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env);
    odbc->setConnectionHandle(nullptr);
    odbc->setEnvironmentHandle(nullptr);
  };
  if (Failed(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
    // The output of a failed allocation is reset, so that release does not free it.
    env = SQL_NULL_HENV;
    status = ODBCError(cnx, nullptr, 0, kUnit, __LINE__, "connectDatasource", "SQLAllocEnv");
    release();
    return status;
  }
  odbc->setEnvironmentHandle(env);
  // The version has to be declared before a connection handle is allocated: without it the driver
  // manager answers that allocation with a sequence error.
  if (Failed(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3),
                           0))) {
    status =
        ODBCError(cnx, env, SQL_HANDLE_ENV, kUnit, __LINE__, "connectDatasource", "SQLSetEnvAttr");
    release();
    return status;
  }
  if (Failed(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
    dbc = SQL_NULL_HDBC;
    status = ODBCError(cnx, env, SQL_HANDLE_ENV, kUnit, __LINE__, "connectDatasource",
                       "SQLAllocConnect");
    release();
    return status;
  }
  odbc->setConnectionHandle(dbc);
  // A login timeout counts only if it is set before SQLConnect. The result is not tested, so a
  // driver without this attribute still gets to connect.
  SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(StatementTimeout()),
                    SQL_IS_UINTEGER);
  std::string password;
  if (passwordSet_ && Decipher(passwordCipher_, &password) != 0) password.clear();
  // No stored password: the driver gets an empty one, never a built-in value.
  SQLRETURN rc = SQLConnect(dbc, reinterpret_cast<SQLCHAR*>(dataSource_.data()), SQL_NTS,
                            reinterpret_cast<SQLCHAR*>(userId_.data()), SQL_NTS,
                            reinterpret_cast<SQLCHAR*>(password.data()), SQL_NTS);
  Wipe(&password);
  // The trace lines below show this masked form in place of the user ID itself.
  std::string shownUser = qfn::MaskSecret(userId_);
  if (Failed(rc)) {
    RAS1_Printf(&RAS1__EPB_, __LINE__,
                "Attempt to connect with ODBC Datasource \"%s\" User \"%s\" failed!",
                dataSource_.c_str(), shownUser.c_str());
    RAS1_Printf(&RAS1__EPB_, __LINE__, "Please check that the ODBC DSN = \"%s\" has been created.",
                dataSource_.c_str());
    RAS1_Printf(&RAS1__EPB_, __LINE__, "Please check that the User ID  = \"%s\" has been created.",
                shownUser.c_str());
    status =
        ODBCError(cnx, dbc, SQL_HANDLE_DBC, kUnit, __LINE__, "connectDatasource", "SQLConnect");
    release();
    return status;
  }
  RAS1_TRACE(RAS1_FLOW, "Connection established with ODBC Datasource \"%s\" User \"%s\"",
             dataSource_.c_str(), shownUser.c_str());
  return 0;
}

// Returns QYS_CNX_CLOSED, not 0, when the handles are gone, and also when there was nothing open.
// A handle is cleared from the connection object once it has been freed; one that could not be
// freed stays there, so that a later call can try again.
JQXCode JQODBC::disconnectDatasource(JQCnxBase* cnx) {
  RAS1_DECLARE("QYS");
  JQODBCCnx* odbc = Odbc(cnx);
  if (odbc == nullptr) return QYS_CNX_CLOSED;
  JQXCode result = QYS_CNX_CLOSED;
  if (SQLHDBC dbc = odbc->getConnectionHandle(); dbc != nullptr) {
    if (Failed(SQLDisconnect(dbc))) {
      SQLCHAR state[6] = {};
      SQLINTEGER native = 0;
      SQLCHAR message[513] = {};
      SQLSMALLINT length = 0;
      // The diagnostic record hangs on the connection handle, so it is read before that handle is
      // freed below.
      if (Failed(SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, &native, message, sizeof message,
                               &length))) {
        setError(JQX_ODBCError, JQX_Error, 0, nullptr, nullptr, "N/A", nullptr, 0, nullptr, 0,
                 kUnit, "disconnectDatasource", __LINE__, "Error in SQLDisconnect",
                 "disconnectDatasource");
      } else {
        RAS1_TRACE(RAS1_ERROR, "SQLState = %.5s\n", reinterpret_cast<char*>(state));
        RAS1_TRACE(RAS1_ERROR, "Native Error Code = %d\n", static_cast<int>(native));
        RAS1_TRACE(RAS1_ERROR, "Error Msg = %.*s\n", static_cast<int>(length),
                   reinterpret_cast<char*>(message));
      }
      result = JQX_ODBCError;
    }
    if (Failed(SQLFreeHandle(SQL_HANDLE_DBC, dbc))) {
      RAS1_TRACE(RAS1_ERROR, "Error in SQLFreeHandle");
      result = JQX_ODBCError;
    } else {
      odbc->setConnectionHandle(nullptr);
      result = QYS_CNX_CLOSED;
    }
  }
  // The environment comes second: it can be freed once no connection handle belongs to it.
  if (SQLHENV env = odbc->getEnvironmentHandle(); env != nullptr) {
    if (Failed(SQLFreeHandle(SQL_HANDLE_ENV, env))) {
      RAS1_TRACE(RAS1_ERROR, "Error in SQLFreeHandle");
      result = JQX_ODBCError;
    } else {
      odbc->setEnvironmentHandle(nullptr);
      result = QYS_CNX_CLOSED;
    }
  }
  return result;
}

// Hands the connection back to the pool with its session still open; closing it is the work of
// disconnectDatasource. Without a pool nothing happens and the result is still 0.
JQXCode JQODBC::releaseCnx(JQCnxBase* cnx) {
  if (TheCnxPool != nullptr) TheCnxPool->returnCnx(cnx);
  return 0;
}

// Asks the driver what it is and which limits it sets, then derives the SQL rules from the
// answers. They are collected in locals and copied to the members after the last query has
// succeeded, so a failure halfway leaves the earlier values whole. Without a connection the
// queries are skipped, and the kind is worked out from the names already held.
JQXCode JQODBC::getDatabaseInfo(JQCnxBase* cnx) {
  RAS1_DECLARE("QYS");
  initGlobalParms();
  SQLHDBC dbc = ConnectionOf(cnx);
  char driverName[65] = {}, odbcVersion[12] = {}, driverVersion[12] = {}, reported[32] = {},
       dbms[256] = {};
  char quote[5] = {}, dbmsVersion[256] = {};
  SQLUSMALLINT quotedCase = 0, maxColumn = 0, maxTable = 0, maxSchema = 0, maxCatalog = 0;
  SQLUINTEGER conformance = 0, maxConnections = 0;
  char multipleTxn[4] = {};
  SQLUINTEGER autocommit = 0;
  if (dbc != nullptr) {
    // Text answers need the size of their buffer, which includes the terminating NUL; for the
    // numeric ones the driver goes by the type of the item. A text too long for its buffer arrives
    // cut with SQL_SUCCESS_WITH_INFO, which Failed lets through.
    struct Item {
      SQLUSMALLINT type;
      void* into;
      SQLSMALLINT size;
    } items[] = {
        {SQL_DRIVER_NAME, driverName, sizeof driverName},
        {SQL_DRIVER_ODBC_VER, odbcVersion, sizeof odbcVersion},
        {SQL_DRIVER_VER, driverVersion, sizeof driverVersion},
        {SQL_DATA_SOURCE_NAME, reported, sizeof reported},
        {SQL_DBMS_NAME, dbms, sizeof dbms},
        {SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof quote},
        {SQL_QUOTED_IDENTIFIER_CASE, &quotedCase, sizeof quotedCase},
        {SQL_MAX_COLUMN_NAME_LEN, &maxColumn, sizeof maxColumn},
        {SQL_MAX_TABLE_NAME_LEN, &maxTable, sizeof maxTable},
        {SQL_MAX_SCHEMA_NAME_LEN, &maxSchema, sizeof maxSchema},
        {SQL_MAX_CATALOG_NAME_LEN, &maxCatalog, sizeof maxCatalog},
        {SQL_SQL_CONFORMANCE, &conformance, sizeof conformance},
        {SQL_MULTIPLE_ACTIVE_TXN, multipleTxn, sizeof multipleTxn},
        {SQL_MAX_DRIVER_CONNECTIONS, &maxConnections, sizeof maxConnections},
    };
    for (const Item& item : items) {
      SQLSMALLINT length = 0;
      if (Failed(SQLGetInfo(dbc, item.type, item.into, item.size, &length)))
        return ODBCError(cnx, nullptr, 0, kUnit, __LINE__, "getDatabaseInfo", "SQLGetInfo");
    }
    SQLGetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, &autocommit, sizeof autocommit, nullptr);
    SQLSMALLINT length = 0;
    if (Failed(SQLGetInfo(dbc, SQL_DBMS_VER, dbmsVersion, sizeof dbmsVersion, &length)))
      return ODBCError(cnx, nullptr, 0, kUnit, __LINE__, "getDatabaseInfo", "SQLGetInfo");
    driverName_ = driverName;
    driverOdbcVersion_ = odbcVersion;
    driverVersion_ = driverVersion;
    reportedDataSource_ = reported;
    dbmsName_ = dbms;
    dbmsVersion_ = dbmsVersion;
    // ODBC drivers report a blank when quoted identifiers are not supported, and an empty answer
    // is brought to the same blank, so code that looks at rules_.quote has one value to test for.
    rules_.quote = quote[0] != '\0' ? quote[0] : ' ';
    setQuoteChar(rules_.quote);
    rules_.quotedIdentifierCase = static_cast<int16_t>(quotedCase);
    // In this and the three limits below, ODBC uses 0 for a limit that is absent or not known, so
    // 0 must not be read as a length.
    rules_.maxColumnNameLength = maxColumn;
    rules_.maxTableNameLength = maxTable;
    rules_.maxSchemaNameLength = maxSchema;
    rules_.maxCatalogNameLength = maxCatalog;
  }
  RAS1_TRACE(RAS1_FLOW, "SQL_DRIVER_NAME            = \"%s\"", driverName_.c_str());
  RAS1_TRACE(RAS1_FLOW, "SQL_DRIVER_ODBC_VER        = \"%s\"", driverOdbcVersion_.c_str());
  RAS1_TRACE(RAS1_FLOW, "SQL_DRIVER_VER             = \"%s\"", driverVersion_.c_str());
  RAS1_TRACE(RAS1_FLOW, "SQL_DATA_SOURCE_NAME       = \"%s\"", dataSource_.c_str());
  RAS1_TRACE(RAS1_FLOW, "SQL_DBMS_NAME              = \"%s\"", dbmsName_.c_str());
  RAS1_TRACE(RAS1_FLOW, "SQL_DBMS_VERSION           = \"%s\"", dbmsVersion_.c_str());
  RAS1_TRACE(RAS1_FLOW, "SQL_IDENTIFIER_QUOTE_CHAR  = \"%c\"", rules_.quote);
  RAS1_TRACE(RAS1_FLOW, "SQL_QUOTED_IDENTIFIER_CASE = %d", rules_.quotedIdentifierCase);
  RAS1_TRACE(RAS1_FLOW, "SQL_MAX_COLUMN_NAME_LEN    = %d", rules_.maxColumnNameLength);
  RAS1_TRACE(RAS1_FLOW, "SQL_MAX_TABLE_NAME_LEN     = %d", rules_.maxTableNameLength);
  RAS1_TRACE(RAS1_FLOW, "SQL_MAX_QUALIFIER_NAME_LEN = %d", rules_.maxCatalogNameLength);
  RAS1_TRACE(RAS1_FLOW, "SQL_MAX_SCHEMA_NAME_LEN    = %d", rules_.maxSchemaNameLength);
  RAS1_TRACE(RAS1_FLOW, "SQL_SQL_CONFORMANCE        = %d", static_cast<int>(conformance));
  RAS1_TRACE(RAS1_FLOW, "SQL_MULTIPLE_ACTIVE_TXN    = %d", multipleTxn[0] == 'Y' ? 1 : 0);
  RAS1_TRACE(RAS1_FLOW, "SQL_MAX_DRIVER_CONNECTIONS = %d", static_cast<int>(maxConnections));
  RAS1_TRACE(RAS1_FLOW, "SQL_AUTOCOMMIT             = %s", autocommit == 1 ? "ON\n" : "OFF\n");

  // Has to follow the copying of dbmsName_ and precede the isOracle test, which reads what it puts
  // into rules_.
  JQSQLDetectKind(dbmsName_.c_str(), &rules_);
  JQXCode status = 0;
  // The driver version is checked for Oracle alone, and then just when the environment flag asks
  // for it. An old driver sets the status, but the method still runs to its end, so the schema
  // name is brought up to date either way.
  if (rules_.isOracle() && TheGlobalParms != nullptr &&
      (TheGlobalParms->getEnvFlags() & QYS_ENV_VALIDATEODBCDRIVER)) {
    if (JQODBCDriverVersionTooOld(driverVersion_.c_str())) {
      status = 85;
      printf("\"%s\" is an invalid Oracle ODBC driver version \"%s\"\n", driverName_.c_str(),
             driverVersion_.c_str());
      RAS1_TRACE(RAS1_FLOW, "\"%s\" is an invalid Oracle ODBC driver", driverName_.c_str());
    }
  }
  if (upperCaseIdentifiers()) setSchemaName(nullptr);
  return status;
}

// Reads the driver's list of data types, one row per type, and passes each to setDatatypeInfo.
// Without a connection there is no statement, and the method returns 0 with nothing recorded.
JQXCode JQODBC::getTypeInfo(JQCnxBase* cnx) {
  RAS1_DECLARE("QYS");
  void* stmt = nullptr;
  JQXCode status = SQL_GetTypeInfo(&stmt, cnx);
  if (status != 0 || stmt == nullptr) return status;
  for (;;) {
    SQLRETURN rc = SQLFetch(stmt);
    if (rc == SQL_NO_DATA) break;
    if (Failed(rc)) {
      status = ODBCError(cnx, stmt, SQL_HANDLE_STMT, kUnit, __LINE__, "getTypeInfo", "SQLFetch");
      break;
    }
    // Declared inside the loop, so that a column the driver leaves unwritten reads as empty or 0
    // and not as the value of the previous type.
    char name[128] = {};
    SQLSMALLINT dataType = 0, autoUnique = 0;
    SQLINTEGER size = 0;
    SQLLEN indicator = 0;
    // The columns follow the ODBC layout of SQLGetTypeInfo: 1 is the type name, 2 the SQL data
    // type, 3 the column size, 12 the auto-increment mark. They are read in rising order, because
    // many drivers cannot go back to an earlier column of a row.
    if (Failed(SQLGetData(stmt, 1, SQL_C_CHAR, name, sizeof name, &indicator)) ||
        Failed(SQLGetData(stmt, 2, SQL_C_SSHORT, &dataType, 0, &indicator)) ||
        Failed(SQLGetData(stmt, 3, SQL_C_SLONG, &size, 0, &indicator)) ||
        Failed(SQLGetData(stmt, 12, SQL_C_SSHORT, &autoUnique, 0, &indicator))) {
      status = ODBCError(cnx, stmt, SQL_HANDLE_STMT, kUnit, __LINE__, "getTypeInfo", "SQLGetData");
      break;
    }
    // The four reads share one indicator, which by now belongs to column 12. ODBC gives NULL there
    // for types to which auto-increment does not apply, and that counts as no.
    if (indicator == SQL_NULL_DATA) autoUnique = 0;
    name[sizeof name - 1] = '\0';
    RAS1_TRACE(RAS1_DETAIL, "Type Info for \"%s\":  Datatype=%d, Precision=%d, Autoincr=%d", name,
               dataType, static_cast<int>(size), autoUnique);
    setDatatypeInfo(dataType, size, name, autoUnique);
  }
  // Runs after the whole list has been read without error, when every type has gone through
  // setDatatypeInfo.
  if (status == 0) setDatatypeSpecificInfo();
  SQL_FreeStmt(stmt, cnx);
  return status;
}

// Gives a new statement handle with the query timeout set. There are three outcomes: *done true
// with a handle, *done false with an error status, and *done false with status 0 when there is no
// connection. Callers hand the status on in both of the last cases, so a 0 from them does not
// prove that a statement exists.
JQXCode JQODBC::allocStatement(JQCnxBase* cnx, void** stmt, const char* operation, bool* done) {
  RAS1_DECLARE("QYS");
  *done = false;
  SQLHDBC dbc = ConnectionOf(cnx);
  if (dbc == nullptr) return 0;
  SQLHSTMT handle = SQL_NULL_HSTMT;
  if (Failed(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &handle)))
    return ODBCError(cnx, dbc, SQL_HANDLE_DBC, kUnit, __LINE__, operation, "SQLAllocHandle");
  // The result is not tested: a driver that cannot limit its queries still gets to run them.
  SQLSetStmtAttr(handle, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(StatementTimeout()),
                 0);
  RAS1_TRACE(RAS1_DETAIL, "StmtHandle Allocation %p", handle);
  *stmt = handle;
  *done = true;
  return 0;
}

JQXCode JQODBC::SQL_NumResultCols(JQCnxBase* cnx, void* stmt, int16_t* count) {
  if (Failed(SQLNumResultCols(stmt, count)))
    return ODBCError(cnx, stmt, SQL_HANDLE_STMT, kUnit, __LINE__, "SQL_NumResultCols",
                     "SQLNumResultCols");
  return 0;
}

JQXCode JQODBC::SQL_DescribeCol(JQCnxBase* cnx, void* stmt, uint16_t column, char* name,
                                int16_t nameSize, int16_t* nameLength, int16_t* type,
                                uint64_t* size, int16_t* digits, int16_t* nullable) {
  // Received in ODBC's own type and copied afterwards, which also lets a caller that does not need
  // the size pass null for it.
  SQLULEN columnSize = 0;
  if (Failed(SQLDescribeCol(stmt, column, reinterpret_cast<SQLCHAR*>(name), nameSize, nameLength,
                            type, &columnSize, digits, nullable)))
    return ODBCError(cnx, stmt, SQL_HANDLE_STMT, kUnit, __LINE__, "SQL_DescribeCol",
                     "SQLDescribeCol");
  if (size != nullptr) *size = columnSize;
  return 0;
}

// The driver keeps both addresses and writes through them at each later fetch, so the buffer and
// the indicator must outlive the fetching or be bound anew.
JQXCode JQODBC::SQL_BindCol(JQCnxBase* cnx, void* stmt, uint16_t column, int16_t cType,
                            void* buffer, int64_t bufferLength, int64_t* indicator) {
  static_assert(sizeof(SQLLEN) == sizeof(int64_t), "indicators are SQLLEN");
  if (Failed(SQLBindCol(stmt, column, cType, buffer, static_cast<SQLLEN>(bufferLength),
                        reinterpret_cast<SQLLEN*>(indicator))))
    return ODBCError(cnx, stmt, SQL_HANDLE_STMT, kUnit, __LINE__, "SQL_BindCol", "SQLBindCol");
  return 0;
}

// Translates the program's type code into the pair ODBC wants: the C type of the buffer and the
// SQL type of the column. The driver keeps the addresses of value and indicator and reads them at
// execution, so both must stay valid, and hold the current row, until then.
JQXCode JQODBC::SQL_BindInputParameter(JQCnxBase* cnx, void* stmt, uint16_t number, int16_t type,
                                       uint64_t size, int16_t digits, void* value, int64_t length,
                                       int64_t* indicator) {
  // Stands in when the caller gives no indicator: it tells the driver that a text ends at its NUL.
  // It is static because the driver reads it during a later SQLExecute, when a local of this call
  // would be gone.
  static SQLLEN sharedNts = SQL_NTS;  // never written
  SQLSMALLINT cType = 0, sqlType = 0;
  switch (type) {
    case 1:
      cType = SQL_C_CHAR;
      sqlType = SQL_CHAR;
      break;
    case 2:
      cType = SQL_C_LONG;
      sqlType = SQL_INTEGER;
      break;
    case 3:
      cType = SQL_C_SHORT;
      sqlType = SQL_SMALLINT;
      break;
    case 4:
      cType = SQL_C_FLOAT;
      sqlType = SQL_FLOAT;
      break;
    case 5:
      cType = SQL_C_DOUBLE;
      sqlType = SQL_DOUBLE;
      break;
    // Differs from code 1 in the SQL type alone: the buffer is the same NUL-terminated text, but
    // it is bound as VARCHAR instead of CHAR.
    case 7:
      cType = SQL_C_CHAR;
      sqlType = SQL_VARCHAR;
      break;
    default:
      break;
  }
  SQLLEN* lengths = indicator != nullptr ? reinterpret_cast<SQLLEN*>(indicator) : &sharedNts;
  if (Failed(SQLBindParameter(stmt, number, SQL_PARAM_INPUT, cType, sqlType,
                              static_cast<SQLULEN>(size), digits, value,
                              static_cast<SQLLEN>(length), lengths)))
    return ODBCError(cnx, stmt, SQL_HANDLE_STMT, kUnit, __LINE__, "SQL_BindInputParameter",
                     "SQLBindParameter");
  return 0;
}

// Starts a catalog query for the columns of a table; the rows are then read from *stmt. An error
// after the allocation leaves the handle in *stmt for the caller to free.
JQXCode JQODBC::SQL_Columns(const char* table, const char* schema, void** stmt, JQCnxBase* cnx) {
  RAS1_DECLARE("QYS");
  bool done = false;
  JQXCode status = allocStatement(cnx, stmt, "SQL_Columns", &done);
  if (!done) return status;
  const char* owner = schema != nullptr ? schema : "";
  if (table != nullptr)
    RAS1_TRACE(RAS1_DETAIL, "Calling SQLColumns using owner <%s> tablename <%s>", owner, table);
  else
    RAS1_TRACE(RAS1_DETAIL, "Calling SQLColumns using owner <%s> ", owner);
  SQLRETURN rc =
      SQLColumns(*stmt, nullptr, 0, reinterpret_cast<SQLCHAR*>(const_cast<char*>(owner)),
                 schema != nullptr ? SQL_NTS : 0,
                 reinterpret_cast<SQLCHAR*>(const_cast<char*>(table != nullptr ? table : "")),
                 table != nullptr ? SQL_NTS : 0, nullptr, 0);
  // Stricter than Failed: SQL_SUCCESS_WITH_INFO is reported as an error too. SQL_Tables and
  // SQL_GetTypeInfo do the same.
  if (rc != SQL_SUCCESS)
    return ODBCError(cnx, *stmt, SQL_HANDLE_STMT, kUnit, __LINE__, "SQL_Columns", "SQLColumns");
  return 0;
}

JQXCode JQODBC::SQL_Tables(const char* table, const char* schema, void** stmt, JQCnxBase* cnx) {
  RAS1_DECLARE("QYS");
  bool done = false;
  JQXCode status = allocStatement(cnx, stmt, "SQL_Tables", &done);
  if (!done) return status;
  const char* owner = schema != nullptr ? schema : "";
  if (table != nullptr)
    RAS1_TRACE(RAS1_DETAIL, "Calling SQLTables using owner <%s> tablename <%s>", owner, table);
  else
    RAS1_TRACE(RAS1_DETAIL, "Calling SQLTables using owner <%s> ", owner);
  // A database without schemas (SQLite) keeps every table under none.
  bool schemas = rules_.engine != JQSQLEngine::SQLite;
  // The table name goes in as null, which sets no filter, so the rows list the tables of the owner
  // and the table argument shows in the trace alone. The type filter "TABLE", 5 characters long,
  // keeps views and system tables out.
  SQLRETURN rc = SQLTables(
      *stmt, nullptr, 0, schemas ? reinterpret_cast<SQLCHAR*>(const_cast<char*>(owner)) : nullptr,
      schemas ? SQL_NTS : 0, nullptr, 0, reinterpret_cast<SQLCHAR*>(const_cast<char*>("TABLE")), 5);
  if (rc != SQL_SUCCESS)
    return ODBCError(cnx, *stmt, SQL_HANDLE_STMT, kUnit, __LINE__, "SQL_Tables", "SQLTables");
  return 0;
}

JQXCode JQODBC::SQL_Fetch(JQCnxBase* cnx, void* stmt) {
  SQLRETURN rc = SQLFetch(stmt);
  // SQL_NO_DATA is 100 and so no failure to Failed; without this test the end of the rows would
  // look like one more row.
  if (rc == SQL_NO_DATA) return JQX_EndOfData;
  if (Failed(rc))
    return ODBCError(cnx, stmt, SQL_HANDLE_STMT, kUnit, __LINE__, "SQL_Fetch", "SQLFetch");
  return 0;
}

// Reads one column of the current row. The codes are not quite those of SQL_BindInputParameter: 6
// (wide text) and 99 (the driver's default) are taken here, while 7 is refused with
// JQX_InvalidDataType before the driver is called. A text longer than the buffer is cut and still
// returns 0; *indicator then shows that more was there.
JQXCode JQODBC::SQL_GetData(JQCnxBase* cnx, void* stmt, uint16_t column, int16_t type, void* buffer,
                            int64_t bufferLength, int64_t* indicator) {
  SQLSMALLINT cType = 0;
  switch (type) {
    case 1:
      cType = SQL_C_CHAR;
      break;
    case 2:
      cType = SQL_C_LONG;
      break;
    case 3:
      cType = SQL_C_SHORT;
      break;
    case 4:
      cType = SQL_C_FLOAT;
      break;
    case 5:
      cType = SQL_C_DOUBLE;
      break;
    case 6:
      cType = SQL_C_WCHAR;
      break;
    case 99:
      cType = SQL_C_DEFAULT;
      break;
    default:
      return JQX_InvalidDataType;
  }
  if (Failed(SQLGetData(stmt, column, cType, buffer, static_cast<SQLLEN>(bufferLength),
                        reinterpret_cast<SQLLEN*>(indicator))))
    return ODBCError(cnx, stmt, SQL_HANDLE_STMT, kUnit, __LINE__, "SQL_GetData", "SQLGetData");
  return 0;
}

// Ends the handle together with its prepared text, bindings and open cursor, so it must not be
// used again. A null handle gives JQX_ODBCError. Failures go to the trace and set no error record.
JQXCode JQODBC::SQL_FreeStmt(void* stmt, JQCnxBase*) {
  RAS1_DECLARE("QYS");
  RAS1_TRACE(RAS1_DETAIL, "StmtHandle Free %p", stmt);
  if (stmt == nullptr || Failed(SQLFreeHandle(SQL_HANDLE_STMT, stmt))) {
    RAS1_TRACE(RAS1_ERROR, "Error in SQLFreeHandle");
    return JQX_ODBCError;
  }
  return 0;
}

JQXCode JQODBC::SQL_GetTypeInfo(void** stmt, JQCnxBase* cnx) {
  bool done = false;
  JQXCode status = allocStatement(cnx, stmt, "SQL_GetTypeInfo", &done);
  if (!done) return status;
  if (SQLGetTypeInfo(*stmt, SQL_ALL_TYPES) != SQL_SUCCESS)
    return ODBCError(cnx, *stmt, SQL_HANDLE_STMT, kUnit, __LINE__, "SQL_GetTypeInfo",
                     "SQLGetTypeInfo");
  return 0;
}

// A failed prepare leaves the allocated handle in *stmt, so the caller frees it in that case too;
// tryPrepare, in contrast, cleans up after itself. The statement kind travels along so that
// ODBCError can recognize an object that already exists.
JQXCode JQODBC::SQL_Prepare(const char* text, void** stmt, JQCnxBase* cnx,
                            JQSQLStatement statement) {
  bool done = false;
  JQXCode status = allocStatement(cnx, stmt, "SQL_Prepare", &done);
  if (!done) return status;
  if (Failed(SQLPrepare(*stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)), SQL_NTS)))
    return ODBCError(cnx, *stmt, SQL_HANDLE_STMT, kUnit, __LINE__, "SQL_Prepare", "SQLPrepare",
                     statement);
  return 0;
}

JQXCode JQODBC::SQL_ExecDirect(const char* text, JQCnxBase* cnx, JQSQLStatement statement) {
  RAS1_DECLARE("QYS");
  void* stmt = nullptr;
  bool done = false;
  JQXCode status = allocStatement(cnx, &stmt, "SQL_ExecDirect", &done);
  if (!done) return status;
  RAS1_TRACE(RAS1_DETAIL, "Executing \"%s\" ", text);
  // An UPDATE or DELETE that meets no row returns SQL_NO_DATA, which counts as success here. On
  // failure ODBCError runs before the handle is freed, since the diagnostics go with it.
  if (Failed(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)), SQL_NTS)))
    status = ODBCError(cnx, stmt, SQL_HANDLE_STMT, kUnit, __LINE__, "SQL_ExecDirect",
                       "SQLExecDirect", statement);
  // The statement is its own: freed here rather than left until the disconnect.
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return status;
}

JQXCode JQODBC::SQL_ExecQuery(void*, void*, void*) {
  RAS1_DECLARE("QYS");
  RAS1_TRACE(RAS1_DETAIL, "SQL_ExecQuery is not implemented");
  return 0;
}

// Runs a prepared statement with whatever the bound buffers hold at this moment, so they are
// filled before the call. The same handle can be executed again with new values.
JQXCode JQODBC::SQL_Execute(JQCnxBase* cnx, void* stmt, JQSQLStatement statement) {
  RAS1_DECLARE("QYS");
  RAS1_TRACE(RAS1_DETAIL, "StmtHandle %p set ", stmt);
  if (Failed(SQLExecute(stmt)))
    return ODBCError(cnx, stmt, SQL_HANDLE_STMT, kUnit, __LINE__, "SQL_Execute", "SQLExecute",
                     statement);
  return 0;
}

// Notes a failed attempt for the try methods and sets no error record, so that the path taken
// instead reports its own result. Nothing is read from the driver unless detail tracing is on.
void JQODBC::traceTried(void* stmt, const char* odbcCall) const {
  RAS1_DECLARE("QYS");
  if (!(::qfn::RAS1_Level(&RAS1__EPB_) & RAS1_DETAIL)) return;
  SQLCHAR state[6] = {};
  SQLINTEGER native = 0;
  SQLCHAR message[513] = {};
  SQLSMALLINT length = 0;
  if (stmt == SQL_NULL_HSTMT || Failed(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native,
                                                     message, sizeof message, &length)))
    state[0] = message[0] = '\0';
  // Bounded by the buffer and not by length, because ODBC reports the full length of a message
  // even when it had to cut the text.
  std::string text =
      MaskedText(std::string(reinterpret_cast<char*>(message),
                             strnlen(reinterpret_cast<char*>(message), sizeof message - 1)));
  RAS1_Printf(&RAS1__EPB_, __LINE__, "%s failed, the usual path follows: %.5s %ld %s\n", odbcCall,
              reinterpret_cast<char*>(state), static_cast<long>(native), text.c_str());
}

// Hands out a handle just when the text was prepared; otherwise *stmt is null and nothing is left
// to free. JQMultiRowInsert relies on this, as it stores the handle only after success.
bool JQODBC::tryPrepare(const std::string& text, void** stmt, JQCnxBase* cnx) {
  *stmt = nullptr;
  SQLHDBC dbc = ConnectionOf(cnx);
  SQLHSTMT handle = SQL_NULL_HSTMT;
  if (dbc == nullptr || Failed(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &handle))) {
    traceTried(SQL_NULL_HSTMT, "SQLAllocHandle");
    return false;
  }
  SQLSetStmtAttr(handle, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(StatementTimeout()),
                 0);
  if (Failed(SQLPrepare(handle, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())),
                        static_cast<SQLINTEGER>(text.size())))) {
    traceTried(handle, "SQLPrepare");
    SQLFreeHandle(SQL_HANDLE_STMT, handle);
    return false;
  }
  *stmt = handle;
  return true;
}

// Binds by address: value and length are read at each execution. That lets a statement be bound
// once and run for batch after batch, as long as the rows are refilled in the same place.
bool JQODBC::tryBind(void* stmt, uint16_t number, const JQExporterColumn& column, void* value,
                     int64_t* length) {
  const JQODBCParameter p = parameterOf(column);
  if (Failed(SQLBindParameter(stmt, number, SQL_PARAM_INPUT, p.cType, p.sqlType, p.size, p.digits,
                              value, 0, reinterpret_cast<SQLLEN*>(length)))) {
    traceTried(stmt, "SQLBindParameter");
    return false;
  }
  return true;
}

// *rows is the count the driver reports, or -1 when it reports none. JQMultiRowInsert compares a
// count of 0 or more with what it sent: 300 rows answered by 299 are a miscount, whereas -1 is let
// pass.
bool JQODBC::tryExecute(void* stmt, int64_t* rows) {
  *rows = -1;
  if (Failed(SQLExecute(stmt))) {
    traceTried(stmt, "SQLExecute");
    return false;
  }
  SQLLEN changed = -1;
  if (!Failed(SQLRowCount(stmt, &changed))) *rows = changed;
  return true;
}

JQXCode JQODBC::SQL_SetStmtAttr(void* stmt, JQCnxBase* cnx, int32_t attribute, void* value,
                                int32_t length) {
  RAS1_DECLARE("QYS");
  if (Failed(SQLSetStmtAttr(stmt, attribute, value, length)))
    return ODBCError(cnx, stmt, SQL_HANDLE_STMT, kUnit, __LINE__, "SQL_SetStmtAttr",
                     "SQLSetStmtAttr");
  RAS1_TRACE(RAS1_DETAIL, "StmtHandle %p set attribute %d set.", stmt, static_cast<int>(attribute));
  return 0;
}

// Returns 0 without a connection. Switching from off to on makes ODBC commit a transaction that is
// open, so the order of this call and the work around it matters.
JQXCode JQODBC::setAutoCommit(JQCnxBase* cnx, int on) {
  SQLHDBC dbc = ConnectionOf(cnx);
  if (dbc == nullptr) return 0;
  SQLULEN value = on != 0 ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
  if (Failed(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(value),
                               SQL_IS_UINTEGER)))
    return ODBCError(cnx, nullptr, 0, kUnit, __LINE__, "setAutoCommit", "SQLSetConnectAttr");
  return 0;
}

// Commits everything done on the connection since the last commit or rollback. Without a
// connection it returns 0, whereas RollBackTX gives a code of its own for that case.
JQXCode JQODBC::CommitTX(JQCnxBase* cnx) {
  SQLHDBC dbc = ConnectionOf(cnx);
  if (dbc == nullptr) return 0;
  if (Failed(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT)))
    return ODBCError(cnx, nullptr, 0, kUnit, __LINE__, "CommitTX", "SQLEndTran");
  return 0;
}

// The missing connection has its own code here, so a caller can tell that nothing was rolled back.
// A failed rollback returns JQX_ODBCError whether or not the driver explains it.
JQXCode JQODBC::RollBackTX(JQCnxBase* cnx) {
  RAS1_DECLARE("QYS");
  SQLHDBC dbc = ConnectionOf(cnx);
  if (dbc == nullptr) return QYS_NO_ROLLBACK_HANDLE;
  if (!Failed(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK))) return 0;
  SQLCHAR state[6] = {};
  SQLINTEGER native = 0;
  SQLCHAR message[513] = {};
  SQLSMALLINT length = 0;
  if (Failed(SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, &native, message, sizeof message,
                           &length))) {
    setError(JQX_ODBCError, JQX_Error, 0, nullptr, nullptr, "N/A", nullptr, 0, nullptr, 0, kUnit,
             "RollBackTX", __LINE__, "No ODBC Error Info\n", "RollBackTX");
  } else {
    RAS1_TRACE(RAS1_ERROR, "SQLState = %.5s\n", reinterpret_cast<char*>(state));
    RAS1_TRACE(RAS1_ERROR, "Native Error Code = %d\n", static_cast<int>(native));
    RAS1_TRACE(RAS1_ERROR, "Error Msg = %.*s\n", static_cast<int>(length),
               reinterpret_cast<char*>(message));
  }
  return JQX_ODBCError;
}

// Turns the first diagnostic record of a handle into a status: JQX_ODBCError when there is no
// handle or no record, QYS_EXISTS when the statement met an object that is already there,
// JQX_DBError otherwise. It must run before the handle is freed or used for another call, as
// either discards the record.
JQXCode JQODBC::ODBCError(JQCnxBase* cnx, void* handle, int handleType, const char* unit, int line,
                          const char* operation, const char* odbcCall, JQSQLStatement statement) {
  RAS1_DECLARE("QYS");
  if (handle == nullptr || handleType == 0) {
    RAS1_TRACE(RAS1_FLOW, "No ODBC Error Info\n");
    return JQX_ODBCError;
  }
  // The narrow record: the driver manager converts it to UTF-8 text of the local code page.
  SQLCHAR state[6] = {};
  SQLINTEGER native = 0;
  // Room for 512 bytes and the NUL; a longer message is cut, which is no failure.
  SQLCHAR message[513] = {};
  SQLSMALLINT length = 0;
  if (Failed(SQLGetDiagRec(static_cast<SQLSMALLINT>(handleType), handle, 1, state, &native, message,
                           sizeof message, &length))) {
    RAS1_TRACE(RAS1_FLOW, "No ODBC Error Info\n");
    return JQX_ODBCError;
  }
  const char* sqlState = reinterpret_cast<char*>(state);
  // Tested before anything is traced or recorded, so that an object found to exist already leaves
  // no error behind.
  if (JQSQLCheckExistStatus(rules_, statement, native, sqlState) == QYS_EXISTS) return QYS_EXISTS;
  std::string text =
      MaskedText(std::string(reinterpret_cast<char*>(message),
                             strnlen(reinterpret_cast<char*>(message), sizeof message - 1)));
  RAS1_TRACE(RAS1_FLOW, "Error executing %s\n", odbcCall);
  RAS1_TRACE(RAS1_FLOW, "SQLState = %.5s\n", sqlState);
  RAS1_TRACE(RAS1_FLOW, "Native Error Code = %ld\n", static_cast<long>(native));
  RAS1_TRACE(RAS1_FLOW, "Error Msg = %.*s\n", static_cast<int>(text.size()), text.c_str());
  // A record without text still returns JQX_DBError below, but sets no error record.
  if (!text.empty()) {
    int32_t rows = 0;
    const char *node = nullptr, *product = nullptr, *table = nullptr, *attribute = nullptr;
    // The connection supplies the table, row count and other context of the failed work. Without
    // one these stay null and 0, and the error is recorded all the same.
    if (cnx != nullptr) {
      cnx->setErrorMessage(text.c_str());
      cnx->getErrorContext(&rows, &node, &product, &table, &attribute);
    }
    setError(JQX_ODBCError, JQX_Error, rows, node, product, table, attribute, native, sqlState, 0,
             unit, operation, line, text.c_str(), odbcCall);
  }
  return JQX_DBError;
}
