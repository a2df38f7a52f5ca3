// A row source held in memory: fixed-layout rows of a few columns, as a history file
// holds them, for exports that need many rows, rows made by the test or a clock that moves
// when the rows run out.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qys/source.h"

namespace whpeer {

struct MemoryColumn {
  const char* name;
  int16_t dsType;
  int16_t offset;
  int16_t length;
  const char* column = nullptr;  // the short name, when the name is too long for a table
};

// TMZDIFF, WRITETIME, ORIGINNODE, VALUE and NOTE: 80 bytes a row.
inline std::vector<MemoryColumn> BasicColumns() {
  return {{"TMZDIFF", QYS_DS_INTEGER, 0, 4},
          {"WRITETIME", QYS_DS_CHAR, 4, 16},
          {"ORIGINNODE", QYS_DS_CHAR, 20, 32},
          {"VALUE", QYS_DS_INTEGER, 52, 4},
          {"NOTE", QYS_DS_CHAR, 56, 24}};
}

// One row of BasicColumns (and of layouts that extend it).
inline std::vector<uint8_t> BasicRow(int32_t value, const std::string& writetime,
                                     const std::string& note = "", size_t size = 80) {
  std::vector<uint8_t> row(size, ' ');
  std::memset(row.data(), 0, 4);
  std::memcpy(row.data() + 4, writetime.data(), std::min<size_t>(16, writetime.size()));
  std::memcpy(row.data() + 20, "Primary:HOST:NT", 15);
  for (int i = 0; i < 4; ++i)
    row[52 + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
  std::memcpy(row.data() + 56, note.data(), std::min<size_t>(24, note.size()));
  return row;
}

class MemorySource : public JQDataSource {
 public:
  MemorySource(std::string object, std::vector<MemoryColumn> columns,
               std::vector<std::vector<uint8_t>> rows)
      : JQDataSource(nullptr),
        objectName_(std::move(object)),
        columns_(std::move(columns)),
        rows_(std::move(rows)) {
    setObjectName(objectName_.c_str());
    setOriginnode("Primary:HOST:NT");
  }

  JQXCode initInstance() override { return 0; }
  JQXCode startSession(JQDataExporter*, int32_t format) override {
    format_ = format;
    return describeColumns();
  }
  JQXCode describeColumns() override {
    if (schema_ != nullptr) return 0;
    schema_ = new ColumnSchema(format_, "APP", tableName.c_str(), objectName_.c_str());
    int32_t length = 0;
    for (const MemoryColumn& c : columns_) {
      if (JQXCode status = schema_->describeProperty(
              0, c.dsType, 0, objectName_.c_str(), c.name, "APP", tableName.c_str(),
              c.column != nullptr ? c.column : c.name, c.length, 0, 0, c.offset))
        return status;
      length = std::max<int32_t>(length, c.offset + c.length);
    }
    input_.assign(static_cast<size_t>(length), 0);
    return schema_->bindInputColumns(input_.data());
  }
  JQXCode open(ColumnSchema** schema) override {
    *schema = schema_;
    return 0;
  }
  JQXCode fetch() override {
    if (next_ >= rows_.size()) {
      if (atEnd) atEnd();
      return JQX_EndOfData;
    }
    const std::vector<uint8_t>& row = rows_[next_++];
    std::memcpy(input_.data(), row.data(), std::min(row.size(), input_.size()));
    return 0;
  }
  JQXCode close(JQXCode) override { return 0; }
  JQXCode endSession() override { return 0; }

  std::string tableName = "MEMTAB";
  std::function<void()> atEnd;

 private:
  std::string objectName_;
  std::vector<MemoryColumn> columns_;
  std::vector<std::vector<uint8_t>> rows_;
  std::vector<uint8_t> input_;
  size_t next_ = 0;
};

}  // namespace whpeer
