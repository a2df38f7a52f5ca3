// The attribute catalog: for each table of the monitoring applications its qualified
// name, its attribute group and its columns, and for each column its attribute, type,
// scale and value enumeration. One per process, loaded from the attribute files at the
// first WSQL_getCatalog.
//
// Look-ups and column walks take the catalog's lock shared; adding or removing a table or
// a column of a table in the catalog takes it exclusive, so requests may add tables while
// others read.
#pragma once

#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

struct THB1_Table;

class WSQL_Enum {
 public:
  // Keeps whichever half is given and not empty, the shown text first.
  WSQL_Enum(const char* vale, const char* vali);
  WSQL_Enum(const WSQL_Enum&) = default;
  virtual ~WSQL_Enum() = default;

  void addVale(const char* vale);
  void addVali(const char* vali);
  const std::string& getVale() const { return vale_; }
  const std::string& getVali() const { return vali_; }
  bool hasVale() const { return !vale_.empty(); }
  bool hasVali() const { return !vali_.empty(); }

 private:
  std::string vale_;  // the text shown for a value, up to 79 characters
  std::string vali_;  // the value as stored, up to 79 characters
};

using WSQL_EnumList = std::vector<WSQL_Enum>;

class WSQL_Column {
 public:
  WSQL_Column(const char* name, const char* attribute);
  WSQL_Column(const WSQL_Column& other);
  virtual ~WSQL_Column() = default;

  void setType(int type) { type_ = type; }
  void setScale(int scale) { scale_ = scale; }
  void setEnumeration(std::unique_ptr<WSQL_EnumList> list) { enumeration_ = std::move(list); }
  const char* getName() const { return name_.c_str(); }
  // Null when the column has no attribute name.
  const char* getAttributeName() const { return attribute_ ? attribute_->c_str() : nullptr; }
  int getType() const { return type_; }
  int getScale() const { return scale_; }
  const WSQL_EnumList* getEnumerationList() const { return enumeration_.get(); }
  // The shown text of the first pair whose value equals value without regard to case;
  // value itself without a match.
  const char* GetEnumeration(const char* value) const;
  void Dump() const;

 private:
  std::string name_;  // up to 11 characters
  std::unique_ptr<std::string> attribute_;
  int type_ = 2;
  std::unique_ptr<WSQL_EnumList> enumeration_;
  int scale_ = 0;
};

class WSQL_Catalog;

class WSQL_Table {
 public:
  WSQL_Table(const char* name, const char* objectName, const char* fileName);
  // Names (the attribute-file name too), dynamic flag and a copy of every column.
  WSQL_Table(const WSQL_Table& other);
  virtual ~WSQL_Table() = default;
  WSQL_Table& operator=(const WSQL_Table&) = delete;

  const char* getName() const { return name_.c_str(); }
  const char* getObjectName() const { return objectName_.c_str(); }
  const char* getFileName() const { return fileName_.c_str(); }
  // The name behind the first point (the whole name without one).
  const char* getUnqualifiedName() const;
  int getDynamic() const { return dynamic_; }
  void setDynamic(int dynamic) { dynamic_ = dynamic; }

  void addColumn(std::unique_ptr<WSQL_Column> column);
  // Removes and destroys the column; false when it is not this table's.
  bool removeColumn(const WSQL_Column* column);
  size_t columnCount() const;
  // The column at a place, in the order added, or null past the last.
  const WSQL_Column* columnAt(size_t index) const;
  // Without regard to case; null when none.
  const WSQL_Column* findColumn(const char* name) const;
  const WSQL_Column* findColumnByAttribute(const char* attribute) const;
  void Dump(int withColumns) const;

 private:
  friend class WSQL_Catalog;
  std::shared_mutex* lock() const;

  std::string name_;        // application.table, at most 21 characters
  std::string objectName_;  // up to 79 characters
  std::string fileName_;
  std::vector<std::unique_ptr<WSQL_Column>> columns_;
  int dynamic_ = 0;
  WSQL_Catalog* catalog_ = nullptr;  // set while the catalog holds the table
};

class WSQL_Catalog {
 public:
  WSQL_Catalog();
  virtual ~WSQL_Catalog();
  WSQL_Catalog(const WSQL_Catalog&) = delete;
  WSQL_Catalog& operator=(const WSQL_Catalog&) = delete;

  // Exactly this qualified name (case counts), or null.
  WSQL_Table* GetTable(const char* name) const;
  // The first table in key order whose unqualified name equals name exactly.
  WSQL_Table* GetUnqualifiedTable(const char* name) const;
  // The first table in key order whose object name equals name without regard to case.
  WSQL_Table* GetTableByObject(const char* name) const;
  // Takes the table over: 0, or non-zero (the table is destroyed) when its name is there
  // or the insert fails.
  int AddTable(std::unique_ptr<WSQL_Table> table);
  // Destroys the table of this name; 0 or the tree's status.
  int RemoveTable(const char* name);
  // Every table read from this file (without regard to case); the last removal's status.
  int RemoveAttributeFile(const char* fileName);
  void Dump(int withColumns) const;
  // The table names in key order.
  std::vector<std::string> TableNames() const;

 private:
  friend class WSQL_Table;
  template <typename Match>
  WSQL_Table* FirstTable(Match match) const;

  THB1_Table* tree_ = nullptr;
  mutable std::shared_mutex lock_;
};

// The process's catalog, loaded from the attribute files on the first call.
WSQL_Catalog* WSQL_getCatalog();
