// The rows of a batch of the array buffer inserted by INSERT statements that carry a list
// of markers per row, for the databases whose drivers run an array of parameter sets as
// one statement per row (the database then parses every row). The values stay bound
// parameters, bound by address to the rows where the array insert lays them out. Each
// statement is prepared and bound once per export, for the rows of the buffer it covers.
//
// A statement that fails leaves none of its rows in (both databases undo a failed statement
// alone) and no error behind: its caller inserts the batch's rows from that statement's
// first on with the array insert, whose failure is reported as it always was. A statement
// covers a multiple of 100 rows where it can, the rows of one script of PostgreSQL's
// driver, so that the array insert then meets the rows in the scripts it would have.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "qysdb/row_exporter.h"

// The most parameter markers the rows of one such statement may carry on the database;
// 0 where the array insert serves.
size_t JQMultiRowParameterLimit(const JQSQLRules& rules);

class JQMultiRowInsert {
 public:
  enum class Result {
    inserted,
    failed,      // a statement failed: the rows before it went in, none from it on
    miscounted,  // the database changed another number of rows than it was given
  };

  // Statements of at most maximumRows rows of the layout, which start at rows.
  JQMultiRowInsert(JQDBExporter& exporter, JQODBC* database, JQCnxBase* cnx, ColumnSchema* schema,
                   const JQArrayRowLayout& layout, uint8_t* rows, size_t maximumRows);
  ~JQMultiRowInsert();
  JQMultiRowInsert(const JQMultiRowInsert&) = delete;
  JQMultiRowInsert& operator=(const JQMultiRowInsert&) = delete;

  // Inserts the first count rows of the buffer; *inserted: the rows that went in. After a
  // failure the export goes on without these statements.
  Result insertBatch(size_t count, size_t* inserted);

 private:
  void* statementFor(size_t first, size_t count);
  Result insertRows(size_t first, size_t count);

  JQDBExporter& exporter_;
  JQODBC* database_;
  JQCnxBase* cnx_;
  ColumnSchema* schema_;
  const JQArrayRowLayout& layout_;
  uint8_t* rows_;
  size_t rowsPerStatement_ = 0;
  bool usable_ = false;
  bool countsRows_ = true;  // the driver reports the rows a statement inserted
  // By the first row and the count of rows they cover.
  std::map<std::pair<size_t, size_t>, void*> statements_;
};
