// The warehouse database object: what the process knows about its one warehouse
// database (kind, connection parameters, schema, type table, catalog cache) and the
// initialisation that fills it. Data access is abstract here; JQODBC implements it.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

#include "qys/warehouse_base.h"
#include "qysdb/catalog.h"
#include "qysdb/cnx_pool.h"
#include "qysdb/sql_text.h"

class JQDBCBase : public JQSQL {
 public:
  JQDBCBase();
  ~JQDBCBase() override;

  JQXCode initInstance() override;
  virtual JQXCode initializeDatabase(JQCnxBase* cnx);
  virtual JQXCode getDefaultParameters() { return 0; }
  virtual JQXCode setParmmarkerValues(void*, void*) { return 0; }
  virtual JQXCode getDatabaseInfo(JQCnxBase*) { return 0; }
  virtual JQXCode connectDatasource(JQCnxBase* cnx) = 0;
  virtual JQXCode disconnectDatasource(JQCnxBase* cnx) = 0;
  virtual JQXCode releaseCnx(JQCnxBase* cnx) = 0;
  virtual JQXCode initCnx(JQCnxBase*) { return 0; }
  virtual JQXCode getTypeInfo(JQCnxBase* cnx) = 0;
  virtual JQXCode SQL_BindCol(JQCnxBase* cnx, void* stmt, uint16_t column, int16_t cType,
                              void* buffer, int64_t bufferLength, int64_t* indicator) = 0;
  virtual JQXCode SQL_Columns(const char* table, const char* schema, void** stmt,
                              JQCnxBase* cnx) = 0;
  virtual JQXCode SQL_Tables(const char* table, const char* schema, void** stmt,
                             JQCnxBase* cnx) = 0;
  virtual JQXCode SQL_Fetch(JQCnxBase* cnx, void* stmt) = 0;
  virtual JQXCode SQL_FreeStmt(void* stmt, JQCnxBase* cnx) = 0;
  // statement says which object a failure may show to exist already.
  virtual JQXCode SQL_ExecDirect(const char* text, JQCnxBase* cnx,
                                 JQSQLStatement statement = JQSQLStatement::Other) = 0;

  JQXCode execDirect(const char* text, JQCnxBase* cnx,
                     JQSQLStatement statement = JQSQLStatement::Other) {
    return SQL_ExecDirect(text, cnx, statement);
  }
  JQXCode queryLastGlobalTimestamp(void*, char out[16], JQCnxBase*);
  JQXCode specifyConnectionParameters(void*, void*, void*) { return 0; }

  void setSchemaName(const char* name);
  const char* getSchemaName() const { return schema_.c_str(); }
  const char* getDatasourceName() const { return dataSource_.c_str(); }
  // What the driver reported at the last initialisation.
  const char* getDBMSName() const { return dbmsName_.c_str(); }
  const char* getDBMSVersion() const { return dbmsVersion_.c_str(); }
  const char* getDriverName() const { return driverName_.c_str(); }
  const char* getDriverOdbcVersion() const { return driverOdbcVersion_.c_str(); }
  uint32_t getDatabaseFlags() const { return rules_.databaseFlags; }
  bool isMSSQL() const { return rules_.isMSSQL(); }
  bool isOracle() const { return rules_.isOracle(); }
  bool isQuarbase() const { return rules_.isQuarbase(); }
  bool upperCaseIdentifiers() const { return rules_.upperCaseIdentifiers(); }
  const JQSQLRules& rules() const { return rules_; }
  JQSQLRules& rules() { return rules_; }

  // The catalog table list; read and changed only under the cache lock.
  JQWhTable_List* getWhTableList() const { return tables_.get(); }
  void setWhTableList(std::unique_ptr<JQWhTable_List> list) { tables_ = std::move(list); }
  int acquireCacheLock();
  int releaseCacheLock();
  int acquireInitDbLock();
  int releaseInitDbLock();

  // A DDL statement; on SQLite, whose failures do not say that the object exists, the
  // catalog is asked first and an existing object answers 203 without the statement.
  JQXCode execDDL(const char* text, JQCnxBase* cnx, JQSQLStatement statement, const char* table,
                  const char* object = nullptr);
  // 203 when the database's catalog holds the table (CreateTable), the index named object
  // (CreateIndex) or the column object of the table (AlterTable); 0 when not known.
  virtual JQXCode catalogHolds(JQCnxBase*, JQSQLStatement, const char*, const char*) { return 0; }

