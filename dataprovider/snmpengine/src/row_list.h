// Inside the engine: the owning row lists of the configuration tables, their snapshots
// for the MIB handlers, and the removal of one row.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "gnxhost/snmp_values.h"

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

// Inserts a row before the first row with a greater key (`compare` gives <0, 0, >0);
// SNMP_RC_DUPLICATE when a row with the same key is there.
template <typename Row, typename Deleter, typename Compare>
int32_t InsertOrdered(RowList<Row, Deleter>& rows, std::unique_ptr<Row, Deleter> row,
                      Compare compare) {
  auto it = std::lower_bound(rows.begin(), rows.end(), *row,
                             [&](const auto& r, const Row& k) { return compare(*r, k) < 0; });
  if (it != rows.end() && compare(**it, *row) == 0) return SNMP_RC_DUPLICATE;
  rows.insert(it, std::move(row));
  return SNMP_RC_OK;
}

}  // namespace gnxhost
