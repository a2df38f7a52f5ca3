// The export session: the fixed order of stages that moves every row of one source to
// one target, with the target-specific work left to derived classes.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "qys/base.h"
#include "qys/parameters.h"
#include "qys/schema.h"
#include "qys/source.h"

class JQDataExporterCommon : public virtual JQExporterBase {
 public:
  JQDataExporterCommon(int32_t type, JQExporterParameters* parameters);
  ~JQDataExporterCommon() override;
  JQDataExporterCommon(const JQDataExporterCommon&) = delete;
  JQDataExporterCommon& operator=(const JQDataExporterCommon&) = delete;

  virtual JQXCode initInstance() { return 0; }

  void specifyTarget(const char* object, const char* appl, const char* table);
  void setObjectName(const char* object);
  const char* getObjectName() const { return object_.c_str(); }
  const char* getApplName() const { return appl_.c_str(); }
  const char* getTableName() const { return table_.c_str(); }
  const char* getSourceOriginnode() const { return originnode_.c_str(); }
  void setSourceOriginnode(const char* node) { originnode_ = node ? node : ""; }
  int32_t getRowsRetrieved() const { return rowsRetrieved_; }
  int32_t getRowsSkipped() const { return rowsSkipped_; }
  int32_t getRowsExported() const { return rowsExported_; }

 protected:
  int32_t type_ = 0;
  int32_t format_ = 0;
  JQDataSource* source_ = nullptr;
  uint8_t* ioRecord_ = nullptr;  // JQMalloc storage of the derived class
  int32_t rowsRetrieved_ = 0;
  int32_t rowsSkipped_ = 0;
  int32_t rowsExported_ = 0;
  int32_t rowCount_ = 0;
  std::string originnode_;
  ColumnSchema* schema_ = nullptr;  // owned by the source
  JQExporterParameters* parameters_ = nullptr;
  std::string object_, appl_, table_;
};

class JQDataExporter : public JQDataExporterCommon {
 public:
  JQDataExporter(int32_t type, JQExporterParameters* parameters);
  ~JQDataExporter() override = default;

  JQXCode initInstance() override { return 0; }
  virtual JQXCode startSession() = 0;
  virtual JQXCode extractRouteParameters(const uint8_t* request, size_t length) = 0;
  virtual JQXCode endSession() { return 0; }
  virtual JQXCode exportRow() = 0;
  virtual JQXCode exportData(int32_t* rowsOut);
  virtual JQXCode driveExport(JQDataSource* source, int32_t format, int32_t* rowsOut);
  virtual JQXCode processData() { return 0; }
  virtual JQXCode processSample();
  virtual JQXCode beginSample() { return 0; }
  virtual JQXCode processRecord();
  virtual JQXCode processRow() = 0;
  virtual JQXCode endSample() { return 0; }
  virtual JQXCode endProcessSample(JQXCode status);
  // Keeps the failure of beginSample as the export's result.
  virtual JQXCode endBeginSample(JQXCode status) { return status; }
  virtual JQXCode logStatus() { return 0; }

  // The entry every driver calls; distinct from the derived class's startSession().
  JQXCode startSession(JQDataSource* source, int32_t format);
  JQXCode processExport(int32_t* rowsOut);

  void setColumnEditList(ColumnEditList* list) { editList_ = list; }
  int32_t getStatusTimeout() const { return statusTimeout_; }
  const char* getQueueTimestamp() const { return queueStamp_; }
  const char* getSecondTimestamp() const { return secondStamp_; }

 protected:
  int32_t statusTimeout_ = 600;
  time_t queueTime_ = 0;
  char queueStamp_[17] = {};
  time_t secondTime_ = 0;
  char secondStamp_[17] = {};
  ColumnEditList* editList_ = nullptr;
};
