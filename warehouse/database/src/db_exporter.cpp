// The database exporter: session, sample, transaction, time-out stages and WAREHOUSELOG.
#include "qysdb/db_exporter.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qfn/bytes.h"
#include "qfn/ras1.h"
#include "qfn/safety.h"
#include "qfn/settings.h"
#include "qfn/utf8.h"
#include "qys/settings.h"
#include "qysdb/clock.h"
#include "qysdb/load_statistics.h"
#include "qysdb/status_texts.h"

namespace {

constexpr const char* kUnit = "qysxdbex";
// Used as the length indicator of a bound parameter: the driver then stores NULL and does not read
// the value buffer.
constexpr int64_t kNullData = -1;  // SQL_NULL_DATA

// Copies at most capacity - 1 bytes of whole UTF-8 characters and a NUL.
template <size_t N>
void CopyField(char (&field)[N], const char* text, size_t limit = N - 1) {
  // The limit can only tighten the field size. With a limit of 253 and a three-byte character that
  // starts at byte 252, the whole character is dropped and 251 or fewer bytes stay, never a broken
  // sequence. A null text gives an empty field.
  std::string_view kept = qfn::Utf8Prefix(text != nullptr ? text : "", std::min(limit, N - 1));
  std::memcpy(field, kept.data(), kept.size());
  field[kept.size()] = '\0';
}

void Timestamp(char out[17]) {
  JQExporterBase::genTimestamp2(JQProxyNow(), out);
  out[16] = '\0';
}

const qfn::TextSetting kSkipCommittedSamples{
    "QYS_SKIP_COMMITTED_SAMPLES", "Y",
    "Y: a sample that WAREHOUSELOG records as committed already is not inserted again"};

// On unless the value begins with N or n. An unset, empty or unknown value therefore leaves the
// check on.
bool SkipCommittedSamples() {
  const char* v = qfn::ReadSetting(kSkipCommittedSamples);
  return v == nullptr || (*v != 'N' && *v != 'n');
}

// Without global parameters the log counts as enabled.
bool WarehouseLogEnabled() {
  return TheGlobalParms == nullptr || (TheGlobalParms->getEnvFlags() & QYS_ENV_WHLOG_ENABLE);
}

const char* OrNull(const char* text) { return text != nullptr && *text ? text : "NULL"; }

}  // namespace

// The unset value is copied with its terminator, 17 bytes, because the first and last record times
// are later compared with it to see whether they were filled. Without global parameters the
// time-out is 600 seconds.
JQDBExporter::JQDBExporter(JQExporterParameters* parameters) : JQDataExporter(2, parameters) {
  for (char* stamp :
       {startExportTimestamp_, endExportTimestamp_, firstRecordTime_, lastRecordTime_})
    std::memcpy(stamp, QYS_UNSET_TIMESTAMP, 17);
  statusTimeout_ = TheGlobalParms != nullptr ? TheGlobalParms->getServerStatusTimeout() : 600;
}

JQDBExporter::~JQDBExporter() {
  // Statements of this export go before its connection returns to the pool.
  for (void** stmt : {&insertStmt_, &deleteStmt_, &logStmt_, &idStmt_})
    if (*stmt != nullptr) freeStatementHandle(stmt);
  // Clears cnx_ when it releases the connection, and freeStatementHandle needs cnx_, so this
  // cannot come before the loop.
  endSession();
}

// Brings a used exporter back to its starting state. The two buffer pointers go together with the
// parameter buffer, since bindParmarkers took them from column places inside it and they would
// otherwise dangle.
JQXCode JQDBExporter::initInstance() {
  parmmarkBuff_.reset();
  parmmarkLen_ = 0;
  writetimeBuffer_ = globalTimestampBuffer_ = nullptr;
  for (char* field : {outputTableName_, idTableName_, idObjectName_, idColumnName_, idAttrName_,
                      idRecType_, errorMessage_, lastDatabaseError_})
    field[0] = '\0';
  // All zeros sort before any non-empty timestamp, so processRow skips no row until a real value
  // stands here.
  std::memset(lastGlobalTimestamp_, 0, sizeof lastGlobalTimestamp_);
  for (char* stamp : {startExportTimestamp_, endExportTimestamp_, queueStamp_, secondStamp_,
                      firstRecordTime_, lastRecordTime_})
    std::memcpy(stamp, QYS_UNSET_TIMESTAMP, 17);
  statusTimeout_ = TheGlobalParms != nullptr ? TheGlobalParms->getServerStatusTimeout() : 600;
  return 0;
}

// Adds the identity of the current source and table, so callers pass just the code, the place and
// the text. They ignore the result and go on with their own status.
JQXCode JQDBExporter::recordError(JQXCode code, const char* function, int line,
                                  const char* message) {
  return setError(code, JQX_Error, rowCount_, originnode_.c_str(), appl_.c_str(), table_.c_str(),
                  object_.c_str(), 0, nullptr, 0, kUnit, function, line, message, function);
}

// The flag decides the boundary second. With a limit of 600 and exactly 600 seconds waited, false
// still accepts the sample, as in beginSample, while true rejects it, as in processSample and
// before the commit.
bool JQDBExporter::timedOut(bool atTimeout) const {
  time_t waited = JQProxyNow() - queueTime_;
  return atTimeout ? waited >= statusTimeout_ : waited > statusTimeout_;
}

