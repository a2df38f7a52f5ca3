// The array-insert exporter: batches of rows laid side by side and inserted with one
// execute each (ODBC row-wise parameter binding).
#include "qysdb/row_exporter.h"

#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "multi_row_insert.h"
#include "qfn/ras1.h"
#include "qys/settings.h"
#include "qysdb/load_statistics.h"

namespace {

std::atomic<bool> arrayInsertUsable{true};
// The whole array buffer of one export stays below this; wider rows make smaller batches.
constexpr size_t kArrayBufferCap = 64u << 20;

size_t AlignedTo8(size_t offset) { return (offset + 7) & ~static_cast<size_t>(7); }

int32_t MaximumRowsOfProcess() {
  static std::once_flag once;
  static int32_t rows = 1000;
  std::call_once(once,
                 [] { rows = JQArrayMaximumRows(getEnvString("QYS_MAX_ROW_COUNT", "1000")); });
  return rows;
}

}  // namespace

int32_t JQArrayMaximumRows(const char* setting) {
  if (setting == nullptr) return 1000;
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(setting, &end, 10);
  if (end == setting || *end != '\0' || errno != 0 || value < 1) return 1000;
  return value > 1000 ? 1000 : static_cast<int32_t>(value);
}

bool JQArrayInsertUsable() { return arrayInsertUsable.load(); }
void JQArrayInsertMarkUnusable() { arrayInsertUsable.store(false); }

JQArrayRowLayout JQArrayLayoutOf(const ColumnSchema& schema) {
  JQArrayRowLayout layout;
  size_t cursor = 0;
  for (JQExporterColumn* c : schema.columns()) {
    if (!c->visible()) continue;
    size_t size = 0;
    if (c->flags & (QYS_COL_NUMERIC_TEXT | QYS_COL_WIDE))
      size = static_cast<size_t>(std::max<int32_t>(c->displayLength, 0));
    else if (c->flags & QYS_COL_LONGVARCHAR)
      size = static_cast<size_t>(std::max<int16_t>(c->dataLength, 0)) + 1;
    else  // the row transfer ends fixed text with a NUL when the schema asks for one
      size = static_cast<size_t>(std::max<int32_t>(c->outputLength, 0)) +
             ((schema.getFlags() & QYS_SCH_NUL_AFTER) ? 1 : 0);
    size_t value = cursor;
    size_t indicator = AlignedTo8(value + size);
    int64_t length = c->exported() ? JQSQLParameterLength(*c) : SQL_NULL_DATA;
    layout.places.push_back({c, value, size, indicator, length});
    cursor = indicator + sizeof(int64_t);
  }
  layout.rowSize = AlignedTo8(cursor);
  return layout;
}

JQODBCRowExporter::JQODBCRowExporter(JQExporterParameters* parameters) : JQDBExporter(parameters) {}

JQODBCRowExporter::~JQODBCRowExporter() { parmmarkBuff_.reset(); }

JQXCode JQODBCRowExporter::buildInsertParmmarkers(JQCnxBase*) { return 0; }

JQXCode JQODBCRowExporter::processData() {
  batchSizes_.clear();
  if (!rowByRow_ && JQArrayInsertUsable()) {
    JQXCode status = processArray();
    if (!rowByRow_) return status;
  }
  // Row at a time: the database exporter's own buffer, binding and execute per row.
  rowByRow_ = true;
  if (JQXCode status = JQDBExporter::buildInsertParmmarkers(cnx_)) return status;
  return JQDBExporter::processData();
}

