// The command responder for Get, GetNext and GetBulk.
#include <cstring>
#include <memory>
#include <vector>

#include "gnxhost/snmp_host.h"
#include "gnxhost/snmp_registry.h"
#include "gnxhost/snmp_responder.h"
#include "gnxhost/snmp_vacm.h"

namespace gnxhost {
namespace {

constexpr int32_t kNoSuchName = 2;
constexpr int32_t kGenErr = 5;
constexpr uint32_t kDefaultBulkLimit = 3864;
constexpr uint16_t kScalarNode = SNMP_NODE_SCALAR;

uint32_t& BulkLimit() {
  static uint32_t limit = kDefaultBulkLimit;
  return limit;
}

struct ContainerDeleter {
  void operator()(snmpContainer* c) const { snmp_free_container(c); }
};
using OwnedContainer = std::unique_ptr<snmpContainer, ContainerDeleter>;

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

// Copies a binding into a slot of the PDU record.
bool CopyBinding(snmpBinding* target, const snmpBinding* source) {
  snmpContainer* oid = snmp_copy_container(target->oid, source->oid);
  if (!oid) return false;
  target->oid = oid;
  if (!source->value) return true;
  snmpContainer* value = snmp_copy_container(target->value, source->value);
  if (!value) return false;
  target->value = value;
  return true;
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

}  // namespace

void snmp_set_bulk_response_limit(uint32_t octets) { BulkLimit() = octets; }
uint32_t snmp_bulk_response_limit() { return BulkLimit(); }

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
    pdu->error_status = kNoSuchName;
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
    default:
      return Fail(pdu, kGenErr, 0);
  }
}

}  // namespace gnxhost
