// What the ODBC class adds to the database preparation: export-column binding, the
// catalog question SQLite needs before DDL, the UTF-8 probe and the Quarbase storage.
#include <sql.h>
#include <sqlext.h>
#include <strings.h>

#include <cstring>

#include "qfn/ras1.h"
#include "qys/settings.h"
#include "qysdb/odbc.h"
#include "qysdb/row_exporter.h"

namespace {

constexpr const char* kUnit = "qysxodbp";

bool Failed(SQLRETURN rc) { return rc < 0; }

std::string TrimmedRight(const char* text) {
  std::string value = text != nullptr ? text : "";
  value.erase(value.find_last_not_of(' ') + 1);
  return value;
}

}  // namespace

JQODBCParameter JQODBC::parameterOf(const JQExporterColumn& column) const {
  JQODBCParameter parameter{column.cType, column.sqlType,
                            static_cast<uint64_t>(static_cast<SQLULEN>(column.dataLength)),
                            column.scale};
  if (column.flags & QYS_COL_NUMERIC_TEXT) {
    parameter.cType = SQL_C_CHAR;
    parameter.size = rules_.numericMaxPrecision;
  } else if (!(column.flags & QYS_COL_LONGVARCHAR) && column.sqlType == SQL_LONGVARCHAR) {
    parameter.size = 0;
  }
  return parameter;
}

JQXCode JQODBC::SQL_BindInputParameter(JQCnxBase* cnx, void* stmt, uint16_t number,
                                       JQExporterColumn* column, int64_t* length, void* value) {
  static_assert(sizeof(SQLLEN) == sizeof(int64_t), "indicators are SQLLEN");
  const JQODBCParameter p = parameterOf(*column);
  if (Failed(SQLBindParameter(stmt, number, SQL_PARAM_INPUT, p.cType, p.sqlType, p.size, p.digits,
                              value != nullptr ? value : column->outputData, 0,
                              reinterpret_cast<SQLLEN*>(length))))
    return ODBCError(cnx, stmt, SQL_HANDLE_STMT, kUnit, __LINE__, "SQL_BindInputParameter",
                     "SQLBindParameter");
  return 0;
}

JQXCode JQODBC::catalogHolds(JQCnxBase* cnx, JQSQLStatement statement, const char* table,
                             const char* object) {
  if (rules_.engine != JQSQLEngine::SQLite || table == nullptr) return 0;
  const char* query = nullptr;
  std::string first = table, second;
  switch (statement) {
    case JQSQLStatement::CreateTable:
      query = "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?";
      break;
    case JQSQLStatement::CreateIndex:
      if (object == nullptr) return 0;
      query = "SELECT 1 FROM sqlite_master WHERE type='index' AND name=?";
      first = object;
      break;
    case JQSQLStatement::AlterTable:
      if (object == nullptr) return 0;
      query = "SELECT 1 FROM pragma_table_info(?) WHERE name=?";
      second = object;
      break;
    default:
      return 0;
  }
  void* stmt = nullptr;
  JQXCode status = SQL_Prepare(query, &stmt, cnx);
  if (status == 0 && stmt != nullptr) {
    status = SQL_BindInputParameter(cnx, stmt, 1, 7, first.size(), 0, first.data(),
                                    static_cast<int64_t>(first.size()), nullptr);
    if (status == 0 && !second.empty())
      status = SQL_BindInputParameter(cnx, stmt, 2, 7, second.size(), 0, second.data(),
                                      static_cast<int64_t>(second.size()), nullptr);
    if (status == 0) status = SQL_Execute(cnx, stmt);
    if (status == 0) status = SQL_Fetch(cnx, stmt);
  }
  if (stmt != nullptr) SQL_FreeStmt(stmt, cnx);
  return status == 0 ? QYS_EXISTS : 0;
}

JQXCode JQODBC::createBP_TBSP8k(JQCnxBase* cnx) {
  if (!isQuarbase()) return 0;
  for (const JQSQLStorageObject& object : JQSQLQuarbaseStorageObjects())
    if (JQXCode status = createStorageObject(cnx, object)) return status;
  return 0;
}

