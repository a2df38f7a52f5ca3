// The SNMP provider's routines in the model's table of runtime calls.
#pragma once

struct QAVP_RuntimeServices;

namespace xdpudp {

// Fills the table's SNMP-provider slots the runtime calls (freeing an action's list of
// target agent names when the action is released, the online and offline of SNMP
// applications).
void AddSNMPProviderRoutines(QAVP_RuntimeServices& table);

}  // namespace xdpudp
