// Inside the engine: the owning row lists of the configuration tables, their snapshots
// for the MIB handlers, and the removal of one row.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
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

// Where a key sits in an ordered list (`compare` gives <0, 0, >0): 0 with the matching
// row, or SNMP_RC_NOT_FOUND; `preceding` gets the last row below the key (null at the head).
template <typename Row, typename Deleter, typename Compare>
int32_t FindOrdered(RowList<Row, Deleter>& rows, const Row& key, Compare compare, Row** match,
                    Row** preceding) {
  auto it = std::lower_bound(rows.begin(), rows.end(), key,
                             [&](const auto& r, const Row& k) { return compare(*r, k) < 0; });
  bool found = it != rows.end() && compare(**it, key) == 0;
  if (preceding) *preceding = it == rows.begin() ? nullptr : std::prev(it)->get();
  if (match) *match = found ? it->get() : nullptr;
  return found ? SNMP_RC_OK : SNMP_RC_NOT_FOUND;
}

// Links a row in before the first row with a greater key and takes it over; on
// SNMP_RC_DUPLICATE (a row with the same key is there) the caller keeps the row.
template <typename Row, typename Deleter, typename Compare>
int32_t LinkOrdered(RowList<Row, Deleter>& rows, Row* row, Compare compare) {
  auto it = std::lower_bound(rows.begin(), rows.end(), *row,
                             [&](const auto& r, const Row& k) { return compare(*r, k) < 0; });
  if (it != rows.end() && compare(**it, *row) == 0) return SNMP_RC_DUPLICATE;
  rows.emplace(it, row);
  return SNMP_RC_OK;
}

// As LinkOrdered, for a row the caller hands over whatever the outcome.
template <typename Row, typename Deleter, typename Compare>
int32_t InsertOrdered(RowList<Row, Deleter>& rows, std::unique_ptr<Row, Deleter> row,
                      Compare compare) {
  int32_t rc = LinkOrdered(rows, row.get(), compare);
  if (rc == SNMP_RC_OK) row.release();
  return rc;
}

// The row operations every configuration table gives (new, insert, find, remove, first
// and add), over a description `Table` of one table: its `Row` type; `Rows()`, the owning
// list; `Compare(a, b)`, the index order; `KeyPresent(row)`, that every index string with
// a length has octets; `IndexFits(row)`, that the index lengths are in range; and
// `Error()`, the table's last-error word.

// new: the built row, or null with the code kept as the table's last error.
template <typename Table, typename Owned>
typename Table::Row* TableBuilt(int32_t rc, Owned row) {
  if (rc != SNMP_RC_OK) {
    Table::Error() = rc;
    return nullptr;
  }
  return row.release();
}

template <typename Table>
int32_t TableInsert(typename Table::Row* row) {
  if (!row || !Table::KeyPresent(*row)) return SNMP_RC_NULL_PTR;
  if (!Table::IndexFits(*row)) return SNMP_RC_INCORRECT_LENGTH;
  return LinkOrdered(Table::Rows(), row, Table::Compare);
}

template <typename Table>
int32_t TableFind(const typename Table::Row* key, typename Table::Row** match,
                  typename Table::Row** preceding) {
  if (match) *match = nullptr;
  if (preceding) *preceding = nullptr;
  if (!key || !Table::KeyPresent(*key)) return SNMP_RC_NULL_PTR;
  return FindOrdered(Table::Rows(), *key, Table::Compare, match, preceding);
}

template <typename Table>
int32_t TableRemove(const typename Table::Row* key) {
  typename Table::Row* match = nullptr;
  int32_t rc = TableFind<Table>(key, &match, nullptr);
  if (rc != SNMP_RC_OK) return rc;
  RemoveRow(Table::Rows(), match);
  return SNMP_RC_OK;
}

template <typename Table>
typename Table::Row* TableFirst() {
  return Table::Rows().empty() ? nullptr : Table::Rows().front().get();
}

// add: new, then insert; a refused row is freed.
template <typename Table, typename Free>
int32_t TableAdd(typename Table::Row* row, Free free_row) {
  if (!row) return Table::Error();
  int32_t rc = TableInsert<Table>(row);
  if (rc != SNMP_RC_OK) free_row(row);
  return rc;
}

}  // namespace gnxhost
