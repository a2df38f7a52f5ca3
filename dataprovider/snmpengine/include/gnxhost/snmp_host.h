// What the engine needs from the program that hosts it: one table of functions the host
// registers, so that the engine never links the host's code. Every public entry point of
// the engine runs under one recursive engine mutex; host callbacks run under it and may
// call back into the engine.
#pragma once

#include <cstdint>
#include <mutex>

#include "gnxhost/snmp_values.h"

namespace gnxhost {

struct snmpPdu;
struct snmpTrapPdu;
struct snmpTDomainAddress;

// A change to one of the engine's own scalar objects, offered to the host before it is
// committed or undone.
struct snmpConfigChange {
  uint32_t position;  // the binding's 1-based position in its handler call
  const snmpContainer* oid;
  const snmpContainer* value;  // the new value, or the old one being restored
};

// What the host's MIB knows about an object.
struct snmpObjectInfo {
  uint8_t tc_type;
  uint8_t smi_type;
  uint8_t value_rep;
  uint8_t access;
};

struct snmpHostCallbacks {
  int32_t (*handle_snmp_trap)(snmpTrapPdu* trap) = nullptr;
  int32_t (*handle_snmp_trapv2)(snmpPdu* pdu) = nullptr;
  int32_t (*handle_snmp_inform)(snmpPdu* pdu) = nullptr;
  int32_t (*handle_snmp_report)(snmpPdu* pdu) = nullptr;
  int32_t (*handle_snmp_response)(snmpPdu* pdu) = nullptr;
  // 0 and the info, or a negative code when the MIB has no such object.
  int32_t (*snmp_mib_get_object_info)(const snmpContainer* oid, snmpObjectInfo* info) = nullptr;
  // The registered name of an OID (malloc'd text the engine frees), or null.
  char* (*snmp_oid_to_name_string)(const snmpContainer* oid) = nullptr;
  // The target's domain, address and port; null when the message record has none.
  int32_t (*send_snmp_message)(const snmpTDomainAddress* to, const uint8_t* message,
                               uint32_t length) = nullptr;
  // 0 accepts the change.
  int32_t (*remote_snmp_config_set)(const snmpConfigChange* change) = nullptr;
  // Level 1 errors, 2 entry and exit traces.
  void (*plfmSnmpLogMessage)(int level, const char* text) = nullptr;
};

// Registers the host's table (copied); null restores the empty table.
void snmp_register_host(const snmpHostCallbacks* callbacks);
const snmpHostCallbacks& snmp_host();

// The engine mutex.
std::recursive_mutex& snmp_engine_mutex();
using SnmpEngineLock = std::lock_guard<std::recursive_mutex>;

}  // namespace gnxhost
