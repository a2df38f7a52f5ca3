// The SNMP engine's return codes, value containers, OIDs, counted octet strings and the
// text renderings of values.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gnxhost {

// Engine return codes: 0 success, negative failure.
enum : int32_t {
  SNMP_RC_OK = 0,
  SNMP_RC_NOK = -1,
  SNMP_RC_NOT_FOUND = -2,
  SNMP_RC_DUPLICATE = -3,
  SNMP_RC_OUT_OF_MEMORY = -4,
  SNMP_RC_OUT_OF_BUFFER = -5,
  SNMP_RC_OUT_OF_VARBINDS = -6,
  SNMP_RC_EXCEEDED_LIMITS = -7,
  SNMP_RC_INVALID_TRAP_TYPE = -8,
  SNMP_RC_INVALID_OID = -9,
  SNMP_RC_INVALID_VALUE = -10,
  SNMP_RC_INVALID_VALUE_REP = -11,
  SNMP_RC_DECODE_ERROR = -12,
  SNMP_RC_ENCODE_ERROR = -13,
  SNMP_RC_NOT_AUTHENTICATED = -14,
  SNMP_RC_INVALID_RESET_TYPE = -15,
  SNMP_RC_INVALID_PDU_TYPE = -21,
  SNMP_RC_NEED_RESPONSE = -22,
  SNMP_RC_INCONSISTENT_VALUE = -36,
  SNMP_RC_INVALID_ASCII_NVT = -37,
  SNMP_RC_CODE_OUT_OF_SYNC = -46,
  SNMP_RC_MPD_INVALID_HDR_DATA = -48,
  SNMP_RC_MPD_INVALID_MSGID = -49,
  SNMP_RC_MPD_INVALID_MMS = -50,
  SNMP_RC_MPD_INVALID_MSGFLAGS = -51,
  SNMP_RC_MPD_INVALID_SECMODEL = -52,
  SNMP_RC_MPD_INVALID_AUTHENGINEID = -53,
  SNMP_RC_MPD_INVALID_AUTHBOOTS = -54,
  SNMP_RC_MPD_INVALID_AUTHTIME = -55,
  SNMP_RC_MPD_INVALID_USERNAME = -56,
  SNMP_RC_MPD_INVALID_CTXENGINEID = -57,
  SNMP_RC_MPD_INVALID_CTXNAME = -58,
  SNMP_RC_MPD_INVALID_SECPARMS = -59,
  SNMP_RC_MPD_UNKNOWN_SECMODEL = -60,
  SNMP_RC_MPD_INVALID_MESSAGE = -61,
  SNMP_RC_MPD_UNKNOWN_PDU_HANDLER = -62,
  SNMP_RC_USM_UNKNOWN_USERNAME = -63,
  SNMP_RC_USM_UNSUPPORTED_SECLEVEL = -64,
  SNMP_RC_USM_WRONG_DIGEST = -65,
  SNMP_RC_USM_NOT_IN_WINDOW = -66,
  SNMP_RC_USM_UNKNOWN_ENGINEID = -67,
  SNMP_RC_USM_DECRYPTION_ERROR = -68,
  SNMP_RC_NULL_PTR = -69,
  SNMP_RC_INCORRECT_LENGTH = -70,
  SNMP_RC_APPL_UNKNOWN_CONTEXT = -71,
  SNMP_RC_APPL_UNAVAILABLE_CONTEXT = -72,
  // Outside the table: an SNMPv3 message for a user the engine does not have.
  SNMP_RC_ENCODE_NO_USER = -77,
};

// The name of a return code ("SNMP_RC_Unknown yet" outside 0 .. -72).
const char* snmp_rc_name(int32_t rc);

// Storage kinds of a container's payload.
enum : uint8_t {
  SNMP_REP_UNSIGNED32 = 3,
  SNMP_REP_UNSIGNED64 = 4,
  SNMP_REP_OCTETS = 5,
  SNMP_REP_SIGNED32 = 8,
  SNMP_REP_SCRATCH = 10,
  SNMP_REP_OID = 11,
  SNMP_REP_NONE = 12,
};

// ASN.1 tags of values.
enum : uint8_t {
  SNMP_TYPE_INTEGER = 0x02,
  SNMP_TYPE_OCTET_STRING = 0x04,
  SNMP_TYPE_NULL = 0x05,
  SNMP_TYPE_OID = 0x06,
  SNMP_TYPE_IPADDRESS = 0x40,
  SNMP_TYPE_COUNTER32 = 0x41,
  SNMP_TYPE_GAUGE32 = 0x42,
  SNMP_TYPE_TIMETICKS = 0x43,
  SNMP_TYPE_OPAQUE = 0x44,
  SNMP_TYPE_COUNTER64 = 0x46,
  SNMP_TYPE_NO_SUCH_OBJECT = 0x80,
  SNMP_TYPE_NO_SUCH_INSTANCE = 0x81,
  SNMP_TYPE_END_OF_MIB_VIEW = 0x82,
};