  // The control tables (WAREHOUSELOG, WAREHOUSEID): checked, created, completed and cached.
  JQXCode createStatusLogTable(JQCnxBase* cnx);
  JQXCode validateStatusLogTable(JQWhColumn_List* missing);
  JQXCode alterStatusLogTable(JQWhColumn_List* missing, JQCnxBase* cnx, const char* table);
  JQXCode updateCacheForWarehouselogTable();
  JQXCode updateCacheForWarehouseidTable();
  JQXCode createIDTable(JQCnxBase* cnx);
  JQXCode createIDIndex(JQCnxBase* cnx);

  JQXCode setWhDatabaseCache(JQWhTable_List* list, JQCnxBase* cnx);
  JQXCode createWhTableList(JQWhTable_List* list, JQCnxBase* cnx);
  JQXCode createWhColumnList(JQWhTable* table, JQCnxBase* cnx);
  JQXCode addTableToCache(JQCnxBase* cnx, std::unique_ptr<JQWhTable> table);
  static JQXCode notAggregationTableFilter(const char* name);
  static JQXCode notOracleInternalTableFilter(const char* name);

  JQXCode checkTableExistStatus(JQSQLStatement statement, int32_t native,
                                const char* sqlState) const {
    return JQSQLCheckTableExistStatus(rules_, statement, native, sqlState);
  }
  JQXCode checkColumnExistStatus(JQSQLStatement statement, int32_t native,
                                 const char* sqlState) const {
    return JQSQLCheckColumnExistStatus(rules_, statement, native, sqlState);
  }
  JQXCode checkRowExistStatus(JQSQLStatement statement, int32_t native,
                              const char* sqlState) const {
    return JQSQLCheckRowExistStatus(rules_, statement, native, sqlState);
  }
  JQXCode checkIndexExistStatus(JQSQLStatement statement, int32_t native,
                                const char* sqlState) const {
    return JQSQLCheckIndexExistStatus(rules_, statement, native, sqlState);
  }
  JQXCode setDatatypeSpecificInfo() { return JQSQLSetDatatypeSpecificInfo(&rules_); }
  virtual JQXCode setDatatypeInfo(int16_t sqlType, int32_t precision, const char* name,
                                  int16_t autoUnique) {
    return JQSQLSetDatatypeInfo(&rules_, sqlType, precision, name, autoUnique);
  }

  // The last change of the database state (up or down) and its recording; a far-future
  // time until the first change.
  time_t getDBStateTimestamp() const { return dbStateTime_.load(); }
  void updateDBState(int up);
  int dbState() const { return dbState_.load(); }

  bool isInitialized() const { return initialized_.load(); }

 protected:
  // Steps of the initialisation that the control tables and the UTF-8 probe fill in.
  virtual JQXCode createBP_TBSP8k(JQCnxBase*) { return 0; }
  virtual JQXCode checkUTF8Encoding(JQCnxBase*) { return 0; }
  virtual JQXCode checkStatusTables(JQCnxBase* cnx);

  JQSQLRules rules_;
  std::string dataSource_;
  std::string userId_;
  std::string password_;
  bool userIdSet_ = false;
  bool passwordSet_ = false;
  std::string schema_;
  std::string driverName_, reportedDataSource_, dbmsName_, dbmsVersion_, driverOdbcVersion_,
      driverVersion_;

 private:
  std::mutex cacheLock_;
  std::mutex initDbLock_;
  std::unique_ptr<JQWhTable_List> tables_;
  std::atomic<bool> initialized_{false};
  std::atomic<time_t> dbStateTime_;
  std::atomic<int> dbState_{-1};
};

// The process-wide database object.
extern JQDBCBase* TheDBCBase;
// Set after every initialisation attempt that got as far as making its table list.
extern std::atomic<bool> TheDatabaseInitAttempted;
// Creates the database object once per process; 0. With JDBC selected no object is made.
int initDBCBase();
int termDBCBase();