// Takes a copy at the moment of failure, because endProcessSample logs the text after a rollback
// on the same connection, which can replace the connection's own message.
void JQDBExporter::keepLastDatabaseError() {
  CopyField(lastDatabaseError_, cnx_ != nullptr ? cnx_->getErrorMessage().c_str() : "");
}

// Cuts the row's write time to the minute in place: 1240115093027123 becomes 1240115093000000.
// This changes the bound parameter buffer, so it may run only after the execute and after
// noteSampleKey has read the full value. The cut is made for each row, but only the first one is
// kept as the first record time.
void JQDBExporter::noteFirstRecordTime() {
  if (writetimeBuffer_ == nullptr || writetimeBuffer_[0] == '\0') return;
  std::memcpy(writetimeBuffer_ + 11, "00000", 5);
  if (std::memcmp(firstRecordTime_, QYS_UNSET_TIMESTAMP, 16) == 0) {
    std::memcpy(firstRecordTime_, writetimeBuffer_, 16);
    firstRecordTime_[16] = '\0';
  }
}

// Reads six fields, each a little-endian 32-bit length followed by that many bytes, in the order
// data source, user, password, table, object, options. A request that ends inside a length or a
// field is refused before anything is applied.
JQXCode JQDBExporter::extractRouteParameters(const uint8_t* request, size_t length) {
  RAS1_DECLARE("QYS");
  constexpr int kRead = 6;
  std::string fields[kRead];
  bool present[kRead] = {};
  size_t at = 0;
  for (int i = 0; i < kRead; ++i) {
    if (request == nullptr || length - at < 4 || at > length) return JQX_InvalidParameterFormat;
    int32_t n = static_cast<int32_t>(qfn::LoadLE32(request + at));
    at += 4;
    // A zero or negative length means the field is absent. No bytes follow it, and it reaches
    // specifyTarget as null instead of an empty string.
    if (n < 1) continue;
    if (static_cast<size_t>(n) > length - at) return JQX_InvalidParameterFormat;
    const char* text = reinterpret_cast<const char*>(request + at);
    // The text ends at the first NUL, yet the position moves by the full length. A field of length
    // 5 holding "abc" and two NULs gives "abc", and the next length is read after all five bytes.
    fields[i].assign(text, strnlen(text, static_cast<size_t>(n)));
    present[i] = true;
    at += static_cast<size_t>(n);
  }
  if (present[5] && parameters_ != nullptr) {
    char* end = nullptr;
    // Decimal text; a field with no leading number sets the options to 0.
    uint32_t options = static_cast<uint32_t>(std::strtoul(fields[5].c_str(), &end, 10));
    parameters_->setOptions(options);
    RAS1_TRACE(RAS1_FLOW, "Options set to %.08X", options);
  }
  RAS1_TRACE(RAS1_DETAIL, "Datasource %s, user %s, table %s, object %s",
             present[0] ? fields[0].c_str() : "NULL",
             present[1] ? qfn::MaskSecret(fields[1]).c_str() : "NULL",
             present[3] ? fields[3].c_str() : "NULL", present[4] ? fields[4].c_str() : "NULL");
  JQXCode status = specifyTarget(
      present[0] ? fields[0].c_str() : nullptr, present[1] ? fields[1].c_str() : nullptr,
      present[2] ? fields[2].c_str() : nullptr, present[4] ? fields[4].c_str() : nullptr, nullptr,
      present[3] ? fields[3].c_str() : nullptr);
  // Overwrites this function's copy of the password. It must follow specifyTarget, which reads the
  // password through a pointer into this string.
  std::fill(fields[2].begin(), fields[2].end(), '\0');
  return status;
}

// The target names stay in this exporter, but the connection parameters go to the global database
// object and so are not private to one exporter.
JQXCode JQDBExporter::specifyTarget(const char* dataSource, const char* user, const char* password,
                                    const char* object, const char* appl, const char* table) {
  JQDataExporterCommon::specifyTarget(object, appl, table);
  // The database object's connection parameters are its own; what an agent routes keeps
  // nothing (the base form).
  if (TheDBCBase != nullptr)
    TheDBCBase->specifyConnectionParameters(const_cast<char*>(dataSource), const_cast<char*>(user),
                                            const_cast<char*>(password));
  return 0;
}

