// The database exporter: the rows of one export request into one warehouse table, in one
// transaction on one pool connection, with one WAREHOUSELOG row about it (and WAREHOUSEID
// rows for names that had to be shortened). The table is found in the catalog cache,
// completed or created first. Requests that waited too long are refused at three stages.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qys/exporter.h"
#include "qysdb/catalog.h"
#include "qysdb/odbc.h"
#include "qysdb/sample_key.h"

inline constexpr const char* QYS_UNSET_TIMESTAMP = "0700101000000000";
inline constexpr JQXCode QYS_TABLE_ALTERED = 218;
inline constexpr JQXCode QYS_UTF8_TO_UCS2_FAILED = 200;
inline constexpr JQXCode QYS_UTF8_TO_UCS2_RECORDED = 301;
// Column flag: the column exists in the warehouse table.
inline constexpr uint32_t QYS_COL_IN_TABLE = 1u << 29;

class JQDBExporter : public JQDataExporter {
 public:
  explicit JQDBExporter(JQExporterParameters* parameters);
  ~JQDBExporter() override;

  JQXCode initInstance() override;
  JQXCode startSession() override;
  // Eight counted strings (a 32-bit little-endian length, then its bytes): data source,
  // user id, password, table, object, option bits; the last two are not read.
  JQXCode extractRouteParameters(const uint8_t* request, size_t length) override;
  JQXCode endSession() override;
  JQXCode exportRow() override;
  JQXCode processData() override;
  JQXCode processSample() override;
  JQXCode beginSample() override;
  JQXCode processRow() override;
  JQXCode endSample() override;
  JQXCode endProcessSample(JQXCode status) override;
  JQXCode endBeginSample(JQXCode status) override;
  JQXCode logStatus() override;

  virtual JQXCode specifyTarget(const char* dataSource, const char* user, const char* password,
                                const char* object, const char* appl, const char* table);
  virtual JQXCode commitSample();
  virtual JQXCode rollbackSample();
  virtual JQXCode setAutoCommit(int on);
  virtual JQXCode disconnectCnx();
  virtual JQXCode freeStatementHandle(void** stmt);
  JQCnxBase* getCnx() const { return cnx_; }
  JQXCode setCnx(JQCnxBase* cnx) {
    cnx_ = cnx;
    return 0;
  }
  virtual JQXCode logWHID();
  virtual JQXCode logWHLOG(const char* message, const char* object);
  virtual JQXCode bindStatusLogInserts(JQCnxBase* cnx);
  virtual JQXCode buildInsertParmmarkers(JQCnxBase* cnx);
  virtual JQXCode bindParmarkers(JQCnxBase* cnx);
  virtual JQXCode setParmmarkerValues();
  JQXCode insertStatusLogRecord(JQCnxBase* cnx);
  JQXCode bindStatusIdInserts(JQCnxBase* cnx);
  JQXCode InsertStatusIdRecord(JQCnxBase* cnx);

  // Table preparation, under the cache lock that beginSample holds.
  JQXCode updateExporterColumn(JQWhColumn_List* columns);
  JQXCode validateTable(JQWhTable* table);
  JQXCode createTable();
  JQXCode createIndex();
  JQXCode execDirect(const char* text, JQSQLStatement statement = JQSQLStatement::Other);

  void dumpRowData() const;
  void PrintSelf() const;

  const char* getLastDatabaseError() const { return lastDatabaseError_; }
  const char* getErrorMessage() const { return errorMessage_; }
  const char* getFirstRecordTime() const { return firstRecordTime_; }
  const char* getLastRecordTime() const { return lastRecordTime_; }

 protected:
  JQODBC* database() const { return database_; }
  // Records a failure with the export's names; returns code.
  JQXCode recordError(JQXCode code, const char* function, int line, const char* message);
  // True when the request has waited the status time-out or longer (strictly longer with
  // the equal flag cleared).
  bool timedOut(bool atTimeout) const;
  // The connection's last diagnostic message into the last database error field.
  void keepLastDatabaseError();
  // The WRITETIME value of the row at writetimeBuffer_ as STARTTIME with its seconds
  // and milliseconds cleared, when not yet set.
  void noteFirstRecordTime();
  // ENDTIME: the WRITETIME value of the last row read, when not yet set.
  void noteLastRecordTime();
  // The sample's name as its rows go in: the values each row binds, and the first and last
  // WRITETIME exactly as received.
  void noteSampleKey();
  // Whether the warehouse holds this very sample committed already (an export whose status
  // never reached the agent, sent again): the warehouse log records a commit of a sample of
  // this origin and object with the same name (rows, first and last write time, digest of
  // its values), which the log row of every commit carries.
  bool sampleCommittedBefore();
  // The sample's name into the log's parameter (NULL for a sample without rows or write
  // times).
  void nameSample();

  JQODBC* database_ = nullptr;
  JQCnxBase* cnx_ = nullptr;
  char sampleFirstWrite_[17] = {};
  char sampleLastWrite_[17] = {};
  JQSampleKey sampleKey_;
  char sampleKeyText_[JQSampleKey::kMaxText + 1] = {};
  int64_t sampleKeyLength_ = -1;  // SQL_NULL_DATA until the sample is named
  void* insertStmt_ = nullptr;
  void* deleteStmt_ = nullptr;
  void* logStmt_ = nullptr;
  void* idStmt_ = nullptr;
  char lastDatabaseError_[1024] = {};
  char errorMessage_[255] = {};
  std::unique_ptr<uint8_t[]> parmmarkBuff_;
  int32_t parmmarkLen_ = 0;
  std::vector<int64_t> parameterLengths_;
  char startExportTimestamp_[17] = {};
  char endExportTimestamp_[17] = {};
  uint8_t* writetimeBuffer_ = nullptr;
  uint8_t* globalTimestampBuffer_ = nullptr;
  char firstRecordTime_[17] = {};
  char lastRecordTime_[17] = {};
  char lastGlobalTimestamp_[17] = {};
  char outputTableName_[65] = {};
  char idTableName_[21] = {};
  char idObjectName_[141] = {};
  char idColumnName_[21] = {};
  char idAttrName_[141] = {};
  char idRecType_[4] = {};
  char wpSystemName_[33] = {};
  std::vector<std::unique_ptr<JQWhColumn>> addedColumns_;
  char logOriginnode_[33] = {};
  int64_t wpSystemLength_ = 0;
  int32_t rowLength_ = 0;
  std::string dataSource_;
};