JQXCode JQODBCRowExporter::processArray() {
  RAS1_DECLARE("QYS");
  rowsRetrieved_ = 0;
  rowCount_ = source_->getRowCount();
  JQArrayRowLayout layout = JQArrayLayoutOf(*schema_);
  size_t rowSize = layout.rowSize;
  size_t maximumRows = static_cast<size_t>(MaximumRowsOfProcess());
  if (rowSize * maximumRows > kArrayBufferCap)
    maximumRows = std::max<size_t>(1, kArrayBufferCap / rowSize);
  std::unique_ptr<SQLUSMALLINT[]> statuses(new (std::nothrow) SQLUSMALLINT[maximumRows]());
  if (!statuses) {
    RAS1_TRACE(RAS1_ERROR, "Could not allocate the status array for the row wise insert.");
    return JQX_NoMemory;
  }
  SQLULEN processed = 0;
  JQXCode status = database_->SQL_SetStmtAttr(insertStmt_, cnx_, SQL_ATTR_PARAM_BIND_TYPE,
                                              reinterpret_cast<void*>(rowSize), 0);
  if (status != 0) {
    // The driver takes no row-wise binding: this process inserts row by row from now on.
    JQArrayInsertMarkUnusable();
    rowByRow_ = true;
    return status;
  }
  status =
      database_->SQL_SetStmtAttr(insertStmt_, cnx_, SQL_ATTR_PARAM_STATUS_PTR, statuses.get(), 0);
  if (status == 0)
    status =
        database_->SQL_SetStmtAttr(insertStmt_, cnx_, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0);
  if (status != 0) return status;
  parmmarkBuff_.reset(new (std::nothrow) uint8_t[rowSize * maximumRows]);
  if (!parmmarkBuff_) return JQX_NoMemory;
  parmmarkLen_ = static_cast<int32_t>(std::min<size_t>(rowSize * maximumRows, INT32_MAX));
  arrayBoundRow_ = 0;
  JQMultiRowInsert multiRow(*this, database_, cnx_, schema_, layout, parmmarkBuff_.get(),
                            maximumRows);

  bool bound = false;
  bool lastBatch = false;
  while (status == 0 && !lastBatch) {
    std::memset(parmmarkBuff_.get(), 0, rowSize * maximumRows);
    size_t rowsInBatch = 0;
    while (rowsInBatch < maximumRows) {
      uint8_t* row = parmmarkBuff_.get() + rowsInBatch * rowSize;
      uint16_t number = 0;
      for (const JQArrayRowLayout::Place& place : layout.places) {
        JQExporterColumn* c = place.column;
        c->outputData = row + place.valueOffset;
        std::memcpy(row + place.indicatorOffset, &place.indicator, sizeof place.indicator);
        if (c->propertyName == "WRITETIME") writetimeBuffer_ = c->outputData;
        if (c->propertyName == "Global_Timestamp") globalTimestampBuffer_ = c->outputData;
        ++number;
        if (bound) continue;
        status = database_->SQL_BindInputParameter(
            cnx_, insertStmt_, number, c, reinterpret_cast<int64_t*>(row + place.indicatorOffset));
        if (status != 0) {
          RAS1_TRACE(RAS1_ERROR, "The following column could not be bound.");
          break;
        }
        RAS1_TRACE(0x40, "The following column was successfully bound.");
      }
      if (status != 0) break;
      if (!bound) {
        bound = true;
        schema_->setFlags(QYS_SCH_OUTPUT_BOUND);
      }
      status = source_->fetch();
      if (status != 0) {
        if (status != JQX_EndOfData)
          RAS1_TRACE(RAS1_ERROR, "Fetching record data from the source object failed.");
        break;
      }
      ++rowsInBatch;
      ++rowsRetrieved_;
      status = processRecord();
      if (status != 0) {
        RAS1_TRACE(RAS1_ERROR, "processRecord failed, status is %u", status);
        RAS1_TRACE(RAS1_ERROR,
                   "Printing error column defs for: \n\tsourceOriginnode=%s, objectName=%s",
                   originnode_.c_str(), object_.c_str());
        schema_->PrintSelf(true);
        break;
      }
    }
    if (status == JQX_EndOfData) {
      RAS1_TRACE(0x40, "The end of the data source has been reached. There were %d rows of data.",
                 static_cast<int>(rowsInBatch));
      status = 0;
      lastBatch = true;
    }
    if (status != 0 || rowsInBatch == 0) break;
    // Multi-row statements where the database takes them; the array insert from the first
    // row they did not insert.
    size_t inserted = 0;
    switch (multiRow.insertBatch(rowsInBatch, &inserted)) {
      case JQMultiRowInsert::Result::inserted:
        break;
      case JQMultiRowInsert::Result::failed:
        status = arrayInsert(layout, inserted, rowsInBatch, statuses.get(), &processed);
        break;
      case JQMultiRowInsert::Result::miscounted:
        rowsSkipped_ += static_cast<int32_t>(rowsInBatch);
        status = JQX_InvalidParameter;
        break;
    }
    if (status != 0) break;
    batchSizes_.push_back(static_cast<int32_t>(rowsInBatch));
  }
  // The driver keeps these addresses no longer than this export's statement.
  RAS1_TRACE(0x02,
             "rows retrieved = %d for: \n\tsourceOriginnode=%s, objectName=%s tableName=%s appl=%s",
             rowsRetrieved_, originnode_.empty() ? "NULL" : originnode_.c_str(),
             object_.empty() ? "NULL" : object_.c_str(), table_.empty() ? "NULL" : table_.c_str(),
             appl_.empty() ? "NULL" : appl_.c_str());
  if (JQLoadStatistics* statistics = TheLoadStatistics())
    statistics->addTotalRowsRetrieved(rowsRetrieved_);
  return status;
}