// Reserves a pooled connection and opens it only if it reports itself closed. Without a JQODBC
// database object or a pool the result is the same as for an exhausted pool.
JQXCode JQDBExporter::startSession() {
  RAS1_DECLARE("QYS");
  std::memcpy(endExportTimestamp_, QYS_UNSET_TIMESTAMP, 17);
  database_ = dynamic_cast<JQODBC*>(TheDBCBase);
  JQXCode status = QYS_NO_CONNECTION_LEFT;
  JQCnxBase* cnx = nullptr;
  if (database_ != nullptr && TheCnxPool != nullptr) cnx = TheCnxPool->getCnx(&status);
  if (cnx == nullptr) {
    RAS1_TRACE(RAS1_DETAIL, "No more connection in the pool");
    return QYS_NO_CONNECTION_LEFT;
  }
  cnx->setErrorContext(rowCount_, originnode_.c_str(), appl_.c_str(), table_.c_str(),
                       object_.c_str());
  status = database_->initCnx(cnx);
  if (status == 0) {
    // The state check doubles as a status: closed leads to a connect, and any other value becomes
    // the result of the session start, with 0 meaning the connection can be reused.
    JQXCode open = cnx->isNUll();
    if (open == QYS_CNX_CLOSED) {
      status = database_->connectDatasource(cnx);
      if (status == 0) {
        RAS1_TRACE(RAS1_FLOW, "Connection with Datasource \"%s\" successful",
                   database_->getDatasourceName());
      } else {
        char message[300];
        std::snprintf(message, sizeof message, "Connection with Datasource \"%s\" failed",
                      database_->getDatasourceName());
        recordError(JQX_ConnectionFailed, "startSession", __LINE__, message);
      }
    } else {
      RAS1_TRACE(RAS1_DETAIL, "database already connected, we reuse the connection");
      status = open;
    }
  }
  // Set even when the connect failed, so that endSession still finds the reserved connection and
  // gives it back to the pool.
  setCnx(cnx);
  if (status == 0) database_->setSchemaName(nullptr);
  return status;
}

// Only a connection still marked as reserved is released, which makes a second call harmless for
// the pool. When a release takes place, its status replaces the one from the base class.
JQXCode JQDBExporter::endSession() {
  RAS1_DECLARE("QYS");
  JQXCode status = JQDataExporter::endSession();
  if (cnx_ != nullptr && cnx_->poolState() == QYS_CNX_RESERVED && database_ != nullptr) {
    JQCnxBase* cnx = cnx_;
    // The exporter drops its pointer first; once released, the connection may be handed to another
    // session.
    setCnx(nullptr);
    status = database_->releaseCnx(cnx);
    if (status != 0)
      RAS1_TRACE(RAS1_ERROR, "Failed to release the connection %p from the Connection Pool",
                 static_cast<void*>(cnx));
  }
  return status;
}

// Prepares one sample: checks its age, translates names to the database's rules, makes sure the
// table exists and fits, then prepares and binds the insert. Each stage relies on the one before
// it, and a failure ends the method with that stage's status.
JQXCode JQDBExporter::beginSample() {
  RAS1_DECLARE("QYS");
  insertStmt_ = deleteStmt_ = nullptr;
  if (TheGlobalParms == nullptr) initGlobalParms();
  JQXCode status = 0;
  database_->acquireCacheLock();
  if (database_->getWhTableList() == nullptr) status = QYS_NO_TABLE_LIST;
  database_->releaseCacheLock();
  if (status == 0 && timedOut(false)) {
    static const char* kMessage = "Sample data rejected for timeout reason at stage START SAMPLE";
    rowsExported_ = 0;
    recordError(JQX_ServerTimeout, "beginSample", __LINE__, kMessage);
    // The output table name is not translated yet at this stage, so the log row carries the object
    // name.
    logWHLOG(kMessage, schema_->getObjectName());
    status = JQX_ServerTimeout;
  }
  if (status != 0) return status;
  JQDataExporter::beginSample();
  // The record times and the sample key are filled only while unset or empty, so values left from
  // the previous sample would otherwise be logged for this one.
  std::memcpy(firstRecordTime_, QYS_UNSET_TIMESTAMP, 17);
  std::memcpy(lastRecordTime_, QYS_UNSET_TIMESTAMP, 17);
  sampleFirstWrite_[0] = sampleLastWrite_[0] = '\0';
  sampleKey_.reset();
  sampleKeyText_[0] = '\0';
  sampleKeyLength_ = kNullData;
  rowsSkipped_ = 0;
  schema_->setOutputTableName(object_.substr(0, 64).c_str());
  // A counted-string column holds its length word in front of the text: the table gets
  // the text alone.
  schema_->setFlags(QYS_SCH_COUNTED_TEXT);
  const JQSQLRules& rules = database_->rules();
  status = JQSQLTranslateTables(*this, rules, schema_);
  // The warehouse's own tables take no agent's rows.
  if (status == 0 && JQIsControlTable(schema_->getOutputTableName())) {
    recordError(JQX_InvalidParameter, "beginSample", __LINE__,
                "A control table of the warehouse is not an export target");
    status = JQX_InvalidParameter;
  }
  if (status == 0)
    status = JQSQLTranslateColumns(*this, rules, schema_, originnode_.c_str(), &rowLength_);
  if (status != 0) return status;

  // The lock is held from the look-up through the creation, so no other holder can create the same
  // table in between. Failures inside must fall through to the release below; an early return
  // would leave the cache locked.
  database_->acquireCacheLock();
  JQWhTable* table = database_->getWhTableList() != nullptr
                         ? database_->getWhTableList()->queryTable(schema_->getOutputTableName())
                         : nullptr;
  if (table != nullptr) {
    if (table->getColumnList() != nullptr) {
      // Adapts the exporter's columns to the known table before the table is checked against them.
      status = updateExporterColumn(table->getColumnList());
      if (status == 0) status = validateTable(table);
      if (status == 0 && (::qfn::RAS1_Level(&RAS1__EPB_) & RAS1_DETAIL))
        database_->getWhTableList()->print();
    }
  } else {
    status = createTable();
    if (status == 0) {
      // The result is ignored, so a table without its index still accepts the sample. A failure of
      // logWHID, in contrast, rejects it.
      createIndex();
      status = logWHID();
      if (status != 0)
        recordError(JQX_SampleLogStatusError, "beginSample", __LINE__,
                    "Error when inserting data in the WAREHOUSEID table");
    }
  }
  database_->releaseCacheLock();
  if (status != 0) return status;

  std::string text;
  // Built after the table step, because updateExporterColumn may have changed the columns the
  // statement has to name.
  status = JQSQLBuildInsertAll(*this, rules, schema_, &text);
  insertStmt_ = nullptr;
  if (status == 0) status = database_->SQL_Prepare(text.c_str(), &insertStmt_, cnx_);
  if (status == 0) status = buildInsertParmmarkers(cnx_);
  if (status == 0 && (::qfn::RAS1_Level(&RAS1__EPB_) & RAS1_DETAIL)) {
    PrintSelf();
    schema_->PrintSelf(true);
  } else if (status != 0) {
    RAS1_TRACE(RAS1_ERROR, "This statement failed: %s", text.c_str());
  }
  return status;
}

