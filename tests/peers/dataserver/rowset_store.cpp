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
    return;
  }
  queries_ = std::make_unique<PreparedStatements>(db_);
  lookups_ = std::make_unique<PreparedStatements>(db_);
}

RowsetStore::~RowsetStore() {
  // The kept statements go before the connection they belong to.
  queries_.reset();
  lookups_.reset();
  sqlite3_close(db_);
}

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

const RowsetStore::Rewritten& RowsetStore::RewriteOf(const std::string& text) {
  if (auto known = rewritten_.find(text); known != rewritten_.end()) return known->second;
  if (rewritten_.size() >= kRewrittenKept) rewritten_.clear();
  Rewritten made;
  const std::vector<std::string> nodes = HubDialect::AtNodes(text);
  made.atNode = nodes.empty() ? std::string() : nodes.front();
  made.runnable = dialect_->Rewrite(text);
  made.records = dialect_->Records(text);
  return rewritten_.emplace(text, std::move(made)).first->second;
}

const std::string& RowsetStore::Runnable(const std::string& text) {
  if (dialect_ == nullptr) return text;
  const Rewritten& rewritten = RewriteOf(text);
  atNode_ = rewritten.atNode;
  return rewritten.runnable;
}

bool RowsetStore::Text(uint32_t rowset, std::string* text) {
  text->clear();
  if (db_ == nullptr) return false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (auto made = madeText_.find(rowset); made != madeText_.end()) *text = made->second;
  }
  if (!text->empty()) return true;
  sqlite3_stmt* find = lookups_->Get("SELECT statement FROM rowsets WHERE id = ?");
  if (find == nullptr) return false;
  Reset done(find);
  sqlite3_bind_int64(find, 1, rowset);
  if (sqlite3_step(find) != SQLITE_ROW) return false;
  *text = reinterpret_cast<const char*>(sqlite3_column_text(find, 0));
  return true;
}

bool RowsetStore::Read(uint32_t rowset, std::vector<StoredColumn>* columns,
                       std::vector<StoredRow>* rows) {
  const std::shared_ptr<const RowsetRows> read = Run(rowset, false);
  *columns = read->columns;
  *rows = read->rows;
  return read->known;
}

std::shared_ptr<const RowsetRows> RowsetStore::Rows(uint32_t rowset) { return Run(rowset, true); }

std::shared_ptr<const RowsetRows> RowsetStore::Run(uint32_t rowset, bool opened) {
  auto rows = std::make_shared<RowsetRows>();
  std::string text;
  if (!Text(rowset, &text)) return rows;
  const std::string& runnable = Runnable(text);
  sqlite3_stmt* query = queries_->Get(runnable);
  if (query == nullptr) return rows;
  Reset done(query);
  std::vector<std::string> values;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (auto bound = bindings_.find(rowset); bound != bindings_.end()) values = bound->second;
  }
  const bool changes = !sqlite3_stmt_readonly(query);
  // A statement that changes the file is described only until its markers are bound; one
  // without markers runs once, when its rowset is first read.
  if (writable_ && changes && values.empty()) {
    std::lock_guard<std::mutex> hold(lock_);
    if (sqlite3_bind_parameter_count(query) > 0 || !ranWrites_.insert(rowset).second) {
      rows->known = true;
      return rows;
    }
  }
  // Each binding runs such a statement once, whichever operations read its rowset.
  if (writable_ && changes && !values.empty()) {
    std::lock_guard<std::mutex> hold(lock_);
    bindings_.erase(rowset);
  }
  if (opened && !changes && lastRun_.rows != nullptr && lastRun_.rowset == rowset &&
      lastRun_.writes == writes_ && lastRun_.text == text && lastRun_.values == values)
    return lastRun_.rows;
  for (size_t m = 0; m < values.size(); ++m)
    sqlite3_bind_text(query, static_cast<int>(m + 1), values[m].data(),
                      static_cast<int>(values[m].size()), SQLITE_TRANSIENT);
  const int n = sqlite3_column_count(query);
  for (int i = 0; i < n; ++i) rows->columns.push_back({sqlite3_column_name(query, i), 1});
  int step;
  while ((step = sqlite3_step(query)) == SQLITE_ROW) {
    StoredRow row;
    row.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      const unsigned char* value = sqlite3_column_text(query, i);
      if (value == nullptr) {
        row.emplace_back();
        continue;
      }
      row.emplace_back(std::string(reinterpret_cast<const char*>(value),
                                   static_cast<size_t>(sqlite3_column_bytes(query, i))));
      rows->columns[i].length =
          std::max(rows->columns[i].length, static_cast<uint32_t>(row.back()->size()));
    }
    rows->rows.push_back(std::move(row));
  }
  rows->known = step == SQLITE_DONE;
  if (changes) {
    ++writes_;
    lastRun_ = LastRun();
  } else if (opened) {
    lastRun_ = LastRun{rowset, text, std::move(values), writes_, justMade_ == rowset, rows};
  }
  return rows;
}

uint32_t RowsetStore::Make(const std::string& statement) {
  if (dialect_ != nullptr && record_) {
    record_("SQL " + statement);
    for (const std::string& match : RewriteOf(statement).records) record_("RECORD " + match);
  }
  // A new request runs its query afresh.
  lastRun_ = LastRun();
  justMade_ = 0;
  if (db_ != nullptr) {
    sqlite3_stmt* find = lookups_->Get("SELECT id FROM rowsets WHERE statement = ?");
    if (find != nullptr) {
      Reset done(find);
      sqlite3_bind_text(find, 1, statement.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(find) == SQLITE_ROW) {
        justMade_ = static_cast<uint32_t>(sqlite3_column_int64(find, 0));
        return justMade_;
      }
    }
  }
  std::lock_guard<std::mutex> hold(lock_);
  if (madeText_.size() >= kMadeRowsets) return 0;
  const uint32_t id = nextRowset_++;
  madeText_[id] = statement;
  justMade_ = id;
  return id;
}

bool RowsetStore::ReadForBuffer(uint32_t rowset, uint32_t position,
                                const std::vector<StoredColumn>** columns,
                                const std::vector<StoredRow>** rows) {
  if (position == 0 || rowset != keptRowset_ || keptRowset_ == 0 || kept_ == nullptr) {
    keptRowset_ = rowset;
    kept_ = Rows(rowset);
  }
  *columns = &kept_->columns;
  *rows = &kept_->rows;
  return kept_->known;
}

bool RowsetStore::Changes(uint32_t rowset) {
  std::string text;
  if (!Text(rowset, &text)) return false;
  sqlite3_stmt* query = queries_->Get(Runnable(text));
  return writable_ && query != nullptr && !sqlite3_stmt_readonly(query);
}

int RowsetStore::Markers(uint32_t rowset) {
  std::string text;
  if (!Text(rowset, &text)) return 0;
  sqlite3_stmt* query = queries_->Get(Runnable(text));
  return query == nullptr ? 0 : sqlite3_bind_parameter_count(query);
}

void RowsetStore::Bind(uint32_t rowset, std::vector<std::string> values) {
  // A sample runs the query again, as the opening of a request does; only the first one
  // of a request, with the values its creation ran with, opens what was described.
  if (lastRun_.rowset == rowset) {
    if (lastRun_.opensOnSample && lastRun_.values == values)
      lastRun_.opensOnSample = false;
    else
      lastRun_ = LastRun();
  }
  if (justMade_ == rowset) justMade_ = 0;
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
    // The request's rows go with it.
    if (lastRun_.rowset == rowset) lastRun_ = LastRun();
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
