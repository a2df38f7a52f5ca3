// Questions to a connected source's catalog: whether a stored procedure exists, and the
// driver information, data types and tables written to the trace.
#include <sql.h>
#include <sqlext.h>
#include <strings.h>

#include <cstring>

#include "error_display.h"
#include "odbc_trace.h"
#include "xdpudp/model.h"

namespace {

using qavengine::odbc::Debug;

RAS1_EPB catalog_trace = {"odbc_catalog_checks", __FILE__, "QAVENGINE", 0, 0};

// A statement of the catalog questions, freed when it goes.
class CatalogStatement {
 public:
  CatalogStatement(DP_Anchor* anchor, SourceEntry* source, const char* function)
      : debug_(Debug(anchor)) {
    if (anchor == nullptr || anchor->ODBCmanagementBlock == nullptr || source == nullptr ||
        source->ODBCmonitorEntry == nullptr)
      return;
    env_ = anchor->ODBCmanagementBlock->envHandle;
    entry_ = source->ODBCmonitorEntry;
    SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(entry_->connectionHandle),
                                  &statement_);
    if (rc != SQL_SUCCESS)
      qavengine::odbc::DisplayConnectError(env_, entry_->connectionHandle, function, entry_,
                                           debug_);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) statement_ = SQL_NULL_HSTMT;
  }
  ~CatalogStatement() {
    if (statement_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, statement_);
  }
  CatalogStatement(const CatalogStatement&) = delete;
  CatalogStatement& operator=(const CatalogStatement&) = delete;

  SQLHSTMT get() const { return statement_; }
  bool debug() const { return debug_; }
  // The statement display of a failed call.
  void Failed(const char* function) const {
    qavengine::odbc::DisplayStmtError(env_, entry_->connectionHandle, statement_, function, entry_,
                                      debug_);
  }

 private:
  bool debug_;
  void* env_ = nullptr;
  ODBCmonitorEntry* entry_ = nullptr;
  SQLHSTMT statement_ = SQL_NULL_HSTMT;
};

bool Ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

}  // namespace

int QAVP_SQLVerifyStoredProcedure(DP_Anchor* anchor, SourceEntry* source, const char* name) {
  if (name == nullptr || name[0] == '\0') {
    ODBC_TRACE(catalog_trace, RAS1_ERROR, Debug(anchor),
               "****Error: storedProcedure parameter not provided");
    return 0;
  }
  CatalogStatement statement(anchor, source, "QAVP_SQLVerifyStoredProcedure");
  if (statement.get() == SQL_NULL_HSTMT) return 0;
  SQLRETURN rc = SQLProcedures(statement.get(), nullptr, 0, nullptr, 0, nullptr, 0);
  if (!Ok(rc)) {
    statement.Failed("SQLProcedures");
    return 0;
  }
  SQLSMALLINT columns = 0;
  if (!Ok(SQLNumResultCols(statement.get(), &columns))) {
    statement.Failed("SQLNumResultCols");
    return 0;
  }
  SQLCHAR catalog[128] = {}, schema[128] = {}, procedure[128] = {};
  SQLLEN lengths[3] = {};
  if (!Ok(SQLBindCol(statement.get(), 1, SQL_C_CHAR, catalog, sizeof(catalog), &lengths[0])) ||
      !Ok(SQLBindCol(statement.get(), 2, SQL_C_CHAR, schema, sizeof(schema), &lengths[1])) ||
      !Ok(SQLBindCol(statement.get(), 3, SQL_C_CHAR, procedure, sizeof(procedure), &lengths[2])))
    return 0;
  SQLLEN rows = 0;
  if (!Ok(SQLRowCount(statement.get(), &rows))) return 0;
  for (;;) {
    memset(procedure, 0, sizeof(procedure));
    rc = SQLFetch(statement.get());
    if (rc == SQL_NO_DATA) return 0;
    if (!Ok(rc)) {
      statement.Failed("SQLFetch");
      return 0;
    }
    procedure[sizeof(procedure) - 1] = '\0';
    char* text = reinterpret_cast<char*>(procedure);
    if (char* semicolon = strchr(text, ';')) *semicolon = '\0';
    ODBC_TRACE(catalog_trace, RAS1_DETAIL, statement.debug(), "Comparing procedure <%s> with <%s>",
               text, name);
    if (strcasecmp(text, name) == 0) return 1;
  }
}

