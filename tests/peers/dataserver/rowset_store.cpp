#include "rowset_store.h"

#include <algorithm>

namespace dsdouble {

namespace {

class Statement {
 public:
  Statement(sqlite3* db, const std::string& text) {
    if (sqlite3_prepare_v2(db, text.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace

RowsetStore::RowsetStore(const std::string& path) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db_);
    db_ = nullptr;
  }
}

RowsetStore::~RowsetStore() { sqlite3_close(db_); }

bool RowsetStore::Read(uint32_t rowset, std::vector<StoredColumn>* columns,
                       std::vector<StoredRow>* rows) {
  columns->clear();
  rows->clear();
  if (db_ == nullptr) return false;
  std::string text;
  {
    Statement find(db_, "SELECT statement FROM rowsets WHERE id = ?");
    if (find.get() == nullptr) return false;
    sqlite3_bind_int64(find.get(), 1, rowset);
    if (sqlite3_step(find.get()) != SQLITE_ROW) return false;
    text = reinterpret_cast<const char*>(sqlite3_column_text(find.get(), 0));
  }
  Statement query(db_, text);
  if (query.get() == nullptr) return false;
  const int n = sqlite3_column_count(query.get());
  for (int i = 0; i < n; ++i) columns->push_back({sqlite3_column_name(query.get(), i), 1});
  int step;
  while ((step = sqlite3_step(query.get())) == SQLITE_ROW) {
    StoredRow row;
    for (int i = 0; i < n; ++i) {
      const unsigned char* value = sqlite3_column_text(query.get(), i);
      if (value == nullptr) {
        row.emplace_back();
        continue;
      }
      row.emplace_back(std::string(reinterpret_cast<const char*>(value),
                                   static_cast<size_t>(sqlite3_column_bytes(query.get(), i))));
      (*columns)[i].length =
          std::max((*columns)[i].length, static_cast<uint32_t>(row.back()->size()));
    }
    rows->push_back(std::move(row));
  }
  return step == SQLITE_DONE;
}

std::vector<uint8_t> LengthPrefixedRows(const std::vector<StoredRow>& rows, Sender sender) {
  const bool bigEndian = sender.bigEndian;
  // A row buffer is packed: no field is aligned.
  std::vector<uint8_t> out;
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i)
      out.push_back(static_cast<uint8_t>(v >> (bigEndian ? 24 - 8 * i : 8 * i)));
  };
  put32(static_cast<uint32_t>(rows.size()));
  for (const StoredRow& row : rows)
    for (const std::optional<std::string>& value : row) {
      const std::string text = !value ? "" : sender.ebcdic ? ToEbcdic(*value) : *value;
      put32(static_cast<uint32_t>(text.size()));
      out.insert(out.end(), text.begin(), text.end());
    }
  return out;
}

}  // namespace dsdouble
