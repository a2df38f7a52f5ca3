// The manager side's slots in the action code's table: the SNMP worker task, the automatic
// start of the MIB interest file's collections when the automation server starts, and the
// scheduler's refresh of the MIBSTATUS rows every half of their time to live.
#include <atomic>
#include <cstdlib>
#include <ctime>

#include "snmp_settings.h"
#include "xdpudp/action_entry.h"
#include "xdpudp/action_hooks.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/snmp_manager.h"
#include "xdpudp/snmp_mib_interest.h"
#include "xdpudp/snmp_node_lists.h"
#include "xdpudp/snmp_node_requests.h"
#include "xdpudp/snmp_take_action.h"
#include "xdpudp/snmp_trap.h"
#include "xdpudp/snmp_worker.h"
#include "xdpudp/time_stamp.h"

namespace {

// The automation server's start under the SNMP provider: every record of the file.
void AutoStartAll(DP_Anchor* anchor, void* /*none*/) {
  QAVP_DoAutoStartMIBmonitorTasks(anchor, nullptr);
}

// The last refresh; the first pass only starts the count.
std::atomic<time_t> last_refresh{0};

void RefreshWhenDue(DP_Anchor* anchor) {
  const time_t now = xdpudp::ClockSeconds();
  const time_t half = static_cast<time_t>(xdpudp::snmp::NetDataTTL() / 2);
  time_t last = last_refresh.load();
  if (last == 0) {
    last_refresh.compare_exchange_strong(last, now);
    return;
  }
  if (now - last <= half || !last_refresh.compare_exchange_strong(last, now)) return;
  QAVP_UpdateMIBinterestToDCH(anchor);
}

// A refused SNMP command still goes to an SNMP worker, which posts its status back.
void CheckTakeAction(DP_Anchor* anchor, ActionEntry* entry) {
  if (QAVP_CheckSNMPtakeAction(anchor, entry) == 1) return;
  entry->ActionType = QAVP_ACTION_SNMP;
  entry->SNMPActionFlag = 1;
}

}  // namespace

namespace xdpudp {

void AddSNMPManagerActionHooks() {
  QAVP_ActionHooks hooks = QAVP_ActionHooksTable();
  hooks.DoAutoStartMIBmonitorTasks = &AutoStartAll;
  hooks.RefreshMIBinterest = &RefreshWhenDue;
  hooks.ManagedNodeListRequest = &QAVP_ManagedNodeListRequest;
  hooks.SNMPWorkerTask = &QAVP_SNMPWorkerTask;
  hooks.CheckSNMPtakeAction = &CheckTakeAction;
  hooks.EmitSNMPtrap = &QAVP_EmitSNMPtrap;
  QAVP_RegisterActionHooks(&hooks);
  // The console's LOADLIST reaches the list load through the runtime's table.
  QAVP_RuntimeServices table = QAVP_RuntimeServicesTable();
  AddManagedNodeListRoutines(table);
  QAVP_RegisterRuntimeServices(&table);
}

}  // namespace xdpudp

void QAVP_AddSNMPManagerActionHooks() { xdpudp::AddSNMPManagerActionHooks(); }
