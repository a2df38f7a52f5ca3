#include "rowset_store.h"

#include <algorithm>
#include <cctype>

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

RowsetStore::RowsetStore(const std::string& path, bool writable) : writable_(writable) {
  const int flags = writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    sqlite3_close(db_);
    db_ = nullptr;
  }
}

RowsetStore::~RowsetStore() { sqlite3_close(db_); }

bool RowsetStore::UseDialect(const HubDialect* dialect, const std::vector<std::string>& schemas,
                             std::function<void(const std::string&)> record) {
  if (db_ == nullptr) return false;
  const char* file = sqlite3_db_filename(db_, "main");
  std::vector<std::string> names = {"Y7SRV", "SYSTEM"};
  names.insert(names.end(), schemas.begin(), schemas.end());
  for (const std::string& schema : names) {
    for (char c : schema)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    Statement attach(db_, "ATTACH DATABASE ? AS " + schema);
    if (attach.get() == nullptr) return false;
    sqlite3_bind_text(attach.get(), 1, file != nullptr ? file : "", -1, SQLITE_TRANSIENT);
    if (sqlite3_step(attach.get()) != SQLITE_DONE) return false;
  }
  if (sqlite3_create_function(db_, "at_node", 0, SQLITE_UTF8, this, AtNode, nullptr, nullptr) !=
      SQLITE_OK)
    return false;
  dialect_ = dialect;
  record_ = std::move(record);
  return true;
}

void RowsetStore::AtNode(sqlite3_context* context, int, sqlite3_value**) {
  auto* store = static_cast<RowsetStore*>(sqlite3_user_data(context));
  sqlite3_result_text(context, store->atNode_.c_str(), -1, SQLITE_TRANSIENT);
}

std::string RowsetStore::Runnable(const std::string& text) {
  if (dialect_ == nullptr) return text;
  const std::vector<std::string> nodes = HubDialect::AtNodes(text);
  atNode_ = nodes.empty() ? std::string() : nodes.front();
  return dialect_->Rewrite(text);
}

bool RowsetStore::Text(uint32_t rowset, std::string* text) {
  text->clear();
  if (db_ == nullptr) return false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (auto made = madeText_.find(rowset); made != madeText_.end()) *text = made->second;
  }
  if (!text->empty()) return true;
  Statement find(db_, "SELECT statement FROM rowsets WHERE id = ?");
  if (find.get() == nullptr) return false;
  sqlite3_bind_int64(find.get(), 1, rowset);
  if (sqlite3_step(find.get()) != SQLITE_ROW) return false;
  *text = reinterpret_cast<const char*>(sqlite3_column_text(find.get(), 0));
  return true;
}

bool RowsetStore::Read(uint32_t rowset, std::vector<StoredColumn>* columns,
                       std::vector<StoredRow>* rows) {
  columns->clear();
  rows->clear();
  std::string text;
  if (!Text(rowset, &text)) return false;
  Statement query(db_, Runnable(text));
  if (query.get() == nullptr) return false;
  std::vector<std::string> values;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (auto bound = bindings_.find(rowset); bound != bindings_.end()) values = bound->second;
  }
  // A statement that changes the file is described only until its markers are bound; one
  // without markers runs once, when its rowset is first read.
  if (writable_ && !sqlite3_stmt_readonly(query.get()) && values.empty()) {
    std::lock_guard<std::mutex> hold(lock_);
    if (sqlite3_bind_parameter_count(query.get()) > 0 || !ranWrites_.insert(rowset).second)
      return true;
  }
  // Each binding runs such a statement once, whichever operations read its rowset.
  if (writable_ && !sqlite3_stmt_readonly(query.get()) && !values.empty()) {
    std::lock_guard<std::mutex> hold(lock_);
    bindings_.erase(rowset);
  }
  for (size_t m = 0; m < values.size(); ++m)
    sqlite3_bind_text(query.get(), static_cast<int>(m + 1), values[m].data(),
                      static_cast<int>(values[m].size()), SQLITE_TRANSIENT);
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

uint32_t RowsetStore::Make(const std::string& statement) {
  if (dialect_ != nullptr && record_) {
    record_("SQL " + statement);
    for (const std::string& match : dialect_->Records(statement)) record_("RECORD " + match);
  }
  if (db_ != nullptr) {
    Statement find(db_, "SELECT id FROM rowsets WHERE statement = ?");
    if (find.get() != nullptr) {
      sqlite3_bind_text(find.get(), 1, statement.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(find.get()) == SQLITE_ROW)
        return static_cast<uint32_t>(sqlite3_column_int64(find.get(), 0));
    }
  }
  std::lock_guard<std::mutex> hold(lock_);
  if (madeText_.size() >= kMadeRowsets) return 0;
  const uint32_t id = nextRowset_++;
  madeText_[id] = statement;
  return id;
}

bool RowsetStore::ReadForBuffer(uint32_t rowset, uint32_t position,
                                const std::vector<StoredColumn>** columns,
                                const std::vector<StoredRow>** rows) {
  if (position == 0 || rowset != keptRowset_ || keptRowset_ == 0) {
    keptRowset_ = rowset;
    keptKnown_ = Read(rowset, &keptColumns_, &keptRows_);
  }
  *columns = &keptColumns_;
  *rows = &keptRows_;
  return keptKnown_;
}

bool RowsetStore::Changes(uint32_t rowset) {
  std::string text;
  if (!Text(rowset, &text)) return false;
  Statement query(db_, Runnable(text));
  return writable_ && query.get() != nullptr && !sqlite3_stmt_readonly(query.get());
}