JQXCode JQODBC::createStorageObject(JQCnxBase* cnx, const JQSQLStorageObject& object) {
  RAS1_DECLARE("QYS");
  void* stmt = nullptr;
  JQXCode exists = SQL_Prepare(object.existsQuery, &stmt, cnx);
  if (exists == 0 && stmt != nullptr) {
    exists = SQL_Execute(cnx, stmt);
    if (exists == 0) exists = SQL_Fetch(cnx, stmt);
  }
  if (stmt != nullptr && exists != QYS_CNX_CLOSED) SQL_FreeStmt(stmt, cnx);
  if (exists == 0) {
    RAS1_TRACE(RAS1_FLOW, "%s", object.present);
    return 0;
  }
  stmt = nullptr;
  JQXCode status = SQL_Prepare(object.createText, &stmt, cnx);
  if (status == 0 && stmt != nullptr) {
    status = SQL_Execute(cnx, stmt);
    if (status == 0)
      RAS1_TRACE(RAS1_FLOW, "%s", object.created);
    else
      setError(JQX_InitializationFailed, JQX_Error, 0, "DOZ", nullptr, "N/A", nullptr, 0, nullptr,
               0, kUnit, object.function, __LINE__, object.failed, object.function);
  }
  if (stmt != nullptr && status != QYS_CNX_CLOSED) SQL_FreeStmt(stmt, cnx);
  return status;
}

JQXCode JQODBC::checkUTF8ClientEncoding(JQCnxBase*) {
  RAS1_DECLARE("QYS");
  JQXCode status = 0;
  auto fail = [&](const std::string& message) {
    status = QYS_NOT_UTF8;
    setError(JQX_InitializationFailed, JQX_Warning, 0, "DOZ", nullptr, "N/A", nullptr, 0, nullptr,
             0, kUnit, "checkUTF8ClientEncoding", __LINE__, message.c_str(),
             "checkUTF8ClientEncoding");
  };
  if (isQuarbase()) {
    const char* setting =
        TheGlobalParms != nullptr ? TheGlobalParms->getQuarbaseCodePage() : nullptr;
    if (setting == nullptr) {
      fail("Quarbase client code page not found");
    } else {
      std::string page = TrimmedRight(setting);
      if (page.size() == 4 && strcasecmp(page.c_str(), "1208") == 0)
        RAS1_TRACE(RAS1_DETAIL, "Quarbase client code page is set to UTF8 encoding");
      else
        fail("Quarbase client code page (" + std::string(setting) +
             ") is not set to UTF8 encoding");
    }
  } else if (isOracle()) {
    const char* setting = TheGlobalParms != nullptr ? TheGlobalParms->getNLSLang() : nullptr;
    if (setting == nullptr) {
      fail("ORACLE client code page not found");
    } else {
      std::string lang = TrimmedRight(setting);
      if (!lang.empty() && lang.find("AL32UTF8") != std::string::npos)
        RAS1_TRACE(RAS1_DETAIL, "ORACLE client code page is set to UTF8 encoding");
      else
        fail("ORACLE client code page (" + std::string(setting) + ") is not set to UTF8 encoding");
    }
  }
  if (status == QYS_NOT_UTF8)
    RAS1_TRACE(RAS1_ERROR,
               "Database client encoding is not UTF8.\n You need to set the OS environment "
               "variable QUARBASECODEPAGE=1208 for Quarbase or \n "
               "NLS_LANG=<NLS_LANGUAGE>_<NLS_TERRITORY>.AL32UTF8 for ORACLE");
  return status;
}

JQXCode JQODBC::checkUTF8Encoding(JQCnxBase* cnx) {
  RAS1_DECLARE("QYS");
  static const char* kNotUtf8 =
      "Database server encoding is not UTF8.You need to create a UTF8 database.";
  bool cached = false;
  {
    acquireCacheLock();
    bool haveList = getWhTableList() != nullptr;
    if (haveList) cached = getWhTableList()->queryTable(QYS_UTF8_TABLE) != nullptr;
    releaseCacheLock();
    if (!haveList) return QYS_NO_TABLE_LIST;
  }
  if (!isOracle() && !isQuarbase()) {
    RAS1_TRACE(RAS1_FLOW, "no UTF8 check for a MSSQL database");
    return 0;
  }
  setSchemaName(nullptr);
  JQSQLUtf8ProbeTexts texts = JQSQLUtf8ProbeStatements(rules_);
  checkUTF8ClientEncoding(cnx);
  if (!cached) {
    JQXCode status = execDirect(texts.createTable.c_str(), cnx, JQSQLStatement::CreateTable);
    if (status == 0 || status == QYS_EXISTS) {
      auto table =
          std::unique_ptr<JQWhTable>(new (std::nothrow) JQWhTable(getSchemaName(), QYS_UTF8_TABLE));
      auto columns = std::unique_ptr<JQWhColumn_List>(new (std::nothrow) JQWhColumn_List());
      if (table && columns) {
        for (const JQStatusColumn& c : JQUtf8ProbeColumns())
          columns->insert(std::unique_ptr<JQWhColumn>(
              new (std::nothrow) JQWhColumn(c.name, c.typeText, c.sqlType, c.length)));
        table->setColumnList(std::move(columns));
        acquireCacheLock();
        if (getWhTableList() != nullptr) getWhTableList()->insert(std::move(table));
        releaseCacheLock();
      }
    }
    status = insertDataUTF8Table(cnx);
    if (status == 0) {
      status = selectDataUTF8Table(cnx);
      if (status == QYS_NOT_UTF8)
        setError(JQX_InitializationFailed, JQX_Error, 0, "DOZ", nullptr, "N/A", nullptr, 0, nullptr,
                 0, kUnit, "checkUTF8Encoding", __LINE__, kNotUtf8, "checkUTF8Encoding");
    }
    return status;
  }
  void* stmt = nullptr;
  int32_t result = -1;
  int64_t indicator = 0;
  JQXCode status = SQL_Prepare(texts.selectResult.c_str(), &stmt, cnx);
  if (status == 0 && stmt != nullptr) status = SQL_Execute(cnx, stmt);
  if (status == 0)
    status = SQL_BindCol(cnx, stmt, 1, SQL_C_LONG, &result, sizeof result, &indicator);
  if (status == 0) status = SQL_Fetch(cnx, stmt);
  if (status == 0 && result == 1) {
    status = setError(QYS_NOT_UTF8, JQX_Error, 0, "DOZ", nullptr, "N/A", nullptr, 0, nullptr, 0,
                      kUnit, "checkUTF8Encoding", __LINE__, kNotUtf8, "checkUTF8Encoding");
  }
  if (stmt != nullptr && status != QYS_CNX_CLOSED) SQL_FreeStmt(stmt, cnx);
  return status;
}

