// SNMP messages (v1, v2c, v3 with the user-based security model) and their PDUs, and
// the BER coder between them and octets.
#pragma once

#include <cstdint>

#include "gnxhost/snmp_address.h"
#include "gnxhost/snmp_values.h"

namespace gnxhost {

// Holds the records that carry an SNMP message between octets and variable bindings. Decoding goes
// from an snmpBuffer to an snmpMessage, encoding from an snmpMessage to an snmpSendBuffer. The
// message keeps the header and security fields and points to either an snmpPdu or, for the
// differently laid out v1 trap, an snmpTrapPdu. Most octet strings are a pointer with a separate
// length, so they need no terminating zero.
enum : int32_t { SNMP_VERSION_1 = 0, SNMP_VERSION_2C = 1, SNMP_VERSION_3 = 3 };

// BER tags, context-specific and constructed: 0xA0 plus the PDU number, so GETBULK, number 5, is
// 0xA5.
enum : uint8_t {
  SNMP_PDU_GET = 0xA0,
  SNMP_PDU_GETNEXT = 0xA1,
  SNMP_PDU_RESPONSE = 0xA2,
  SNMP_PDU_SET = 0xA3,
  SNMP_PDU_TRAP_V1 = 0xA4,
  SNMP_PDU_GETBULK = 0xA5,
  SNMP_PDU_INFORM = 0xA6,
  SNMP_PDU_TRAP_V2 = 0xA7,
  SNMP_PDU_REPORT = 0xA8,
};

// Ordered by strength, as privacy in SNMPv3 includes authentication.
enum : int32_t { SNMP_SEC_NOAUTH = 1, SNMP_SEC_AUTH = 2, SNMP_SEC_PRIV = 3 };

// Capacities of the engine's records.
constexpr uint32_t kSnmpMaxBindings = 4096;
// Equals the size of the id and name buffers inside snmpMessage; a value of full length leaves no
// room for a terminator.
constexpr uint32_t kSnmpMaxIdLength = 32;
constexpr int32_t kSnmpCommunityCapacity = 256;

struct snmpPdu {
  int32_t version;
  // Belongs to the v3 message header and is separate from request_id, which is part of the PDU
  // itself.
  uint32_t msg_id;
  uint32_t msg_max_size;
  uint32_t security_model;
  uint32_t security_level;
  int32_t security_name_length;
  uint8_t* security_name;
  int32_t context_engine_id_length;
  uint8_t* context_engine_id;
  int32_t context_name_length;
  uint8_t* context_name;
  uint8_t* community;
  uint32_t community_length;
  snmpTDomainAddress* address;
  uint32_t request_id;
  // Used by GETBULK, which carries these two numbers where other PDUs carry error status and error
  // index.
  int32_t non_repeaters;
  int32_t max_repetitions;
  int32_t error_index;
  int32_t error_status;
  uint8_t type;
  uint32_t binding_count;
  uint32_t binding_capacity;
  snmpBinding* bindings;
};

struct snmpTrapPdu {
  uint8_t* community;
  uint32_t community_length;
  snmpContainer* enterprise;
  snmpTransportAddress agent_address;
  snmpTDomainAddress* address;
  int32_t generic_trap;
  int32_t specific_trap;
  uint32_t time_stamp;
  uint32_t binding_count;
  uint32_t binding_capacity;
  snmpBinding* bindings;
};

// After snmp_init_message the id, name and context pointers refer to buffers inside this same
// record. A plain struct copy would still point into the source, so the copy needs its own
// pointers.
struct snmpMessage {
  int32_t version;
  snmpTDomainAddress* address;
  int32_t community_capacity;
  uint32_t community_length;
  // The record has no buffer of its own for the community, unlike the names and ids below.
  uint8_t* community;
  uint32_t msg_id;
  uint8_t auth_params_length;
  uint8_t priv_params_length;
  uint8_t msg_flags;
  int32_t msg_max_size;
  uint32_t security_model;
  int32_t security_level;
  uint32_t engine_id_length;
  uint8_t* engine_id;
  int32_t engine_boots;
  int32_t engine_time;
  uint32_t user_name_length;
  uint8_t* user_name;
  uint32_t context_engine_id_length;
  uint8_t* context_engine_id;
  uint32_t context_name_length;
  uint8_t* context_name;
  uint8_t security_params[20];  // authentication (12) then privacy (8) parameters
  uint8_t user_name_buffer[32];
  uint8_t engine_id_buffer[32];
  uint8_t context_name_buffer[32];
  uint8_t context_engine_id_buffer[32];
  uint32_t pdu_capacity;
  uint32_t trap_capacity;
  snmpPdu* pdu;
  snmpTrapPdu* trap;
  uint8_t pdu_type;
};

// Received octets. Flag bit 0: decode again without security processing.
struct snmpBuffer {
  uint8_t* data;
  uint32_t length;
  uint32_t flags;
};

struct snmpSendBuffer {
  uint8_t* buffer;
  uint32_t capacity;
  // May differ from buffer, so the octets to send are length octets from here.
  uint8_t* start;  // after an encode: the message inside the buffer
  uint32_t length;
};

// Points the message's id, name and context pointers at its own buffers.
void snmp_init_message(snmpMessage* message);

// Both calls take the output first: the message when decoding, the send buffer when encoding.
int32_t snmp_decode_message(snmpMessage* message, snmpBuffer* buffer);
int32_t snmp_encode_message(snmpSendBuffer* buffer, snmpMessage* message);

snmpPdu* snmp_alloc_pdu(int32_t version, uint32_t n);
int32_t snmp_free_pdu(snmpPdu* pdu);
int32_t snmp_copy_pdu(snmpPdu* target, const snmpPdu* source);
snmpTrapPdu* snmp_alloc_trap_pdu(uint32_t n);
// Traps have their own release function because their record differs from snmpPdu; the two are not
// interchangeable.
int32_t snmp_free_trap_pdu(snmpTrapPdu* trap);

}  // namespace gnxhost
