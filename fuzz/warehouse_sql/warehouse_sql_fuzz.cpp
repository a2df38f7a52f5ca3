// Fuzz entry of the warehouse SQL texts: an arbitrary schema through name translation and
// the CREATE TABLE, INSERT (of one row and of several), GRANT and CREATE INDEX builders of
// every database kind. A text that is built names exactly the schema's table and columns,
// each read back from its quoted form; a name that cannot be written yields no text at all.
// The same columns through the array-insert row layout: every value area and indicator lies
// inside its row, and rows filled by the row transfer stay inside a buffer of exactly that
// many rows.
//
// Input: a byte choosing the kind (low 3 bits) and the quote (bit 3: blank), a byte of
// name limit, then up to 12 columns of (data type byte, length byte, scale byte, name
// length byte, name bytes); the first name is the table's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "qfuzz/silent_trace.h"
#include "qysdb/row_exporter.h"
#include "qysdb/sql_text.h"

namespace {

const char* const kKinds[] = {"Microsoft SQL Server", "Oracle", "Quarbase",
                              "PostgreSQL",           "SQLite", "Other"};
const int16_t kTypes[] = {452, 453, 496, 500, 2, 480, 1000, 1008, 1022, 448, 392, 460, 1002, 1018};

JQSQLRules Rules(uint8_t choice, uint8_t limit) {
  JQSQLRules r;
  JQSQLDetectKind(kKinds[(choice & 7) % 6], &r);
  r.quote = (choice & 8) ? ' ' : '"';
  r.maxTableNameLength = r.maxColumnNameLength = limit;
  JQSQLSetDatatypeInfo(&r, 1, 254, "CHAR", 0);
  JQSQLSetDatatypeInfo(&r, 4, 10, "INTEGER", 0);
  JQSQLSetDatatypeInfo(&r, 5, 5, "SMALLINT", 0);
  JQSQLSetDatatypeInfo(&r, 8, 15, "DOUBLE", 0);
  JQSQLSetDatatypeInfo(&r, 12, 4000, "VARCHAR", 0);
  JQSQLSetDatatypeInfo(&r, -1, 32700, "LONG VARCHAR", 0);
  JQSQLSetDatatypeInfo(&r, 2, 38, "NUMERIC", 0);
  JQSQLSetDatatypeInfo(&r, -8, 4000, "NCHAR", 0);
  JQSQLSetDatatypeInfo(&r, -9, 4000, "NVARCHAR", 0);
  JQSQLSetDatatypeSpecificInfo(&r);
  return r;
}

// The quoted identifiers of a text, unquoted again, in order.
std::vector<std::string> QuotedNames(const std::string& text, char quote) {
  std::vector<std::string> names;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != quote) continue;
    std::string name;
    for (++i;; ++i) {
      if (i >= text.size()) abort();  // an identifier left open
      if (text[i] == quote) {
        if (i + 1 < text.size() && text[i + 1] == quote) {
          name += quote;
          ++i;
          continue;
        }
        break;
      }
      name += text[i];
    }
    names.push_back(name);
  }
  return names;
}

void Check(JQXCode status, const std::string& text, const JQSQLRules& r,
           const std::set<std::string>& expected) {
  if (status != 0) {
    if (status == QYS_NAME_TOO_LONG && !text.empty()) abort();
    return;
  }
  if (text.find('\0') != std::string::npos) abort();
  if (r.quote == ' ') return;
  for (const std::string& name : QuotedNames(text, r.quote))
    if (expected.count(name) == 0) abort();
}

