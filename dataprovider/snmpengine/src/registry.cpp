// The object registry and the handler toolkit.
#include <algorithm>
#include <memory>
#include <vector>

#include "gnxhost/snmp_host.h"
#include "gnxhost/snmp_registry.h"

namespace gnxhost {

// Maps object identifiers to handlers through a tree with one node per sub-identifier, and gives
// handlers helpers for errors, exception values and SET checks. Registration creates the path and
// puts the handler on its last node; lookup follows an OID down to the first handler, and the walk
// finds the next handler in OID order for a visitor. Both report the depth reached in the
// binding's position. The tree is one shared structure, so the public functions that search or
// change it hold the engine lock. Nodes are not removed, so a node pointer handed out stays valid
// after its handler is cleared.
struct snmpRegistryNode {
  uint16_t flags = 0;
  uint32_t subid = 0;
  uint32_t module_id = 0;
  uint32_t max_bindings = 0;
  // Null on nodes that are only a step on the way to deeper ones, and on nodes whose handler was
  // unregistered.
  snmpHandler handler = nullptr;
  std::vector<std::unique_ptr<snmpRegistryNode>> children;  // ascending sub-identifiers
};

namespace {

// Built on first use and deliberately not destroyed, so it remains usable while static objects are
// torn down at exit. Searches start with its children, so its own sub-identifier is not compared.
snmpRegistryNode& Root() {
  static snmpRegistryNode* root = [] {
    auto* node = new snmpRegistryNode();
    node->subid = 0xFFFFFFFF;
    return node;
  }();
  return *root;
}

snmpRegistryNode* Child(snmpRegistryNode* parent, uint32_t subid) {
  for (auto& c : parent->children) {
    if (c->subid == subid) return c.get();
  }
  return nullptr;
}

// The first arc may be 0 to 2, and the second must be below 40 unless the first is 2: 1.40 is
// refused, 2.999 accepted. Reads the first word unconditionally, so the caller must rule out an
// empty OID beforehand.
bool ValidFirstArcs(const snmpContainer* oid) {
  const uint32_t* w = snmp_words(oid);
  if (w[0] > 2) return false;
  return oid->size_in_use < 2 || w[0] == 2 || w[1] < 40;
}

// Makes room for one more sub-identifier (ten at a time) and appends it.
bool AppendSubid(snmpBinding* b, uint32_t value) {
  if (b->oid->size_in_use >= b->oid->size) {
    snmpContainer* grown = snmp_grow_container(b->oid, 10);
    if (!grown) return false;
    b->oid = grown;
  }
  snmp_words(b->oid)[b->oid->size_in_use++] = value;
  return true;
}

// Looks in one tree level for the first handler at or after the binding's OID and recurses for
// nodes without one. With handlers at 1.3 and 1.5, OID 1.4 becomes 1.5 and the visitor runs at
// position 1. SNMP_RC_NOT_FOUND from the visitor means "go on"; another result ends the walk.
int32_t WalkLevel(snmpRegistryNode* parent, snmpBinding* b, uint32_t pos, snmpWalkVisitor visitor, void* context,
                  snmpRegistryNode** reached) {
  // An OID that ends above this level continues with 0, the smallest sub-identifier. Growing can
  // replace the container, which is why the words are fetched anew through b->oid each time.
  if (b->oid->size_in_use <= pos && !AppendSubid(b, 0)) return SNMP_RC_NOK;
  uint32_t sub = snmp_words(b->oid)[pos];
  auto& children = parent->children;
  size_t i = 0;
  while (i < children.size() && children[i]->subid < sub) ++i;
  if (i == children.size()) return SNMP_RC_NOT_FOUND;
  // Moving to a larger sub-identifier makes the old tail meaningless, so it is cut off. On an
  // exact match the tail stays, because deeper levels or the visitor continue from it.
  if (children[i]->subid > sub) {
    snmp_words(b->oid)[pos] = children[i]->subid;
    b->oid->size_in_use = pos + 1;
  }
  for (;;) {
    snmpRegistryNode* child = children[i].get();
    if (child->handler) {
      b->position = pos;
      int32_t rc = visitor(child, b, context);
      if (rc != SNMP_RC_NOT_FOUND) {
        if (reached) *reached = child;
        return rc;
      }
      // No sibling can follow the largest sub-identifier, so the search returns to the level
      // above.
      if (snmp_words(b->oid)[pos] == 0xFFFFFFFF) return SNMP_RC_NOT_FOUND;
    } else if (!child->children.empty()) {
      int32_t rc = WalkLevel(child, b, pos + 1, visitor, context, reached);
      if (rc == SNMP_RC_OK) return SNMP_RC_OK;
      // Errors from deeper levels come back as SNMP_RC_NOK; the visitor's own code survives only
      // from a handler on the top level of the walk.
      if (rc != SNMP_RC_NOT_FOUND) return SNMP_RC_NOK;
    }
    // The subtree is exhausted: step to the next sibling and start at its beginning by shortening
    // the OID to this level.
    if (++i == children.size()) return SNMP_RC_NOT_FOUND;
    snmp_words(b->oid)[pos] = children[i]->subid;
    b->oid->size_in_use = pos + 1;
  }
}

int32_t SetStatus(snmpHandlerRequest* r, int32_t status) {
  if (r) r->error_status = status;
  return SNMP_RC_NOK;
}

// A GET answers a missing object with an exception value in the binding and succeeds, so the other
// bindings can still be served. Other operations set the error status and return SNMP_RC_NOK.
int32_t Exception(snmpHandlerRequest* r, snmpBinding* b, int32_t status, uint8_t tag) {
  if (!r || r->operation != SNMP_OP_GET) return SetStatus(r, status);
  snmpContainer* v = b->value ? snmp_set_value_container(b->value, nullptr, 0, tag, 0)
                              : snmp_create_value_container(nullptr, 0, tag, 0);
  if (!v) return SetStatus(r, 5);
  // The setter may hand back a different container, so the binding always takes the returned
  // pointer.
  b->value = v;
  v->size_in_use = 0;
  return SNMP_RC_OK;
}

}  // namespace

int32_t snmp_register_object(uint32_t module_id, const snmpContainer* oid, snmpHandler handler, uint32_t max_bindings,
                             uint16_t flags) {
  SnmpEngineLock lock(snmp_engine_mutex());
  if (!oid || oid->value_rep != SNMP_REP_OID || oid->size_in_use == 0 || !ValidFirstArcs(oid)) {
    return SNMP_RC_INVALID_OID;
  }
  snmpRegistryNode* node = &Root();
  for (uint32_t i = 0; i < oid->size_in_use; ++i) {
    uint32_t sub = snmp_words(oid)[i];
    snmpRegistryNode* next = Child(node, sub);
    if (!next) {
      auto fresh = std::make_unique<snmpRegistryNode>();
      fresh->subid = sub;
      next = fresh.get();
      // Inserting before the first larger sibling keeps the children ascending, which WalkLevel
      // relies on to find the next OID.
      auto at = std::find_if(node->children.begin(), node->children.end(),
                             [&](const auto& c) { return c->subid > sub; });
      node->children.insert(at, std::move(fresh));
    }
    // A handler covers its whole subtree, so nothing can be registered below one. A node with a
    // handler already existed, and so did its ancestors, so this return leaves no half-built path
    // behind.
    if (i + 1 < oid->size_in_use && next->handler) return SNMP_RC_DUPLICATE;
    node = next;
  }
  // A null handler leaves an existing registration in place and only sets the flags.
  if (handler) {
    node->module_id = module_id;
    node->handler = handler;
    node->max_bindings = max_bindings;
  }
  node->flags = flags;
  return SNMP_RC_OK;
}

uint32_t snmp_lookup_object(snmpBinding* b, snmpRegistryNode** out) {
  SnmpEngineLock lock(snmp_engine_mutex());
  if (out) *out = nullptr;
  if (!b || !b->oid || b->oid->value_rep != SNMP_REP_OID) return 0;
  snmpRegistryNode* node = &Root();
  uint32_t matched = 0;
  for (uint32_t i = 0; i < b->oid->size_in_use; ++i) {
    snmpRegistryNode* next = Child(node, snmp_words(b->oid)[i]);
    if (!next) break;
    node = next;
    matched = i + 1;
    if (node->handler) {
      b->position = i;
      if (out) *out = node;
      return i;
    }
  }
  b->position = matched ? matched - 1 : 0;
  if (out) *out = matched ? node : nullptr;
  return matched;
}

int32_t snmp_unregister_object(uint32_t module_id, const snmpContainer* oid) {
  SnmpEngineLock lock(snmp_engine_mutex());
  // The const_cast relies on the lookup writing only the binding's position and not the OID.
  snmpBinding b{0, const_cast<snmpContainer*>(oid), nullptr};
  snmpRegistryNode* node = nullptr;
  snmp_lookup_object(&b, &node);
  // Only the module that registered the handler can remove it.
  if (!node || !node->handler || node->module_id != module_id) return SNMP_RC_NOK;
  node->handler = nullptr;
  return SNMP_RC_OK;
}

int32_t snmp_walk_next(snmpBinding* b, snmpWalkVisitor visitor, void* context, snmpRegistryNode** reached) {
  SnmpEngineLock lock(snmp_engine_mutex());
  if (!b || !b->oid || b->oid->value_rep != SNMP_REP_OID || !visitor) return SNMP_RC_NOK;
  b->position = 0;
  return WalkLevel(&Root(), b, 0, visitor, context, reached);
}

int32_t snmp_accepting_visitor(snmpRegistryNode*, snmpBinding*, void*) { return SNMP_RC_OK; }

// Moves an OID past the subtree at the given depth, after cutting it there. With at_depth set,
// only that word may be raised, and the largest value fails; otherwise trailing largest values are
// dropped and the word before them is raised, so 1.3.4294967295 becomes 1.4. The cut remains even
// when the call fails.
int32_t snmp_oid_advance(snmpContainer* oid, uint32_t depth, int at_depth) {
  if (!oid || oid->value_rep != SNMP_REP_OID || depth >= oid->size_in_use) return SNMP_RC_NOK;
  uint32_t* w = snmp_words(oid);
  oid->size_in_use = depth + 1;
  if (at_depth) {
    if (w[depth] == 0xFFFFFFFF) return SNMP_RC_NOK;
    w[depth]++;
    return SNMP_RC_OK;
  }
  while (oid->size_in_use > 0 && w[oid->size_in_use - 1] == 0xFFFFFFFF) oid->size_in_use--;
  if (oid->size_in_use == 0) return SNMP_RC_NOK;
  w[oid->size_in_use - 1]++;
  return SNMP_RC_OK;
}

snmpHandler snmp_node_handler(const snmpRegistryNode* n) { return n ? n->handler : nullptr; }
uint32_t snmp_node_module(const snmpRegistryNode* n) { return n ? n->module_id : 0; }
uint16_t snmp_node_flags(const snmpRegistryNode* n) { return n ? n->flags : 0; }
uint32_t snmp_node_max_bindings(const snmpRegistryNode* n) { return n ? n->max_bindings : 0; }

int32_t snmp_no_such_object(snmpHandlerRequest* r, snmpBinding* b, int32_t status) {
  return Exception(r, b, status, SNMP_TYPE_NO_SUCH_OBJECT);
}
int32_t snmp_no_such_instance(snmpHandlerRequest* r, snmpBinding* b, int32_t status) {
  return Exception(r, b, status, SNMP_TYPE_NO_SUCH_INSTANCE);
}
void snmp_end_of_mib_view(snmpBinding* b) {
  snmpContainer* v = b->value ? snmp_set_value_container(b->value, nullptr, 0, SNMP_TYPE_END_OF_MIB_VIEW, 0)
                              : snmp_create_value_container(nullptr, 0, SNMP_TYPE_END_OF_MIB_VIEW, 0);
  if (v) {
    v->size_in_use = 0;
    b->value = v;
  }
}

// These setters return SNMP_RC_NOK, so a handler can record the error and leave in one statement;
// a null request is tolerated.
int32_t snmp_error_gen_err(snmpHandlerRequest* r) { return SetStatus(r, 5); }
int32_t snmp_error_no_access(snmpHandlerRequest* r) { return SetStatus(r, 6); }
int32_t snmp_error_wrong_type(snmpHandlerRequest* r) { return SetStatus(r, 7); }
int32_t snmp_error_wrong_length(snmpHandlerRequest* r) { return SetStatus(r, 8); }
int32_t snmp_error_wrong_encoding(snmpHandlerRequest* r) { return SetStatus(r, 9); }
int32_t snmp_error_wrong_value(snmpHandlerRequest* r) { return SetStatus(r, 10); }
int32_t snmp_error_no_creation(snmpHandlerRequest* r) { return SetStatus(r, 11); }
int32_t snmp_error_inconsistent_value(snmpHandlerRequest* r) { return SetStatus(r, 12); }
int32_t snmp_error_resource_unavailable(snmpHandlerRequest* r) { return SetStatus(r, 13); }
int32_t snmp_error_commit_failed(snmpHandlerRequest* r) { return SetStatus(r, 14); }
int32_t snmp_error_undo_failed(snmpHandlerRequest* r) { return SetStatus(r, 15); }
int32_t snmp_error_authorization_error(snmpHandlerRequest* r) { return SetStatus(r, 16); }
int32_t snmp_error_not_writable(snmpHandlerRequest* r) { return SetStatus(r, 17); }
int32_t snmp_error_inconsistent_name(snmpHandlerRequest* r) { return SetStatus(r, 18); }

int32_t snmp_check_storage_type_change(int32_t current, int32_t requested, snmpHandlerRequest* r) {
  if (requested < 1 || requested > 5) return snmp_error_wrong_value(r);
  // Rows of type 4 (permanent) or 5 (readOnly) keep their type, and others cannot become one: 2 to
  // 3 passes, 3 to 4 does not.
  if (current == 4 || current == 5 || (current < 4 && requested >= 4)) return snmp_error_inconsistent_value(r);
  return SNMP_RC_OK;
}

int32_t snmp_check_row_status_change(int32_t current, int32_t requested, int32_t storage_type,
                                     snmpHandlerRequest* r) {
  // A permanent row cannot be destroyed (6), and a read-only row accepts no status change at all.
  if ((storage_type == 4 && requested == 6) || storage_type == 5) return snmp_error_not_writable(r);
  // Status 0 stands for a row that does not exist: it cannot be set to active or notInService,
  // while an existing row (1 to 3) cannot be created again.
  if (current == 0 && (requested == 1 || requested == 2)) return snmp_error_inconsistent_value(r);
  if (current >= 1 && current <= 3 && (requested == 4 || requested == 5)) return snmp_error_inconsistent_value(r);
  return SNMP_RC_OK;
}

// Limits a handler's status to what suits the phase: SET phases pass 1 to 18 and turn the rest
// into 5, commits give 14 and undo gives 15. Cleanup passes the status through.
int32_t snmp_phase_error_status(uint32_t operation, int32_t status) {
  if (status == 0) return 0;
  switch (operation) {
    case SNMP_OP_SET:
    case SNMP_OP_ESET: return status >= 1 && status <= 18 ? status : 5;
    case SNMP_OP_COMMIT:
    case SNMP_OP_COMMIT_2: return 14;
    case SNMP_OP_UNDO: return 15;
    case SNMP_OP_CLEANUP: return status;
    default: return 5;
  }
}

// Tells whether state left by an earlier SET must be discarded. Reads and cleanup make it stale
// whenever pending is not 0; a new SET does so only for 2 to 4, so pending 1 survives further SET
// calls.
bool snmp_set_state_is_stale(int32_t pending, const snmpHandlerRequest* r) {
  if (pending == 0 || !r) return false;
  if (r->operation == SNMP_OP_GET || r->operation == SNMP_OP_GETNEXT || r->operation == SNMP_OP_CLEANUP) return true;
  return r->operation == SNMP_OP_SET && pending >= 2 && pending <= 4;
}

int32_t snmp_binding_set_oid_text(snmpHandlerRequest* r, snmpBinding* b, const char* text) {
  snmpContainer* oid = snmp_oid_set_string(b->oid, text);
  if (!oid) return snmp_error_gen_err(r);
  b->oid = oid;
  return SNMP_RC_OK;
}

}  // namespace gnxhost