// Textual conventions that change how a value renders.
enum : uint8_t {
  SNMP_TC_NONE = 0,
  SNMP_TC_DISPLAY_STRING = 1,
  SNMP_TC_PHYS_ADDRESS = 2,
  SNMP_TC_MAC_ADDRESS = 3,
  SNMP_TC_TRUTH_VALUE = 4,
  SNMP_TC_ROW_STATUS = 8,
  SNMP_TC_TIME_STAMP = 9,
  SNMP_TC_TIME_INTERVAL = 10,
  SNMP_TC_DATE_AND_TIME = 11,
  SNMP_TC_STORAGE_TYPE = 23,
  SNMP_TC_KEY_CHANGE = 32,
  SNMP_TC_SNMP_ENGINE_ID = 34,
  SNMP_TC_LAST = 39,
};

// The name traces print for a textual-convention id.
const char* snmp_tc_name(uint8_t tc_type);

// A value or an OID. The block starts with a 12-byte guard header before this record;
// the payload follows the record.
struct snmpContainer {
  uint32_t size;         // capacity in payload elements
  uint32_t size_in_use;  // elements in use
  uint8_t tc_type;
  uint8_t smi_type;
  uint8_t value_rep;
  uint8_t access;
};

// The payload of a container as 32-bit words (kinds 3, 4, 8, 11 and the others) or octets (5).
uint32_t* snmp_words(snmpContainer* c);
const uint32_t* snmp_words(const snmpContainer* c);
uint8_t* snmp_octets(snmpContainer* c);
const uint8_t* snmp_octets(const snmpContainer* c);
uint64_t snmp_counter64(const snmpContainer* c);

uint32_t snmp_container_size(uint8_t kind, uint32_t n);
snmpContainer* snmp_alloc_container(uint8_t kind, uint32_t capacity);
void snmp_free_container(snmpContainer* c);
snmpContainer* snmp_realloc_container(snmpContainer* c, uint8_t kind, uint32_t capacity);
snmpContainer* snmp_grow_container(snmpContainer* c, uint32_t n);
snmpContainer* snmp_copy_container(snmpContainer* target, const snmpContainer* source);

// OIDs (kind 11).
uint32_t snmp_oid_string_count(const char* text, int first_arc_rules);
snmpContainer* snmp_create_oid_container(const char* text);
snmpContainer* snmp_create_oid_container_from_array(const uint32_t* subids, uint32_t count);
snmpContainer* snmp_oid_set_string(snmpContainer* oid, const char* text);
snmpContainer* snmp_oid_set_array(snmpContainer* oid, const uint32_t* subids, uint32_t count);
snmpContainer* snmp_oid_append_string(snmpContainer* oid, const char* text);
snmpContainer* snmp_oid_append_array(snmpContainer* oid, const uint32_t* subids, uint32_t count);
snmpContainer* snmp_oid_append_bytes(snmpContainer* oid, const uint8_t* octets, uint32_t count);
snmpContainer* snmp_oid_append_oid(snmpContainer* oid, const snmpContainer* other);
int32_t snmp_oid_get_subid(const snmpContainer* oid, uint32_t* out, uint32_t index);
int32_t snmp_oid_compare(const snmpContainer* a, const snmpContainer* b, uint32_t n);

// Values.
snmpContainer* snmp_create_value_container(const void* octets, uint32_t length, uint8_t smi_type,
                                           uint8_t tc_type);
snmpContainer* snmp_set_value_container(snmpContainer* c, const void* octets, uint32_t length,
                                        uint8_t smi_type, uint8_t tc_type);
snmpContainer* snmp_create_value_for_oid(const snmpContainer* oid, const void* octets,
                                         uint32_t length);

// Text. The returned text of the first two is the caller's (free with snmp_free_text).
char* snmp_value_to_string(const snmpContainer* value, int raw);
char* snmp_oid_to_string(const snmpContainer* oid);
void snmp_free_text(char* text);
// Rendered into a buffer of the calling thread, overwritten by its next call.
const char* snmp_timeticks_to_string(uint32_t hundredths);
int snmp_is_display_string(const uint8_t* octets, uint32_t length);

// Counted octet strings (length below 256, a NUL after the octets).
struct snmpOctets {
  uint32_t length;
  uint8_t* octets;
};
snmpOctets* snmp_new_octets(const uint8_t* octets, uint32_t length);
void snmp_free_octets(snmpOctets* o);
int32_t snmp_set_octets(snmpOctets* target, const uint8_t* octets, uint32_t length);
int32_t snmp_copy_octets(snmpOctets* target, const snmpOctets* source);
int32_t snmp_compare_octets(const snmpOctets* a, const snmpOctets* b, int ordered_by_length);
int snmp_octets_contain(const snmpOctets* text, const snmpOctets* entry);
uint8_t* snmp_dup_bytes(const uint8_t* octets, uint32_t length);

// One variable binding.
struct snmpBinding {
  uint32_t position;
  snmpContainer* oid;
  snmpContainer* value;
};

}  // namespace gnxhost
