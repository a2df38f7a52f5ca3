// The SNMP provider's routines in the model's table of runtime calls.
#include "xdpudp/snmp_provider_table.h"

#include "xdpudp/runtime_services.h"
#include "xdpudp/snmp_agents.h"

namespace xdpudp {

void AddSNMPProviderRoutines(QAVP_RuntimeServices& table) {
  table.FreeMonitorAgentNameList = &QAVP_FreeMonitorAgentNameList;
}

}  // namespace xdpudp
