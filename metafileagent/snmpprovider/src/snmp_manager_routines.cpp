// The manager side's slot in the action code's table: the automatic start of the MIB
// interest file's collections when the automation server starts.
#include "xdpudp/action_hooks.h"
#include "xdpudp/snmp_manager.h"
#include "xdpudp/snmp_mib_interest.h"

namespace {

// The automation server's start under the SNMP provider: every record of the file.
void AutoStartAll(DP_Anchor* anchor, void* /*none*/) {
  QAVP_DoAutoStartMIBmonitorTasks(anchor, nullptr);
}

}  // namespace

namespace xdpudp {

void AddSNMPManagerActionHooks() {
  QAVP_ActionHooks hooks = QAVP_ActionHooksTable();
  hooks.DoAutoStartMIBmonitorTasks = &AutoStartAll;
  QAVP_RegisterActionHooks(&hooks);
}

}  // namespace xdpudp
