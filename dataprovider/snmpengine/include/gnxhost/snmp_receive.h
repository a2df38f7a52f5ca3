// The engine's entry for every received SNMP datagram.
#pragma once

#include <cstdint>

#include "gnxhost/snmp_address.h"
#include "gnxhost/snmp_message.h"

namespace gnxhost {

// Allocates the receive state; 0 or SNMP_RC_OUT_OF_MEMORY.
int32_t snmp_init_vortrap();
// Decodes, counts and answers or dispatches one datagram; 0 or an engine return code.
int32_t snmp_process_received_message(const snmpTDomainAddress* from, const uint8_t* octets,
                                      uint32_t length);

// Encodes a message and hands it to the host's send callback.
int32_t snmp_send_message(snmpMessage* message);

// Answers a faulty SNMPv3 message with a report naming the counter of the failure.
int32_t snmp_send_report(const snmpMessage* received, int32_t code);

// The SNMPv1 error status and index of an answer (noSuchName for a Counter64 or an
// exception value).
void snmp_map_v1_errors(snmpPdu* pdu);

}  // namespace gnxhost