// Sizes and allocates the zeroed row buffer, gives the columns their places in it and binds them
// to the prepared insert. For a row length of 100 and places of 9 and 302 bytes, the size is 311,
// since twice the row length is only 200; one more byte is allocated but not counted in
// parmmarkLen_.
JQXCode JQDBExporter::buildInsertParmmarkers(JQCnxBase* cnx) {
  // Twice the row length, or what the columns' places take when that is more.
  int64_t needed = 0;
  for (const JQExporterColumn* c : schema_->columns()) {
    if (!c->exported()) continue;
    bool longText = c->flags & QYS_COL_LONGVARCHAR;
    needed += longText                                             ? c->displayLength + 2
              : (c->flags & (QYS_COL_WIDE | QYS_COL_NUMERIC_TEXT)) ? c->displayLength
                                                                   : c->outputLength + 1;
  }
  int64_t size = std::max<int64_t>(2 * static_cast<int64_t>(schema_->getOutputRowLength()), needed);
  // The non-throwing form turns an allocation failure into a status, which beginSample returns
  // like any other error.
  parmmarkBuff_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(size) + 1]());
  if (!parmmarkBuff_) return JQX_NoMemory;
  parmmarkLen_ = static_cast<int32_t>(size);
  if (JQXCode status = schema_->bindOutputColumns(parmmarkBuff_.get())) return status;
  return bindParmarkers(cnx);
}

// Binds one parameter for each visible column, in schema order, which has to agree with the order
// of markers in the insert text.
JQXCode JQDBExporter::bindParmarkers(JQCnxBase* cnx) {
  static uint8_t nothing[8] = {};
  // Sized once before the loop, because the address of each element is handed to the driver.
  // Resizing the vector while the statement is in use would leave those addresses dangling.
  parameterLengths_.assign(schema_->columns().size(), 0);
  uint16_t number = 0;
  for (size_t i = 0; i < schema_->columns().size(); ++i) {
    JQExporterColumn* c = schema_->columns()[i];
    if (!c->visible()) continue;
    // Parameters count from 1 and skip invisible columns, while lengths keep the column's index.
    // If the second of three columns is invisible, the third is parameter 2 with its length at
    // index 2.
    ++number;
    if (c->outputData == nullptr) {
      // A column the edit list left out of the export goes in as NULL.
      c->outputData = nothing;
      parameterLengths_[i] = kNullData;
    } else {
      parameterLengths_[i] = JQSQLParameterLength(*c);
    }
    if (JQXCode status =
            database_->SQL_BindInputParameter(cnx, insertStmt_, number, c, &parameterLengths_[i]))
      return status;
    // Remembers where these two values lie in the row buffer, so that processRow and the logging
    // methods can read them for the current row without searching the columns.
    if (c->propertyName == "WRITETIME") writetimeBuffer_ = c->outputData;
    if (c->propertyName == "Global_Timestamp") globalTimestampBuffer_ = c->outputData;
  }
  return 0;
}

JQXCode JQDBExporter::setParmmarkerValues() {
  return database_->setParmmarkerValues(insertStmt_, schema_);
}

// Turns auto-commit off before the first row, so that all rows and the later log row form one
// transaction that endProcessSample commits or rolls back as a whole. A late sample is logged
// here, while auto-commit has not yet been touched.
JQXCode JQDBExporter::processSample() {
  rowsRetrieved_ = 0;
  Timestamp(startExportTimestamp_);
  if (!timedOut(true)) {
    JQXCode status = setAutoCommit(0);
    return status == 0 ? processData() : status;
  }
  static const char* kMessage = "Sample data rejected for timeout reason at stage START EXPORT";
  rowsExported_ = 0;
  recordError(JQX_ServerTimeout, "processSample", __LINE__, kMessage);
  logWHLOG(kMessage, schema_->getOutputTableName());
  return JQX_ServerTimeout;
}