// Lays three rows into a buffer of exactly three rows and fills each by the row transfer.
void CheckArrayLayout(ColumnSchema& schema, const uint8_t* data, size_t size) {
  JQArrayRowLayout layout = JQArrayLayoutOf(schema);
  if (layout.rowSize % 8 != 0) abort();
  size_t end = 0;
  for (const JQArrayRowLayout::Place& p : layout.places) {
    if (p.valueOffset < end || p.valueOffset + p.valueSize > p.indicatorOffset ||
        p.indicatorOffset % 8 != 0 || p.indicatorOffset + 8 > layout.rowSize)
      abort();
    end = p.indicatorOffset + 8;
  }
  constexpr size_t kRows = 3;
  std::vector<uint8_t> input(static_cast<size_t>(schema.getInputRowLength()) + 1, 0);
  for (size_t i = 0; i < input.size() && i < size; ++i) input[i] = data[size - 1 - i];
  std::unique_ptr<uint8_t[]> rows(new uint8_t[layout.rowSize * kRows]());
  if (schema.bindInputColumns(input.data()) != 0) return;
  schema.setFlags(QYS_SCH_OUTPUT_BOUND);
  for (size_t r = 0; r < kRows; ++r) {
    uint8_t* row = rows.get() + r * layout.rowSize;
    for (const JQArrayRowLayout::Place& p : layout.places) {
      p.column->outputData = row + p.valueOffset;
      std::memcpy(row + p.indicatorOffset, &p.indicator, sizeof p.indicator);
    }
    schema.transferData();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qfuzz::SilenceTrace();
  if (size < 2) return 0;
  JQSQLRules r = Rules(data[0], data[1]);
  size_t at = 2;
  std::vector<std::string> names;
  struct Spec {
    int16_t ds, length, scale;
  };
  std::vector<Spec> specs;
  while (at + 4 <= size && names.size() < 13) {
    Spec s{kTypes[data[at] % (sizeof kTypes / sizeof kTypes[0])],
           static_cast<int16_t>(data[at + 1] + 1), static_cast<int16_t>(data[at + 2] % 4)};
    size_t length = data[at + 3];
    at += 4;
    if (at + length > size) length = size - at;
    names.emplace_back(reinterpret_cast<const char*>(data + at), length);
    at += length;
    specs.push_back(s);
  }
  if (names.size() < 2) return 0;
  std::string table = names.front();
  ColumnSchema schema(QYS_FORMAT_BINARY, "APP", "", table.c_str());
  std::set<std::string> expected = {schema.getOutputTableName(),
                                    std::string(schema.getTableName()) + "_IDX",
                                    std::string(schema.getObjectName()) + "_IDX"};
  int16_t offset = 0;
  for (size_t i = 1; i < names.size(); ++i) {
    schema.describeProperty(0, specs[i].ds, 0, table.c_str(), names[i].c_str(), "APP", "",
                            names[i].c_str(), specs[i].length, specs[i].scale, 0, offset);
    offset = static_cast<int16_t>(offset + specs[i].length);
  }
  JQExporterBase reporter;
  JQXCode status = JQSQLTranslateTables(reporter, r, &schema);
  if (status == 0) status = JQSQLTranslateColumns(reporter, r, &schema, "node", nullptr);
  if (status != 0) return 0;
  expected.insert(schema.getOutputTableName());
  for (JQExporterColumn* c : schema.columns()) expected.insert(c->outputName);
  std::string text;
  JQWhTable catalog("S", schema.getOutputTableName());
  Check(JQSQLBuildCreateTable(reporter, r, &schema, &text, &catalog), text, r, expected);
  Check(JQSQLBuildInsertAll(reporter, r, &schema, &text), text, r, expected);
  std::set<std::string> withRows = expected;
  withRows.insert(JQSQL_INSERT_ROWS_NAME);  // SQLite's form names its rows
  Check(JQSQLBuildInsertRows(reporter, r, &schema, 3, &text), text, r, withRows);
  Check(JQSQLBuildGrantTable(reporter, r, &schema, &text), text, r, expected);
  Check(JQSQLBuildCreateIndex(reporter, r, &schema, {names[1], "WRITETIME"}, &text), text, r,
        expected);
  CheckArrayLayout(schema, data, size);
  return 0;
}
