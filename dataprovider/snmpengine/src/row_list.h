// Inside the engine: the owning row lists of the configuration tables, their snapshots
// for the MIB handlers, and the removal of one row.
#pragma once

#include <memory>
#include <vector>

namespace gnxhost {

template <typename Row, typename Deleter>
using RowList = std::vector<std::unique_ptr<Row, Deleter>>;

template <typename Row, typename Deleter>
std::vector<Row*> Snapshot(RowList<Row, Deleter>& rows) {
  std::vector<Row*> out;
  out.reserve(rows.size());
  for (auto& r : rows) out.push_back(r.get());
  return out;
}

template <typename Row, typename Deleter>
bool RemoveRow(RowList<Row, Deleter>& rows, const Row* row) {
  for (auto it = rows.begin(); it != rows.end(); ++it)
    if (it->get() == row) {
      rows.erase(it);
      return true;
    }
  return false;
}

}  // namespace gnxhost
