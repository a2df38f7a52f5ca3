// The command responder: runs a received Get, GetNext, GetBulk or Set request against the
// object registry within the requester's view.
#pragma once

#include <cstdint>

#include "gnxhost/snmp_message.h"

namespace gnxhost {

enum : int32_t { SNMP_RC_NOT_IN_VIEW = -30 };
enum : uint32_t {
  SNMP_SECURITY_MODEL_V1 = 1,
  SNMP_SECURITY_MODEL_V2C = 2,
  SNMP_SECURITY_MODEL_USM = 3
};

// Fills the bindings' names and values and the PDU's error-status and error-index;
// returns 0, -1 (an error in the PDU or a binding past the end of the registry) or
// SNMP_RC_NOT_IN_VIEW. `capacity` is the number of bindings the PDU record holds.
int32_t snmp_process_request(snmpPdu* pdu, uint32_t capacity);

// The most encoded binding octets a GetBulk response may carry; set per request by the
// received-message processing.
void snmp_set_bulk_response_limit(uint32_t octets);

// The estimated encoded size of one binding.
uint32_t snmp_binding_size(const snmpBinding* binding);

}  // namespace gnxhost
