// The database exporter with array inserts: rows are laid side by side in one parameter
// buffer (row-wise binding) and the INSERT runs once per batch of up to QYS_MAX_ROW_COUNT
// rows. Once a driver refuses row-wise binding, the process inserts row by row.
#pragma once

#include <cstdint>
#include <vector>

#include "qysdb/db_exporter.h"

// Where each value and its length indicator lie in one row of the array buffer.
struct JQArrayRowLayout {
  struct Place {
    JQExporterColumn* column;
    size_t valueOffset;
    size_t valueSize;
    size_t indicatorOffset;
    int64_t indicator;
  };
  std::vector<Place> places;
  size_t rowSize = 0;
};
// The layout of a schema's visible columns: each value area followed by an 8-byte
// aligned SQLLEN indicator; the row size a multiple of 8.
JQArrayRowLayout JQArrayLayoutOf(const ColumnSchema& schema);

// The rows per batch (QYS_MAX_ROW_COUNT: 1 to 1000; above 1000 is 1000; below 1 or not a
// number is 1000).
int32_t JQArrayMaximumRows(const char* setting);
// Whether the array insert is still usable in this process.
bool JQArrayInsertUsable();
// From now on this process inserts row by row (a driver refused row-wise binding).
void JQArrayInsertMarkUnusable();

class JQODBCRowExporter : public JQDBExporter {
 public:
  explicit JQODBCRowExporter(JQExporterParameters* parameters);
  ~JQODBCRowExporter() override;

  JQXCode buildInsertParmmarkers(JQCnxBase* cnx) override;
  JQXCode processData() override;
  JQXCode processRow() override;

  // Executes of the last export and the rows each carried.
  const std::vector<int32_t>& batchSizes() const { return batchSizes_; }

 private:
  JQXCode processArray();
  // The array insert of a laid-out batch's rows from first on; processed is the count the
  // driver reports through the statement.
  JQXCode arrayInsert(const JQArrayRowLayout& layout, size_t first, size_t rowsInBatch,
                      const uint16_t* statuses, uint64_t* processed);
  bool rowByRow_ = false;
  size_t arrayBoundRow_ = 0;  // the row of the buffer the array statement starts at
  std::vector<int32_t> batchSizes_;
};
