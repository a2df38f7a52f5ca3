// Inside the engine: the read-create table machinery every configuration table shares.
// A table is described by a traits type (its row, its columns, its index layout, its
// list operations and its report to the remote configuration operations); the template
// below gives the index coding, the row lookups of the MIB handler, the set phases with
// the RowStatus and StorageType rules, the per-request pending rows kept for undo, and
// the sweeps.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "gnxhost/snmp_host.h"
#include "gnxhost/snmp_registry.h"
#include "gnxhost/snmp_values.h"

namespace gnxhost {

// Row flags of the tables that keep the machinery's marks in one flags octet. A table's
// traits name its own: the flags octet (Flags), the bits kCreated, kEsetDone,
// kCommitDone and kUndoDone in it, the octet and bit of the aging mark (AgingFlags,
// kAgingMark), the complete test (Complete), and the status and requested status fields.
enum : uint8_t {
  kRowCreated = 1,
  kRowEsetDone = 2,
  kRowCommitDone = 4,
  kRowUndoDone = 8,
  kRowCompleteFlag = 16,
  kRowAgingMark = 32,
};

// The traits of a table whose row has row_flags, row_status and requested_status.
template <typename Row>
struct CommonRowState {
  static constexpr uint8_t kCreated = kRowCreated;
  static constexpr uint8_t kEsetDone = kRowEsetDone;
  static constexpr uint8_t kCommitDone = kRowCommitDone;
  static constexpr uint8_t kUndoDone = kRowUndoDone;
  static constexpr uint8_t kAgingMark = kRowAgingMark;
  static uint8_t& Flags(Row& r) { return r.row_flags; }
  static uint8_t& AgingFlags(Row& r) { return r.row_flags; }
  static auto& Status(Row& r) { return r.row_status; }
  static uint8_t& Requested(Row& r) { return r.requested_status; }
  static bool Complete(const Row& r) { return (r.row_flags & kRowCompleteFlag) != 0; }
  // The bits an undo keeps from before it; the others come back from the saved copy.
  static constexpr uint8_t kPhaseMarks = kRowCreated | kRowEsetDone | kRowCommitDone | kRowUndoDone;
};

enum : uint8_t {
  kStatusActive = 1,
  kStatusNotInService = 2,
  kStatusNotReady = 3,
  kStatusCreateAndGo = 4,
  kStatusCreateAndWait = 5,
  kStatusDestroy = 6,
};

enum : uint32_t { kStorageReadOnly = 5 };

// The last phase a table group has seen in the request in progress.
enum : int32_t { kPhaseIdle = 0, kPhaseSet = 1, kPhaseCommit = 3, kPhaseUndo = 4 };

// One part of a table's index inside an instance identifier.
struct IndexPart {
  // kImplied: an IMPLIED string, its octets to the end of the identifier;
  // kImpliedSubtree: an identifier's sub-identifiers to the end, without a count.
  enum Kind { kNumber, kString, kSubtree, kImplied, kImpliedSubtree } kind;
  uint32_t min_length;  // strings: the shortest name a row may have
};

constexpr uint32_t kMaxIndexString = 32;
constexpr uint32_t kMaxOidLength = 128;

// An instance identifier's index as far as it goes: string octets above 255 read as 255.
struct DecodedIndex {
  std::vector<uint32_t> index;
  bool complete = false;    // every part present
  bool extra = false;       // sub-identifiers follow the index
  bool bad = false;         // a string above 32 octets, or a subtree past the identifier limit
  bool short_name = false;  // a string below its part's shortest length
  bool wide_octet = false;  // a string sub-identifier above 255
};

// `used` is the count of sub-identifiers in the identifier before the index. With
// `fill`, parts cut short are completed with zeros (the row a Set creates).
inline DecodedIndex DecodeIndex(const uint32_t* w, uint32_t n, const IndexPart* parts,
                                uint32_t part_count, uint32_t used, bool fill) {
  DecodedIndex d;
  uint32_t i = 0;
  bool partial = false;
  auto take = [&](uint32_t count, bool octets) {
    for (uint32_t k = 0; k < count; ++k) {
      if (i < n) {
        uint32_t v = w[i++];
        if (octets && v > 255) {
          d.wide_octet = true;
          v = 255;
        }
        d.index.push_back(v);
      } else {
        partial = true;
        if (!fill) return;
        d.index.push_back(0);
      }
    }
  };
  for (uint32_t p = 0; p < part_count; ++p) {
    if (i >= n) {
      if (p == 0 || !fill) return d;
      partial = true;
      return d;
    }
    if (parts[p].kind == IndexPart::kImplied) {
      uint32_t count = n - i;
      if (count > kMaxIndexString) {
        d.bad = true;
        return d;
      }
      if (count < parts[p].min_length) d.short_name = true;
      take(count, true);
      break;
    }
    if (parts[p].kind == IndexPart::kImpliedSubtree) {
      if (used + n > kMaxOidLength) {
        d.bad = true;
        return d;
      }
      take(n - i, false);
      break;
    }
    uint32_t v = w[i++];
    d.index.push_back(v);
    switch (parts[p].kind) {
      case IndexPart::kImplied:
      case IndexPart::kImpliedSubtree:
        break;
      case IndexPart::kNumber:
        break;
      case IndexPart::kString:
        if (v > kMaxIndexString) {
          d.bad = true;
          return d;
        }
        if (v < parts[p].min_length) d.short_name = true;
        take(v, true);
        break;
      case IndexPart::kSubtree:
        if (v == 0 || used + i + v > kMaxOidLength) {
          d.bad = v != 0;
          d.short_name = v == 0;
          if (v == 0) break;
          return d;
        }
        take(v, false);
        break;
    }
    if (partial) return d;
  }
  d.complete = true;
  d.extra = i < n;
  return d;
}

// Identifier order: a shorter identifier that is a prefix of the other comes first.
inline int CompareIndex(const std::vector<uint32_t>& a, const uint32_t* b, uint32_t n) {
  uint32_t common = std::min<uint32_t>(static_cast<uint32_t>(a.size()), n);
  for (uint32_t i = 0; i < common; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  if (a.size() == n) return 0;
  return a.size() < n ? -1 : 1;
}

inline bool IntegerValue(const snmpContainer* v, int32_t* out) {
  if (!v || v->smi_type != SNMP_TYPE_INTEGER || v->size_in_use < 1) return false;
  *out = static_cast<int32_t>(snmp_words(v)[0]);
  return true;
}

// The request's error status at its current error index; -1.
inline int32_t RequestFails(snmpHandlerRequest* r, int32_t status) {
  r->error_status = status;
  return SNMP_RC_NOK;
}

// A TestAndIncr advisory lock: a Set must name the current value; the commit advances
// it by one (from 2147483647 to 0); an undo puts the value from before the commit back.
struct TestAndIncr {
  int32_t current = 0;
  int32_t pending = -1;
  int32_t saved = -1;

  void Reset() { pending = saved = -1; }
  int32_t Set(const snmpContainer* v, snmpHandlerRequest* r) {
    int32_t value = 0;
    if (!IntegerValue(v, &value)) return RequestFails(r, 7);
    if (value != current) return RequestFails(r, 12);
    pending = value == INT32_MAX ? 0 : value + 1;
    return SNMP_RC_OK;
  }
  int32_t Commit(snmpHandlerRequest* r) {
    if (pending < 0) return RequestFails(r, 14);
    if (saved < 0) {
      saved = current;
      current = pending;
    }
    return SNMP_RC_OK;
  }
  int32_t Undo(snmpHandlerRequest* r) {
    if (pending < 0) return RequestFails(r, 15);
    if (saved >= 0 && saved != current) current = saved;
    return SNMP_RC_OK;
  }
};

// The rows a Set request touched in one table and a copy of each taken before its first
// change, for undo. A row the request removed keeps its copy, so that an undo can bring
// it back.
template <typename Traits>
class ConfigTable {
 public:
  using Row = typename Traits::Row;
  using Owned = typename Traits::Owned;

  static constexpr uint32_t kMaxPendingRows = 2;

  // The row an instance identifier names (exact), or null.
  static Row* FindExact(const uint32_t* w, uint32_t n, uint32_t used, bool allow_extra = false) {
    DecodedIndex d = DecodeIndex(w, n, Traits::kIndex, Traits::kIndexParts, used, false);
    if (!d.complete || (d.extra && !allow_extra) || d.bad || d.short_name) return nullptr;
    std::vector<uint32_t> key;
    for (Row* row : Traits::Rows()) {
      key.clear();
      Traits::Encode(*row, &key);
      if (key == d.index) return row;
    }
    return nullptr;
  }

  // The first row whose index comes after the given (possibly partial) index.
  static Row* FindNext(const uint32_t* w, uint32_t n, uint32_t used, std::vector<uint32_t>* found) {
    DecodedIndex d = DecodeIndex(w, n, Traits::kIndex, Traits::kIndexParts, used, false);
    if (d.bad) return nullptr;
    Row* best = nullptr;
    std::vector<uint32_t> key;
    for (Row* row : Traits::Rows()) {
      key.clear();
      Traits::Encode(*row, &key);
      if (CompareIndex(key, d.index.data(), static_cast<uint32_t>(d.index.size())) <= 0) continue;
      if (best && CompareIndex(key, found->data(), static_cast<uint32_t>(found->size())) >= 0)
        continue;
      best = row;
      *found = key;
    }
    return best;
  }

  // The row a Set creates for an index that names none: status 0 and the created flag.
  static Row* Create(const uint32_t* w, uint32_t n, uint32_t used, snmpHandlerRequest* r) {
    DecodedIndex d = DecodeIndex(w, n, Traits::kIndex, Traits::kIndexParts, used, true);
    bool extra_ok = Traits::kIgnoresTrailing || !d.extra;
    if (d.index.empty() || d.bad || d.short_name || d.wide_octet || !extra_ok ||
        !Traits::IndexComplete(d.index)) {
      RequestFails(r, 11);  // noCreation
      return nullptr;
    }
    Row* row = Traits::CreateRow(d.index);
    if (!row) {
      RequestFails(r, 5);
      return nullptr;
    }
    Traits::Status(*row) = 0;
    Traits::Flags(*row) |= Traits::kCreated;
    return row;
  }

  // The set phase for one column of a row; on failure the row may be gone.
  static int32_t Set(Row* row, uint32_t column, const snmpContainer* value, snmpHandlerRequest* r) {
    if (!value || value->smi_type != Traits::ColumnType(column)) return RequestFails(r, 7);
    if (row->storage_type == kStorageReadOnly) return RequestFails(r, 17);
    if (!Touch(row)) return RequestFails(r, 13);
    int32_t number = 0;
    if (column == Traits::kStorageColumn) {
      IntegerValue(value, &number);
      if (snmp_check_storage_type_change(static_cast<int32_t>(row->storage_type), number, r) != 0)
        return SNMP_RC_NOK;
      row->storage_type = static_cast<uint8_t>(number);
      return SNMP_RC_OK;
    }
    if (column == Traits::kStatusColumn) {
      IntegerValue(value, &number);
      Traits::Requested(*row) = static_cast<uint8_t>(number);
      if (number <= 0 || number == kStatusNotReady || number > kStatusDestroy)
        return RequestFails(r, 10);
      if (snmp_check_row_status_change(Traits::Status(*row), number,
                                       static_cast<int32_t>(row->storage_type), r) != 0) {
        if (Traits::Status(*row) == 0) RemoveRow(row, false);
        return SNMP_RC_NOK;
      }
      return SNMP_RC_OK;
    }
    return Traits::SetColumn(*row, column, value, r);
  }

  // A row the request is about to change: its phase marks and aging mark cleared and the
  // row entered in the pending rows with a copy; false when no room is left or the copy
  // failed.
  static bool Touch(Row* row) {
    Traits::Flags(*row) &= ~(Traits::kUndoDone | Traits::kEsetDone | Traits::kCommitDone);
    Traits::AgingFlags(*row) &= ~Traits::kAgingMark;
    return Join(row);
  }

  static int32_t EndOfSet(Row* row, snmpHandlerRequest* r) {
    if (Traits::Flags(*row) & Traits::kEsetDone) return SNMP_RC_OK;
    Traits::Flags(*row) |= Traits::kEsetDone;
    if (!(Traits::Flags(*row) & Traits::kCreated) && !Pending(row)) return RequestFails(r, 5);
    if ((Traits::Flags(*row) & Traits::kCreated) && Traits::Requested(*row) == 0)
      Traits::Requested(*row) = kStatusCreateAndWait;
    bool complete = Traits::Complete(*row);
    switch (Traits::Requested(*row)) {
      case kStatusActive:
      case kStatusCreateAndGo:
        if (!complete) return RequestFails(r, 12);
        Traits::Status(*row) = kStatusActive;
        break;
      case kStatusNotInService:
        Traits::Status(*row) = complete ? kStatusNotInService : kStatusNotReady;
        return complete ? SNMP_RC_OK : RequestFails(r, 12);
      case kStatusCreateAndWait:
        Traits::Status(*row) = complete ? kStatusNotInService : kStatusNotReady;
        return SNMP_RC_OK;
      case kStatusDestroy:
        Traits::Status(*row) = kStatusDestroy;
        break;
      default:
        break;
    }
    int32_t status = ReportRow(row, SNMP_OP_ESET);
    return status ? RequestFails(r, status) : SNMP_RC_OK;
  }

  static int32_t Commit(Row* row, snmpHandlerRequest* r) {
    if (Traits::Flags(*row) & Traits::kCommitDone) return SNMP_RC_OK;
    Traits::Flags(*row) |= Traits::kCommitDone;
    if (Traits::Status(*row) != kStatusActive && Traits::Status(*row) != kStatusDestroy)
      return SNMP_RC_OK;
    Traits::Flags(*row) &= ~Traits::kCreated;
    int32_t status = ReportRow(row, SNMP_OP_COMMIT);
    return status ? RequestFails(r, status) : SNMP_RC_OK;
  }

  // Undo of a row the request touched; `row` may be null for a row the request removed,
  // named by its pending entry.
  static int32_t Undo(Row* row, snmpHandlerRequest* r) {
    Entry* entry = Pending(row);
    if (!entry) return SNMP_RC_OK;
    if (Traits::Flags(*row) & Traits::kUndoDone) return SNMP_RC_OK;
    Traits::Flags(*row) |= Traits::kUndoDone;
    return UndoEntry(*entry, r);
  }

  // Undo of the rows the request removed at commit (their entries have no row left).
  static int32_t UndoRemoved(snmpHandlerRequest* r) {
    for (Entry& e : Entries())
      if (!e.row && e.saved) {
        if (int32_t rc = UndoEntry(e, r)) return rc;
      }
    return SNMP_RC_OK;
  }

  // Every row the request touched back as it was (a set phase that failed).
  static void UndoAll(snmpHandlerRequest* r) {
    std::vector<Row*> rows;
    for (Entry& e : Entries()) rows.push_back(e.row);
    for (Row* row : rows)
      if (Entry* e = Pending(row)) UndoEntry(*e, r);
  }

  static void ResetPending() { Entries().clear(); }

  // The table's report operation: the row (or a saved copy of one) handed to its
  // remote configuration reporter with the phase, the outcome as the phase's error
  // status (set and eset keep 1 to 18 and make anything else genErr, commit gives
  // commitFailed, undo undoFailed, cleanup keeps it). A destroyed row whose commit was
  // recorded leaves the table; when the request touched it, its saved copy stays for an
  // undo.
  static int32_t ReportRow(Row* row, uint32_t phase) {
    if (!row) return snmp_phase_error_status(phase, SNMP_RC_NULL_PTR);
    const bool destroy = Traits::Status(*row) == kStatusDestroy;
    int32_t status = snmp_phase_error_status(phase, Traits::Report(*row, phase));
    if (status == 0 && phase == SNMP_OP_COMMIT && destroy) RemoveRow(row, true);
    return status;
  }

  // Mode 1 removes rows that have no status yet; mode 0 ages unfinished rows.
  static void Sweep(int mode) {
    for (Row* row : Traits::Rows()) {
      uint8_t s = Traits::Status(*row);
      if (mode == 1) {
        if (s == 0) RemoveRow(row, false);
        continue;
      }
      if (s != 0 && s != kStatusNotInService && s != kStatusNotReady) {
        Traits::AgingFlags(*row) &= ~Traits::kAgingMark;
        continue;
      }
      if (!(Traits::AgingFlags(*row) & Traits::kAgingMark)) {
        Traits::AgingFlags(*row) |= Traits::kAgingMark;
        continue;
      }
      Traits::Status(*row) = kStatusDestroy;
      // A recorded destroy has removed the row; a refused one goes all the same.
      if (ReportRow(row, SNMP_OP_COMMIT) != 0) RemoveRow(row, false);
    }
  }

 private:
  struct Entry {
    Row* row;
    Owned saved;
  };

  static std::vector<Entry>& Entries() {
    static std::vector<Entry> entries;
    return entries;
  }

  static Entry* Pending(const Row* row) {
    for (Entry& e : Entries())
      if (e.row == row) return &e;
    return nullptr;
  }

  static bool Join(Row* row) {
    if (Pending(row)) return true;
    if (Entries().size() >= kMaxPendingRows) return false;
    Owned saved = Traits::Clone(*row);
    if (!saved) return false;
    Entries().push_back({row, std::move(saved)});
    return true;
  }

  // Removes a row from its list. A row removed by a commit keeps its pending copy for an
  // undo; otherwise the row leaves the pending list too.
  static void RemoveRow(Row* row, bool keep_copy) {
    auto& entries = Entries();
    for (auto it = entries.begin(); it != entries.end(); ++it)
      if (it->row == row) {
        if (keep_copy)
          it->row = nullptr;
        else
          entries.erase(it);
        break;
      }
    Traits::Remove(row);
  }

  static int32_t UndoEntry(Entry& e, snmpHandlerRequest* r) {
    Row* row = e.row;
    if (!row) {
      // Removed by this request's commit: the copy goes back into the list.
      int32_t status = ReportRow(e.saved.get(), SNMP_OP_UNDO);
      if (status) return RequestFails(r, status);
      Traits::Insert(std::move(e.saved));
      return SNMP_RC_OK;
    }
    uint8_t s = Traits::Status(*row);
    if (s == 0 || Traits::Status(*e.saved) == 0) {
      if (s != 0 && (Traits::Flags(*row) & Traits::kEsetDone)) {
        int32_t status = ReportRow(e.saved.get(), SNMP_OP_UNDO);
        if (status) return RequestFails(r, status);
      }
      RemoveRow(row, false);
      return SNMP_RC_OK;
    }
    if ((s == kStatusActive || s == kStatusDestroy) && (Traits::Flags(*row) & Traits::kEsetDone)) {
      int32_t status = ReportRow(e.saved.get(), SNMP_OP_UNDO);
      if (status) return RequestFails(r, status);
    }
    uint8_t marks = Traits::Flags(*row) & Traits::kPhaseMarks;
    std::swap(*row, *e.saved);
    Traits::Flags(*row) =
        static_cast<uint8_t>(marks | (Traits::Flags(*row) & ~Traits::kPhaseMarks));
    return SNMP_RC_OK;
  }
};

// The named find- and create-instance operations of a table: the identifier holds the
// index alone (what follows the column sub-identifier).
template <typename Traits>
typename Traits::Row* FindInstance(const snmpContainer* index, int exact) {
  if (index && index->value_rep != SNMP_REP_OID) return nullptr;
  // No identifier: one that ends before the index.
  const uint32_t* w = index ? snmp_words(index) : nullptr;
  uint32_t n = index ? index->size_in_use : 0;
  if (exact) return ConfigTable<Traits>::FindExact(w, n, 0);
  std::vector<uint32_t> found;
  return ConfigTable<Traits>::FindNext(w, n, 0, &found);
}

template <typename Traits>
typename Traits::Row* CreateInstance(const snmpContainer* index, int32_t* error_status) {
  snmpHandlerRequest request{};
  typename Traits::Row* row = nullptr;
  if (!index || index->value_rep != SNMP_REP_OID)
    request.error_status = 11;  // noCreation
  else
    row = ConfigTable<Traits>::Create(snmp_words(index), index->size_in_use, 0, &request);
  if (error_status) *error_status = request.error_status;
  return row;
}

// The named report operation of a table (remote_addr_set ...): the report its set
// phases make, under the engine lock.
template <typename Traits>
int32_t ReportInstance(typename Traits::Row* row, uint32_t phase) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return ConfigTable<Traits>::ReportRow(row, phase);
}

}  // namespace gnxhost
