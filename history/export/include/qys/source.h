// The row source of an export session: names, the column schema, one input row per
// fetch, the filter on the time (and row counter) of the last export, the row limit.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "qys/attributes.h"
#include "qys/base.h"
#include "qys/parameters.h"
#include "qys/schema.h"

// Feeds an export with rows through one interface: a subclass supplies the session, open, fetch,
// close and column description, while the base keeps the names, counters, times and limit flag
// they share. open hands the column schema back through its argument, and the status fetch returns
// tells when the rows have run out. The null source implements the same calls without rows; its
// startSession describes the columns first, so that open hands out the schema_ left by that step.
class JQDataExporter;

// One bit of flags_; checkExportLimit tests it and clearExportLimit resets it without touching the
// other bits.
inline constexpr uint32_t QYS_SRC_LIMIT_REACHED = 1u << 31;

// Constructing a source also runs the JQExporterAttribute constructor, which triggers the loading
// of the attribute tables. Both bases are virtual, so the most derived class constructs them.
class JQDataSource : public virtual JQExporterBase, public virtual JQExporterAttribute {
 public:
  explicit JQDataSource(JQExporterParameters* parameters);
  ~JQDataSource() override;
  JQDataSource(const JQDataSource&) = delete;
  JQDataSource& operator=(const JQDataSource&) = delete;

  virtual JQXCode initInstance() = 0;
  virtual JQXCode startSession(JQDataExporter* exporter, int32_t format) = 0;
  virtual JQXCode open(ColumnSchema** schema) = 0;
  virtual JQXCode fetch() = 0;
  virtual JQXCode filterRecord();
  virtual JQXCode close(JQXCode status) = 0;
  virtual JQXCode endSession() = 0;
  virtual JQXCode describeColumns() = 0;
  virtual void dumpFetchBuffer() {}
  // These two defaults succeed without doing anything, so a source with nothing to open or close
  // need not override them.
  virtual JQXCode openSource() { return 0; }
  virtual JQXCode closeSource() { return 0; }

  JQXCode setOriginnode(const char* name);
  void setObjectName(const char* name);
  JQXCode specifyConnectionParameters(const char* object, const char* appl, const char* table);

  // The pointers from these getters point into the strings of this object and go stale when a name
  // is set again.
  const char* getObjectName() const { return object_.c_str(); }
  const char* getApplName() const { return appl_.c_str(); }
  const char* getTableName() const { return table_.c_str(); }
  const char* getOriginnode() const { return originnode_.c_str(); }
  int32_t getRowCount() const { return rowCount_; }
  void setRowCount(int32_t count) { rowCount_ = count; }
  time_t getQueueTime() const { return queueTime_; }
  time_t getSecondTime() const { return secondTime_; }
  void setTimes(time_t queue, time_t second) {
    queueTime_ = queue;
    secondTime_ = second;
  }
  ColumnSchema* getColumnSchema() const { return schema_; }
  JQExporterParameters* getParameters() const { return parameters_; }
  // Reports the flag only and compares no counts, so the status comes back on each call until
  // clearExportLimit.
  JQXCode checkExportLimit() const { return (flags_ & QYS_SRC_LIMIT_REACHED) ? JQX_ExportLimitReached : 0; }
  void clearExportLimit() { flags_ &= ~QYS_SRC_LIMIT_REACHED; }
  int32_t getRowsFetched() const { return rowsFetched_; }
  int32_t getRowsSkipped() const { return rowsSkipped_; }
  int32_t getCorruptedRows() const { return corruptedRows_; }
  const char* getHighTime() const { return highTime_; }
  uint32_t getHighNumber() const { return highNumber_; }
  void setStartMark(const char* time16, uint32_t number);

 protected:
  JQExporterParameters* parameters_ = nullptr;
  std::string serverNode_;
  JQDataExporter* exporter_ = nullptr;
  int32_t format_ = 0;
  ColumnSchema* schema_ = nullptr;
  std::string object_, appl_, table_, originnode_;
  int32_t rowCount_ = 0;
  int32_t rowsFetched_ = 0;
  int32_t rowsSkipped_ = 0;
  int32_t corruptedRows_ = 0;
  uint32_t flags_ = 0;
  const uint8_t* timeFilter_ = nullptr;
  // Sixteen characters of time stamp and a terminating NUL.
  char startTime_[17] = {};
  char highTime_[17] = {};
  const uint8_t* numberFilter_ = nullptr;
  int32_t numberFilterLength_ = 0;
  uint32_t startNumber_ = 0;
  uint32_t highNumber_ = 0;
  time_t queueTime_ = 0;
  time_t secondTime_ = 0;
};

// A source without rows.
class JQNullSource : public JQDataSource {
 public:
  JQNullSource() : JQDataSource(nullptr) {}
  JQXCode initInstance() override { return 0; }
  JQXCode startSession(JQDataExporter*, int32_t) override { return describeColumns(); }
  JQXCode open(ColumnSchema** schema) override {
    *schema = schema_;
    return 0;
  }
  JQXCode fetch() override { return JQX_EndOfData; }
  JQXCode close(JQXCode) override { return 0; }
  JQXCode endSession() override { return 0; }
  JQXCode describeColumns() override;
  // Hides the base's version with three arguments, which a caller holding a JQNullSource can reach
  // only by qualifying it.
  JQXCode specifyConnectionParameters() { return JQDataSource::specifyConnectionParameters(nullptr, nullptr, nullptr); }
};