JQXCode JQODBCRowExporter::arrayInsert(const JQArrayRowLayout& layout, size_t first,
                                       size_t rowsInBatch, const uint16_t* statuses,
                                       uint64_t* processed) {
  RAS1_DECLARE("QYS");
  JQXCode status = 0;
  // The statement is bound to the batch's first row: the rows from `first` on are its rows.
  if (first != arrayBoundRow_) {
    uint8_t* row = parmmarkBuff_.get() + first * layout.rowSize;
    uint16_t number = 0;
    for (const JQArrayRowLayout::Place& place : layout.places) {
      status = database_->SQL_BindInputParameter(
          cnx_, insertStmt_, ++number, place.column,
          reinterpret_cast<int64_t*>(row + place.indicatorOffset), row + place.valueOffset);
      if (status != 0) {
        RAS1_TRACE(RAS1_ERROR, "The following column could not be bound.");
        return status;
      }
    }
    arrayBoundRow_ = first;
  }
  const size_t rows = rowsInBatch - first;
  status = database_->SQL_SetStmtAttr(insertStmt_, cnx_, SQL_ATTR_PARAMSET_SIZE,
                                      reinterpret_cast<void*>(rows), 0);
  if (status != 0) {
    keepLastDatabaseError();
    return status;
  }
  *processed = 0;
  status = database_->SQL_Execute(cnx_, insertStmt_);
  if (status != 0) {
    // By their places in the batch; the rows before `first` went in already.
    if (::qfn::RAS1_Level(&RAS1__EPB_) & RAS1_DETAIL) {
      for (size_t r = 0; r < first; ++r)
        RAS1_Printf(&RAS1__EPB_, __LINE__, "Export of row %d succeeded.", static_cast<int>(r));
      for (size_t r = 0; r < *processed && r < rows; ++r) {
        const int place = static_cast<int>(first + r);
        switch (statuses[r]) {
          case SQL_PARAM_SUCCESS:
          case SQL_PARAM_SUCCESS_WITH_INFO:
            RAS1_Printf(&RAS1__EPB_, __LINE__, "Export of row %d succeeded.", place);
            break;
          case SQL_PARAM_ERROR:
            RAS1_Printf(&RAS1__EPB_, __LINE__, "Export of row %d failed.", place);
            break;
          case SQL_PARAM_UNUSED:
            RAS1_Printf(&RAS1__EPB_, __LINE__, "Row %d was unused.", place);
            break;
          case SQL_PARAM_DIAG_UNAVAILABLE:
            RAS1_Printf(&RAS1__EPB_, __LINE__, "Row %d has no diagnostic information.", place);
            break;
          default:
            break;
        }
      }
    }
    keepLastDatabaseError();
    rowsSkipped_ += static_cast<int32_t>(rowsInBatch);
    return status;
  }
  if (*processed != rows) {
    rowsSkipped_ += static_cast<int32_t>(rowsInBatch);
    return JQX_InvalidParameter;
  }
  return 0;
}

JQXCode JQODBCRowExporter::processRow() {
  if (rowByRow_) return JQDBExporter::processRow();
  lastDatabaseError_[0] = '\0';
  if (cnx_ == nullptr || writetimeBuffer_ == nullptr || writetimeBuffer_[0] == '\0') return 0;
  noteSampleKey();
  // The row goes in as received; the log's times take the minute.
  char minute[17];
  std::memcpy(minute, writetimeBuffer_, 16);
  std::memcpy(minute + 11, "00000", 5);
  minute[16] = '\0';
  if (std::memcmp(firstRecordTime_, QYS_UNSET_TIMESTAMP, 16) == 0)
    std::memcpy(firstRecordTime_, minute, 17);
  std::memcpy(lastRecordTime_, minute, 17);
  return 0;
}
