// Set, Get and GetNext requests of one SNMPv2c principal through the responder, for the
// tests of the configuration tables.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "gnxhost/snmp_message.h"
#include "gnxhost/snmp_responder.h"
#include "gnxhost/snmp_values.h"

namespace snmp_test {

struct TableValue {
  uint8_t type;
  std::string text;
  int32_t number;
};
inline TableValue Str(const std::string& s) { return {gnxhost::SNMP_TYPE_OCTET_STRING, s, 0}; }
inline TableValue Int(int32_t n) { return {gnxhost::SNMP_TYPE_INTEGER, "", n}; }
inline TableValue Oid(const std::string& s) { return {gnxhost::SNMP_TYPE_OID, s, 0}; }

inline gnxhost::snmpPdu* NewTablePdu(uint8_t type, size_t n, const char* principal) {
  using namespace gnxhost;
  snmpPdu* pdu = snmp_alloc_pdu(SNMP_VERSION_2C, static_cast<uint32_t>(n) + 1);
  pdu->type = type;
  pdu->binding_count = static_cast<uint32_t>(n);
  pdu->security_model = SNMP_SECURITY_MODEL_V2C;
  pdu->security_level = SNMP_SEC_NOAUTH;
  size_t length = std::strlen(principal);
  pdu->security_name_length = static_cast<int32_t>(length);
  pdu->security_name = static_cast<uint8_t*>(std::malloc(length + 1));
  std::memcpy(pdu->security_name, principal, length + 1);
  return pdu;
}

// The error status of a Set (and its index, when asked).
inline int32_t TableSet(const std::vector<std::pair<std::string, TableValue>>& bindings,
                        const char* principal, int32_t* index = nullptr) {
  using namespace gnxhost;
  snmpPdu* pdu = NewTablePdu(SNMP_PDU_SET, bindings.size(), principal);
  for (size_t i = 0; i < bindings.size(); ++i) {
    pdu->bindings[i].oid = snmp_create_oid_container(bindings[i].first.c_str());
    const TableValue& v = bindings[i].second;
    snmpContainer* c = nullptr;
    if (v.type == SNMP_TYPE_INTEGER) {
      c = snmp_create_value_container(&v.number, 4, SNMP_TYPE_INTEGER, 0);
    } else if (v.type == SNMP_TYPE_OID) {
      c = snmp_create_oid_container(v.text.c_str());
      if (c) c->smi_type = SNMP_TYPE_OID;
    } else {
      c = snmp_create_value_container(v.text.data(), static_cast<uint32_t>(v.text.size()),
                                      SNMP_TYPE_OCTET_STRING, 0);
    }
    pdu->bindings[i].value = c;
  }
  snmp_process_request(pdu, pdu->binding_capacity);
  int32_t status = pdu->error_status;
  if (index) *index = pdu->error_index;
  snmp_free_pdu(pdu);
  return status;
}

// "oid = value" of a Get or GetNext; exceptions by name.
inline std::string TableAsk(uint8_t type, const std::string& oid, const char* principal) {
  using namespace gnxhost;
  snmpPdu* pdu = NewTablePdu(type, 1, principal);
  pdu->bindings[0].oid = snmp_create_oid_container(oid.c_str());
  snmp_process_request(pdu, 1);
  const snmpContainer* v = pdu->bindings[0].value;
  char* name = snmp_oid_to_string(pdu->bindings[0].oid);
  char* text = v ? snmp_value_to_string(v, 1) : nullptr;
  std::string value = text ? text : "<none>";
  if (v && v->smi_type == SNMP_TYPE_NO_SUCH_OBJECT) value = "noSuchObject";
  if (v && v->smi_type == SNMP_TYPE_NO_SUCH_INSTANCE) value = "noSuchInstance";
  if (v && v->smi_type == SNMP_TYPE_END_OF_MIB_VIEW) value = "endOfMibView";
  std::string out = std::string(name ? name : "") + " = " + value;
  snmp_free_text(name);
  snmp_free_text(text);
  snmp_free_pdu(pdu);
  return out;
}

}  // namespace snmp_test
