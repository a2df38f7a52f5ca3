// What the warehouse database accepts (identifier rules, type table, kind) and the SQL
// texts built from it. Every builder is a function of these rules and the export's schema,
// so that each kind's texts can be checked without a database. Every table, column and
// index name goes through qfn::SqlIdentifier; values are never written into a text, they
// are bound as parameters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qys/base.h"
#include "qys/schema.h"
#include "qysdb/catalog.h"

// Database kind flags (the DB_TYPE word).
inline constexpr uint32_t QYS_DB_MSSQL = 1u << 31;
inline constexpr uint32_t QYS_DB_ORACLE = 1u << 30;
inline constexpr uint32_t QYS_DB_QUARBASE = 1u << 29;
inline constexpr uint32_t QYS_DB_UPPERCASE = 1u << 26;

// Marks the builders set on the export's schema and columns.
inline constexpr uint32_t QYS_COL_NAME_REPLACED = 1u << 26;
inline constexpr uint32_t QYS_SCH_NAME_REPLACED = 1u << 24;
inline constexpr uint32_t QYS_SCH_TABLE_REPLACED = 1u << 28;

// ODBC C type codes the builders set on columns.
inline constexpr int16_t QYS_C_CHAR = 1;
inline constexpr int16_t QYS_C_WCHAR = -8;

// Status numbers of the database layer that carry no JQX_ name.
inline constexpr JQXCode QYS_NO_DATATYPE = 86;
inline constexpr JQXCode QYS_NAME_TOO_LONG = 91;
inline constexpr JQXCode QYS_BAD_CREDENTIALS = 98;
inline constexpr JQXCode QYS_NOT_UTF8 = 201;
inline constexpr JQXCode QYS_NO_COLUMNS = 202;
inline constexpr JQXCode QYS_EXISTS = 203;
inline constexpr JQXCode QYS_NO_TABLE_LIST = 204;
inline constexpr JQXCode QYS_NO_CONNECTION_LEFT = 210;
inline constexpr JQXCode QYS_CNX_CLOSED = 212;
inline constexpr JQXCode QYS_AGGREGATION_TABLE = 213;
inline constexpr JQXCode QYS_RECYCLE_BIN_TABLE = 214;
inline constexpr JQXCode QYS_NO_ROLLBACK_HANDLE = 215;
inline constexpr JQXCode QYS_INIT_NOT_DUE = 303;

// Type-table slots.
enum JQSQLSlot : int {
  QYS_SLOT_CHAR = 0,
  QYS_SLOT_INTEGER = 1,
  QYS_SLOT_NUMERIC = 2,
  QYS_SLOT_SMALLINT = 4,
  QYS_SLOT_FLOAT = 5,
  QYS_SLOT_DOUBLE = 6,
  QYS_SLOT_VARCHAR = 8,
  QYS_SLOT_LONGVARCHAR = 9,
  QYS_SLOT_DECIMAL = 10,
  QYS_SLOT_TINYINT = 11,
  QYS_SLOT_NCHAR = 12,
  QYS_SLOT_NVARCHAR = 13,
  QYS_SLOT_NTEXT = 14,
  QYS_SLOT_COUNT = 15,
};
inline constexpr size_t QYS_TYPE_NAME_MAX = 99;

// Our two databases besides the given kinds: "other" in the kind word, told apart by the
// DBMS name for the statement forms where "other" would be wrong for them.
enum class JQSQLEngine { Given, PostgreSQL, SQLite };

struct JQSQLRules {
  std::string typeNames[QYS_SLOT_COUNT];
  uint16_t maxColumnNameLength = 0;
  uint16_t maxTableNameLength = 0;
  uint16_t maxCatalogNameLength = 0;
  uint16_t maxSchemaNameLength = 0;
  uint16_t charLimit = 0;
  uint32_t varcharMaximum = 0;
  uint32_t longVarcharMaximum = 0;
  int16_t charSqlType = 0;
  int16_t varcharSqlType = 0;
  int16_t longVarcharSqlType = 0;
  uint16_t ncharLimit = 0;
  uint32_t nvarcharMaximum = 0;
  uint32_t ntextMaximum = 0;
  int16_t ncharSqlType = 0;
  int16_t nvarcharSqlType = 0;
  int16_t ntextSqlType = 0;
  uint16_t numericMaxPrecision = 0;
  uint16_t decimalMaxPrecision = 0;
  char quote = ' ';
  int16_t quotedIdentifierCase = 0;
  uint32_t databaseFlags = 0;
  JQSQLEngine engine = JQSQLEngine::Given;

  bool isMSSQL() const { return databaseFlags & QYS_DB_MSSQL; }
  bool isOracle() const { return databaseFlags & QYS_DB_ORACLE; }
  bool isQuarbase() const { return databaseFlags & QYS_DB_QUARBASE; }
  bool upperCaseIdentifiers() const { return databaseFlags & QYS_DB_UPPERCASE; }
};

