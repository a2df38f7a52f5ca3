// Column schema of one exported attribute group: names, types, input and output layout,
// and the conversion of each input row into the output row. Also the column edit list.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "qys/attributes.h"
#include "qys/base.h"

// Output formats.
inline constexpr int32_t QYS_FORMAT_DISPLAY = 1;
inline constexpr int32_t QYS_FORMAT_BINARY = 2;

// Data-source types used by the framework.
inline constexpr int16_t QYS_DS_SMALLINT = 500;
inline constexpr int16_t QYS_DS_INTEGER = 496;
inline constexpr int16_t QYS_DS_CHAR = 452;
inline constexpr int16_t QYS_DS_FLOAT = 480;
inline constexpr int16_t QYS_DS_DOUBLE = 1000;
inline constexpr int16_t QYS_DS_BITSTRING = 1008;
inline constexpr int16_t QYS_DS_UTF8 = 1022;

// Column flags.
inline constexpr uint32_t QYS_COL_INDIRECT = 1u << 31;
inline constexpr uint32_t QYS_COL_HIDDEN = 1u << 30;
inline constexpr uint32_t QYS_COL_NUMERIC_TEXT = 1u << 28;
inline constexpr uint32_t QYS_COL_REMOVED = 1u << 27;
inline constexpr uint32_t QYS_COL_WIDE = 1u << 23;
inline constexpr uint32_t QYS_COL_PAD_REPORTED = 1u << 22;
inline constexpr uint32_t QYS_COL_LONGVARCHAR = 1u << 21;

// Schema flags.
inline constexpr uint32_t QYS_SCH_INPUT_BOUND = 1u << 31;
inline constexpr uint32_t QYS_SCH_OUTPUT_BOUND = 1u << 30;
inline constexpr uint32_t QYS_SCH_EMAIL = 1u << 29;
inline constexpr uint32_t QYS_SCH_NUL_AFTER = 1u << 27;
// Counted-string columns (460, 461) give their text: the database exporter stores it.
inline constexpr uint32_t QYS_SCH_COUNTED_TEXT = 1u << 26;

class JQExporterColumn : public JQExporterAttribute {
 public:
  JQExporterColumn(uint32_t options, int16_t dsType, int16_t sqlType, const char* object, const char* property,
                   const char* table, const char* column, int16_t dataLength, int16_t scale, int16_t precision,
                   int16_t rowOffset);

  uint16_t sequence = 0;
  int16_t dsType = 0;
  int16_t cType = 0;
  int16_t sqlType = 0;
  std::string columnName;
  std::string propertyName;
  std::string outputName;
  int16_t dataLength = 0;
  int16_t inputOffset = 0;
  int16_t outputOffset = 0;
  uint8_t* inputData = nullptr;
  uint8_t* outputData = nullptr;
  int32_t inputLength = 0;
  int32_t outputLength = 0;
  int32_t displayLength = 0;
  uint32_t flags = 0;
  int16_t scale = 0;
  int16_t precision = 0;

  bool visible() const { return !(flags & QYS_COL_HIDDEN); }
  bool exported() const { return !(flags & (QYS_COL_HIDDEN | QYS_COL_REMOVED)); }

 private:
  void convertTypes(const char* table);
};

class ColumnSchema : public JQExporterAttribute {
 public:
  explicit ColumnSchema(int32_t format);
  ColumnSchema(int32_t format, const char* appl, const char* table, const char* object);
  ~ColumnSchema() override;
  ColumnSchema(const ColumnSchema&) = delete;
  ColumnSchema& operator=(const ColumnSchema&) = delete;

  void setNames(int update, const char* appl, const char* table, const char* object);
  JQXCode describeProperty(uint32_t options, int16_t dsType, int16_t sqlType, const char* object,
                           const char* property, const char* appl, const char* table, const char* column,
                           int16_t dataLength, int16_t scale, int16_t precision, int16_t rowOffset,
                           JQExporterColumn** out = nullptr);
  JQXCode bindInputColumns(uint8_t* buffer);
  JQXCode bindOutputColumns(uint8_t* buffer);
  JQXCode transferData();
  // The same conversion of the bound input row, written at out (outputRowLength bytes laid
  // out as the bound output row) instead of into the bound output row: runs of plain
  // columns, contiguous in both rows, are copied at once. For callers that keep the columns
  // bound where bindInputColumns and bindOutputColumns put them; the row exporter, which
  // moves each column's output itself, uses transferData.
  JQXCode transferRowTo(uint8_t* out);

