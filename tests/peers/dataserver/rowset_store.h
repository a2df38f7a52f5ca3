// The answers the double gives for rowsets, from an SQLite file opened read-only: table
// rowsets(id INTEGER, statement TEXT) names, for each rowset id, the query whose columns
// and rows the rowset has.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "body_codec.h"

namespace dsdouble {

struct StoredColumn {
  std::string name;
  uint32_t length;  // the longest value, at least 1
};

using StoredRow = std::vector<std::optional<std::string>>;

class RowsetStore {
 public:
  explicit RowsetStore(const std::string& path);
  ~RowsetStore();
  RowsetStore(const RowsetStore&) = delete;
  RowsetStore& operator=(const RowsetStore&) = delete;
  bool ok() const { return db_ != nullptr; }
  // False when the rowset is not in the file or its query fails.
  bool Read(uint32_t rowset, std::vector<StoredColumn>* columns, std::vector<StoredRow>* rows);

 private:
  sqlite3* db_ = nullptr;
};

// Length-prefixed rows: i32 row count, then per row and column an i32 length and the
// characters (a null value has length 0), in the sender's byte order and character set.
std::vector<uint8_t> LengthPrefixedRows(const std::vector<StoredRow>& rows, Sender sender);

}  // namespace dsdouble
