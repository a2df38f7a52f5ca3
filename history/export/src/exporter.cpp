// The export session driver.
#include "qys/exporter.h"

#include <cstdio>

#include "qfn/ras1.h"
#include "qys/settings.h"

JQDataExporterCommon::JQDataExporterCommon(int32_t type, JQExporterParameters* parameters)
    : type_(type), parameters_(parameters) {}

JQDataExporterCommon::~JQDataExporterCommon() = default;

// Fills only names that are still empty, so a name set before the session wins over the one the
// source reports. Null and empty arguments are ignored.
void JQDataExporterCommon::specifyTarget(const char* object, const char* appl, const char* table) {
  if (object_.empty() && object != nullptr && *object) object_ = object;
  if (appl_.empty() && appl != nullptr && *appl) appl_ = appl;
  if (table_.empty() && table != nullptr && *table) table_ = table;
}

// Replaces a name that is already set, unlike specifyTarget, but a null or empty one cannot erase
// it.
void JQDataExporterCommon::setObjectName(const char* object) {
  RAS1_DECLARE("QYS");
  if (object == nullptr || *object == '\0') {
    RAS1_TRACE(RAS1_DETAIL, "Input parm is NULL. Ignoring request.");
    return;
  }
  object_ = object;
}

JQDataExporter::JQDataExporter(int32_t type, JQExporterParameters* parameters)
    : JQDataExporterCommon(type, parameters) {
  statusTimeout_ = (parameters != nullptr && TheGlobalParms != nullptr) ? TheGlobalParms->getServerStatusTimeout() : 600;
}

// Takes times, names and row count from the source, then calls the startSession without arguments,
// where the e-mail exporter allocates its record. The format is checked before any member changes.
JQXCode JQDataExporter::startSession(JQDataSource* source, int32_t format) {
  if (format != QYS_FORMAT_DISPLAY && format != QYS_FORMAT_BINARY) return JQX_InvalidOutputFormat;
  format_ = format;
  source_ = source;
  queueTime_ = source->getQueueTime();
  secondTime_ = source->getSecondTime();
  genTimestamp2(queueTime_, queueStamp_);
  genTimestamp2(secondTime_, secondStamp_);
  queueStamp_[16] = secondStamp_[16] = '\0';
  specifyTarget(source->getObjectName(), source->getApplName(), source->getTableName());
  rowCount_ = source->getRowCount();
  if (originnode_.empty()) originnode_ = source->getOriginnode();
  return startSession();
}

// The source starts first because it may only then learn its names: a history source can find its
// object name in the metafile, and the exporter copies it afterwards. Once the export has run,
// endSession follows whatever the result, and an export error outranks one from ending.
JQXCode JQDataExporter::driveExport(JQDataSource* source, int32_t format, int32_t* rowsOut) {
  if (JQXCode status = source->startSession(this, format)) return status;
  if (JQXCode status = startSession(source, format)) return status;
  JQXCode status = exportData(rowsOut);
  JQXCode end = endSession();
  return status != 0 ? status : end;
}

JQXCode JQDataExporter::exportData(int32_t* rowsOut) {
  ColumnSchema* schema = nullptr;
  JQXCode status = source_->open(&schema);
  if (status != 0) return status;
  // The column list is edited between open and processExport, since beginSample binds the columns
  // and later changes would miss the bound layout.
  if (editList_ != nullptr && source_->getColumnSchema() != nullptr)
    editList_->editColumnList(source_->getColumnSchema());
  return processExport(rowsOut);
}

// Runs one sample from beginSample to close. All three branches reach the close of the source,
// which gets the status because it decides from it what to do with its data.
JQXCode JQDataExporter::processExport(int32_t* rowsOut) {
  RAS1_DECLARE("QYS");
  JQXCode status = 0;
  schema_ = source_->getColumnSchema();
  rowsRetrieved_ = rowsSkipped_ = rowsExported_ = 0;
  if (schema_ == nullptr || schema_->getPropertyCount() < 1) {
    std::printf("No Valid Property Names Found.  Attribute File Missing?\n");
    status = setError(JQX_NoProperties, JQX_Error, __func__, __LINE__, "No Valid Property Names");
  } else if ((status = beginSample()) != 0) {
    RAS1_TRACE(RAS1_ERROR,
               "Error %u for originnode %s and object %s (table %s appl %s) occurred at the begining of the sample, "
               "before inserting the data",
               status, originnode_.c_str(), object_.c_str(), table_.c_str(), appl_.c_str());
    schema_->PrintSelf(true);
    status = endBeginSample(status);
  } else {
    status = processSample();
    if (status == 0) {
      // Counted before endSample; if that fails, endProcessSample sets the count back to 0.
      rowsExported_ = rowsRetrieved_ - rowsSkipped_;
      status = endSample();
      if (status != 0)
        RAS1_TRACE(RAS1_ERROR, "Error %u happened in endSample for Originnode %s and object %s (table %s appl %s)",
                   status, originnode_.c_str(), object_.c_str(), table_.c_str(), appl_.c_str());
    }
    JQXCode end = endProcessSample(status);
    if (end != 0) {
      RAS1_TRACE(RAS1_ERROR, "Error %u happened in endProcessSample for originnode %s and object %s (table %s appl %s)",
                 end, originnode_.c_str(), object_.c_str(), table_.c_str(), appl_.c_str());
      status = end;
    }
  }
  // An error from close is returned only when the export itself went well, so the first cause is
  // not hidden.
  JQXCode closed = source_->close(status);
  if (status == 0) status = closed;
  if (rowsOut != nullptr) *rowsOut = rowsExported_;
  return status;
}

// Fetches and processes rows until one of the two gives a status other than 0. End of data is the
// normal way out and becomes 0; another fetch error is returned as it is.
JQXCode JQDataExporter::processSample() {
  RAS1_DECLARE("QYS");
  rowsRetrieved_ = 0;
  JQXCode status = 0;
  bool failed = false;
  for (;;) {
    status = source_->fetch();
    if (status != 0) break;
    ++rowsRetrieved_;
    status = processRecord();
    if (status != 0) {
      failed = true;
      break;
    }
  }
  if (failed) {
    // One failed row makes the whole sample count as skipped: if the fifth row fails, five are
    // retrieved and five skipped.
    rowsSkipped_ = rowsRetrieved_;
    RAS1_TRACE(RAS1_ERROR, "processRecord failed, status is %u", status);
    RAS1_TRACE(RAS1_ERROR, "Printing error column defs for: \n\tsourceOriginnode=%s, objectName=%s tableName=%s appl=%s",
               originnode_.c_str(), object_.c_str(), table_.c_str(), appl_.c_str());
    schema_->PrintSelf(true);
  }
  return status == JQX_EndOfData ? 0 : status;
}

// transferData has to come first: it fills the output columns from the fetched row, and processRow
// then reads them.
JQXCode JQDataExporter::processRecord() {
  RAS1_DECLARE("QYS");
  JQXCode status = schema_->transferData();
  if (status == 0) {
    status = processRow();
    if (status != 0) RAS1_TRACE(RAS1_ERROR, "processRow failed, status is %u", status);
  }
  return status;
}

JQXCode JQDataExporter::endProcessSample(JQXCode status) {
  RAS1_DECLARE("QYS");
  if (status != 0) rowsExported_ = 0;
  RAS1_TRACE(RAS1_FLOW, "Exported %d rows of data, status %u - \"%s\" (%s appl %s) \"%s\"", rowsExported_, status,
             originnode_.c_str(), table_.c_str(), appl_.c_str(), object_.c_str());
  return 0;
}