  JQExporterColumn* findColumn(const char* name) const;
  JQExporterColumn* findAllColumn(const char* name, size_t length) const;
  JQExporterColumn* findProperty(const char* name) const;
  JQExporterColumn* findProperty(const char* object, const char* name) const;
  void setConvertNumeric(JQExporterColumn* column);
  void setNotExported(JQExporterColumn* column);
  JQXCode checkDownLevelServer(std::string* oldName, std::string* newName);
  JQXCode checkDownLevelExporter(std::string* oldName, std::string* newName);
  void PrintSelf(bool columns) const;

  const std::vector<JQExporterColumn*>& columns() const { return columns_; }
  const char* getApplName() const { return appl_.c_str(); }
  const char* getTableName() const { return table_.c_str(); }
  const char* getObjectName() const { return object_.c_str(); }
  // The table name written into SQL: the object name until a shorter one replaces it.
  const char* getOutputTableName() const {
    return outputTable_.empty() ? object_.c_str() : outputTable_.c_str();
  }
  void setOutputTableName(const char* name) { outputTable_ = name != nullptr ? name : ""; }
  int32_t getFormat() const { return format_; }
  uint32_t getFlags() const { return flags_; }
  void setFlags(uint32_t bits) { flags_ |= bits; }
  int16_t getColumnCount() const { return columnCount_; }
  int16_t getExportedColumnCount() const { return exportedCount_; }
  int16_t getPropertyCount() const { return propertyCount_; }
  int32_t getInputRowLength() const { return inputRowLength_; }
  int32_t getOutputRowLength() const { return outputRowLength_; }
  int32_t getDisplayRowLength() const { return displayRowLength_; }
  JQExporterColumn* getWriteTime() const { return writeTime_; }
  JQExporterColumn* getTmzDiff() const { return tmzDiff_; }
  JQExporterColumn* getSamples() const { return samples_; }
  JQExporterColumn* getGlobalTimestamp() const { return globalTimestamp_; }

 private:
  void transferDisplay(JQExporterColumn* c);
  JQXCode transferBinary(JQExporterColumn* c);

  // One step of a row's conversion: bytes copied as they stand; text bytes looked at for a
  // NUL, whose columns [first, last) of columns_ are then converted one by one (blanks
  // for the NUL and after it); or one column converted on its own.
  struct RowStep {
    enum Kind { kCopy, kCheckText, kColumn } kind = kCopy;
    const uint8_t* input = nullptr;
    size_t outputOffset = 0;
    size_t length = 0;
    size_t first = 0, last = 0;
  };
  bool isPlainColumn(const JQExporterColumn* c, size_t field) const;
  void planRow();
  JQXCode transferColumnTo(size_t index, uint8_t* out);

  std::vector<JQExporterColumn*> columns_;
  std::string appl_, table_, object_, outputTable_;
  int16_t columnCount_ = 0;
  int32_t format_ = 0;
  JQExporterColumn* writeTime_ = nullptr;
  JQExporterColumn* tmzDiff_ = nullptr;
  JQExporterColumn* samples_ = nullptr;
  JQExporterColumn* globalTimestamp_ = nullptr;
  uint32_t flags_ = 0;
  int16_t exportedCount_ = 0;
  int16_t propertyCount_ = 0;
  int32_t inputRowLength_ = 0;
  int32_t outputRowLength_ = 0;
  int32_t displayRowLength_ = 0;
  // Room a row's conversion reuses: a rewritten text, a wide text.
  std::vector<uint8_t> scratch_;
  std::vector<char> wide_;
  // The steps of transferRowTo, made from the bindings at its first call.
  uint8_t* outputBase_ = nullptr;
  bool rowPlanned_ = false;
  std::vector<RowStep> rowSteps_;
  std::vector<size_t> fieldWidths_;  // by index of columns_, 0 for those not exported
};

// Which attributes of which groups are exported, from a small text file of
// "Group.Attribute" lines ("*" for every attribute of the group).
class ColumnEditList : public virtual JQExporterBase {
 public:
  JQXCode buildList(const char* path);
  bool findTable(const char* table) const;
  bool findColumn(const char* table, const char* column) const;
  JQXCode editColumnList(ColumnSchema* schema) const;
  int validEntries() const { return static_cast<int>(elements_.size()); }
  int lines() const { return lines_; }

 private:
  struct ColumnListElement {
    std::string table;
    std::string column;
  };
  int lines_ = 0;
  std::vector<ColumnListElement> elements_;
  mutable std::mutex mutex_;
};
