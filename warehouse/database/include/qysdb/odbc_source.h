// A data source whose rows are the result of one SELECT on the warehouse: prepared on a
// pool connection of the process's database object, its result columns described into
// the column schema, the connection given back at close.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qys/source.h"

class JQCnxBase;
class JQODBC;

class JQODBCSource : public JQDataSource {
 public:
  explicit JQODBCSource(JQExporterParameters* parameters);
  ~JQODBCSource() override;

  // 0, or 3 when there is no ODBC database object to read through.
  JQXCode initInstance() override;
  // Each text that is given replaces its field; 0.
  JQXCode specifySQL(const char* appl, const char* table, const char* sql);
  JQXCode startSession(JQDataExporter*, int32_t format) override {
    format_ = format;
    return 0;
  }
  JQXCode endSession() override { return 0; }
  // Prepares the statement, describes its columns and executes it.
  JQXCode open(ColumnSchema** schema) override;
  // 0 for a row, 18 after the last one, or the database's failure.
  JQXCode fetch() override;
  // Frees the statement and gives the connection back; 0.
  JQXCode close(JQXCode status) override;
  JQXCode describeColumns() override;

  const std::string& sql() const { return sql_; }

 private:
  void release();

  JQODBC* database_ = nullptr;
  JQCnxBase* cnx_ = nullptr;
  void* statement_ = nullptr;
  std::string sql_;
  std::vector<uint8_t> fetchBuffer_;
  std::vector<int64_t> indicators_;
};