// Fetches until a nonzero status. End of data is the normal end and becomes 0; a fetch error is
// returned as it is, and the first row that fails stops the sample.
JQXCode JQDBExporter::processData() {
  RAS1_DECLARE("QYS");
  rowsRetrieved_ = 0;
  rowCount_ = source_->getRowCount();
  JQXCode status = 0;
  for (;;) {
    status = source_->fetch();
    if (status != 0) break;
    ++rowsRetrieved_;
    status = processRecord();
    if (status != 0) {
      // The whole sample will be rolled back, so the rows before the failing one count as skipped
      // too: a failure at row 5 gives 5 retrieved and 5 skipped.
      rowsSkipped_ = rowsRetrieved_;
      RAS1_TRACE(RAS1_ERROR, "processRecord failed, status is %u", status);
      RAS1_TRACE(RAS1_ERROR,
                 "Printing error column defs for: \n\tsourceOriginnode=%s, objectName=%s, "
                 "tableName=%s appl=%s",
                 originnode_.c_str(), object_.c_str(), table_.c_str(), appl_.c_str());
      schema_->PrintSelf(true);
      break;
    }
  }
  RAS1_TRACE(0x02,
             "rows retrieved = %d for: \n\tsourceOriginnode=%s, objectName=%s tableName=%s appl=%s",
             rowsRetrieved_, OrNull(originnode_.c_str()), OrNull(object_.c_str()),
             OrNull(table_.c_str()), OrNull(appl_.c_str()));
  if (JQLoadStatistics* statistics = TheLoadStatistics())
    statistics->addTotalRowsRetrieved(rowsRetrieved_);
  return status == JQX_EndOfData ? 0 : status;
}

// Sends one row through the prepared insert. Without a connection it reports success and does
// nothing.
JQXCode JQDBExporter::processRow() {
  RAS1_DECLARE("QYS");
  if (cnx_ == nullptr) return 0;
  // Timestamps are compared as 16 bytes of text. A row whose stamp equals the last known one is
  // skipped as well, and a row with an empty stamp is always sent.
  if (parameters_ != nullptr && parameters_->isQueryLastTimestamp() &&
      globalTimestampBuffer_ != nullptr && globalTimestampBuffer_[0] != '\0' &&
      std::memcmp(lastGlobalTimestamp_, globalTimestampBuffer_, 16) >= 0) {
    ++rowsSkipped_;
    return 0;
  }
  JQXCode status = setParmmarkerValues();
  // Runs before noteFirstRecordTime zeroes the seconds, so the sample key is built from the full
  // write times.
  if (status == 0) noteSampleKey();
  if (status == 0) status = database_->SQL_Execute(cnx_, insertStmt_, JQSQLStatement::Other);
  if (status != 0) {
    keepLastDatabaseError();
    RAS1_TRACE(RAS1_ERROR, "Dumping data, error %u ...", status);
    dumpRowData();
  }
  // After the execute: the row went in as received, the log takes the minute.
  noteFirstRecordTime();
  return status;
}

// The handle may be gone already, since disconnectCnx frees and clears it after a failed sample. A
// closed connection is no longer used to free a statement.
JQXCode JQDBExporter::endSample() {
  RAS1_DECLARE("QYS");
  JQXCode status = JQDataExporter::endSample();
  if (status != QYS_CNX_CLOSED && insertStmt_ != nullptr) freeStatementHandle(&insertStmt_);
  if (rowsSkipped_ > 0) RAS1_TRACE(RAS1_ERROR, "%d records skipped", rowsSkipped_);
  return status;
}

// Called when a log row is written, when the buffer still holds the last row received. Only the
// first call in a sample sets the value, so a second log row shows the same time.
void JQDBExporter::noteLastRecordTime() {
  if (writetimeBuffer_ != nullptr && writetimeBuffer_[0] != '\0' &&
      std::memcmp(lastRecordTime_, QYS_UNSET_TIMESTAMP, 16) == 0) {
    std::memcpy(lastRecordTime_, writetimeBuffer_, 16);
    lastRecordTime_[16] = '\0';
  }
}

// Adds the current row to the running key and widens the span of write times: the last is replaced
// by each row, the first is set once. Rows without a write time still count in the key but leave
// the span as it is.
void JQDBExporter::noteSampleKey() {
  sampleKey_.addRow(*schema_);
  if (writetimeBuffer_ == nullptr || writetimeBuffer_[0] == '\0') return;
  std::memcpy(sampleLastWrite_, writetimeBuffer_, 16);
  if (sampleFirstWrite_[0] == '\0') std::memcpy(sampleFirstWrite_, writetimeBuffer_, 16);
}

// Needs at least one exported row and one write time. Otherwise the log column becomes NULL, so
// the sample cannot be matched by a later look-up.
void JQDBExporter::nameSample() {
  if (sampleFirstWrite_[0] == '\0' || rowsExported_ <= 0) {
    sampleKeyText_[0] = '\0';
    sampleKeyLength_ = kNullData;
    return;
  }
  CopyField(sampleKeyText_,
            sampleKey_.text(rowsExported_, sampleFirstWrite_, sampleLastWrite_).c_str());
  sampleKeyLength_ = -3;  // SQL_NTS
}

