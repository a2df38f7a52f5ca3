#include "prepared_statements.h"

namespace dsdouble {

sqlite3_stmt* PreparedStatements::Get(const std::string& text) {
  if (auto known = kept_.find(text); known != kept_.end()) return known->second;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_, text.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement);
    return nullptr;
  }
  if (kept_.size() >= kKept) Clear();
  kept_.emplace(text, statement);
  return statement;
}

void PreparedStatements::Clear() {
  for (auto& [text, statement] : kept_) sqlite3_finalize(statement);
  kept_.clear();
}

}  // namespace dsdouble
