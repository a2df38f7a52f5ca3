// The SNMP provider's routines in the model's table of runtime calls.
#include "xdpudp/snmp_provider_table.h"

#include "xdpudp/runtime_services.h"
#include "xdpudp/snmp_agents.h"
#include "xdpudp/snmp_manager.h"

namespace xdpudp {

void AddSNMPProviderRoutines(QAVP_RuntimeServices& table) {
  table.FreeMonitorAgentNameList = &QAVP_FreeMonitorAgentNameList;
  table.SNMPapplOnline = &SNMPapplicationOnline;
  table.SNMPapplOffline = &SNMPapplicationOffline;
  table.CheckSNMPtabularKey = &CheckSNMPtabularKey;
}

}  // namespace xdpudp