// Asks the log whether a sample with the same origin, table, row count and key was committed. It
// must run before logStatus, or it could find the row this very transaction has just written. Any
// database error answers false, so a failed look-up lets the sample go on to the commit.
bool JQDBExporter::sampleCommittedBefore() {
  RAS1_DECLARE("QYS");
  if (!SkipCommittedSamples() || !WarehouseLogEnabled() || cnx_ == nullptr || rowsExported_ <= 0 ||
      sampleFirstWrite_[0] == '\0')
    return false;
  nameSample();
  // The log row of every commit names its sample; the look-up goes by the origin's index.
  char origin[33] = {};
  char object[65] = {};
  CopyField(origin, originnode_.c_str());
  CopyField(object, schema_->getOutputTableName(), 64);
  // The driver reads bound parameters at the execute, so this copy and the two texts above must
  // live until then.
  int32_t rows = rowsExported_;
  void* stmt = nullptr;
  int32_t found = 0;
  int64_t indicator = 0;
  JQXCode status =
      database_->SQL_Prepare(JQSQLCommittedSampleText(database_->rules()).c_str(), &stmt, cnx_);
  // The order has to follow the markers in the text of JQSQLCommittedSampleText, because
  // parameters are bound by position.
  const struct {
    int16_t type;
    uint64_t size;
    void* value;
  } parameters[] = {
      {1, 32, origin}, {1, 64, object}, {2, 0, &rows}, {7, JQSampleKey::kMaxText, sampleKeyText_}};
  uint16_t number = 0;
  for (const auto& p : parameters)
    if (status == 0)
      status = database_->SQL_BindInputParameter(cnx_, stmt, ++number, p.type, p.size, 0, p.value,
                                                 0, nullptr);
  if (status == 0) status = database_->SQL_Execute(cnx_, stmt);
  if (status == 0)
    status =
        database_->SQL_BindCol(cnx_, stmt, 1, 4 /* SQL_C_LONG */, &found, sizeof found, &indicator);
  if (status == 0) status = database_->SQL_Fetch(cnx_, stmt);
  // Freed after a failed step too; only a closed connection makes this step fall away.
  if (stmt != nullptr && status != QYS_CNX_CLOSED) database_->SQL_FreeStmt(stmt, cnx_);
  if (status != 0 || found <= 0) return false;
  RAS1_TRACE(RAS1_FLOW,
             "The sample %s from %s into \"%s\" is in the warehouse already: not inserted again",
             sampleKeyText_, originnode_.c_str(), schema_->getOutputTableName());
  return true;
}

// Settles the transaction. A good sample gets its log row, passes a last age check and is
// committed; everything else is rolled back and logged separately.
JQXCode JQDBExporter::endProcessSample(JQXCode sampleStatus) {
  RAS1_DECLARE("QYS");
  JQXCode status = sampleStatus;
  // A sample whose commit the agent never learnt of comes again: its rows stay once.
  if (status == 0 && sampleCommittedBefore()) {
    rollbackSample();
    // Auto-commit comes back after the rollback and before the log call, so the row written next
    // is stored on its own and not left in an open transaction.
    setAutoCommit(1);
    rowsSkipped_ = rowsRetrieved_;
    rowsExported_ = 0;
    logWHLOG("The sample is in the warehouse already", schema_->getOutputTableName());
    if (TheGlobalParms != nullptr && TheGlobalParms->alwaysDisconnect()) disconnectCnx();
    // Reported as success although nothing was inserted, since the rows are in the warehouse from
    // the earlier commit.
    return 0;
  }
  if (status == 0) {
    nameSample();  // the log row of the commit carries it
    // The log row goes into the same transaction as the data, so both are stored or neither is.
    // That is what lets sampleCommittedBefore trust a log row as proof of a commit. With the log
    // disabled this returns 0 and the commit goes ahead.
    if (logStatus() != 0) {
      status = JQX_SampleLogStatusError;
      recordError(status, "endProcessSample", __LINE__, "Error Inserting into WAREHOUSELOG");
    } else if (!timedOut(true)) {
      JQXCode committed = commitSample();
      if (committed == 0) {
        RAS1_TRACE(RAS1_FLOW,
                   "Inserted %d rows of data into \"%s\" (%s appl %s)  for \"%s\" , status %u",
                   rowsExported_, object_.c_str(), table_.c_str(), appl_.c_str(),
                   originnode_.c_str(), committed);
        if (JQLoadStatistics* statistics = TheLoadStatistics()) {
          // The sources carry no protocol version yet: the node's per-version counts stay.
          statistics->updateLoadStatistics(0, rowsExported_, originnode_.c_str());
          statistics->updateDBState(1);
        }
        setAutoCommit(1);
      } else {
        rowsExported_ = 0;
        // Goes on into the general failure branch below, which rolls back and restores
        // auto-commit.
        status = JQX_SampleCommitError;
        recordError(status, "endProcessSample", __LINE__, "Commit Error");
      }
    } else {
      static const char* kMessage =
          "Sample data rejected for timeout reason at stage COMMIT EXPORT";
      // Also removes the log row just written, which claimed exported rows. A new one with zero
      // exported rows and the time-out text replaces it.
      rollbackSample();
      setAutoCommit(1);
      rowsExported_ = 0;
      recordError(JQX_ServerTimeout, "endProcessSample", __LINE__, kMessage);
      logWHLOG(kMessage, schema_->getOutputTableName());
      // A status of its own keeps this case out of the next branch, which would roll back and log
      // a second time.
      status = JQX_ServerTimeout_BeforeCommit;
    }
  }
  if (status != 0 && status != JQX_ServerTimeout_BeforeCommit) {
    rowsExported_ = 0;
    rollbackSample();
    setAutoCommit(1);
    if (status == QYS_UTF8_TO_UCS2_FAILED) {
      static const char* kMessage = "Error when translating from UTF8 to UCS2";
      recordError(QYS_UTF8_TO_UCS2_RECORDED, "endProcessSample", __LINE__, kMessage);
      logWHLOG(kMessage, object_.c_str());
    } else if (status != JQX_ServerTimeout) {
      logWHLOG(lastDatabaseError_, object_.c_str());
    }
  }
  // After any failure the connection is closed instead of being reused, so startSession has to
  // open it again.
  if (status != 0 || (TheGlobalParms != nullptr && TheGlobalParms->alwaysDisconnect()))
    disconnectCnx();
  return status;
}

