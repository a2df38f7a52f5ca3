// Request PDUs: the engine's message record filled from a session, encoded by the engine
// into a record that owns the bytes and its own copy of the bindings.
#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "call_trace.h"
#include "gnxhost/snmp_engine.h"
#include "gnxhost/snmp_host.h"
#include "gnxhost_manager/snmp_mgr_build.h"
#include "gnxhost_manager/snmp_mgr_send.h"
#include "gnxhost_manager/snmp_mgr_status.h"
#include "manager_state.h"

namespace gnxhost {
namespace {

bool IsRequestType(uint32_t type) {
  return type == SNMP_PDU_GET || type == SNMP_PDU_GETNEXT || type == SNMP_PDU_SET ||
         type == SNMP_PDU_GETBULK;
}

// The temporary message of one encoding: it borrows the bindings of the record's list, so
// they are detached before the engine PDU is released.
struct EncodingMessage {
  snmpMessage message{};
  snmpPdu* pdu = nullptr;

  EncodingMessage() { snmp_init_message(&message); }
  ~EncodingMessage() {
    std::free(message.community);
    if (pdu) {
      for (uint32_t i = 0; i < pdu->binding_capacity; ++i) {
        pdu->bindings[i].oid = nullptr;
        pdu->bindings[i].value = nullptr;
      }
      snmp_free_pdu(pdu);
    }
  }
};

struct SendBufferRelease {
  snmpSendBuffer* buffer;
  ~SendBufferRelease() { snmp_release_encode_msg(buffer); }
};

int32_t CopyList(const snmpVarBinds* source, snmpVarBinds** copy) {
  snmpVarBinds* made = nullptr;
  int32_t rc = snmpCopyVarBind(&made, source);
  if (rc != SNMP_MGR_OK) return rc;
  *copy = made;
  return SNMP_MGR_OK;
}

// An SNMPv3 session to an agent whose engine the manager already knows (another session
// to it, or a concurrent request that saw the report) takes that engine id, and its user
// goes to the engine before the first request is encoded for it.
int32_t AdoptKnownEngine(snmpSession session, const snmpMessage& message) {
  snmpSessionRecord& s = **session;
  if (s.entry.version != 3 || message.engine_id_length == 0) return SNMP_MGR_OK;
  {
    snmpSessionEngineLock lock(s);
    if (s.engineId) return SNMP_MGR_OK;
    auto* copy = static_cast<uint8_t*>(std::malloc(message.engine_id_length));
    if (!copy) return LogResult(SNMP_LOG_ERROR, "Out of memory", SNMP_MGR_NO_MEMORY);
    std::memcpy(copy, message.engine_id, message.engine_id_length);
    s.engineId = copy;
    s.engineIdLength = message.engine_id_length;
  }
  return add_configured_USM_users(session);
}

// Encodes the record's own list into its bytes.
int32_t Encode(snmpEncodedPdu* record, snmpSession session, snmpPdu* enginePdu,
               EncodingMessage* encoding) {
  encoding->pdu = enginePdu;
  int32_t rc = snmp_build_decode_msg(&encoding->message, session, enginePdu);
  if (rc != SNMP_MGR_OK) return rc;
  if ((rc = AdoptKnownEngine(session, encoding->message)) != SNMP_MGR_OK) return rc;
  snmpSendBuffer out{};
  if ((rc = snmp_build_encode_msg(&out, kSnmpEncodeBufferSize)) != SNMP_MGR_OK) return rc;
  SendBufferRelease release{&out};
  if ((rc = snmp_encode_message(&out, &encoding->message)) != 0) {
    LogFormat(SNMP_LOG_ERROR, "Error encoding message: RC = %d", rc);
    return snmpReturnCodeCheck(rc);
  }
  record->bytes = static_cast<uint8_t*>(std::malloc(out.length));
  if (!record->bytes) return LogResult(SNMP_LOG_ERROR, "Out of memory", SNMP_MGR_NO_MEMORY);
  std::memcpy(record->bytes, out.start, out.length);
  record->length = out.length;
  record->msgId = encoding->message.version == SNMP_VERSION_3 ? encoding->message.msg_id : 0;
  return SNMP_MGR_OK;
}

struct PduRelease {
  void operator()(snmpEncodedPdu* pdu) const { snmpFreePDU(pdu); }
};
using OwnedPdu = std::unique_ptr<snmpEncodedPdu, PduRelease>;

}  // namespace

int32_t snmp_build_encode_msg(snmpSendBuffer* buffer, uint32_t size) {
  if (!buffer) return LogResult(SNMP_LOG_ERROR, "encode_p is NULL", SNMP_MGR_MISSING_ARGUMENT);
  *buffer = snmpSendBuffer{};
  buffer->buffer = static_cast<uint8_t*>(std::calloc(size ? size : 1, 1));
  if (!buffer->buffer) {
    return LogResult(SNMP_LOG_ERROR, "Out of memory for encoded message", SNMP_MGR_NO_MEMORY);
  }
  buffer->capacity = size;
  return SNMP_MGR_OK;
}

void snmp_release_encode_msg(snmpSendBuffer* buffer) {
  if (!buffer) return;
  std::free(buffer->buffer);
  *buffer = snmpSendBuffer{};
}

int32_t SnmpCreatePDU(snmpPdu** enginePdu, uint32_t pduType, uint32_t requestId,
                      uint32_t nonRepeaters, uint32_t maxRepetitions,
                      const snmpVarBinds* varBinds) {
  CallTrace trace("SnmpCreatePDU");
  if (!enginePdu) return LogResult(SNMP_LOG_ERROR, "pdu is NULL", SNMP_MGR_MISSING_ARGUMENT);
  if (pduType < SNMP_PDU_GET || pduType > SNMP_PDU_REPORT) {
    return LogResult(SNMP_LOG_ERROR, "PDU_type is not valid", SNMP_MGR_WRONG_PDU_TYPE);
  }
  if (!varBinds) return LogResult(SNMP_LOG_ERROR, "varBinds is NULL", SNMP_MGR_MISSING_ARGUMENT);
  if (pduType == SNMP_PDU_TRAP_V1 || pduType == SNMP_PDU_TRAP_V2) {
    plfmSnmpLogMessage(SNMP_LOG_TRACE, "PDU_type is TRAP");
    return LogResult(SNMP_LOG_ERROR, "Invalid PDU type", SNMP_MGR_WRONG_PDU_TYPE);
  }
  snmpPdu* pdu = snmp_alloc_pdu(SNMP_VERSION_3, varBinds->capacity);
  if (!pdu) return LogResult(SNMP_LOG_ERROR, "Out of memory", SNMP_MGR_NO_MEMORY);
  pdu->type = static_cast<uint8_t>(pduType);
  if (pduType == SNMP_PDU_GETBULK) {
    pdu->non_repeaters = static_cast<int32_t>(nonRepeaters);
    pdu->max_repetitions = static_cast<int32_t>(maxRepetitions);
  }
  pdu->request_id = requestId;
  for (uint32_t i = 0; i < varBinds->count; ++i) {
    pdu->bindings[i].oid = varBinds->slots[i].oid;
    pdu->bindings[i].value = varBinds->slots[i].value;
  }
  pdu->binding_count = varBinds->count;
  *enginePdu = pdu;
  return SNMP_MGR_OK;
}

int32_t get_net_addr(snmpSession session, snmpTDomainAddress* address) {
  if (!session || !*session) {
    return LogResult(SNMP_LOG_ERROR, "session is NULL", SNMP_MGR_MISSING_ARGUMENT);
  }
  if (!address) return LogResult(SNMP_LOG_ERROR, "net_p is NULL", SNMP_MGR_MISSING_ARGUMENT);
  const snmpConfigEntry& entry = (*session)->entry;
  const snmpTransportAddress& target = entry.version == 3 ? entry.v3.target : entry.v1v2.target;
  const uint16_t port = entry.version == 3 ? static_cast<uint16_t>(entry.v3.port) : entry.v1v2.port;
  *address = snmpTDomainAddress{};
  address->domain = SNMP_TDOMAIN_UDP;
  address->port = htons(port);
  // The address the answer comes from: an IPv4 agent is IPv4 on either socket (the
  // receiver takes an IPv4-mapped source as its IPv4 address).
  address->address = target;
  if (target.family != SNMP_FAMILY_IPV6) address->address.family = SNMP_FAMILY_IPV4;
  return SNMP_MGR_OK;
}

int32_t snmp_build_decode_msg(snmpMessage* message, snmpSession session, snmpPdu* enginePdu) {
  CallTrace trace("snmp_build_decode_msg");
  if (!message) return LogResult(SNMP_LOG_ERROR, "msg_p is NULL", SNMP_MGR_MISSING_ARGUMENT);
  if (!session || !*session) {
    return LogResult(SNMP_LOG_ERROR, "session is NULL", SNMP_MGR_MISSING_ARGUMENT);
  }
  if (!enginePdu) return LogResult(SNMP_LOG_ERROR, "req_in is NULL", SNMP_MGR_MISSING_ARGUMENT);
  const snmpSessionRecord& s = **session;
  message->pdu = enginePdu;
  message->pdu_type = enginePdu->type;
  const uint8_t type = enginePdu->type;
  if (s.entry.version != 3) {
    message->version = s.entry.version == 1 ? SNMP_VERSION_1 : SNMP_VERSION_2C;
    const size_t length = strnlen(s.entry.v1v2.community, kSnmpCommunityMax);
    message->community = static_cast<uint8_t*>(std::malloc(length + 1));
    if (!message->community) {
      return LogResult(SNMP_LOG_ERROR, "Could not allocate memory for msg_p->community_p",
                       SNMP_MGR_NO_MEMORY);
    }
    std::memcpy(message->community, s.entry.v1v2.community, length);
    message->community[length] = 0;
    message->community_length = static_cast<uint32_t>(length);
    message->community_capacity = static_cast<int32_t>(length + 1);
    if (type < SNMP_PDU_GET || type > SNMP_PDU_REPORT) {
      return LogResult(SNMP_LOG_ERROR, "Code out of sync", SNMP_MGR_FAILED);
    }
    return SNMP_MGR_OK;
  }
  const snmpConfigV3& v3 = s.entry.v3;
  message->version = SNMP_VERSION_3;
  if (type == SNMP_PDU_RESPONSE || type == SNMP_PDU_REPORT) {
    message->msg_flags &= static_cast<uint8_t>(~0x04u);
  } else {
    message->msg_id = snmpNextMessageId();
    if (type == SNMP_PDU_TRAP_V2) {
      message->msg_flags &= static_cast<uint8_t>(~0x04u);
    } else {
      message->msg_flags |= 0x04;
    }
  }
  if (message->msg_max_size == 0) message->msg_max_size = snmp_engine_max_message_size();
  message->security_model = 3;
  switch (v3.securityLevel) {
    case 1:
      message->security_level = SNMP_SEC_AUTH;
      break;
    case 2:
      message->security_level = SNMP_SEC_PRIV;
      break;
    default:
      message->security_level = SNMP_SEC_NOAUTH;
      break;
  }
  const size_t userLength = strnlen(v3.userName, kSnmpUserMax);
  std::memcpy(message->user_name_buffer, v3.userName, userLength);
  message->user_name = message->user_name_buffer;
  message->user_name_length = static_cast<uint32_t>(userLength);
  if (type < SNMP_PDU_GET || type > SNMP_PDU_REPORT) {
    return LogResult(SNMP_LOG_ERROR, "Code out of sync", SNMP_MGR_FAILED);
  }
  message->engine_id = message->engine_id_buffer;
  const int64_t now = snmp_engine_now();
  if (type == SNMP_PDU_RESPONSE || type == SNMP_PDU_TRAP_V1 || type == SNMP_PDU_REPORT) {
    uint32_t length = 0;
    const uint8_t* local = snmp_local_engine_id(&length);
    std::memcpy(message->engine_id_buffer, local, length);
    message->engine_id_length = length;
    message->engine_boots = static_cast<int32_t>(snmp_engine_boots());
    message->engine_time = snmp_engine_time();
  } else {
    snmpTDomainAddress target{};
    get_net_addr(session, &target);
    bool known = false;
    snmpRemoteEngine remote{};
    int32_t sessionBoots = 0, sessionTime = 0;
    {
      snmpSessionEngineLock lock(const_cast<snmpSessionRecord&>(s));
      sessionBoots = s.engineBoots;
      sessionTime = s.engineTime;
      // The table entry may change under another thread: copied under the engine's lock.
      std::lock_guard<std::recursive_mutex> engine(snmp_engine_mutex());
      if (const snmpRemoteEngine* found = snmp_comm_find_address(&target)) {
        remote = *found;
        known = true;
      } else if (s.engineId && s.engineIdLength) {
        // The engine id a report gave this session, when the engine learnt it first from
        // another address (agents that share an engine id).
        if (const snmpRemoteEngine* byId = snmp_find_remote_engine(s.engineId, s.engineIdLength)) {
          remote = *byId;
          known = true;
        }
      }
    }
    message->engine_id_length = 0;
    message->engine_boots = 0;
    message->engine_time = 0;
    if (known && remote.engine_id_length <= sizeof message->engine_id_buffer) {
      std::memcpy(message->engine_id_buffer, remote.engine_id, remote.engine_id_length);
      message->engine_id_length = remote.engine_id_length;
      const int64_t lastReport = Sockets().lastReportTime.load();
      if (message->security_level == SNMP_SEC_AUTH) {
        message->engine_boots = remote.boots;
        message->engine_time = static_cast<int32_t>(now - remote.base_time);
      } else if (message->security_level == SNMP_SEC_PRIV) {
        if (sessionBoots != 0 && sessionTime != 0) {
          message->engine_boots = sessionBoots;
          message->engine_time = static_cast<int32_t>(lastReport ? now + sessionTime - lastReport
                                                                 : now - remote.base_time);
        } else {
          message->engine_boots = remote.boots;
          message->engine_time = static_cast<int32_t>(now - remote.base_time);
        }
      }
      if (type != SNMP_PDU_INFORM && message->context_engine_id_length == 0) {
        std::memcpy(message->context_engine_id_buffer, message->engine_id_buffer,
                    message->engine_id_length);
        message->context_engine_id = message->context_engine_id_buffer;
        message->context_engine_id_length = message->engine_id_length;
      }
    }
  }
  return SNMP_MGR_OK;
}

int32_t snmpBuildPDU(snmpEncodedPdu** pdu, snmpSession session, uint32_t pduType,
                     const snmpVarBinds* varBinds, uint32_t nonRepeaters, uint32_t maxRepetitions,
                     const uint32_t* requestId) {
  CallTrace trace("snmpBuildPDU");
  if (!pdu) return LogResult(SNMP_LOG_ERROR, "pdu is NULL", SNMP_MGR_MISSING_ARGUMENT);
  if (!session || !*session) {
    return LogResult(SNMP_LOG_ERROR, "snmpSession is NULL", SNMP_MGR_MISSING_ARGUMENT);
  }
  if (!IsRequestType(pduType)) {
    return LogResult(SNMP_LOG_ERROR, "pduType is not valid", SNMP_MGR_WRONG_PDU_TYPE);
  }
  if (!varBinds) return LogResult(SNMP_LOG_ERROR, "varbinds is NULL", SNMP_MGR_MISSING_ARGUMENT);
  const uint32_t id = requestId ? *requestId : snmpNextRequestId();
  uint32_t encodedType = pduType;
  if ((*session)->entry.version == 1 && pduType == SNMP_PDU_GETBULK) encodedType = SNMP_PDU_GETNEXT;
  OwnedPdu record(new (std::nothrow) snmpEncodedPdu{});
  if (!record) return LogResult(SNMP_LOG_ERROR, "Out of memory", SNMP_MGR_NO_MEMORY);
  record->pduType = pduType;
  record->nonRepeaters = nonRepeaters;
  record->maxRepetitions = maxRepetitions;
  record->requestId = id;
  int32_t rc = CopyList(varBinds, &record->varBinds);
  if (rc != SNMP_MGR_OK) return rc;
  snmpPdu* enginePdu = nullptr;
  if ((rc = SnmpCreatePDU(&enginePdu, encodedType, id, nonRepeaters, maxRepetitions,
                          record->varBinds)) != SNMP_MGR_OK) {
    return rc;
  }
  EncodingMessage encoding;
  if ((rc = Encode(record.get(), session, enginePdu, &encoding)) != SNMP_MGR_OK) return rc;
  if (plfmSnmpDumpEnabled()) dumpPDU(record.get());
  *pdu = record.release();
  return SNMP_MGR_OK;
}

int32_t snmpBuildV2TrapOrInformPDU(snmpEncodedPdu** pdu, snmpSession session, uint32_t pduType,
                                   const snmpVarBinds* varBinds, const uint32_t* requestId) {
  CallTrace trace("snmpBuildV2TrapOrInformPDU");
  if (!pdu) return LogResult(SNMP_LOG_ERROR, "pdu is NULL", SNMP_MGR_MISSING_ARGUMENT);
  if (!session || !*session) {
    return LogResult(SNMP_LOG_ERROR, "Session object is NULL", SNMP_MGR_MISSING_ARGUMENT);
  }
  if (!varBinds) {
    return LogResult(SNMP_LOG_ERROR, "varbinds structure is NULL", SNMP_MGR_MISSING_ARGUMENT);
  }
  if (pduType != SNMP_PDU_INFORM && pduType != SNMP_PDU_TRAP_V2) {
    return LogResult(SNMP_LOG_ERROR, "pduType is not valid", SNMP_MGR_WRONG_PDU_TYPE);
  }
  if ((*session)->entry.version == 1) {
    return LogResult(SNMP_LOG_ERROR, "SNMPv2 or higher required to use v2 traps",
                     SNMP_MGR_WRONG_PDU_TYPE);
  }
  const uint32_t id = requestId ? *requestId : snmpNextRequestId();
  OwnedPdu record(new (std::nothrow) snmpEncodedPdu{});
  if (!record) return LogResult(SNMP_LOG_ERROR, "Out of memory", SNMP_MGR_NO_MEMORY);
  record->pduType = pduType;
  record->requestId = id;
  int32_t rc = CopyList(varBinds, &record->varBinds);
  if (rc != SNMP_MGR_OK) return rc;
  snmpPdu* enginePdu = snmp_alloc_pdu(SNMP_VERSION_3, record->varBinds->capacity);
  if (!enginePdu) return LogResult(SNMP_LOG_ERROR, "Out of memory", SNMP_MGR_NO_MEMORY);
  enginePdu->type = static_cast<uint8_t>(pduType);
  enginePdu->request_id = id;
  for (uint32_t i = 0; i < record->varBinds->count; ++i) {
    enginePdu->bindings[i].oid = record->varBinds->slots[i].oid;
    enginePdu->bindings[i].value = record->varBinds->slots[i].value;
  }
  enginePdu->binding_count = record->varBinds->count;
  EncodingMessage encoding;
  if ((rc = Encode(record.get(), session, enginePdu, &encoding)) != SNMP_MGR_OK) return rc;
  if (plfmSnmpDumpEnabled()) dumpPDU(record.get());
  *pdu = record.release();
  return SNMP_MGR_OK;
}

int32_t snmpSetRequestId(snmpSession session, snmpEncodedPdu* pdu, int64_t requestId) {
  CallTrace trace("snmpSetRequestId");
  if (!session || !*session) {
    return LogResult(SNMP_LOG_ERROR, "snmpSession is NULL", SNMP_MGR_MISSING_ARGUMENT);
  }
  if (!pdu) return LogResult(SNMP_LOG_ERROR, "pdu is NULL", SNMP_MGR_MISSING_ARGUMENT);
  if (requestId < 0 || requestId > UINT32_MAX) {
    return LogResult(SNMP_LOG_ERROR, "req_id is not valid", SNMP_MGR_OUT_OF_RANGE);
  }
  if (pdu->pduType == SNMP_PDU_TRAP_V1) {
    return LogResult(SNMP_LOG_ERROR, "SNMP v1 Traps do not utilize Request IDs",
                     SNMP_MGR_WRONG_PDU_TYPE);
  }
  const uint32_t id = static_cast<uint32_t>(requestId);
  snmpEncodedPdu* made = nullptr;
  int32_t rc = (pdu->pduType == SNMP_PDU_INFORM || pdu->pduType == SNMP_PDU_TRAP_V2)
                   ? snmpBuildV2TrapOrInformPDU(&made, session, pdu->pduType, pdu->varBinds, &id)
                   : snmpBuildPDU(&made, session, pdu->pduType, pdu->varBinds, pdu->nonRepeaters,
                                  pdu->maxRepetitions, &id);
  if (rc != SNMP_MGR_OK) return rc;
  std::free(pdu->bytes);
  pdu->bytes = made->bytes;
  pdu->length = made->length;
  pdu->requestId = made->requestId;
  pdu->msgId = made->msgId;
  made->bytes = nullptr;
  made->length = 0;
  std::swap(pdu->varBinds, made->varBinds);
  if ((rc = snmpFreePDU(made)) != SNMP_MGR_OK) {
    LogFormat(SNMP_LOG_ERROR, "Could not free newPdu: RC is %d", rc);
  }
  return SNMP_MGR_OK;
}

int32_t snmpFreePDU(snmpEncodedPdu* pdu) {
  CallTrace trace("snmpFreePDU");
  if (!pdu) return LogResult(SNMP_LOG_ERROR, "pdu is NULL", SNMP_MGR_MISSING_ARGUMENT);
  std::free(pdu->bytes);
  if (pdu->varBinds) {
    const int32_t rc = snmpFreeVarBinds(pdu->varBinds);
    if (rc != SNMP_MGR_OK) LogFormat(SNMP_LOG_ERROR, "Could not free varBinds: RC is %d", rc);
  }
  delete pdu;
  return SNMP_MGR_OK;
}

}  // namespace gnxhost
