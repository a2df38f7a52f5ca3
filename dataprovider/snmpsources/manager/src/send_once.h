// One datagram of a PDU to the session's agent on the manager's socket of the target's
// family, shared by the asynchronous and the trap sender.
#pragma once

#include "gnxhost_manager/snmp_mgr_pdu.h"
#include "gnxhost_manager/snmp_mgr_session.h"

namespace gnxhost {

// Logs the PDU's bytes (the community masked) as a dump of the kind; SNMP_DUMP_NONE picks
// inform or request by the PDU's type.
void DumpRequest(const snmpEncodedPdu* pdu, int kind);
int32_t SendOnce(snmpSession session, const snmpEncodedPdu* pdu, int dumpKind);

}  // namespace gnxhost