// Returns the result of the disconnect, not the status passed in. After a successful disconnect
// that is QYS_CNX_CLOSED, so the value is still nonzero.
JQXCode JQDBExporter::endBeginSample(JQXCode status) { return status != 0 ? disconnectCnx() : 0; }

JQXCode JQDBExporter::logStatus() {
  RAS1_DECLARE("QYS");
  CopyField(outputTableName_, schema_->getOutputTableName(), 64);
  RAS1_TRACE(RAS1_DETAIL, "Status log outputTableName is \"%s\".", outputTableName_);
  return logWHLOG(nullptr, nullptr);
}

// Writes one log row from the exporter's current counters and stamps. A null message or object
// keeps what the field already holds. A disabled log or a missing connection counts as success, so
// logging cannot block a commit in those cases.
JQXCode JQDBExporter::logWHLOG(const char* message, const char* object) {
  RAS1_DECLARE("QYS");
  if (!WarehouseLogEnabled()) return 0;
  // Driver messages quote row values: the cut keeps whole characters, which the
  // database accepts.
  if (message != nullptr) CopyField(errorMessage_, message, 253);
  if (object != nullptr) CopyField(outputTableName_, object, 64);
  logStmt_ = nullptr;
  if (cnx_ == nullptr) return 0;
  noteLastRecordTime();
  JQXCode status =
      database_->SQL_Prepare(JQSQLInsertStatusLogText(database_->rules()).c_str(), &logStmt_, cnx_);
  if (status == 0) {
    // Taken just before the insert, so the end of the export is the time of the log row and not of
    // the last data row.
    Timestamp(endExportTimestamp_);
    status = bindStatusLogInserts(cnx_);
  }
  if (status == 0) status = insertStatusLogRecord(cnx_);
  if (status != 0)
    RAS1_TRACE(RAS1_ERROR, "Status %u returned for warehouselog  table insert.", status);
  if (status != QYS_CNX_CLOSED && logStmt_ != nullptr) freeStatementHandle(&logStmt_);
  return status;
}

// Binds members, not locals: the values are read when insertStatusLogRecord executes, after this
// method has returned. The array order must match the markers in the insert text.
JQXCode JQDBExporter::bindStatusLogInserts(JQCnxBase* cnx) {
  CopyField(logOriginnode_, originnode_.c_str());
  CopyField(wpSystemName_, TheGlobalParms != nullptr ? TheGlobalParms->getNodeName() : "");
  // An unknown node name is stored as NULL, not as an empty string.
  wpSystemLength_ = wpSystemName_[0] != '\0' ? -3 /* SQL_NTS */ : kNullData;
  struct Parameter {
    int16_t type;
    uint64_t size;
    void* value;
    int64_t* length;
  } parameters[] = {{1, 32, logOriginnode_, nullptr},
                    {1, 64, outputTableName_, nullptr},
                    {1, 16, queueStamp_, nullptr},
                    {1, 16, secondStamp_, nullptr},
                    {1, 16, startExportTimestamp_, nullptr},
                    {1, 16, endExportTimestamp_, nullptr},
                    {2, 0, &rowsExported_, nullptr},
                    {2, 0, &rowsRetrieved_, nullptr},
                    {2, 0, &rowsSkipped_, nullptr},
                    {1, 16, firstRecordTime_, nullptr},
                    {1, 16, lastRecordTime_, nullptr},
                    {7, 254, errorMessage_, nullptr},
                    {7, 32, wpSystemName_, &wpSystemLength_},
                    {7, JQSampleKey::kMaxText, sampleKeyText_, &sampleKeyLength_}};
  uint16_t number = 0;
  for (const Parameter& p : parameters)
    if (JQXCode status = database_->SQL_BindInputParameter(cnx, logStmt_, ++number, p.type, p.size,
                                                           0, p.value, 0, p.length))
      return status;
  return 0;
}

JQXCode JQDBExporter::insertStatusLogRecord(JQCnxBase* cnx) {
  RAS1_DECLARE("QYS");
  RAS1_TRACE(
      RAS1_FLOW,
      "Inserting \"%s\", \"%s\", \"%s\", \"%s\", \"%s\", \"%s\", %d, %d, %d ,\"%s\", \"%s\", "
      "\"%s\", \"%s\" into WAREHOUSELOG",
      logOriginnode_, outputTableName_, queueStamp_, secondStamp_, startExportTimestamp_,
      endExportTimestamp_, rowsExported_, rowsRetrieved_, rowsSkipped_, firstRecordTime_,
      lastRecordTime_, errorMessage_, wpSystemName_);
  return database_->SQL_Execute(cnx, logStmt_);
}

