// The command responder for Get, GetNext, GetBulk and Set.
#include <cstring>
#include <memory>
#include <vector>

#include "gnxhost/snmp_host.h"
#include "gnxhost/snmp_registry.h"
#include "gnxhost/snmp_responder.h"
#include "gnxhost/snmp_vacm.h"
#include "owned.h"

namespace gnxhost {
namespace {

constexpr int32_t kNoSuchName = 2;
constexpr int32_t kAuthorizationError = 16;
constexpr int32_t kGenErr = 5;
constexpr uint32_t kDefaultBulkLimit = 3864;
constexpr uint16_t kScalarNode = SNMP_NODE_SCALAR;

uint32_t& BulkLimit() {
  static uint32_t limit = kDefaultBulkLimit;
  return limit;
}

// What every check of one request needs.
struct RequestView {
  const snmpOctets* view = nullptr;  // null: no view, every check fails
  bool v1 = false;

  bool Holds(const snmpContainer* oid, int next_mode) const {
    return view && snmp_vacm_in_view(view->length, view->octets, oid, next_mode) == SNMP_RC_OK;
  }
  // Whether a returned binding may go back to the requester.
  bool Accepts(const snmpBinding* b) const {
    if (!Holds(b->oid, 0)) return false;
    return !(v1 && b->value && b->value->smi_type == SNMP_TYPE_COUNTER64);
  }
};

bool IsEndOfMibView(const snmpBinding* b) {
  return b->value && b->value->smi_type == SNMP_TYPE_END_OF_MIB_VIEW;
}

bool SetException(snmpBinding* b, uint8_t tag) {
  snmpContainer* v = b->value ? snmp_set_value_container(b->value, nullptr, 0, tag, 0)
                              : snmp_create_value_container(nullptr, 0, tag, 0);
  if (!v) return false;
  v->size_in_use = 0;
  b->value = v;
  return true;
}

struct AskContext {
  const RequestView* view;
  const snmpContainer* requested;
  int32_t error_status = 0;
};

// Asks the handler of each node the walk reaches for the next instance, until one comes
// back that the requester may see: 0 found, -2 go on with the next node, -1 failure.
int32_t AskingVisitor(snmpRegistryNode* node, snmpBinding* b, void* opaque) {
  auto* ctx = static_cast<AskContext*>(opaque);
  OwnedContainer under(snmp_copy_container(nullptr, b->oid));
  if (!under) {
    ctx->error_status = kGenErr;
    return SNMP_RC_NOK;
  }
  under->size_in_use = b->position + 1;
  if (!ctx->view->Holds(under.get(), 1)) return SNMP_RC_NOT_FOUND;

  bool scalar = (snmp_node_flags(node) & kScalarNode) != 0;
  if (scalar) {
    // A scalar node is its one instance: asked only when the request lies before it.
    if (snmp_oid_compare(ctx->requested, under.get(), 0) >= 0) return SNMP_RC_NOT_FOUND;
    b->oid->size_in_use = b->position + 1;
  }
  snmpHandler handler = snmp_node_handler(node);
  for (;;) {
    OwnedContainer before(snmp_copy_container(nullptr, b->oid));
    snmpHandlerRequest request{
        snmp_node_module(node), scalar ? SNMP_OP_GET : SNMP_OP_GETNEXT, 0, 0, 1, b};
    int32_t rc = handler(&request);
    if (rc == SNMP_RC_NOT_FOUND) return SNMP_RC_NOT_FOUND;
    if (rc != SNMP_RC_OK) {
      ctx->error_status = request.error_status ? request.error_status : kGenErr;
      return SNMP_RC_NOK;
    }
    if (IsEndOfMibView(b)) return SNMP_RC_NOT_FOUND;
    if (ctx->view->Accepts(b)) return SNMP_RC_OK;
    if (scalar) return SNMP_RC_NOT_FOUND;
    // A handler that does not move forward would loop here for ever.
    if (!before || snmp_oid_compare(b->oid, before.get(), 0) <= 0) {
      ctx->error_status = kGenErr;
      return SNMP_RC_NOK;
    }
  }
}

// One binding of a get-next: 0 answered, -2 past the end (endOfMibView with the
// requested name), -1 failure with the error status set.
int32_t NextOf(snmpBinding* b, const RequestView& view, int32_t* error_status) {
  OwnedContainer requested(snmp_copy_container(nullptr, b->oid));
  if (!requested) {
    *error_status = kGenErr;
    return SNMP_RC_NOK;
  }
  AskContext ctx{&view, requested.get()};
  int32_t rc = view.view ? snmp_walk_next(b, AskingVisitor, &ctx, nullptr) : SNMP_RC_NOT_FOUND;
  if (rc == SNMP_RC_OK) return SNMP_RC_OK;
  if (rc == SNMP_RC_NOT_FOUND) {
    snmpContainer* oid = snmp_copy_container(b->oid, requested.get());
    if (!oid || !SetException(b, SNMP_TYPE_END_OF_MIB_VIEW)) {
      *error_status = kGenErr;
      return SNMP_RC_NOK;
    }
    b->oid = oid;
    return SNMP_RC_NOT_FOUND;
  }
  *error_status = ctx.error_status ? ctx.error_status : kGenErr;
  return SNMP_RC_NOK;
}

int32_t Fail(snmpPdu* pdu, int32_t status, uint32_t index) {
  pdu->error_status = status;
  pdu->error_index = static_cast<int32_t>(index);
  return SNMP_RC_NOK;
}

int32_t Get(snmpPdu* pdu, const RequestView& view) {
  int32_t result = SNMP_RC_OK;
  uint32_t i = 0;
  while (i < pdu->binding_count && pdu->error_status == 0) {
    snmpBinding* b = &pdu->bindings[i];
    snmpRegistryNode* node = nullptr;
    if (!view.Holds(b->oid, 0)) {
      if (!SetException(b, SNMP_TYPE_NO_SUCH_OBJECT)) return Fail(pdu, kGenErr, i + 1);
      result = SNMP_RC_NOT_IN_VIEW;
      ++i;
      continue;
    }
    if (snmp_lookup_object(b, &node) == 0 || !snmp_node_handler(node)) {
      if (!SetException(b, SNMP_TYPE_NO_SUCH_OBJECT)) return Fail(pdu, kGenErr, i + 1);
      result = SNMP_RC_NOK;
      ++i;
      continue;
    }
    // The following bindings of the same handler and module go in the same call.
    uint32_t limit = snmp_node_max_bindings(node);
    uint32_t count = 1;
    while (i + count < pdu->binding_count && (limit == 0 || count < limit)) {
      snmpBinding* next = &pdu->bindings[i + count];
      snmpRegistryNode* other = nullptr;
      if (!view.Holds(next->oid, 0) || snmp_lookup_object(next, &other) == 0 ||
          snmp_node_handler(other) != snmp_node_handler(node) ||
          snmp_node_module(other) != snmp_node_module(node))
        break;
      ++count;
    }
    snmpHandlerRequest request{snmp_node_module(node), SNMP_OP_GET, 0, 0, count, b};
    if (snmp_node_handler(node)(&request) != SNMP_RC_OK && request.error_status != 0)
      return Fail(pdu, request.error_status, i + (request.error_index ? request.error_index : 1));
    i += count;
  }
  return result;
}

int32_t GetNext(snmpPdu* pdu, const RequestView& view) {
  int32_t result = SNMP_RC_OK;
  for (uint32_t i = 0; i < pdu->binding_count; ++i) {
    int32_t status = 0;
    int32_t rc = NextOf(&pdu->bindings[i], view, &status);
    if (rc == SNMP_RC_NOT_FOUND)
      result = SNMP_RC_NOK;
    else if (rc != SNMP_RC_OK)
      return Fail(pdu, status, i + 1);
  }
  return result;
}

int32_t GetBulk(snmpPdu* pdu, const RequestView& view, uint32_t capacity) {
  uint32_t requested = pdu->binding_count;
  uint32_t n = pdu->non_repeaters > 0 ? static_cast<uint32_t>(pdu->non_repeaters) : 0;
  uint32_t m = pdu->max_repetitions > 0 ? static_cast<uint32_t>(pdu->max_repetitions) : 0;
  if (n > requested) n = requested;
  uint32_t room = capacity > 0 ? capacity - 1 : 0;
  if (n == 0 && m == 0) {
    pdu->binding_count = 0;
    return SNMP_RC_OK;
  }
  uint32_t repeaters = m > 0 ? requested - n : 0;
  pdu->binding_count = n + repeaters;

  int32_t rc = GetNext(pdu, view);
  if (pdu->error_status != 0) return rc;

  uint32_t size = 0;
  for (uint32_t i = 0; i < pdu->binding_count; ++i) {
    size += snmp_binding_size(&pdu->bindings[i]);
    if (size > BulkLimit()) {
      // Keep one binding fewer than fitted.
      pdu->binding_count = i > 0 ? i - 1 : 0;
      return SNMP_RC_OK;
    }
  }
  if (repeaters == 0) return rc;

  uint32_t first = n;  // the repeaters of the previous repetition
  for (uint32_t r = 1; r < m; ++r) {
    bool all_ended = true;
    for (uint32_t j = 0; j < repeaters; ++j)
      if (!IsEndOfMibView(&pdu->bindings[first + j])) all_ended = false;
    if (all_ended) break;
    uint32_t start = pdu->binding_count;
    if (start + repeaters > room) break;
    for (uint32_t j = 0; j < repeaters; ++j) {
      snmpBinding* slot = &pdu->bindings[start + j];
      if (!CopyBinding(slot, &pdu->bindings[first + j])) return Fail(pdu, kGenErr, start + j + 1);
    }
    for (uint32_t j = 0; j < repeaters; ++j) {
      snmpBinding* b = &pdu->bindings[start + j];
      int32_t status = 0;
      int32_t one = IsEndOfMibView(b) ? SNMP_RC_NOT_FOUND : NextOf(b, view, &status);
      if (one == SNMP_RC_NOK) return Fail(pdu, status, start + j + 1);
      size += snmp_binding_size(b);
      if (size > BulkLimit()) {
        pdu->binding_count = start + j;
        return SNMP_RC_OK;
      }
    }
    pdu->binding_count = start + repeaters;
    first = start;
  }
  return SNMP_RC_OK;
}

constexpr int32_t kNoAccess = 6;
constexpr int32_t kNoCreation = 11;
constexpr int32_t kCommitFailed = 14;
constexpr int32_t kUndoFailed = 15;
constexpr int32_t kNotWritable = 17;

// One handler call of a set phase: the bindings from `first` that reach the same handler
// and module, up to the node's limit and the end of the range.
struct SetGroup {
  snmpRegistryNode* node = nullptr;  // null: the lookup found no node
  uint32_t count = 1;
};

SetGroup GroupAt(snmpPdu* pdu, uint32_t first, uint32_t end) {
  SetGroup g;
  if (snmp_lookup_object(&pdu->bindings[first], &g.node) == 0) {
    g.node = nullptr;
    return g;
  }
  if (!snmp_node_handler(g.node)) return g;
  uint32_t limit = snmp_node_max_bindings(g.node);
  while (first + g.count < end && (limit == 0 || g.count < limit)) {
    snmpRegistryNode* other = nullptr;
    if (snmp_lookup_object(&pdu->bindings[first + g.count], &other) == 0 ||
        snmp_node_handler(other) != snmp_node_handler(g.node) ||
        snmp_node_module(other) != snmp_node_module(g.node))
      break;
    ++g.count;
  }
  return g;
}

// Runs one handler call; the failing binding's index in the PDU (1-based) and the
// handler's own status come back when it fails.
bool CallHandler(snmpPdu* pdu, const SetGroup& g, uint32_t first, uint32_t operation,
                 int32_t* status, uint32_t* index) {
  snmpHandlerRequest request{snmp_node_module(g.node), operation, 0, 0, g.count,
                             &pdu->bindings[first]};
  if (snmp_node_handler(g.node)(&request) == SNMP_RC_OK) return true;
  *status = request.error_status;
  *index = first + static_cast<uint32_t>(request.error_index > 0 ? request.error_index : 1);
  return false;
}

// The set, eset and commit phases over all bindings; false when one failed (the error is
// in the PDU). `passed` counts the bindings that came through the set phase.
bool RunPhase(snmpPdu* pdu, uint32_t operation, uint32_t* passed) {
  const uint32_t n = pdu->binding_count;
  for (uint32_t i = 0; i < n;) {
    SetGroup g = GroupAt(pdu, i, n);
    if (!g.node || !snmp_node_handler(g.node)) {
      if (operation == SNMP_OP_COMMIT) {
        i += g.count;
        continue;
      }
      Fail(pdu, operation == SNMP_OP_SET ? kNotWritable : (g.node ? kNoAccess : kNoCreation),
           i + 1);
      return false;
    }
    if (operation != SNMP_OP_ESET || (snmp_node_flags(g.node) & SNMP_NODE_ESET) != 0) {
      int32_t status = 0;
      uint32_t index = 0;
      if (!CallHandler(pdu, g, i, operation, &status, &index)) {
        // A commit that fails is reported as such even when the handler named no status.
        int32_t reported =
            operation == SNMP_OP_COMMIT ? kCommitFailed : (status ? status : kGenErr);
        Fail(pdu, reported, index);
        return false;
      }
    }
    i += g.count;
    if (operation == SNMP_OP_SET) *passed = i;
  }
  return true;
}

// Undo and cleanup over the bindings that passed the set phase.
void RunUndo(snmpPdu* pdu, uint32_t passed) {
  for (uint32_t i = 0; i < passed;) {
    SetGroup g = GroupAt(pdu, i, passed);
    if (!g.node) return;
    if (snmp_node_handler(g.node)) {
      int32_t status = 0;
      uint32_t index = 0;
      if (!CallHandler(pdu, g, i, SNMP_OP_UNDO, &status, &index))
        Fail(pdu, status ? status : kUndoFailed, index);
    }
    i += g.count;
  }
}

void RunCleanup(snmpPdu* pdu, uint32_t passed) {
  for (uint32_t i = 0; i < passed;) {
    SetGroup g = GroupAt(pdu, i, passed);
    if (g.node && snmp_node_handler(g.node) && (snmp_node_flags(g.node) & SNMP_NODE_CLEANUP) != 0) {
      int32_t status = 0;
      uint32_t index = 0;
      CallHandler(pdu, g, i, SNMP_OP_CLEANUP, &status, &index);
    }
    i += g.count;
  }
}

int32_t Set(snmpPdu* pdu, const RequestView& view) {
  for (uint32_t i = 0; i < pdu->binding_count; ++i) {
    snmpBinding* b = &pdu->bindings[i];
    snmpRegistryNode* node = nullptr;
    if (!view.Holds(b->oid, 0)) {
      Fail(pdu, kNoAccess, i + 1);
      return SNMP_RC_NOT_IN_VIEW;
    }
    if (snmp_lookup_object(b, &node) == 0) return Fail(pdu, kNotWritable, i + 1);
  }
  uint32_t passed = 0;
  bool ok = RunPhase(pdu, SNMP_OP_SET, &passed) && RunPhase(pdu, SNMP_OP_ESET, &passed) &&
            RunPhase(pdu, SNMP_OP_COMMIT, &passed);
  if (!ok) {
    // The undo keeps the first failure's status unless an undo itself fails.
    RunUndo(pdu, passed);
  }
  RunCleanup(pdu, passed);
  return ok ? SNMP_RC_OK : SNMP_RC_NOK;
}

}  // namespace

void snmp_set_bulk_response_limit(uint32_t octets) { BulkLimit() = octets; }

uint32_t snmp_binding_size(const snmpBinding* b) {
  uint32_t n = b->oid ? b->oid->size_in_use : 0;
  const snmpContainer* v = b->value;
  if (!v) return n + 7;
  switch (v->value_rep) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
    case 7:
    case 8: {
      uint32_t x = snmp_words(v)[0];
      if (x <= 127) return n + 7;
      if (x <= 0x7FFF) return n + 8;
      if (x > 0x7FFFFF) return n + 10 + (static_cast<int32_t>(x) < 0 ? 1 : 0);
      return n + 9;
    }
    case SNMP_REP_NONE:
      return n + 7;
    case 9:
      return n + 15;
    default:
      return n + v->size_in_use + 6;
  }
}

