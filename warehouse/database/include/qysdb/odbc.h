// The warehouse database object over an ODBC 3 driver manager (unixODBC). Statement
// handles belong to the caller: the wrappers that allocate one store it in the caller's
// variable, and the caller frees it with SQL_FreeStmt.
#pragma once

#include <cstdint>
#include <string>

#include "qys/exporter.h"
#include "qysdb/database.h"
#include "qysdb/status_texts.h"

// The registry key holding the data source and the enciphered user id and password.
inline constexpr const char* QYS_ODBC_REGISTRY_KEY =
    "SOFTWARE\\Quendal\\QYS\\Ver610\\Primary\\Environment";

// Whether an Oracle driver version text names a driver older than 8.0.5; only a text of
// five numbers is judged.
bool JQODBCDriverVersionTooOld(const char* version);

// How an export column is bound as a parameter: its C and SQL types, size and digits.
struct JQODBCParameter {
  int16_t cType;
  int16_t sqlType;
  uint64_t size;
  int16_t digits;
};

class JQODBC : public JQDBCBase {
 public:
  JQODBC() = default;
  ~JQODBC() override = default;

  JQXCode getDefaultParameters() override;
  JQXCode getDatabaseInfo(JQCnxBase* cnx) override;
  JQXCode connectDatasource(JQCnxBase* cnx) override;
  JQXCode disconnectDatasource(JQCnxBase* cnx) override;
  JQXCode releaseCnx(JQCnxBase* cnx) override;
  JQXCode getTypeInfo(JQCnxBase* cnx) override;

  JQXCode fetch(JQCnxBase* cnx, void* stmt) { return SQL_Fetch(cnx, stmt); }
  JQXCode SQL_NumResultCols(JQCnxBase* cnx, void* stmt, int16_t* count);
  JQXCode SQL_DescribeCol(JQCnxBase* cnx, void* stmt, uint16_t column, char* name, int16_t nameSize,
                          int16_t* nameLength, int16_t* type, uint64_t* size, int16_t* digits,
                          int16_t* nullable);
  JQXCode SQL_BindCol(JQCnxBase* cnx, void* stmt, uint16_t column, int16_t cType, void* buffer,
                      int64_t bufferLength, int64_t* indicator) override;
  // One explicit parameter; type is the layer's code (1 char, 2 long, 3 short, 4 float,
  // 5 double, 7 varchar). Without an indicator the value is NUL-terminated text.
  JQXCode SQL_BindInputParameter(JQCnxBase* cnx, void* stmt, uint16_t number, int16_t type,
                                 uint64_t size, int16_t digits, void* value, int64_t length,
                                 int64_t* indicator);
  // One export column as parameter number: its value at its output place (or at value,
  // when given), its length in *length (the column's own length, SQL_NTS for text ended by
  // a NUL; see JQSQLParameterLength), which the caller keeps alive while the statement runs.
  JQXCode SQL_BindInputParameter(JQCnxBase* cnx, void* stmt, uint16_t number,
                                 JQExporterColumn* column, int64_t* length, void* value = nullptr);
  JQODBCParameter parameterOf(const JQExporterColumn& column) const;
  // The statements of a shorter path that its caller replaces by the usual one when they
  // fail: they record no error, which the usual path then reports as it always does, and
  // trace why at the detail level. True on success. tryExecute gives the rows the
  // statement changed, -1 when the driver cannot tell.
  bool tryPrepare(const std::string& text, void** stmt, JQCnxBase* cnx);
  bool tryBind(void* stmt, uint16_t number, const JQExporterColumn& column, void* value,
               int64_t* length);
  bool tryExecute(void* stmt, int64_t* rows);
  JQXCode SQL_Columns(const char* table, const char* schema, void** stmt, JQCnxBase* cnx) override;
  JQXCode SQL_Tables(const char* table, const char* schema, void** stmt, JQCnxBase* cnx) override;
  JQXCode SQL_Fetch(JQCnxBase* cnx, void* stmt) override;
  JQXCode SQL_GetData(JQCnxBase* cnx, void* stmt, uint16_t column, int16_t type, void* buffer,
                      int64_t bufferLength, int64_t* indicator);
  JQXCode SQL_FreeStmt(void* stmt, JQCnxBase* cnx) override;
  JQXCode SQL_GetTypeInfo(void** stmt, JQCnxBase* cnx);
  JQXCode SQL_Prepare(const char* text, void** stmt, JQCnxBase* cnx,
                      JQSQLStatement statement = JQSQLStatement::Other);
  JQXCode SQL_ExecDirect(const char* text, JQCnxBase* cnx,
                         JQSQLStatement statement = JQSQLStatement::Other) override;
  JQXCode SQL_ExecQuery(void*, void*, void*);
  JQXCode SQL_Execute(JQCnxBase* cnx, void* stmt, JQSQLStatement statement = JQSQLStatement::Other);
  JQXCode SQL_SetStmtAttr(void* stmt, JQCnxBase* cnx, int32_t attribute, void* value,
                          int32_t length);
  JQXCode SQL_RSClose(void*, void*) { return 0; }
  JQXCode setAutoCommit(JQCnxBase* cnx, int on);
  // The exporter of one export request, owned by the caller: the array-insert exporter
  // with QYS_BATCH_USE, else the row exporter; none when it cannot be made.
  JQDataExporter* getExporter(JQExporterParameters* parameters);
  // Connection parameters given by a command rather than the registry; each one given
  // replaces the registry's. The password is kept enciphered like the registry's. 0, or
  // the cipher's failure.
  JQXCode useConnectionParameters(const char* dataSource, const char* user, const char* password);
  JQXCode catalogHolds(JQCnxBase* cnx, JQSQLStatement statement, const char* table,
                       const char* object) override;
  JQXCode CommitTX(JQCnxBase* cnx);
  JQXCode RollBackTX(JQCnxBase* cnx);

  // Reads, filters and records the first diagnostic of a failed call: 203 when it shows
  // that the statement's object or row exists already, 219 with a record, 20 without.
  JQXCode ODBCError(JQCnxBase* cnx, void* stmt, int handleType, const char* unit, int line,
                    const char* operation, const char* odbcCall,
                    JQSQLStatement statement = JQSQLStatement::Other);

 protected:
  JQXCode createBP_TBSP8k(JQCnxBase* cnx) override;
  JQXCode checkUTF8Encoding(JQCnxBase* cnx) override;

 private:
  JQXCode checkUTF8ClientEncoding(JQCnxBase* cnx);
  JQXCode insertDataUTF8Table(JQCnxBase* cnx);
  JQXCode selectDataUTF8Table(JQCnxBase* cnx);
  JQXCode createStorageObject(JQCnxBase* cnx, const JQSQLStorageObject& object);
  JQXCode allocStatement(JQCnxBase* cnx, void** stmt, const char* operation, bool* done);
  // Deciphers a stored value; 0 and the plain text, or the cipher service's status.
  static int32_t Decipher(const std::string& cipher, std::string* plain);
  // The driver's text with the connection's user id and password masked.
  std::string MaskedText(std::string text) const;
  // Why a statement of the tried paths failed, at the detail level.
  void traceTried(void* stmt, const char* odbcCall) const;

  std::string passwordCipher_;
};