// This and the next two methods treat a missing connection as success, so the sequence in
// endProcessSample can run without one.
JQXCode JQDBExporter::commitSample() {
  RAS1_DECLARE("QYS");
  if (cnx_ == nullptr) return 0;
  JQXCode status = database_->CommitTX(cnx_);
  if (status != 0) RAS1_TRACE(RAS1_ERROR, "Commit Transaction failed");
  return status;
}

JQXCode JQDBExporter::rollbackSample() {
  RAS1_DECLARE("QYS");
  if (cnx_ == nullptr) return 0;
  JQXCode status = database_->RollBackTX(cnx_);
  if (status != 0) RAS1_TRACE(RAS1_ERROR, "The rollback failed");
  return status;
}

JQXCode JQDBExporter::setAutoCommit(int on) {
  RAS1_DECLARE("QYS");
  if (cnx_ == nullptr) return 0;
  JQXCode status = database_->setAutoCommit(cnx_, on);
  if (status != 0) RAS1_TRACE(RAS1_ERROR, "Error Setting AutoCommit");
  return status;
}

// The pointer is cleared even when the driver reports an error, so the same handle is not freed
// twice. Callers check for a null handle first.
JQXCode JQDBExporter::freeStatementHandle(void** stmt) {
  RAS1_DECLARE("QYS");
  JQXCode status = database_ != nullptr ? database_->SQL_FreeStmt(*stmt, cnx_) : 0;
  if (status != 0) RAS1_TRACE(RAS1_ERROR, "Unable to free the statement handle");
  *stmt = nullptr;
  return status;
}

// Statements go first because they belong to the connection. QYS_CNX_CLOSED is the success result
// here, so callers must not read a nonzero value as failure. The pointer cnx_ stays set, which
// lets endSession return the connection to the pool.
JQXCode JQDBExporter::disconnectCnx() {
  RAS1_DECLARE("QYS");
  if (cnx_ == nullptr || database_ == nullptr) return 0;
  if (JQLoadStatistics* statistics = TheLoadStatistics())
    statistics->updateCnxStatistics(QYS_CNX_CLOSED);
  for (void** stmt : {&insertStmt_, &deleteStmt_, &logStmt_, &idStmt_})
    if (*stmt != nullptr) freeStatementHandle(stmt);
  JQXCode status = database_->disconnectDatasource(cnx_);
  if (status != QYS_CNX_CLOSED) RAS1_TRACE(RAS1_ERROR, "Cannot disconnect from the database");
  return status;
}

JQXCode JQDBExporter::execDirect(const char* text, JQSQLStatement statement) {
  if (cnx_ == nullptr) return 0;
  return database_->execDirect(text, cnx_, statement);
}

// For binary input each bound place is filled from the raw record at the column's input offset. In
// other formats the insert runs with whatever the places already hold.
JQXCode JQDBExporter::exportRow() {
  if (cnx_ == nullptr) return 0;
  if (format_ == QYS_FORMAT_BINARY && ioRecord_ != nullptr)
    for (JQExporterColumn* c : schema_->columns())
      if (c->visible() && c->outputData != nullptr)
        std::memcpy(c->outputData, ioRecord_ + c->inputOffset,
                    static_cast<size_t>(c->outputLength));
  return database_->SQL_Execute(cnx_, insertStmt_);
}

// Prints the start of the row buffer in hexadecimal, limited to the shorter of row length and
// buffer size. Each byte takes three characters, so the value 10 appears as "0A " and the
// four-byte scratch array has room for the terminator.
void JQDBExporter::dumpRowData() const {
  RAS1_DECLARE("QYS");
  if (!parmmarkBuff_ || schema_ == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Unable to dump data buffer.");
    return;
  }
  RAS1_TRACE(RAS1_ERROR, "Data buffer, rows retrieved: %u, skipped: %u, exported: %u",
             rowsRetrieved_, rowsSkipped_, rowsExported_);
  int32_t length = std::min(schema_->getOutputRowLength(), parmmarkLen_);
  std::string hex;
  for (int32_t i = 0; i < length; ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, "%02X ", parmmarkBuff_[static_cast<size_t>(i)]);
    hex += byte;
  }
  RAS1_TRACE(RAS1_ERROR, "%s", hex.c_str());
}

void JQDBExporter::PrintSelf() const {
  RAS1_DECLARE("QYS");
  RAS1_Printf(&RAS1__EPB_, __LINE__, "JQDBExporter \t(obj 0x%p) \n",
              static_cast<const void*>(this));
  RAS1_Printf(&RAS1__EPB_, __LINE__,
              "\toutputTableName=%s,odbcBase=0x%p,parmmarkBuff=0x%p,parmmarkLen=%d,\n",
              outputTableName_, static_cast<const void*>(database_),
              static_cast<const void*>(parmmarkBuff_.get()), parmmarkLen_);
  RAS1_Printf(&RAS1__EPB_, __LINE__,
              "\tstartExportTimestamp=%s,writetimeBuffer=%s,globalTimestampBuffer=%s,\n",
              startExportTimestamp_, writetimeBuffer_ != nullptr ? "set" : "NULL",
              globalTimestampBuffer_ != nullptr ? "set" : "NULL");
  RAS1_Printf(&RAS1__EPB_, __LINE__,
              "\tfirstRecordTime=%s,lastRecordTime=%s,lastWritetime=%s,lastGlobalTimestamp=%s\n",
              firstRecordTime_, lastRecordTime_, "", "");
}