// Kind flags and engine from the DBMS name the data source reports.
void JQSQLDetectKind(const char* dbmsName, JQSQLRules* rules);

// One SQLGetTypeInfo row into the type table; always 0.
JQXCode JQSQLSetDatatypeInfo(JQSQLRules* rules, int16_t sqlType, int32_t precision,
                             const char* name, int16_t autoUnique);
// The kind-specific replacements after the type scan; 0.
JQXCode JQSQLSetDatatypeSpecificInfo(JQSQLRules* rules);

// The statement a failure belongs to, for the existence checks: a failure answers
// "exists already" only after the statement that can make that object.
enum class JQSQLStatement { Other, CreateTable, AlterTable, InsertRow, CreateIndex };
JQXCode JQSQLCheckTableExistStatus(const JQSQLRules& rules, JQSQLStatement statement,
                                   int32_t native, const char* sqlState);
JQXCode JQSQLCheckColumnExistStatus(const JQSQLRules& rules, JQSQLStatement statement,
                                    int32_t native, const char* sqlState);
JQXCode JQSQLCheckRowExistStatus(const JQSQLRules& rules, JQSQLStatement statement, int32_t native,
                                 const char* sqlState);
JQXCode JQSQLCheckIndexExistStatus(const JQSQLRules& rules, JQSQLStatement statement,
                                   int32_t native, const char* sqlState);
// The four in order; 203 when any answers 203, else 219.
JQXCode JQSQLCheckExistStatus(const JQSQLRules& rules, JQSQLStatement statement, int32_t native,
                              const char* sqlState);

// A name for a text (quoted, embedded quotes doubled), or none when it cannot be written:
// empty, control characters, or longer than limit (0: no limit).
bool JQSQLQuoteName(const JQSQLRules& rules, const std::string& name, size_t limit,
                    std::string* out);

// The length indicator an export column is bound with: SQL_NTS for numeric text and long
// text, the display length of wide text, otherwise the column's output length.
int64_t JQSQLParameterLength(const JQExporterColumn& column);

// The builders. reporter records failures through setError; texts grow as needed.
JQXCode JQSQLTranslateTables(JQExporterBase& reporter, const JQSQLRules& rules,
                             ColumnSchema* schema);
JQXCode JQSQLTranslateColumns(JQExporterBase& reporter, const JQSQLRules& rules,
                              ColumnSchema* schema, const char* originnode, int32_t* rowLength);
JQXCode JQSQLInsertColumn(const JQSQLRules& rules, JQExporterColumn* column, std::string* text,
                          const JQWhColumn* catalogColumn);
JQXCode JQSQLInsertDatabaseDatatype(JQExporterBase& reporter, const JQSQLRules& rules,
                                    JQExporterColumn* column, std::string* text,
                                    JQWhColumn* catalogColumn);
JQXCode JQSQLUpdateDatabaseDatatype(const JQSQLRules& rules, JQExporterColumn* column);
JQXCode JQSQLBuildCreateTable(JQExporterBase& reporter, const JQSQLRules& rules,
                              ColumnSchema* schema, std::string* text, JQWhTable* catalogTable);
JQXCode JQSQLBuildGrantTable(JQExporterBase& reporter, const JQSQLRules& rules,
                             ColumnSchema* schema, std::string* text);
JQXCode JQSQLBuildInsertAll(JQExporterBase& reporter, const JQSQLRules& rules, ColumnSchema* schema,
                            std::string* text);
// One INSERT of `rows` rows of the visible columns, a list of markers per row, in the form
// the database's driver keeps prepared from one execute to the next: on SQLite the rows'
// VALUES as a common table expression named JQSQL_INSERT_ROWS_NAME ("WITH ROWS AS (VALUES
// ( ?,?),( ?,?)) INSERT INTO T(A , B ) SELECT * FROM ROWS ", names quoted as the rules
// say), since its driver parses a plain INSERT again at every execute; elsewhere
// "INSERT INTO T(A , B ) VALUES ( ?,?),( ?,?) ".
inline constexpr const char* JQSQL_INSERT_ROWS_NAME = "ROWS";
JQXCode JQSQLBuildInsertRows(JQExporterBase& reporter, const JQSQLRules& rules,
                             ColumnSchema* schema, size_t rows, std::string* text);
JQXCode JQSQLBuildCreateIndex(JQExporterBase& reporter, const JQSQLRules& rules,
                              ColumnSchema* schema, const std::vector<std::string>& names,
                              std::string* text);
// The ALTER TABLE statements adding the columns (each its quoted name and type) to the
// table: one statement with " ADD " before each column on Quarbase and Oracle, ", ADD " on
// PostgreSQL and ", " elsewhere; on SQLite, which adds one column per statement, one each.
JQXCode JQSQLBuildAlterTable(JQExporterBase& reporter, const JQSQLRules& rules, const char* table,
                             const std::vector<std::string>& definitions,
                             std::vector<std::string>* texts);
