// Received octets into a message record and its PDU.
#include <cstring>

#include "ber.h"
#include "gnxhost/snmp_host.h"
#include "gnxhost/snmp_message.h"
#include "gnxhost/snmp_usm.h"

namespace gnxhost {
namespace {

using ber::Reader;
using ber::StringResult;

// Walks a received message with Reader cursors, from the outer sequence through version and
// community or version 3 header to the PDU. For version 3, the USM processes the whole message
// before an encrypted part is decrypted in place, and the cursor then moves on to the plaintext.
// DecodeTrap or DecodePdu reads the fixed fields, and both finish in DecodeBindings, which fills
// the caller's binding array. Containers already hanging on bindings are reused or replaced. The
// caller supplies the PDU or trap record, the arrays with their capacities and the community
// buffer.
constexpr uint32_t kMaxOidContent = 128;

// Looks the object up in the host's MIB for its access and textual convention.
void ApplyMibInfo(const snmpContainer* oid, snmpContainer* value, uint8_t tag) {
  // The container may be a reused one, so an earlier textual convention has to go even when the
  // lookup finds nothing.
  value->tc_type = 0;
  const auto lookup = snmp_host().snmp_mib_get_object_info;
  if (tag != SNMP_TYPE_NULL && lookup) {
    snmpObjectInfo info{};
    if (lookup(oid, &info) == 0) {
      value->access = info.access;
      // The convention counts only if the MIB's type is the one received; the access is taken
      // either way.
      if (info.smi_type == tag) value->tc_type = info.tc_type;
    }
  }
  value->smi_type = tag;
}

// An OID's content into a container reallocated to length + 1 sub-identifiers.
int32_t StoreOid(snmpContainer** slot, const uint8_t* content, uint32_t length) {
  snmpContainer* c = *slot ? snmp_realloc_container(*slot, SNMP_REP_OID, length + 1)
                           : snmp_alloc_container(SNMP_REP_OID, length + 1);
  if (!c) return SNMP_RC_OUT_OF_MEMORY;
  *slot = c;
  uint32_t count = 0;
  if (!ber::DecodeOid(content, length, snmp_words(c), c->size, &count)) return SNMP_RC_DECODE_ERROR;
  c->size_in_use = count;
  return SNMP_RC_OK;
}

// Moves the reader past the value first, then decodes from the saved content pointer. The
// container in b->value may be replaced on the way, so b->value, not an older pointer, is the one
// to use afterwards.
int32_t DecodeValue(snmpBinding* b, Reader* r) {
  uint8_t tag;
  uint32_t length;
  if (!ber::ReadHeader(r, &tag, &length)) return SNMP_RC_DECODE_ERROR;
  const uint8_t* content = r->p;
  r->p += length;
  r->remaining -= length;
  // ApplyMibInfo writes into the container, so one must exist before the tag is handled. The spare
  // element means the reallocation to length further down stays in this block.
  if (!b->value) {
    if (tag == SNMP_TYPE_OCTET_STRING || tag == SNMP_TYPE_OPAQUE) {
      b->value = snmp_alloc_container(SNMP_REP_OCTETS, length + 1);
    } else if (tag == SNMP_TYPE_OID) {
      if (length > kMaxOidContent - 1) return SNMP_RC_DECODE_ERROR;
      b->value = snmp_alloc_container(SNMP_REP_OID, length + 1);
    } else {
      b->value = snmp_alloc_container(SNMP_REP_NONE, 1);
    }
    if (!b->value) return SNMP_RC_OUT_OF_MEMORY;
  }
  ApplyMibInfo(b->oid, b->value, tag);
  snmpContainer* v = b->value;
  // Turns the container into a one-element scalar and carries type, convention and access across.
  // Scalars need the smallest block, 44 octets, and no block is smaller, so a container that held
  // a string or an OID is reused in place.
  auto scalar = [&](uint8_t kind) -> snmpContainer* {
    uint8_t tc = v->tc_type, smi = v->smi_type, access = v->access;
    snmpContainer* c = snmp_realloc_container(v, kind, 1);
    if (!c) return nullptr;
    c->tc_type = tc;
    c->smi_type = smi;
    c->access = access;
    c->size_in_use = 1;
    b->value = c;
    return c;
  };
  switch (tag) {
    case SNMP_TYPE_INTEGER: {
      int32_t number;
      uint8_t reported;
      if (!ber::ReadSignedContent(content, length, &number, &reported)) return SNMP_RC_DECODE_ERROR;
      // The reader may report 0x42 (Gauge32) for content tagged as an integer; the value is then
      // kept as unsigned, and smi_type follows the report instead of the received tag.
      if (!(v = scalar(reported == 0x42 ? SNMP_REP_UNSIGNED32 : SNMP_REP_SIGNED32))) {
        return SNMP_RC_OUT_OF_MEMORY;
      }
      v->smi_type = reported;
      snmp_words(v)[0] = static_cast<uint32_t>(number);
      return SNMP_RC_OK;
    }
    case SNMP_TYPE_OCTET_STRING:
    case SNMP_TYPE_OPAQUE: {
      // These are saved because a longer string than the reused container can hold brings a new
      // block, in which they would be zero.
      uint8_t tc = v->tc_type, access = v->access;
      snmpContainer* c = snmp_realloc_container(v, SNMP_REP_OCTETS, length);
      if (!c) return SNMP_RC_OUT_OF_MEMORY;
      b->value = c;
      c->tc_type = tc;
      c->smi_type = tag;
      c->access = access;
      if (length) std::memcpy(snmp_octets(c), content, length);
      c->size_in_use = length;
      return SNMP_RC_OK;
    }
    case SNMP_TYPE_NULL:
      // A NULL with content is malformed. A proper one ends with size_in_use 1, unlike the
      // exception values below.
      if (length != 0) return SNMP_RC_DECODE_ERROR;
      if (!(v = scalar(SNMP_REP_NONE))) return SNMP_RC_OUT_OF_MEMORY;
      return SNMP_RC_OK;
    case SNMP_TYPE_OID: {
      // A value may have 127 content octets, one fewer than a binding's name.
      if (length > kMaxOidContent - 1) return SNMP_RC_DECODE_ERROR;
      uint8_t tc = v->tc_type, access = v->access;
      int32_t rc = StoreOid(&b->value, content, length);
      if (rc) return rc;
      // StoreOid may have freed the container v points to, so the fields go through b->value.
      b->value->tc_type = tc;
      b->value->smi_type = tag;
      b->value->access = access;
      return SNMP_RC_OK;
    }
    case SNMP_TYPE_IPADDRESS:
      if (length > 4) return SNMP_RC_DECODE_ERROR;
      if (!(v = scalar(SNMP_REP_UNSIGNED32))) return SNMP_RC_OUT_OF_MEMORY;
      // Octets are stored in wire order, not as a number. Clearing the word first gives a short
      // address trailing zeros: 0A 01 becomes 10, 1, 0, 0.
      snmp_words(v)[0] = 0;
      std::memcpy(snmp_octets(v), content, length);
      return SNMP_RC_OK;
    case SNMP_TYPE_COUNTER32:
    case SNMP_TYPE_GAUGE32:
    case SNMP_TYPE_TIMETICKS: {
      uint32_t number;
      if (!ber::ReadUnsigned(content, length, &number)) return SNMP_RC_DECODE_ERROR;
      if (!(v = scalar(SNMP_REP_UNSIGNED32))) return SNMP_RC_OUT_OF_MEMORY;
      snmp_words(v)[0] = number;
      return SNMP_RC_OK;
    }
    case SNMP_TYPE_COUNTER64: {
      uint64_t number;
      if (!ber::ReadUnsigned64(content, length, &number)) return SNMP_RC_DECODE_ERROR;
      if (!(v = scalar(SNMP_REP_UNSIGNED64))) return SNMP_RC_OUT_OF_MEMORY;
      // High word first, the order snmp_counter64 reads.
      snmp_words(v)[0] = static_cast<uint32_t>(number >> 32);
      snmp_words(v)[1] = static_cast<uint32_t>(number);
      return SNMP_RC_OK;
    }
    case SNMP_TYPE_NO_SUCH_OBJECT:
    case SNMP_TYPE_NO_SUCH_INSTANCE:
    case SNMP_TYPE_END_OF_MIB_VIEW:
      if (!(v = scalar(SNMP_REP_NONE))) return SNMP_RC_OUT_OF_MEMORY;
      // The three exceptions carry no value: their content is ignored and the count is 0.
      v->size_in_use = 0;
      return SNMP_RC_OK;
    default:
      return SNMP_RC_DECODE_ERROR;
  }
}

// Steps r over the whole list, then reads each binding through a cursor of its own, so an inner
// read starts from the binding's own length and not from the rest of the message.
int32_t DecodeBindings(Reader* r, snmpBinding* bindings, uint32_t capacity, uint32_t* count) {
  uint8_t tag;
  uint32_t length;
  *count = 0;
  if (!ber::ReadHeader(r, &tag, &length) || tag != 0x30) return SNMP_RC_DECODE_ERROR;
  Reader list{r->p, length};
  r->p += length;
  r->remaining -= length;
  while (list.remaining > 0) {
    // With a capacity of 2 and three bindings, the first two are decoded and count is 2 when this
    // returns.
    if (*count >= capacity) return SNMP_RC_OUT_OF_VARBINDS;
    snmpBinding* b = &bindings[*count];
    uint32_t binding_length;
    if (!ber::ReadHeader(&list, &tag, &binding_length) || tag != 0x30) return SNMP_RC_DECODE_ERROR;
    Reader one{list.p, binding_length};
    // The list moves past the entire binding now, so octets left after its value are skipped.
    list.p += binding_length;
    list.remaining -= binding_length;
    uint32_t name_length;
    if (!ber::ReadHeader(&one, &tag, &name_length) || tag != SNMP_TYPE_OID ||
        name_length > kMaxOidContent) {
      return SNMP_RC_DECODE_ERROR;
    }
    int32_t rc = StoreOid(&b->oid, one.p, name_length);
    if (rc) return rc;
    b->oid->smi_type = SNMP_TYPE_OID;
    one.p += name_length;
    one.remaining -= name_length;
    b->position = 0;
    rc = DecodeValue(b, &one);
    // Counted before rc is looked at: a binding whose value failed is included in count, one whose
    // name failed is not.
    ++*count;
    if (rc) return rc;
  }
  return SNMP_RC_OK;
}

// Reads the version 1 layout: enterprise, agent address, generic and specific number, time stamp,
// bindings. Enterprise, address and time stamp are stored as they are read, so a later failure
// leaves them changed.
int32_t DecodeTrap(snmpMessage* m, Reader* r) {
  snmpTrapPdu* trap = m->trap;
  if (!trap) return SNMP_RC_DECODE_ERROR;
  uint8_t tag, reported;
  uint32_t length;
  if (!ber::ReadHeader(r, &tag, &length) || tag != SNMP_TYPE_OID || length > kMaxOidContent) {
    return SNMP_RC_DECODE_ERROR;
  }
  int32_t rc = StoreOid(&trap->enterprise, r->p, length);
  if (rc) return rc == SNMP_RC_OUT_OF_MEMORY ? rc : SNMP_RC_DECODE_ERROR;
  trap->enterprise->smi_type = SNMP_TYPE_OID;
  r->p += length;
  r->remaining -= length;
  if (!ber::ReadHeader(r, &tag, &length) || tag != SNMP_TYPE_IPADDRESS || length > 4) {
    return SNMP_RC_DECODE_ERROR;
  }
  // Clearing the whole address first gives zeros to the octets a short one does not cover.
  trap->agent_address = snmpTransportAddress{};
  trap->agent_address.family = SNMP_FAMILY_IPV4;
  std::memcpy(trap->agent_address.address, r->p, length);
  r->p += length;
  r->remaining -= length;
  int32_t generic, specific;
  // The generic number must be a plain integer from 0 to 6; the specific one may have any value
  // and reported type.
  if (!ber::ReadInteger(r, &generic, &reported) || reported != 0x02 || generic < 0 || generic > 6) {
    return SNMP_RC_DECODE_ERROR;
  }
  if (!ber::ReadInteger(r, &specific, &reported)) return SNMP_RC_DECODE_ERROR;
  if (!ber::ReadHeader(r, &tag, &length) || tag != SNMP_TYPE_TIMETICKS) return SNMP_RC_DECODE_ERROR;
  if (!ber::ReadUnsigned(r->p, length, &trap->time_stamp)) return SNMP_RC_DECODE_ERROR;
  r->p += length;
  r->remaining -= length;
  trap->generic_trap = generic;
  trap->specific_trap = specific;
  // The trap borrows the message's community buffer, so it must not outlive it.
  trap->community = m->community;
  trap->community_length = m->community_length;
  trap->address = m->address;
  // Two limits apply, one from the message and one from the trap record; the smaller wins.
  uint32_t capacity = m->trap_capacity < trap->binding_capacity ? m->trap_capacity : trap->binding_capacity;
  rc = DecodeBindings(r, trap->bindings, capacity, &trap->binding_count);
  // Lack of varbinds or memory is passed on as such, so a caller can tell it from malformed input.
  return rc == SNMP_RC_OUT_OF_VARBINDS || rc == SNMP_RC_OUT_OF_MEMORY ? rc : (rc ? SNMP_RC_DECODE_ERROR : 0);
}

// All PDUs but the version 1 trap start with three plain integers. The second and third are error
// status and index, except in a GETBULK, where they are the two repetition counts.
int32_t DecodePdu(snmpMessage* m, Reader* r) {
  snmpPdu* pdu = m->pdu;
  if (!pdu) return SNMP_RC_DECODE_ERROR;
  int32_t values[3];
  uint8_t reported;
  for (int32_t& v : values) {
    if (!ber::ReadInteger(r, &v, &reported) || reported != 0x02) return SNMP_RC_DECODE_ERROR;
  }
  // A negative identifier keeps its bits: -1 becomes 4294967295.
  pdu->request_id = static_cast<uint32_t>(values[0]);
  pdu->type = m->pdu_type;
  if (m->pdu_type == SNMP_PDU_GETBULK) {
    pdu->non_repeaters = values[1];
    pdu->max_repetitions = values[2];
    pdu->error_status = pdu->error_index = 0;
  } else {
    pdu->error_status = values[1];
    pdu->error_index = values[2];
  }
  pdu->binding_count = 0;
  // A PDU that ends after its integers is accepted with no bindings.
  if (r->remaining == 0) return SNMP_RC_OK;
  uint32_t capacity = m->pdu_capacity < pdu->binding_capacity ? m->pdu_capacity : pdu->binding_capacity;
  return DecodeBindings(r, pdu->bindings, capacity, &pdu->binding_count);
}

// Copies an identifier of at most 32 octets into its buffer.
void StoreId(const uint8_t* content, uint32_t length, uint8_t* buffer, uint8_t** pointer,
             uint32_t* stored_length) {
  if (length) std::memcpy(buffer, content, length);
  *pointer = buffer;
  *stored_length = length;
}

// The ScopedPDU of a message at authPriv, decrypted in place; r then reads the plaintext.
int32_t Decrypt(snmpMessage* m, snmpBuffer* buffer, Reader* r) {
  // Prefers the USM's last result over the local code, unless that is 0 or says just that the
  // message was not authenticated. An earlier, more exact cause is thus returned instead of a
  // general decryption error.
  auto held = [](int32_t fallback) {
    int32_t rc = snmp_usm_last_result();
    return rc != 0 && rc != SNMP_RC_NOT_AUTHENTICATED ? rc : fallback;
  };
  snmpUsmUser* user = snmp_usm_lookup_user(m->engine_id, m->engine_id_length, m->user_name,
                                           m->user_name_length);
  // The user row must exist and be active (1).
  if (!user || user->row_status != 1) return held(SNMP_RC_USM_UNKNOWN_USERNAME);
  if (user->priv_protocol == 0 || user->priv_protocol == 1) return SNMP_RC_USM_UNSUPPORTED_SECLEVEL;
  if (user->priv_protocol != 2) return SNMP_RC_CODE_OUT_OF_SYNC;
  const uint8_t* content;
  uint32_t length;
  // The privacy parameters must fill their 8 octets, as the decryption reads them from
  // security_params + 12. The string itself has no length limit here.
  if (m->priv_params_length != 8 ||
      ber::ReadOctetString(r, SNMP_TYPE_OCTET_STRING, 0xffffffffu, &content, &length) != StringResult::kOk) {
    return SNMP_RC_USM_DECRYPTION_ERROR;
  }
  if (user->auth_protocol <= 1) return SNMP_RC_USM_UNSUPPORTED_SECLEVEL;
  if (user->auth_protocol > 3) return SNMP_RC_ENCODE_ERROR;
  uint8_t key[20];
  if (snmp_usm_privacy_key(m, user, key) != SNMP_RC_OK) return held(SNMP_RC_USM_DECRYPTION_ERROR);
  // Same address as content, reached through the buffer so that it can be written.
  uint8_t* plain = buffer->data + (content - buffer->data);
  // With bit 0 of the flags set, the octets are read as they stand, without decryption.
  if (!(buffer->flags & 1)) {
    if (snmp_usm_decrypt(key, m->security_params + 12, plain, length) != SNMP_RC_OK) {
      return held(SNMP_RC_USM_DECRYPTION_ERROR);
    }
  }
  Reader header{plain, length};
  uint8_t tag;
  uint32_t inner;
  if (!ber::ReadHeader(&header, &tag, &inner)) return held(SNMP_RC_USM_DECRYPTION_ERROR);
  // The header's own length cuts off the cipher's filler: 2 header octets and a length of 45 give
  // 47 of 48 decrypted octets.
  uint32_t plain_length = static_cast<uint32_t>(header.p - plain) + inner;
  // The key is cached only once the plaintext has started with a readable header.
  snmp_usm_cache_privacy_key(m, key);
  *r = Reader{plain, plain_length};
  return SNMP_RC_OK;
}

// Leaves r inside the scoped PDU, right before the PDU's tag. The header fields are checked in
// wire order, each with its own return code, so the first bad field decides what the caller gets.
int32_t DecodeV3Header(snmpMessage* m, snmpBuffer* buffer, Reader* r, uint32_t message_length) {
  uint8_t tag, reported;
  uint32_t length;
  if (!ber::ReadHeader(r, &tag, &length) || tag != 0x30) return SNMP_RC_MPD_INVALID_HDR_DATA;
  int32_t value;
  if (!ber::ReadInteger(r, &value, &reported) || reported != 0x02 || value < 0) {
    return SNMP_RC_MPD_INVALID_MSGID;
  }
  m->msg_id = static_cast<uint32_t>(value);
  if (!ber::ReadInteger(r, &value, &reported) || reported != 0x02 || value < 484) {
    return SNMP_RC_MPD_INVALID_MMS;
  }
  m->msg_max_size = value;
  const uint8_t* content;
  if (ber::ReadOctetString(r, SNMP_TYPE_OCTET_STRING, 1, &content, &length) != StringResult::kOk ||
      length != 1) {
    return SNMP_RC_MPD_INVALID_MSGFLAGS;
  }
  m->msg_flags = content[0];
  // Bit 0 asks for authentication and bit 1 for privacy; higher bits do not matter here, so 7
  // gives SNMP_SEC_PRIV. Privacy without authentication, 2, is refused.
  switch (m->msg_flags & 3) {
    case 0: m->security_level = SNMP_SEC_NOAUTH; break;
    case 1: m->security_level = SNMP_SEC_AUTH; break;
    case 3: m->security_level = SNMP_SEC_PRIV; break;
    default: return SNMP_RC_MPD_INVALID_MSGFLAGS;
  }
  if (!ber::ReadInteger(r, &value, &reported)) return SNMP_RC_MPD_INVALID_SECMODEL;
  m->security_model = static_cast<uint32_t>(value);
  if (!ber::ReadHeader(r, &tag, &length) || tag != SNMP_TYPE_OCTET_STRING) {
    return SNMP_RC_MPD_INVALID_SECPARMS;
  }
  // Tested after the next field's header, so a bad security parameter field is reported ahead of
  // an unknown model.
  if (m->security_model != 3) return SNMP_RC_MPD_UNKNOWN_SECMODEL;
  // The security parameters are a sequence wrapped in an octet string. They get their own cursor,
  // while r steps over them to the scoped PDU.
  Reader sec{r->p, length};
  r->p += length;
  r->remaining -= length;
  if (!ber::ReadHeader(&sec, &tag, &length) || tag != 0x30) return SNMP_RC_MPD_INVALID_HDR_DATA;
  if (ber::ReadOctetString(&sec, SNMP_TYPE_OCTET_STRING, 32, &content, &length) != StringResult::kOk) {
    return SNMP_RC_MPD_INVALID_AUTHENGINEID;
  }
  StoreId(content, length, m->engine_id_buffer, &m->engine_id, &m->engine_id_length);
  if (!ber::ReadInteger(&sec, &m->engine_boots, &reported)) return SNMP_RC_MPD_INVALID_AUTHBOOTS;
  if (!ber::ReadInteger(&sec, &m->engine_time, &reported)) return SNMP_RC_MPD_INVALID_AUTHTIME;
  if (ber::ReadOctetString(&sec, SNMP_TYPE_OCTET_STRING, 32, &content, &length) != StringResult::kOk) {
    return SNMP_RC_MPD_INVALID_USERNAME;
  }
  StoreId(content, length, m->user_name_buffer, &m->user_name, &m->user_name_length);
  if (ber::ReadOctetString(&sec, SNMP_TYPE_OCTET_STRING, 12, &content, &length) != StringResult::kOk) {
    return SNMP_RC_DECODE_ERROR;
  }
  // The USM needs the place of the authentication field within the message; it is taken now
  // because content is reused by the next read.
  uint32_t auth_position = static_cast<uint32_t>(content - buffer->data);
  // Octets 0 to 11 hold the authentication and 12 to 19 the privacy parameters. Clearing them
  // keeps octets of an earlier message from showing behind a short field.
  std::memset(m->security_params, 0, 20);
  std::memcpy(m->security_params, content, length);
  m->auth_params_length = static_cast<uint8_t>(length);
  if (ber::ReadOctetString(&sec, SNMP_TYPE_OCTET_STRING, 8, &content, &length) != StringResult::kOk) {
    return SNMP_RC_DECODE_ERROR;
  }
  std::memcpy(m->security_params + 12, content, length);
  m->priv_params_length = static_cast<uint8_t>(length);

  if (!(buffer->flags & 1)) {
    // Has to come before Decrypt, which overwrites the received octets in place and asks the USM
    // for its last result.
    snmp_usm_process_incoming(m->address, buffer->data, message_length, m, auth_position);
  }
  if (m->security_level == SNMP_SEC_PRIV) {
    if (int32_t rc = Decrypt(m, buffer, r)) return rc;
  }
  // From here on r covers the scoped PDU, in the plaintext if there was decryption.
  if (!ber::ReadHeader(r, &tag, &length) || tag != 0x30) return SNMP_RC_MPD_INVALID_HDR_DATA;
  *r = Reader{r->p, length};
  if (ber::ReadOctetString(r, SNMP_TYPE_OCTET_STRING, 32, &content, &length) != StringResult::kOk) {
    return SNMP_RC_MPD_INVALID_CTXENGINEID;
  }
  StoreId(content, length, m->context_engine_id_buffer, &m->context_engine_id,
          &m->context_engine_id_length);
  if (ber::ReadOctetString(r, SNMP_TYPE_OCTET_STRING, 32, &content, &length) != StringResult::kOk) {
    return SNMP_RC_MPD_INVALID_CTXNAME;
  }
  StoreId(content, length, m->context_name_buffer, &m->context_name, &m->context_name_length);
  return SNMP_RC_OK;
}

}  // namespace

// The pointers lead into the record itself, so a plain copy of a message would still point at the
// original's buffers.
void snmp_init_message(snmpMessage* m) {
  m->engine_id = m->engine_id_buffer;
  m->user_name = m->user_name_buffer;
  m->context_engine_id = m->context_engine_id_buffer;
  m->context_name = m->context_name_buffer;
}

// Holds the engine lock throughout, as the version 3 path uses the USM's users and last result.
// Fields are filled as they are read, so after an error the message is partly changed.
int32_t snmp_decode_message(snmpMessage* m, snmpBuffer* buffer) {
  SnmpEngineLock lock(snmp_engine_mutex());
  if (!m || !buffer || !buffer->data) return SNMP_RC_NULL_PTR;
  // A decode that fails before the PDU's integers are read leaves this number as the request
  // identifier.
  if (m->pdu) m->pdu->request_id = 2147483647;
  Reader r{buffer->data, buffer->length};
  uint8_t tag, reported;
  uint32_t length;
  if (r.remaining < 1 || *r.p != 0x30 || !ber::ReadHeader(&r, &tag, &length)) return SNMP_RC_DECODE_ERROR;
  // Header and content together: 30 82 01 00 gives 4 + 256 = 260.
  uint32_t message_length = static_cast<uint32_t>(r.p - buffer->data) + length;
  // Octets behind the outer sequence are left out.
  r.remaining = length;
  int32_t version;
  if (!ber::ReadInteger(&r, &version, &reported) || reported != 0x02) return SNMP_RC_DECODE_ERROR;
  m->version = version;
  // Each version number but 3 takes the community path.
  if (version != SNMP_VERSION_3) {
    const uint8_t* content;
    // One octet is kept for the terminating zero: a capacity of 33 allows 32.
    uint32_t max = m->community_capacity > 0 ? static_cast<uint32_t>(m->community_capacity - 1) : 0;
    switch (ber::ReadOctetString(&r, SNMP_TYPE_OCTET_STRING, max, &content, &length)) {
      case StringResult::kMalformed: return SNMP_RC_DECODE_ERROR;
      case StringResult::kTooLong: return SNMP_RC_OUT_OF_BUFFER;
      case StringResult::kOk: break;
    }
    if (!m->community) return SNMP_RC_OUT_OF_BUFFER;
    if (length) std::memcpy(m->community, content, length);
    m->community[length] = 0;
    m->community_length = length;
  } else {
    if (int32_t rc = DecodeV3Header(m, buffer, &r, message_length)) return rc;
  }
  // Stays 0 if the tag is missing or outside the range of PDU tags, so an earlier message's type
  // does not remain.
  m->pdu_type = 0;
  if (!ber::ReadHeader(&r, &tag, &length) || tag < SNMP_PDU_GET || tag > SNMP_PDU_REPORT) {
    if (m->pdu) m->pdu->type = 0;
    return SNMP_RC_DECODE_ERROR;
  }
  m->pdu_type = tag;
  Reader pdu{r.p, length};
  if (tag == SNMP_PDU_TRAP_V1) return DecodeTrap(m, &pdu);
  return DecodePdu(m, &pdu);
}

}  // namespace gnxhost
