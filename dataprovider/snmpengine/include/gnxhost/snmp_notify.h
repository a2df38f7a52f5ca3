// Notification generation: SNMPv2 traps to the targets the notification rows select,
// converted to SNMPv1 traps for SNMPv1 targets.
#pragma once

#include <cstdint>

#include "gnxhost/snmp_address.h"
#include "gnxhost/snmp_message.h"

namespace gnxhost {

enum : int32_t {
  SNMP_TRAP_COLD_START = 0,
  SNMP_TRAP_AUTHENTICATION_FAILURE = 4,
  SNMP_TRAP_ENTERPRISE_SPECIFIC = 6,
};

struct snmpNotificationRequest {
  const snmpContainer* enterprise;  // null: the agent's sysObjectID
  int32_t generic_trap;             // 0 .. 6
  int32_t specific_trap;            // 0 unless the generic trap is 6
  uint32_t time_stamp;              // 0: the current sysUpTime
  uint32_t binding_count;
  const snmpBinding* bindings;
};

// Allocates the originator's records (called by the engine start); 0 or
// SNMP_RC_OUT_OF_MEMORY.
int32_t snmp_init_originator();

int32_t snmp_send_notification(const snmpNotificationRequest* request);
// Sends the PDU to every target that an active notification row of type trap selects
// and whose access entry lets every binding through the notify view; 0 or the last
// failure of a send.
int32_t snmp_generate_notification(snmpPdu* pdu);
// Sends one PDU to the PDU's target, an SNMPv2 trap for an SNMPv1 target as an SNMPv1 trap.
int32_t snmp_send_pdu(snmpPdu* pdu);
int32_t snmp_send_pdu_with_community(const snmpTDomainAddress* target, const uint8_t* community,
                                     uint32_t community_length, snmpPdu* pdu);

// The agent address of SNMPv1 traps; only IPv4 is accepted.
int32_t snmp_set_local_address(const snmpTransportAddress* address);
int32_t snmp_get_local_address(snmpTransportAddress* address);

}  // namespace gnxhost
