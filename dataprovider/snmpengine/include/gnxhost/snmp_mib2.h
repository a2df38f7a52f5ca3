// The engine's own scalar objects: the snmp group counters, snmpSetSerialNo, the
// snmpMPDStats counters and the system group.
#pragma once

#include <cstdint>

#include "gnxhost/snmp_values.h"

namespace gnxhost {

// snmp group objects (1.3.6.1.2.1.11.N).
enum : uint32_t {
  SNMP_IN_PKTS = 1,
  SNMP_IN_BAD_VERSIONS = 3,
  SNMP_IN_BAD_COMMUNITY_NAMES = 4,
  SNMP_IN_BAD_COMMUNITY_USES = 5,
  SNMP_IN_ASN_PARSE_ERRS = 6,
  SNMP_ENABLE_AUTHEN_TRAPS = 30,
  SNMP_SILENT_DROPS = 31,
  SNMP_PROXY_DROPS = 32,
};
// snmpMPDStats objects (1.3.6.1.6.3.11.2.1.N).
enum : uint32_t {
  SNMP_UNKNOWN_SECURITY_MODELS = 1,
  SNMP_INVALID_MSGS = 2,
  SNMP_UNKNOWN_PDU_HANDLERS = 3,
};

// The texts and identity the system group starts with.
inline constexpr const char* kSnmpSysDescr = "Quendal - system independent SNMP engine";
inline constexpr const char* kSnmpSysObjectId = "1.3.6.1.4.1.32473.19.1";
inline constexpr const char* kSnmpUnspecified = "Quendal - Unspecified";

int32_t snmp_init_snmp_group();
int32_t snmp_init_set_serial_no();
int32_t snmp_init_mpd_stats();
int32_t snmp_init_system_group();

// Counters 1 to 32 of the snmp group and 1 to 3 of snmpMPDStats; other numbers are ignored.
void snmp_group_increment(uint32_t object);
uint32_t snmp_group_value(uint32_t object);
void snmp_mpd_increment(uint32_t object);
void snmp_mpd_reset();
uint32_t snmp_mpd_value(uint32_t object);
// Zeroes the snmp group except snmpEnableAuthenTraps.
void snmp_reset_snmp_group_counters();
int32_t snmp_set_serial_no();
// snmpEnableAuthenTraps is enabled(1).
bool snmp_authen_traps_enabled();

// Hundredths of seconds since the system group started (its start time is taken when the
// engine first needs it, so the value never counts from the epoch).
uint32_t snmp_sys_uptime();
// The current sysObjectID as dotted text (the default enterprise of notifications).
const char* snmp_sys_object_id();

// sysORTable: 0, SNMP_RC_INVALID_OID, SNMP_RC_DUPLICATE, SNMP_RC_INVALID_ASCII_NVT or
// SNMP_RC_OUT_OF_MEMORY; removal gives SNMP_RC_NOT_FOUND for an identifier not there.
int32_t snmp_add_sysor_entry(const char* oid_text, const char* description);
int32_t snmp_remove_sysor_entry(const char* oid_text);

// Sets one object of the system or snmp group from inside the process (read-only system
// objects included, the host not asked): 0, SNMP_RC_NOT_FOUND, SNMP_RC_INVALID_VALUE or
// SNMP_RC_NOK.
int32_t snmp_local_set(const snmpBinding* binding);

}  // namespace gnxhost