JQXCode JQODBC::insertDataUTF8Table(JQCnxBase* cnx) {
  JQSQLUtf8ProbeTexts texts = JQSQLUtf8ProbeStatements(rules_);
  void* stmt = nullptr;
  int16_t id = 1;
  char value[11] = {'\xC3', '\xA8'};
  JQXCode status = SQL_Prepare(texts.insertValue.c_str(), &stmt, cnx);
  if (status == 0 && stmt != nullptr)
    status = SQL_BindInputParameter(cnx, stmt, 1, 3, 0, 0, &id, 0, nullptr);
  if (status == 0) status = SQL_BindInputParameter(cnx, stmt, 2, 1, 10, 0, value, 0, nullptr);
  if (status == 0) status = SQL_Execute(cnx, stmt);
  if (status == 0) {
    id = 2;
    std::memset(value, 0, sizeof value);
    std::memcpy(value, "\xE3\x81\x88", 3);
    status = SQL_Execute(cnx, stmt);
  }
  if (stmt != nullptr && status != QYS_CNX_CLOSED) SQL_FreeStmt(stmt, cnx);
  if (status == 0) status = execDirect(texts.insertResult.c_str(), cnx);
  return status;
}

JQXCode JQODBC::selectDataUTF8Table(JQCnxBase* cnx) {
  static const char* kNotUtf8 =
      "Database server encoding is not UTF8.You need to create a UTF8 database.";
  JQSQLUtf8ProbeTexts texts = JQSQLUtf8ProbeStatements(rules_);
  void* stmt = nullptr;
  char value[10] = {};
  int64_t indicator = 0;
  JQXCode status = SQL_Prepare(texts.selectAll.c_str(), &stmt, cnx);
  if (status == 0 && stmt != nullptr) status = SQL_Execute(cnx, stmt);
  if (status == 0) status = SQL_BindCol(cnx, stmt, 2, SQL_C_CHAR, value, sizeof value, &indicator);
  if (status == 0) status = SQL_Fetch(cnx, stmt);
  auto notUtf8 = [&]() {
    return setError(QYS_NOT_UTF8, JQX_Error, 0, "DOZ", nullptr, "N/A", nullptr, 0, nullptr, 0,
                    kUnit, "selectDataUTF8Table", __LINE__, kNotUtf8, "selectDataUTF8Table");
  };
  if (status == 0) {
    if (std::memcmp(value, "\xC3\xA8", 2) != 0) {
      status = notUtf8();
    } else {
      std::memset(value, 0, sizeof value);
      status = SQL_Fetch(cnx, stmt);
      if (status == 0 && std::memcmp(value, "\xE3\x81\x88", 3) == 0)
        status = execDirect(texts.updateResult.c_str(), cnx);
      else if (status == 0 || status == JQX_EndOfData)
        status = notUtf8();
    }
  }
  if (stmt != nullptr && status != QYS_CNX_CLOSED) SQL_FreeStmt(stmt, cnx);
  return status;
}

JQDataExporter* JQODBC::getExporter(JQExporterParameters* parameters) {
  if (TheGlobalParms != nullptr && TheGlobalParms->isBatchUse())
    return new (std::nothrow) JQODBCRowExporter(parameters);
  return new (std::nothrow) JQDBExporter(parameters);
}
