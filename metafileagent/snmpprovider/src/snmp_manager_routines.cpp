// The manager side's slots in the runtime's table and in the action code's table.
#include "xdpudp/action_hooks.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/snmp_manager.h"
#include "xdpudp/snmp_mib_interest.h"

namespace {

// The automation server's start under the SNMP provider: every record of the file.
void AutoStartAll(DP_Anchor* anchor, void* /*none*/) {
  QAVP_DoAutoStartMIBmonitorTasks(anchor, nullptr);
}

}  // namespace

namespace xdpudp {

void AddSNMPManagerRoutines(QAVP_RuntimeServices& table) {
  table.SNMPapplOnline = &SNMPapplicationOnline;
  table.SNMPapplOffline = &SNMPapplicationOffline;
  QAVP_ActionHooks hooks = QAVP_ActionHooksTable();
  hooks.DoAutoStartMIBmonitorTasks = &AutoStartAll;
  QAVP_RegisterActionHooks(&hooks);
}

}  // namespace xdpudp
