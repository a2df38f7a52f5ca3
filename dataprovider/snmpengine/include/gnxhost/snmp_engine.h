// What the engine knows about itself and about the remote engines it has met.
#pragma once

#include <cstdint>

#include "gnxhost/snmp_address.h"

namespace gnxhost {

// The enterprise number in the first octets of the local engine id (the documentation
// number of RFC 5612).
constexpr uint32_t kSnmpEnterpriseNumber = 32473;

enum : uint16_t {
  SNMP_ROLE_AUTHORITATIVE = 1,
  SNMP_ROLE_NON_AUTHORITATIVE = 2,
  SNMP_ROLE_PER_MESSAGE = 3,
};

struct snmpEngineConfig {
  uint16_t flags;
  uint8_t learning;
  uint8_t engine_id_length;
  uint8_t engine_id[32];
  int32_t max_message_size;
  uint32_t boots;
};

struct snmpRemoteEngine {
  snmpTDomainAddress address;
  uint32_t engine_id_length;
  uint8_t engine_id[32];
  int32_t boots;
  int64_t base_time;    // local second at which the remote engine's time was 0
  int32_t engine_time;  // the time last received
  int32_t max_message_size;
};

int32_t snmp_engine_configure(const snmpEngineConfig* config);
// Records the engine start time (snmpEngineTime counts from here).
int32_t snmp_init_framework_mib();
int32_t get_my_engineID(uint8_t engine_id[32], uint8_t* length);
int32_t snmp_convert_string_to_hex(uint8_t* out, const char* text, int32_t n);
// Stores the communication layer's debug-output mask and returns it.
uint32_t snmp_set_global_option(uint32_t mask);
uint32_t snmp_comm_debug_mask();

// The local engine as configured.
const uint8_t* snmp_local_engine_id(uint32_t* length);
uint32_t snmp_engine_boots();
int32_t snmp_engine_time();
int32_t snmp_engine_max_message_size();
uint16_t snmp_engine_role();
bool snmp_engine_learns();
// Called when the engine time reaches its limit: boots + 1, time from 0.
void snmp_engine_reboot();

// The wall clock in seconds; tests may put their own clock in (null restores the real one).
int64_t snmp_engine_now();
void snmp_engine_set_clock(int64_t (*clock)());

// The remote-engine table, of at most this many entries.
constexpr uint32_t kSnmpMaxRemoteEngines = 1024;
int32_t snmp_add_remote_engine(const snmpTDomainAddress* address, const uint8_t* engine_id,
                               uint32_t length, int32_t boots, int64_t base_time,
                               int32_t engine_time, int32_t max_message_size);
snmpRemoteEngine* snmp_find_remote_engine(const uint8_t* engine_id, uint32_t length);
snmpRemoteEngine* snmp_comm_find_address(const snmpTDomainAddress* address);
int32_t snmp_address_is_known(const snmpTDomainAddress* address);
int32_t snmp_remove_remote_engine(snmpRemoteEngine* entry);
// Forgets every remote engine and the local configuration (for a fresh start).
void snmp_engine_forget();

}  // namespace gnxhost
