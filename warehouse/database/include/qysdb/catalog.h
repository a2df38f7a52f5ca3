// The in-memory catalog of the warehouse: tables of the schema and their columns. The
// lists keep their first record in front and put every later one right behind it, so a
// walk after inserting A, B, C, D yields A, D, C, B; lookups take the first match in that
// order. The lists have no lock of their own: the database object's cache lock guards them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qys/base.h"

inline constexpr size_t QYS_WH_NAME_MAX = 128;

class JQWhColumn : public JQStorage {
 public:
  JQWhColumn() = default;
  JQWhColumn(const char* name, const char* typeName, int16_t sqlType, int32_t size);
  virtual ~JQWhColumn() = default;

  int getWhColumnName(char* destination) const;
  int getWhColumnType(char* destination) const;
  const std::string& name() const { return name_; }
  const std::string& typeName() const { return typeName_; }
  int32_t getSize() const { return size_; }
  int16_t getSQLType() const { return sqlType_; }
  void setName(const char* text);
  void setTypeName(const char* text);
  void setSize(int32_t size) { size_ = size; }
  void setSQLType(int16_t type) { sqlType_ = type; }
  void PrintSelf() const;

 private:
  std::string name_;
  int32_t size_ = 0;
  int16_t sqlType_ = 0;
  std::string typeName_;
};

// The chain shared by both lists: the walk order described above, owning its records.
template <typename Record>
class JQWhChain {
 public:
  // The record now in the list, or null when it could not be stored (the record is then
  // released).
  Record* insert(std::unique_ptr<Record> record) {
    if (!record) return nullptr;
    Record* held = record.get();
    try {
      records_.insert(records_.empty() ? records_.end() : records_.begin() + 1, std::move(record));
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    return held;
  }
  bool empty() const { return records_.empty(); }
  size_t size() const { return records_.size(); }
  // Walk order.
  const std::vector<std::unique_ptr<Record>>& records() const { return records_; }

 protected:
  std::vector<std::unique_ptr<Record>> records_;
};

class JQWhColumn_List : public JQStorage, public JQWhChain<JQWhColumn> {
 public:
  JQWhColumn_List() = default;
  ~JQWhColumn_List();
  // Exact, case-sensitive; the first match in walk order, or null.
  JQWhColumn* queryColumn(const char* name) const;
  void print() const;
};

class JQWhTable : public JQStorage {
 public:
  JQWhTable() = default;
  JQWhTable(const char* schema, const char* name);
  virtual ~JQWhTable() = default;

  int getWhTableName(char* destination) const;
  int getWhTableSchema(char* destination) const;
  const std::string& name() const { return name_; }
  const std::string& schema() const { return schema_; }
  void setName(const char* text);
  void setSchema(const char* text);
  JQWhColumn_List* getColumnList() const { return columns_.get(); }
  void setColumnList(std::unique_ptr<JQWhColumn_List> list) { columns_ = std::move(list); }
  void PrintSelf() const;

 private:
  std::unique_ptr<JQWhColumn_List> columns_;
  std::string name_;
  std::string schema_;
};

class JQWhTable_List : public JQStorage, public JQWhChain<JQWhTable> {
 public:
  JQWhTable_List() = default;
  ~JQWhTable_List();
  // By table name alone (not schema), exact and case-sensitive.
  JQWhTable* queryTable(const char* name) const;
  void print() const;
};
