// Inside the engine: the handler skeleton the configuration tables' MIB handlers share:
// the dispatch of a request by type, the get-next loop, the phases of a TestAndIncr
// scalar and of a table row, and the identifiers relative to a subtree.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "config_table.h"
#include "gnxhost/snmp_registry.h"

namespace gnxhost {

// What one table group gives the skeleton.
struct ConfigGroup {
  const uint32_t* prefix;
  uint32_t prefix_length;
  int32_t* last_phase;
  void (*reset_pending)();
  void (*cleanup)();                                      // every table's sweep with mode 1
  int32_t (*undo_removed)(snmpHandlerRequest*);           // rows removed by this request's commit
  int32_t (*binding)(snmpHandlerRequest*, snmpBinding*);  // get and the set-family phases
  bool (*next)(snmpBinding*, bool* failed);               // the successor inside the subtree
};

// A binding in a group whose tables sit at prefix.table.1.column.index: the table (1 to
// table_count) and column it names, or, when it names no instance of a column, the
// phase's answer (noSuchObject or noSuchInstance for a get, notWritable (6) or
// noCreation (11) otherwise) in answer.
struct NamedColumn {
  uint32_t table = 0;
  uint32_t column = 0;
  bool answered = false;
  int32_t answer = 0;
};
inline NamedColumn NameColumn(snmpHandlerRequest* r, snmpBinding* b, uint32_t prefix_length,
                              uint32_t table_count, const uint32_t* first_column,
                              const uint32_t* last_column) {
  const bool get = r->operation == SNMP_OP_GET;
  const uint32_t* w = snmp_words(b->oid);
  const uint32_t n = b->oid->size_in_use;
  NamedColumn named;
  auto answer = [&](int32_t rc) {
    named.answered = true;
    named.answer = rc;
    return named;
  };
  named.table = n > prefix_length ? w[prefix_length] : 0;
  if (named.table < 1 || named.table > table_count)
    return answer(get ? snmp_no_such_object(r, b, 0) : RequestFails(r, 6));
  named.column = n > prefix_length + 2 ? w[prefix_length + 2] : 0;
  if (n <= prefix_length + 2 || w[prefix_length + 1] != 1 ||
      named.column < first_column[named.table] || named.column > last_column[named.table])
    return answer(get ? snmp_no_such_object(r, b, 0) : RequestFails(r, 11));
  if (n == prefix_length + 3)
    return answer(get ? snmp_no_such_instance(r, b, 0) : RequestFails(r, 11));
  return named;
}

// The sub-identifiers after the subtree; false when the identifier lies after it (an
// identifier before it gives none, which starts the walk).
inline bool RelativeIdentifier(const snmpBinding* b, const ConfigGroup& g,
                               std::vector<uint32_t>* rel) {
  const uint32_t* w = snmp_words(b->oid);
  uint32_t size = b->oid->size_in_use;
  rel->clear();
  for (uint32_t i = 0; i < std::min(size, g.prefix_length); ++i)
    if (w[i] != g.prefix[i]) return w[i] < g.prefix[i];
  if (size > g.prefix_length) rel->assign(w + g.prefix_length, w + size);
  return true;
}

inline bool SetSubtreeIdentifier(snmpBinding* b, const ConfigGroup& g,
                                 const std::vector<uint32_t>& tail) {
  std::vector<uint32_t> words(g.prefix, g.prefix + g.prefix_length);
  words.insert(words.end(), tail.begin(), tail.end());
  snmpContainer* oid =
      snmp_oid_set_array(b->oid, words.data(), static_cast<uint32_t>(words.size()));
  if (!oid) return false;
  b->oid = oid;
  return true;
}

// Where a walk from `rel` meets an object whose instances follow `path`: false when the
// identifier is past the object; else `rest` and `count` give the index to go on from
// (none: from the first instance).
inline bool WalkMeets(const std::vector<uint32_t>& path, const std::vector<uint32_t>& rel,
                      const uint32_t** rest, uint32_t* count) {
  *rest = nullptr;
  *count = 0;
  if (CompareIndex(path, rel.data(), static_cast<uint32_t>(rel.size())) >= 0) return true;
  if (rel.size() <= path.size() || !std::equal(path.begin(), path.end(), rel.begin())) return false;
  *rest = rel.data() + path.size();
  *count = static_cast<uint32_t>(rel.size() - path.size());
  return true;
}

// A set phase that failed undoes what the request did in the group so far: no undo or
// cleanup phase follows for a subtree whose set phase failed.
template <typename... Tables>
void UndoGroupRequest(snmpHandlerRequest* r, void (*reset_pending)()) {
  int32_t status = r->error_status;
  (Tables::UndoAll(r), ...);
  (Tables::Sweep(1), ...);
  reset_pending();
  r->error_status = status;
}

// The phases of a TestAndIncr scalar binding.
inline int32_t SpinLockPhase(TestAndIncr& lock, snmpHandlerRequest* r, snmpBinding* b,
                             int32_t* last_phase, void (*undo_request)(snmpHandlerRequest*)) {
  switch (r->operation) {
    case SNMP_OP_SET:
      *last_phase = kPhaseSet;
      if (lock.Set(b->value, r) == SNMP_RC_OK) return SNMP_RC_OK;
      undo_request(r);
      return SNMP_RC_NOK;
    case SNMP_OP_COMMIT:
      *last_phase = kPhaseCommit;
      return lock.Commit(r);
    case SNMP_OP_UNDO:
      *last_phase = kPhaseUndo;
      return lock.Undo(r);
    default:
      return SNMP_RC_OK;
  }
}

// The phases of a table binding whose index starts at `at`; a missing row is created
// for the set-family phases.
template <typename Traits>
int32_t RowPhase(snmpHandlerRequest* r, snmpBinding* b, uint32_t column, uint32_t at,
                 int32_t* last_phase, void (*undo_request)(snmpHandlerRequest*),
                 bool allow_extra = false) {
  using Table = ConfigTable<Traits>;
  const uint32_t* w = snmp_words(b->oid) + at;
  const uint32_t count = b->oid->size_in_use - at;
  typename Traits::Row* row = Table::FindExact(w, count, at, allow_extra);
  if (r->operation == SNMP_OP_GET) {
    if (!row) return snmp_no_such_instance(r, b, 0);
    return Traits::Get(*row, column, b) ? SNMP_RC_OK : RequestFails(r, 5);
  }
  if (!row && !(row = Table::Create(w, count, at, r))) return SNMP_RC_NOK;
  switch (r->operation) {
    case SNMP_OP_SET:
      *last_phase = kPhaseSet;
      if (Table::Set(row, column, b->value, r) == SNMP_RC_OK) return SNMP_RC_OK;
      undo_request(r);
      return SNMP_RC_NOK;
    case SNMP_OP_ESET:
      return Table::EndOfSet(row, r);
    case SNMP_OP_COMMIT:
      *last_phase = kPhaseCommit;
      return Table::Commit(row, r);
    default:
      *last_phase = kPhaseUndo;
      return Table::Undo(row, r);
  }
}

// The registered handler: resets a finished request's pending state, then serves the
// request by type.
inline int32_t ConfigHandler(const ConfigGroup& g, snmpHandlerRequest* r) {
  if (!r) return SNMP_RC_NOK;
  if (*g.last_phase != kPhaseIdle && snmp_set_state_is_stale(*g.last_phase, r)) g.reset_pending();
  switch (r->operation) {
    case SNMP_OP_GETNEXT: {
      int32_t first_beyond = 0;
      for (uint32_t i = 0; i < r->binding_count; ++i) {
        bool failed = false;
        if (!g.next(&r->bindings[i], &failed)) {
          snmp_end_of_mib_view(&r->bindings[i]);
          if (!first_beyond) first_beyond = static_cast<int32_t>(i + 1);
        } else if (failed) {
          r->error_index = static_cast<int32_t>(i + 1);
          return RequestFails(r, 5);
        }
      }
      if (!first_beyond) return SNMP_RC_OK;
      r->error_index = first_beyond;
      return SNMP_RC_NOT_FOUND;
    }
    case SNMP_OP_CLEANUP:
      g.cleanup();
      return SNMP_RC_OK;
    case SNMP_OP_GET:
    case SNMP_OP_SET:
    case SNMP_OP_ESET:
    case SNMP_OP_COMMIT:
    case SNMP_OP_UNDO:
      break;
    default:
      r->error_index = 1;
      return RequestFails(r, 5);
  }
  if (r->operation == SNMP_OP_UNDO) {
    *g.last_phase = kPhaseUndo;
    r->error_index = 1;
    if (int32_t rc = g.undo_removed(r)) return rc;
  }
  for (uint32_t i = 0; i < r->binding_count; ++i) {
    r->error_index = static_cast<int32_t>(i + 1);
    if (int32_t rc = g.binding(r, &r->bindings[i])) return rc;
  }
  r->error_status = 0;
  r->error_index = 0;
  return SNMP_RC_OK;
}

}  // namespace gnxhost
