// The double's own reader of attribute files ("*.atr"), from the file format: it learns
// each table's columns in row order, so that rows can be shown column by column.
//
// A line is a four-character keyword, one character that is dropped, and a value (leading
// tabs and backspaces before the keyword and blanks after it are skipped; trailing blanks
// and carriage returns are not part of the value). "entr" closes the entry being collected
// and starts the next; the last entry of a file closes at its end. "appl" and "tabl" name
// the application and table of the entries that follow, "name" the attribute ("Group.Name"),
// "colu" the column. Two keywords describe the column's bytes in the row, in the row's
// order: "type" ("char", "ulong", "long", or "timestamp" for a 16-character time stamp
// CYYMMDDHHMMSSmmm) and "leng" (its width in bytes). Other keywords are passed over.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace monitor {

enum class ColumnKind { kText, kUnsigned, kSigned, kTimestamp };

struct ColumnLayout {
  std::string column;     // "SAMPLENO"
  std::string attribute;  // "Sample_Number"
  ColumnKind kind = ColumnKind::kText;
  uint32_t offset = 0;
  uint32_t length = 0;
};

struct TableLayout {
  std::string application;  // "QRM"
  std::string table;        // "RNODESTS"
  std::string group;        // "Node_Status"
  std::vector<ColumnLayout> columns;
  uint32_t size = 0;  // bytes the columns cover
};

// Limits of what the reader accepts. The widest column the suite ships is the SOAP
// engine's snapshot text (XMLDATA, 32,000 bytes).
inline constexpr size_t kMaxColumnWidth = 32768;
inline constexpr size_t kMaxTableColumns = 512;
inline constexpr size_t kMaxTables = 1024;

class AttributeCatalog {
 public:
  // Reads the text of one attribute file; false with the reason (and the line number) when
  // an entry cannot be laid out: no or an unknown type, a width of 0 or above the limit, an
  // integer column not 4 bytes wide, a column of a table without a name.
  bool AddFile(const std::string& text, std::string* error);
  // Reads every file of the directory whose name ends in ".atr" and does not start with a
  // dot; false with the reason when the directory or a file cannot be read.
  bool AddDirectory(const std::string& directory, std::string* error);

  // The layout of a table by its name (case blind), or null.
  const TableLayout* Find(const std::string& table) const;
  size_t size() const { return tables_.size(); }

 private:
  std::map<std::string, TableLayout> tables_;  // by upper-case table name
  std::string last_application_;               // the last file's current application
};

}  // namespace monitor