int RowsetStore::Markers(uint32_t rowset) {
  std::string text;
  if (!Text(rowset, &text)) return 0;
  Statement query(db_, Runnable(text));
  return query.get() == nullptr ? 0 : sqlite3_bind_parameter_count(query.get());
}

void RowsetStore::Bind(uint32_t rowset, std::vector<std::string> values) {
  std::lock_guard<std::mutex> hold(lock_);
  bindings_[rowset] = std::move(values);
}

uint32_t RowsetStore::MakeRequest(std::vector<uint32_t> rowsets) {
  std::lock_guard<std::mutex> hold(lock_);
  if (requests_.size() >= kMadeRowsets) return 0;
  const uint32_t id = nextRequest_++;
  lastFirstRowset_ = rowsets.empty() ? 0 : rowsets.front();
  requests_[id] = std::move(rowsets);
  return id;
}

uint32_t RowsetStore::FirstRowsetOfLastRequest() {
  std::lock_guard<std::mutex> hold(lock_);
  return lastFirstRowset_;
}

void RowsetStore::ForgetRequest(uint32_t request) {
  std::lock_guard<std::mutex> hold(lock_);
  auto known = requests_.find(request);
  if (known == requests_.end()) return;
  for (uint32_t rowset : known->second) {
    // The file's rowsets stay: only those made for the request go.
    if (madeText_.erase(rowset) == 0) continue;
    positions_.erase(rowset);
    bindings_.erase(rowset);
    ranWrites_.erase(rowset);
    if (keptRowset_ == rowset) keptRowset_ = 0;
  }
  requests_.erase(known);
}

std::vector<uint32_t> RowsetStore::RowsetsOf(uint32_t request) {
  std::lock_guard<std::mutex> hold(lock_);
  auto known = requests_.find(request);
  return known == requests_.end() ? std::vector<uint32_t>{} : known->second;
}

uint32_t& RowsetStore::Position(uint32_t rowset) {
  std::lock_guard<std::mutex> hold(lock_);
  return positions_[rowset];
}

size_t RowsFitting(const std::vector<StoredColumn>& columns, const std::vector<StoredRow>& rows,
                   size_t first, RowLayout layout, size_t capacity) {
  const size_t header = layout == RowLayout::kLengthPrefixed ? 4 : 16;
  size_t used = header, count = 0;
  for (size_t r = first; r < rows.size(); ++r) {
    size_t bytes = 0;
    for (size_t i = 0; i < columns.size(); ++i) {
      const size_t value = i < rows[r].size() && rows[r][i] ? rows[r][i]->size() : 0;
      bytes += layout == RowLayout::kLengthPrefixed ? 4 + value
               : layout == RowLayout::kPlain        ? columns[i].length
                                                    : 4 + value;
    }
    if (layout == RowLayout::kOffsetIndexed) bytes += 2;
    if (count > 0 && used + bytes > capacity) break;
    used += bytes;
    ++count;
  }
  return count;
}

uint32_t ColumnOffset(const std::vector<StoredColumn>& columns, size_t i) {
  uint32_t offset = 0;
  for (size_t k = 0; k < i && k < columns.size(); ++k) offset += columns[k].length;
  return offset;
}

std::vector<uint8_t> RowBuffer(const std::vector<StoredColumn>& columns,
                               const std::vector<StoredRow>& rows, RowLayout layout,
                               Sender sender) {
  // A row buffer is packed: no field is aligned.
  std::vector<uint8_t> out;
  auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
      out.push_back(static_cast<uint8_t>(v >> (sender.bigEndian ? 8 * (bytes - 1 - i) : 8 * i)));
  };
  auto characters = [&](const std::optional<std::string>& value) {
    return !value ? std::string() : sender.ebcdic ? ToEbcdic(*value) : *value;
  };
  if (layout == RowLayout::kLengthPrefixed) {
    put(static_cast<uint32_t>(rows.size()), 4);
    for (const StoredRow& row : rows)
      for (const std::optional<std::string>& value : row) {
        const std::string text = characters(value);
        put(static_cast<uint32_t>(text.size()), 4);
        out.insert(out.end(), text.begin(), text.end());
      }
    return out;
  }
  const uint32_t plainLength = ColumnOffset(columns, columns.size());
  put(0xFFFFFFFF, 4);
  put(layout == RowLayout::kOffsetIndexed ? 0x8000 : 0, 2);
  put(static_cast<uint32_t>(rows.size()), 2);
  put(layout == RowLayout::kPlain ? plainLength : 0, 2);
  out.insert(out.end(), 6, 0);
  for (const StoredRow& row : rows) {
    if (layout == RowLayout::kPlain) {
      for (size_t i = 0; i < columns.size(); ++i) {
        std::string text = i < row.size() && row[i] ? *row[i] : std::string();
        text.resize(columns[i].length, ' ');
        const std::string sent = sender.ebcdic ? ToEbcdic(text) : text;
        out.insert(out.end(), sent.begin(), sent.end());
      }
      continue;
    }
    std::vector<std::string> values;
    for (size_t i = 0; i < columns.size(); ++i)
      values.push_back(characters(i < row.size() ? row[i] : std::nullopt));
    uint32_t at = static_cast<uint32_t>(2 * (columns.size() + 1));
    for (const std::string& value : values) {
      put(at, 2);
      at += 2 + static_cast<uint32_t>(value.size());
    }
    put(at, 2);
    for (const std::string& value : values) {
      put(static_cast<uint32_t>(value.size()), 2);
      out.insert(out.end(), value.begin(), value.end());
    }
  }
  return out;
}

}  // namespace dsdouble