int16_t QAVP_SQLGetInfo(DP_Anchor* anchor, SourceEntry* source) {
  bool debug = Debug(anchor);
  if (!qavengine::odbc::Traced(&catalog_trace, RAS1_FLOW, debug)) return 0;
  if (source == nullptr || source->ODBCmonitorEntry == nullptr) return SQL_ERROR;
  auto connection = static_cast<SQLHDBC>(source->ODBCmonitorEntry->connectionHandle);
  struct Item {
    SQLUSMALLINT kind;
    const char* name;
  };
  static constexpr Item kTexts[] = {
      {SQL_ODBC_VER, "SQL_ODBC_VER"},
      {SQL_DATA_SOURCE_NAME, "SQL_DATA_SOURCE_NAME"},
      {SQL_DBMS_NAME, "SQL_DBMS_NAME"},
      {SQL_PROCEDURES, "SQL_PROCEDURES"},
      {SQL_IDENTIFIER_QUOTE_CHAR, "SQL_IDENTIFIER_QUOTE_CHAR"},
      {SQL_COLUMN_ALIAS, "SQL_COLUMN_ALIAS"},
      {SQL_LIKE_ESCAPE_CLAUSE, "SQL_LIKE_ESCAPE_CLAUSE"},
  };
  for (const Item& item : kTexts) {
    SQLCHAR answer[128] = {};
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetInfo(connection, item.kind, answer, sizeof(answer), &length);
    answer[sizeof(answer) - 1] = '\0';
    ODBC_TRACE(catalog_trace, RAS1_FLOW, debug, "%s = <%s> status %d", item.name, answer,
               static_cast<int>(rc));
    if (item.kind == SQL_PROCEDURES && Ok(rc) && answer[0] != 'Y')
      ODBC_TRACE(catalog_trace, RAS1_FLOW, debug,
                 "Note: ODBC source <%s> does not support stored procedures",
                 source->pSourceString != nullptr ? source->pSourceString : "");
  }
  SQLUSMALLINT connections = 0;
  SQLRETURN rc = SQLGetInfo(connection, SQL_MAX_DRIVER_CONNECTIONS, &connections,
                            sizeof(connections), nullptr);
  ODBC_TRACE(catalog_trace, RAS1_FLOW, debug, "SQL_MAX_DRIVER_CONNECTIONS = %u status %d",
             static_cast<unsigned>(connections), static_cast<int>(rc));
  return 0;
}

int16_t QAVP_SQLGetTypeInfo(DP_Anchor* anchor, SourceEntry* source) {
  CatalogStatement statement(anchor, source, "QAVP_SQLGetTypeInfo");
  if (statement.get() == SQL_NULL_HSTMT) return SQL_ERROR;
  SQLRETURN rc = SQLGetTypeInfo(statement.get(), SQL_ALL_TYPES);
  if (!Ok(rc)) {
    statement.Failed("SQLGetTypeInfo");
    return static_cast<int16_t>(rc);
  }
  for (;;) {
    rc = SQLFetch(statement.get());
    if (!Ok(rc)) break;
    SQLCHAR type[128] = {};
    SQLSMALLINT dataType = 0;
    SQLINTEGER size = 0;
    SQLSMALLINT autoIncrement = 0;
    SQLLEN length = 0;
    SQLGetData(statement.get(), 1, SQL_C_CHAR, type, sizeof(type), &length);
    SQLGetData(statement.get(), 2, SQL_C_SSHORT, &dataType, 0, &length);
    SQLGetData(statement.get(), 3, SQL_C_SLONG, &size, 0, &length);
    SQLGetData(statement.get(), 12, SQL_C_SSHORT, &autoIncrement, 0, &length);
    ODBC_TRACE(catalog_trace, RAS1_FLOW, statement.debug(),
               "Type <%s> data type %d column size %d auto increment %d", type, dataType,
               static_cast<int>(size), autoIncrement);
  }
  return static_cast<int16_t>(rc == SQL_NO_DATA ? 0 : rc);
}

int16_t QAVP_SQLTables(DP_Anchor* anchor, SourceEntry* source) {
  CatalogStatement statement(anchor, source, "QAVP_SQLTables");
  if (statement.get() == SQL_NULL_HSTMT) return SQL_ERROR;
  SQLRETURN rc = SQLTables(statement.get(), nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
  if (!Ok(rc)) {
    statement.Failed("SQLTables");
    return static_cast<int16_t>(rc);
  }
  SQLCHAR qualifier[128] = {}, owner[128] = {}, name[128] = {}, type[128] = {}, remarks[256] = {};
  SQLLEN lengths[5] = {};
  SQLBindCol(statement.get(), 1, SQL_C_CHAR, qualifier, sizeof(qualifier), &lengths[0]);
  SQLBindCol(statement.get(), 2, SQL_C_CHAR, owner, sizeof(owner), &lengths[1]);
  SQLBindCol(statement.get(), 3, SQL_C_CHAR, name, sizeof(name), &lengths[2]);
  SQLBindCol(statement.get(), 4, SQL_C_CHAR, type, sizeof(type), &lengths[3]);
  SQLBindCol(statement.get(), 5, SQL_C_CHAR, remarks, sizeof(remarks), &lengths[4]);
  for (;;) {
    memset(qualifier, 0, sizeof(qualifier));
    memset(owner, 0, sizeof(owner));
    memset(name, 0, sizeof(name));
    memset(type, 0, sizeof(type));
    memset(remarks, 0, sizeof(remarks));
    rc = SQLFetch(statement.get());
    if (!Ok(rc)) break;
    const char* typeText = reinterpret_cast<const char*>(type);
    if (strcmp(typeText, "TABLE") == 0 || strcmp(typeText, "SYSTEM TABLE") == 0)
      ODBC_TRACE(catalog_trace, RAS1_DETAIL, statement.debug(),
                 "Table <%s> qualifier <%s> owner <%s> type <%s>", name, qualifier, owner, type);
    else
      ODBC_TRACE(catalog_trace, RAS1_DETAIL, statement.debug(), "Table <%s> owner <%s> type <%s>",
                 name, owner, type);
  }
  return static_cast<int16_t>(rc == SQL_NO_DATA ? 0 : rc);
}
