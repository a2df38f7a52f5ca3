// The object registry: a tree of OID nodes whose handler nodes serve MIB modules, and
// the handler toolkit the modules share.
#pragma once

#include <cstdint>

#include "gnxhost/snmp_values.h"

namespace gnxhost {

// Operations handed to handlers.
enum : uint32_t {
  SNMP_OP_GET = 0xA0,
  SNMP_OP_GETNEXT = 0xA1,
  SNMP_OP_SET = 0xA3,
  SNMP_OP_COMMIT = 0xAE,
  SNMP_OP_UNDO = 0xAF,
  SNMP_OP_ESET = 0xB1,
  SNMP_OP_COMMIT_2 = 0xB2,
  SNMP_OP_CLEANUP = 0xB3,
};

// Node flags.
enum : uint16_t { SNMP_NODE_ESET = 0x01, SNMP_NODE_CLEANUP = 0x04, SNMP_NODE_SCALAR = 0x20 };

struct snmpHandlerRequest {
  uint32_t module_id;
  uint32_t operation;
  int32_t error_index;
  int32_t error_status;
  uint32_t binding_count;
  snmpBinding* bindings;
};

// 0 success, -2 no (further) instance for a get-next, -1 failure with error-status set.
using snmpHandler = int32_t (*)(snmpHandlerRequest* request);

struct snmpRegistryNode;
// A visitor of the next-node walk: -2 goes on with the next node, anything else ends it.
using snmpWalkVisitor = int32_t (*)(snmpRegistryNode* node, snmpBinding* binding, void* context);

int32_t snmp_register_object(uint32_t module_id, const snmpContainer* oid, snmpHandler handler,
                             uint32_t max_bindings, uint16_t flags);
int32_t snmp_unregister_object(uint32_t module_id, const snmpContainer* oid);
// The handler node reached (or the last matched node) and its index; 0 is "no object".
uint32_t snmp_lookup_object(snmpBinding* binding, snmpRegistryNode** node);
int32_t snmp_walk_next(snmpBinding* binding, snmpWalkVisitor visitor, void* context, snmpRegistryNode** reached);
int32_t snmp_accepting_visitor(snmpRegistryNode* node, snmpBinding* binding, void* context);
int32_t snmp_oid_advance(snmpContainer* oid, uint32_t depth, int at_depth);

// What a node carries.
snmpHandler snmp_node_handler(const snmpRegistryNode* node);
uint32_t snmp_node_module(const snmpRegistryNode* node);
uint16_t snmp_node_flags(const snmpRegistryNode* node);
uint32_t snmp_node_max_bindings(const snmpRegistryNode* node);

// Toolkit.
int32_t snmp_no_such_object(snmpHandlerRequest* request, snmpBinding* binding, int32_t status);
int32_t snmp_no_such_instance(snmpHandlerRequest* request, snmpBinding* binding, int32_t status);
void snmp_end_of_mib_view(snmpBinding* binding);
int32_t snmp_error_gen_err(snmpHandlerRequest* r);
int32_t snmp_error_no_access(snmpHandlerRequest* r);
int32_t snmp_error_wrong_type(snmpHandlerRequest* r);
int32_t snmp_error_wrong_length(snmpHandlerRequest* r);
int32_t snmp_error_wrong_encoding(snmpHandlerRequest* r);
int32_t snmp_error_wrong_value(snmpHandlerRequest* r);
int32_t snmp_error_no_creation(snmpHandlerRequest* r);
int32_t snmp_error_inconsistent_value(snmpHandlerRequest* r);
int32_t snmp_error_resource_unavailable(snmpHandlerRequest* r);
int32_t snmp_error_commit_failed(snmpHandlerRequest* r);
int32_t snmp_error_undo_failed(snmpHandlerRequest* r);
int32_t snmp_error_authorization_error(snmpHandlerRequest* r);
int32_t snmp_error_not_writable(snmpHandlerRequest* r);
int32_t snmp_error_inconsistent_name(snmpHandlerRequest* r);
int32_t snmp_check_storage_type_change(int32_t current, int32_t requested, snmpHandlerRequest* r);
int32_t snmp_check_row_status_change(int32_t current, int32_t requested, int32_t storage_type, snmpHandlerRequest* r);
int32_t snmp_phase_error_status(uint32_t operation, int32_t status);
bool snmp_set_state_is_stale(int32_t pending, const snmpHandlerRequest* r);
int32_t snmp_binding_set_oid_text(snmpHandlerRequest* r, snmpBinding* binding, const char* text);

}  // namespace gnxhost
