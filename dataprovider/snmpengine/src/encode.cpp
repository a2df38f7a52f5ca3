// A message record and its PDU into octets, written from the end of the send buffer.
#include <cstring>

#include "ber.h"
#include "gnxhost/snmp_engine.h"
#include "gnxhost/snmp_host.h"
#include "gnxhost/snmp_message.h"
#include "gnxhost/snmp_usm.h"

namespace gnxhost {
namespace {

using ber::Writer;

// Room kept after the message for the padding of an encrypted scoped PDU.
constexpr uint32_t kPaddingRoom = 8;

int32_t PutValue(Writer* w, const snmpContainer* oid, const snmpContainer* v) {
  if (w->Room() < 2) return SNMP_RC_OUT_OF_BUFFER;
  uint8_t type = v->smi_type;
  if (type == 0) {
    const auto lookup = snmp_host().snmp_mib_get_object_info;
    snmpObjectInfo info{};
    if (!lookup || lookup(oid, &info) != 0) return SNMP_RC_ENCODE_ERROR;
    type = info.smi_type;
  }
  switch (type) {
    case SNMP_TYPE_INTEGER:
      if (v->value_rep >= 1 && v->value_rep <= 3) return ber::PutUnsigned(w, type, snmp_words(v)[0]);
      return ber::PutInteger(w, static_cast<int32_t>(snmp_words(v)[0]));
    case SNMP_TYPE_COUNTER32:
    case SNMP_TYPE_GAUGE32:
    case SNMP_TYPE_TIMETICKS:
      return ber::PutUnsigned(w, type, snmp_words(v)[0]);
    case SNMP_TYPE_COUNTER64:
      return ber::PutUnsigned(w, type, snmp_counter64(v));
    case SNMP_TYPE_OCTET_STRING:
    case SNMP_TYPE_OPAQUE:
      if (v->value_rep != SNMP_REP_OCTETS) return SNMP_RC_ENCODE_ERROR;
      return ber::PutOctetString(w, type, snmp_octets(v), v->size_in_use);
    case SNMP_TYPE_IPADDRESS:
      return ber::PutOctetString(w, type, snmp_octets(v), 4);
    case SNMP_TYPE_NULL:
    case SNMP_TYPE_NO_SUCH_OBJECT:
    case SNMP_TYPE_NO_SUCH_INSTANCE:
    case SNMP_TYPE_END_OF_MIB_VIEW:
      return ber::PutHeader(w, type, 0);
    case SNMP_TYPE_OID:
      if (v->value_rep != SNMP_REP_OID) return SNMP_RC_ENCODE_ERROR;
      return ber::PutOid(w, snmp_words(v), v->size_in_use);
    default:
      return SNMP_RC_ENCODE_ERROR;
  }
}

int32_t PutBindings(Writer* w, const snmpBinding* bindings, uint32_t count, bool skip_counter64) {
  uint8_t* end = w->p;
  for (uint32_t i = count; i > 0; --i) {
    const snmpBinding& b = bindings[i - 1];
    if (!b.oid || !b.value) return SNMP_RC_NOK;
    if (b.oid->value_rep != SNMP_REP_OID) return SNMP_RC_ENCODE_ERROR;
    if (skip_counter64 && b.value->smi_type == SNMP_TYPE_COUNTER64) continue;
    uint8_t* binding_end = w->p;
    if (int32_t rc = PutValue(w, b.oid, b.value)) return rc;
    if (int32_t rc = ber::PutOid(w, snmp_words(b.oid), b.oid->size_in_use)) return rc;
    if (int32_t rc = ber::PutHeader(w, 0x30, w->Written(binding_end))) return rc;
  }
  return ber::PutHeader(w, 0x30, w->Written(end));
}

int32_t PutPdu(Writer* w, snmpMessage* m) {
  uint8_t* end = w->p;
  if (m->pdu_type == SNMP_PDU_TRAP_V1) {
    snmpTrapPdu* trap = m->trap;
    if (!trap || !trap->enterprise) return SNMP_RC_ENCODE_ERROR;
    if (w->Room() < 5 * trap->enterprise->size_in_use + 27) return SNMP_RC_OUT_OF_BUFFER;
    if (trap->enterprise->value_rep != SNMP_REP_OID) return SNMP_RC_ENCODE_ERROR;
    if (int32_t rc = PutBindings(w, trap->bindings, trap->binding_count, true)) return rc;
    int32_t rc = ber::PutUnsigned(w, SNMP_TYPE_TIMETICKS, trap->time_stamp);
    if (!rc) rc = ber::PutInteger(w, trap->specific_trap);
    if (!rc) rc = ber::PutInteger(w, trap->generic_trap);
    uint8_t agent[4] = {};
    if (trap->agent_address.family == SNMP_FAMILY_IPV4) std::memcpy(agent, trap->agent_address.address, 4);
    if (!rc) rc = ber::PutOctetString(w, SNMP_TYPE_IPADDRESS, agent, 4);
    if (!rc) rc = ber::PutOid(w, snmp_words(trap->enterprise), trap->enterprise->size_in_use);
    if (rc) return rc;
  } else {
    snmpPdu* pdu = m->pdu;
    if (!pdu) return SNMP_RC_ENCODE_ERROR;
    if (int32_t rc = PutBindings(w, pdu->bindings, pdu->binding_count, false)) return rc;
    if (w->Room() < 21) return SNMP_RC_OUT_OF_BUFFER;
    if (ber::PutInteger(w, pdu->error_index) || ber::PutInteger(w, pdu->error_status) ||
        ber::PutInteger(w, static_cast<int32_t>(pdu->request_id))) {
      return SNMP_RC_ENCODE_ERROR;
    }
  }
  return ber::PutHeader(w, m->pdu_type, w->Written(end));
}

bool TypeAllowed(int32_t version, uint8_t type) {
  switch (type) {
    case SNMP_PDU_GET:
    case SNMP_PDU_GETNEXT:
    case SNMP_PDU_RESPONSE:
    case SNMP_PDU_SET: return true;
    case SNMP_PDU_TRAP_V1: return version == SNMP_VERSION_1;
    case SNMP_PDU_GETBULK:
    case SNMP_PDU_INFORM:
    case SNMP_PDU_TRAP_V2: return version != SNMP_VERSION_1;
    case SNMP_PDU_REPORT: return version == SNMP_VERSION_3;
    default: return false;
  }
}

uint32_t KeyLength(uint32_t auth_protocol) {
  return auth_protocol == SNMP_AUTH_HMAC_MD5 ? 16 : auth_protocol == SNMP_AUTH_HMAC_SHA ? 20 : 0;
}

}  // namespace

int32_t snmp_encode_message(snmpSendBuffer* buffer, snmpMessage* m) {
  SnmpEngineLock lock(snmp_engine_mutex());
  if (!buffer || !buffer->buffer || !m) return SNMP_RC_NULL_PTR;
  if (m->version != SNMP_VERSION_1 && m->version != SNMP_VERSION_2C && m->version != SNMP_VERSION_3) {
    return SNMP_RC_ENCODE_ERROR;
  }
  snmpUsmUser* user = nullptr;
  if (m->version == SNMP_VERSION_3) {
    user = snmp_usm_lookup_user(m->engine_id, m->engine_id_length, m->user_name, m->user_name_length);
    bool active = user && user->row_status == 1;
    if (!active && m->security_level > SNMP_SEC_NOAUTH) {
      if (user || m->engine_id_length) return SNMP_RC_ENCODE_NO_USER;
      // A discovery request: no security and no bindings.
      m->security_level = SNMP_SEC_NOAUTH;
      m->msg_flags &= static_cast<uint8_t>(~3u);
      if (m->pdu) {
        m->pdu->security_level = SNMP_SEC_NOAUTH;
        m->pdu->binding_count = 0;
      }
    }
  }
  if (!TypeAllowed(m->version, m->pdu_type)) return SNMP_RC_ENCODE_ERROR;
  if (m->pdu_type != SNMP_PDU_TRAP_V1 && !m->pdu) return SNMP_RC_ENCODE_ERROR;
  if (m->pdu_type == SNMP_PDU_GETBULK) {
    m->pdu->error_status = m->pdu->non_repeaters;
    m->pdu->error_index = m->pdu->max_repetitions;
  }
  if ((m->pdu_type == SNMP_PDU_INFORM || m->pdu_type == SNMP_PDU_TRAP_V2) && m->context_engine_id_length == 0) {
    uint32_t local_length = 0;
    const uint8_t* local = snmp_local_engine_id(&local_length);
    std::memcpy(m->context_engine_id_buffer, local, local_length);
    m->context_engine_id = m->context_engine_id_buffer;
    m->context_engine_id_length = local_length;
  }
  if (buffer->capacity <= kPaddingRoom) return SNMP_RC_OUT_OF_BUFFER;
  uint8_t* end = buffer->buffer + buffer->capacity - kPaddingRoom;
  Writer w{buffer->buffer, end};
  if (int32_t rc = PutPdu(&w, m)) return rc;

  bool privacy = m->version == SNMP_VERSION_3 && m->security_level == SNMP_SEC_PRIV;
  uint8_t* auth_params = nullptr;
  uint8_t* priv_params = nullptr;
  uint8_t* scoped = nullptr;
  uint32_t scoped_length = 0;
  int32_t rc = SNMP_RC_OK;
  if (m->version == SNMP_VERSION_3) {
    rc = ber::PutOctetString(&w, SNMP_TYPE_OCTET_STRING, m->context_name, m->context_name_length);
    if (!rc) rc = ber::PutOctetString(&w, SNMP_TYPE_OCTET_STRING, m->context_engine_id, m->context_engine_id_length);
    if (!rc) rc = ber::PutHeader(&w, 0x30, w.Written(end));
    if (rc) return rc;
    if (privacy) {
      scoped = w.p;
      scoped_length = w.Written(end);
      uint32_t padded = (scoped_length + 7) / 8 * 8;
      std::memset(end, 0, padded - scoped_length);
      end = scoped + padded;
      if ((rc = ber::PutHeader(&w, SNMP_TYPE_OCTET_STRING, padded))) return rc;
      scoped_length = padded;
    }
    uint8_t* security_end = w.p;
    uint8_t zeros[12] = {};
    m->priv_params_length = privacy ? 8 : m->priv_params_length > 8 ? 8 : m->priv_params_length;
    if (privacy) std::memset(m->security_params + 12, 0, 8);
    rc = ber::PutOctetString(&w, SNMP_TYPE_OCTET_STRING, m->security_params + 12, m->priv_params_length);
    priv_params = w.p + 2;
    if (!rc) rc = ber::PutOctetString(&w, SNMP_TYPE_OCTET_STRING, zeros, 12);
    auth_params = w.p + 2;
    m->auth_params_length = 12;
    if (!rc) rc = ber::PutOctetString(&w, SNMP_TYPE_OCTET_STRING, m->user_name, m->user_name_length);
    if (!rc) rc = ber::PutInteger(&w, m->engine_time);
    if (!rc) rc = ber::PutInteger(&w, m->engine_boots);
    if (!rc) rc = ber::PutOctetString(&w, SNMP_TYPE_OCTET_STRING, m->engine_id, m->engine_id_length);
    if (!rc) rc = ber::PutHeader(&w, 0x30, w.Written(security_end));
    if (!rc) rc = ber::PutHeader(&w, SNMP_TYPE_OCTET_STRING, w.Written(security_end));
    uint8_t* global_end = w.p;
    uint8_t flags = static_cast<uint8_t>((m->msg_flags & ~3u) |
                                         (m->security_level == SNMP_SEC_AUTH   ? 1
                                          : m->security_level == SNMP_SEC_PRIV ? 3
                                                                               : 0));
    m->msg_flags = flags;
    if (!rc) rc = ber::PutInteger(&w, static_cast<int32_t>(m->security_model));
    if (!rc) rc = ber::PutOctetString(&w, SNMP_TYPE_OCTET_STRING, &flags, 1);
    if (!rc) rc = ber::PutInteger(&w, m->msg_max_size);
    if (!rc) rc = ber::PutInteger(&w, static_cast<int32_t>(m->msg_id));
    if (!rc) rc = ber::PutHeader(&w, 0x30, w.Written(global_end));
  } else {
    rc = ber::PutOctetString(&w, SNMP_TYPE_OCTET_STRING, m->community, m->community_length);
  }
  if (!rc) rc = ber::PutInteger(&w, m->version);
  if (!rc) rc = ber::PutHeader(&w, 0x30, w.Written(end));
  if (rc) return rc;
  buffer->start = w.p;
  buffer->length = w.Written(end);

  if (privacy) {
    if (!user) return SNMP_RC_ENCODE_ERROR;
    uint32_t key_length = KeyLength(user->auth_protocol);
    if (user->auth_protocol <= SNMP_AUTH_NONE) return SNMP_RC_USM_UNSUPPORTED_SECLEVEL;
    if (key_length == 0 || user->priv_protocol != SNMP_PRIV_DES) return SNMP_RC_ENCODE_ERROR;
    uint8_t key[20];
    if (!snmp_usm_cached_privacy_key(m, key) && snmp_usm_privacy_key(m, user, key) != SNMP_RC_OK) {
      return SNMP_RC_ENCODE_ERROR;
    }
    snmp_usm_encrypt(key, m->security_params + 12, scoped, scoped_length);
    std::memcpy(priv_params, m->security_params + 12, 8);
  }
  if (m->version == SNMP_VERSION_3 && m->security_level > SNMP_SEC_NOAUTH) {
    return snmp_usm_process_outgoing(m, buffer->start, buffer->length,
                                     static_cast<uint32_t>(auth_params - buffer->start));
  }
  return SNMP_RC_OK;
}

}  // namespace gnxhost