int32_t snmp_process_request(snmpPdu* pdu, uint32_t capacity) {
  SnmpEngineLock lock(snmp_engine_mutex());
  if (!pdu) return SNMP_RC_NULL_PTR;
  if (pdu->version < 0 || (pdu->version != SNMP_VERSION_1 && pdu->version != SNMP_VERSION_2C &&
                           pdu->version != SNMP_VERSION_3))
    return Fail(pdu, kGenErr, 0);
  snmpOctets name{
      static_cast<uint32_t>(pdu->security_name_length > 0 ? pdu->security_name_length : 0),
      pdu->security_name};
  snmpOctets context{
      static_cast<uint32_t>(pdu->context_name_length > 0 ? pdu->context_name_length : 0),
      pdu->context_name};
  const snmpVacmAccess* access =
      snmp_vacm_access_for(static_cast<int32_t>(pdu->security_model), &name, &context,
                           static_cast<int32_t>(pdu->security_level));
  if (!access && pdu->version != SNMP_VERSION_3) {
    // noSuchName is an SNMPv1 status; SNMPv2c says authorizationError (RFC 3416).
    pdu->error_status = pdu->version == SNMP_VERSION_1 ? kNoSuchName : kAuthorizationError;
    pdu->error_index = pdu->binding_count > 0 ? 1 : 0;
    return SNMP_RC_NOT_IN_VIEW;
  }
  RequestView view;
  view.v1 = pdu->version == SNMP_VERSION_1;
  view.view = snmp_vacm_view_of(
      access, pdu->type == SNMP_PDU_SET ? SnmpViewKind::kWrite : SnmpViewKind::kRead);
  if (view.view && view.view->length == 0) view.view = nullptr;
  switch (pdu->type) {
    case SNMP_PDU_GET:
      return Get(pdu, view);
    case SNMP_PDU_GETNEXT:
      return GetNext(pdu, view);
    case SNMP_PDU_GETBULK:
      return GetBulk(pdu, view, capacity);
    case SNMP_PDU_SET:
      return Set(pdu, view);
    default:
      return Fail(pdu, kGenErr, 0);
  }
}

}  // namespace gnxhost
