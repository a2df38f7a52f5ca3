// Multi-row INSERT statements over the rows of the array buffer.
#include "multi_row_insert.h"

#include <algorithm>

#include "qfn/ras1.h"
#include "qysdb/odbc.h"

namespace {

// The rows PostgreSQL's driver sends in one script when it runs an array of parameter sets.
constexpr size_t kScriptRows = 100;

}  // namespace

size_t JQMultiRowParameterLimit(const JQSQLRules& rules) {
  switch (rules.engine) {
    case JQSQLEngine::PostgreSQL:
      // The client library takes the description of a statement's parameters, four bytes
      // each, in a message of at most 30000 bytes; a longer one breaks the connection.
      return 7000;
    case JQSQLEngine::SQLite:
      // Its driver's parameter records take about 200 bytes each.
      return 7000;
    default:
      return 0;
  }
}

JQMultiRowInsert::JQMultiRowInsert(JQDBExporter& exporter, JQODBC* database, JQCnxBase* cnx,
                                   ColumnSchema* schema, const JQArrayRowLayout& layout,
                                   uint8_t* rows, size_t maximumRows)
    : exporter_(exporter),
      database_(database),
      cnx_(cnx),
      schema_(schema),
      layout_(layout),
      rows_(rows) {
  const size_t columns = layout.places.size();
  if (database == nullptr || cnx == nullptr || columns == 0) return;
  rowsPerStatement_ = std::min(maximumRows, JQMultiRowParameterLimit(database->rules()) / columns);
  if (rowsPerStatement_ < maximumRows && rowsPerStatement_ >= kScriptRows)
    rowsPerStatement_ -= rowsPerStatement_ % kScriptRows;
  // One row a statement is what the array insert does anyway.
  usable_ = rowsPerStatement_ > 1;
  // SQLite's driver counts the rows of a statement that begins with WITH as those of a
  // query: none. It inserted them all, or failed.
  countsRows_ = database->rules().engine != JQSQLEngine::SQLite;
}

JQMultiRowInsert::~JQMultiRowInsert() {
  for (auto& [rows, stmt] : statements_) database_->SQL_FreeStmt(stmt, cnx_);
}

void* JQMultiRowInsert::statementFor(size_t first, size_t count) {
  auto found = statements_.find({first, count});
  if (found != statements_.end()) return found->second;
  std::string text;
  if (JQSQLBuildInsertRows(exporter_, database_->rules(), schema_, count, &text) != 0)
    return nullptr;
  void* stmt = nullptr;
  if (!database_->tryPrepare(text, &stmt, cnx_)) return nullptr;
  statements_[{first, count}] = stmt;
  // The last parameter first: the drivers then make room for all of them at once.
  const size_t columns = layout_.places.size();
  for (size_t row = first + count; row-- > first;) {
    uint8_t* at = rows_ + row * layout_.rowSize;
    for (size_t c = columns; c-- > 0;) {
      const JQArrayRowLayout::Place& place = layout_.places[c];
      const auto number = static_cast<uint16_t>((row - first) * columns + c + 1);
      if (!database_->tryBind(stmt, number, *place.column, at + place.valueOffset,
                              reinterpret_cast<int64_t*>(at + place.indicatorOffset)))
        return nullptr;
    }
  }
  return stmt;
}

JQMultiRowInsert::Result JQMultiRowInsert::insertBatch(size_t count, size_t* inserted) {
  RAS1_DECLARE("QYS");
  *inserted = 0;
  Result result = usable_ ? Result::inserted : Result::failed;
  while (result == Result::inserted && *inserted < count) {
    const size_t rows = std::min(rowsPerStatement_, count - *inserted);
    void* stmt = statementFor(*inserted, rows);
    int64_t changed = -1;
    if (stmt == nullptr || !database_->tryExecute(stmt, &changed)) {
      result = Result::failed;
    } else if (countsRows_ && changed >= 0 && static_cast<size_t>(changed) != rows) {
      RAS1_TRACE(RAS1_ERROR, "The insert of %zu rows changed %lld rows", rows,
                 static_cast<long long>(changed));
      result = Result::miscounted;
    } else {
      *inserted += rows;
    }
  }
  if (result != Result::inserted) usable_ = false;
  return result;
}
