// Received datagrams decoded into the engine's message record, and their accessors.
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "call_trace.h"
#include "gnxhost/snmp_host.h"
#include "gnxhost/snmp_mgr_log.h"
#include "gnxhost/snmp_mgr_pdu.h"
#include "gnxhost/snmp_mgr_status.h"
#include "gnxhost/snmp_usm.h"

namespace gnxhost {

constexpr int32_t kCommunityCapacity = 256;

// Owns everything the engine's message record points at.
struct snmpDecodedMessage {
  snmpMessage message{};
  snmpTDomainAddress origin{};
  uint8_t community[kCommunityCapacity]{};
  int32_t securityResult = SNMP_RC_NOT_AUTHENTICATED;

  ~snmpDecodedMessage() {
    if (message.pdu) snmp_free_pdu(message.pdu);
    if (message.trap) snmp_free_trap_pdu(message.trap);
  }
};

namespace {

int32_t Missing(const char* text) {
  plfmSnmpLogMessage(SNMP_LOG_ERROR, text);
  return SNMP_MGR_MISSING_ARGUMENT;
}

int32_t NoMemory(const char* text) {
  plfmSnmpLogMessage(SNMP_LOG_ERROR, text);
  return SNMP_MGR_NO_MEMORY;
}

}  // namespace

int32_t snmpParsePDU(snmpDecodedPdu* decoded, const snmpEncodedPdu* received,
                     const snmpTDomainAddress* origin) {
  CallTrace trace("snmpParsePDU");
  if (!decoded) return Missing("decodedPDU is NULL");
  if (!received || (!received->bytes && received->length)) return Missing("encodedPDU is NULL");
  *decoded = nullptr;
  std::unique_ptr<snmpDecodedMessage> made(new (std::nothrow) snmpDecodedMessage);
  if (!made) return NoMemory("Storage could not be allocated for the decoded PDU");
  snmpMessage& m = made->message;
  snmp_init_message(&m);
  m.community = made->community;
  m.community_capacity = kCommunityCapacity;
  if (!(m.pdu = snmp_alloc_pdu(SNMP_VERSION_3, kSnmpDecodedBindingsMax))) {
    return NoMemory("Could not allocate storage for the PDU buffer");
  }
  if (!(m.trap = snmp_alloc_trap_pdu(kSnmpDecodedBindingsMax))) {
    return NoMemory("Could not allocate storage for the trap PDU buffer");
  }
  m.pdu_capacity = m.trap_capacity = kSnmpDecodedBindingsMax;
  if (origin) {
    made->origin = *origin;
    m.address = &made->origin;
  }
  uint8_t empty = 0;
  snmpBuffer buffer{received->bytes ? received->bytes : &empty, received->length, 0};
  int32_t rc = 0;
  {
    // The security result is the engine's of the last message it decoded: read under its
    // lock, before another thread decodes.
    std::lock_guard<std::recursive_mutex> engine(snmp_engine_mutex());
    rc = snmp_decode_message(&m, &buffer);
    if (m.version == SNMP_VERSION_3) made->securityResult = snmp_usm_last_result();
  }
  if (rc != 0) {
    char text[80];
    std::snprintf(text, sizeof text, "Error while decoding message: RC = %d", rc);
    plfmSnmpLogMessage(SNMP_LOG_ERROR, text);
    return snmpReturnCodeCheck(rc);
  }
  *decoded = made.release();
  return SNMP_MGR_OK;
}

int32_t snmpFreeDecodedPDU(snmpDecodedPdu decoded) {
  CallTrace trace("snmpFreeDecodedPDU");
  if (!decoded) return Missing("decodedPDU is NULL");
  delete decoded;
  return SNMP_MGR_OK;
}

int32_t snmpDecodedSecurityResult(snmpDecodedPdu decoded) {
  return decoded ? decoded->securityResult : SNMP_RC_NOT_AUTHENTICATED;
}

const snmpMessage* snmpDecodedMessageOf(snmpDecodedPdu decoded) {
  return decoded ? &decoded->message : nullptr;
}

int32_t snmpGetRequestId(snmpDecodedPdu decoded, uint32_t* requestId) {
  CallTrace trace("snmpGetRequestId");
  if (!decoded) return Missing("decodedPDU is NULL");
  if (!requestId) return Missing("req_id is NULL");
  *requestId = decoded->message.pdu->request_id;
  return SNMP_MGR_OK;
}

int32_t snmpGetErrorInfo(snmpDecodedPdu decoded, int32_t* errorIndex, int32_t* errorStatus) {
  CallTrace trace("snmpGetErrorInfo");
  if (!decoded) return Missing("decodedPDU is NULL");
  if (!errorIndex) return Missing("error_index is NULL");
  if (!errorStatus) return Missing("error_status is NULL");
  *errorIndex = decoded->message.pdu->error_index;
  *errorStatus = decoded->message.pdu->error_status;
  return SNMP_MGR_OK;
}

int32_t snmpGetNumberOfVarBinds(snmpDecodedPdu decoded, int32_t* count) {
  CallTrace trace("snmpGetNumberOfVarBinds");
  if (!decoded) return Missing("decodedPDU is NULL");
  if (!count) return Missing("numVarbinds is NULL");
  *count = static_cast<int32_t>(decoded->message.pdu->binding_count);
  return SNMP_MGR_OK;
}

int32_t snmpGetVarBind(snmpDecodedPdu decoded, int32_t index, snmpVarBind* binding) {
  CallTrace trace("snmpGetVarBind");
  if (!decoded) return Missing("decodedPDU is NULL");
  if (!binding) return Missing("varbind is NULL");
  const snmpPdu& pdu = *decoded->message.pdu;
  if (index < 0 || static_cast<uint32_t>(index) >= pdu.binding_count) {
    plfmSnmpLogMessage(SNMP_LOG_ERROR, "varbindNum is not valid");
    return SNMP_MGR_OUT_OF_RANGE;
  }
  binding->reserved = 0;
  binding->oid = pdu.bindings[index].oid;
  binding->value = pdu.bindings[index].value;
  return SNMP_MGR_OK;
}

int32_t snmpGetOID(const snmpVarBind* binding, char** text) {
  CallTrace trace("snmpGetOID");
  if (!binding) return Missing("varbind is NULL");
  if (!text) return Missing("oidString is NULL");
  *text = snmp_oid_to_string(binding->oid);
  if (!*text) return NoMemory("Could not allocate storage for the OID string");
  return SNMP_MGR_OK;
}

void snmpFreeOID(char* text) { snmp_free_text(text); }

int32_t snmpGetValue(const snmpVarBind* binding, snmpValue* value) {
  CallTrace trace("snmpGetValue");
  if (!binding) return Missing("varbind is NULL");
  if (!value) return Missing("value is NULL");
  const snmpContainer* c = binding->value;
  if (!c) {
    plfmSnmpLogMessage(SNMP_LOG_ERROR, "Invalid value syntax in decoded PDU");
    return SNMP_MGR_UNKNOWN_SYNTAX;
  }
  std::memset(value, 0, sizeof *value);
  value->type = c->smi_type;
  switch (c->smi_type) {
    case SNMP_TYPE_INTEGER:
    case SNMP_TYPE_COUNTER32:
    case SNMP_TYPE_GAUGE32:
    case SNMP_TYPE_TIMETICKS:
    case SNMP_MGR_TYPE_UINTEGER32:
      value->size = 4;
      value->word = snmp_words(c)[0];
      return SNMP_MGR_OK;
    case SNMP_MGR_TYPE_BITS:
    case SNMP_TYPE_OCTET_STRING:
    case SNMP_TYPE_IPADDRESS:
    case SNMP_TYPE_OPAQUE:
    case SNMP_MGR_TYPE_NSAP: {
      char* text = snmp_value_to_string(c, 0);
      if (!text) return NoMemory("Out of memory");
      const uint32_t length = static_cast<uint32_t>(std::strlen(text));
      const int32_t rc = snmpValueCreateOctetUtility(
          value, c->smi_type, reinterpret_cast<const uint8_t*>(text), length);
      snmp_free_text(text);
      return rc;
    }
    case SNMP_TYPE_NULL:
      return SNMP_MGR_OK;
    case SNMP_TYPE_OID:
      // Not owned: the size stays 0 so that a release leaves the binding's array alone.
      value->word = c->size_in_use;
      value->subids = snmp_words(c);
      return SNMP_MGR_OK;
    case SNMP_TYPE_COUNTER64:
      value->size = 8;
      value->word = snmp_words(c)[0];
      value->low = snmp_words(c)[1];
      return SNMP_MGR_OK;
    case SNMP_TYPE_NO_SUCH_OBJECT:
    case SNMP_TYPE_NO_SUCH_INSTANCE:
    case SNMP_TYPE_END_OF_MIB_VIEW:
      return SNMP_MGR_OK;
    default:
      value->type = 0;
      plfmSnmpLogMessage(SNMP_LOG_ERROR, "Invalid value syntax in decoded PDU");
      return SNMP_MGR_UNKNOWN_SYNTAX;
  }
}

}  // namespace gnxhost
