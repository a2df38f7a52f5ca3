// The online and offline steps of a metafile-defined SNMP application's tables: each
// source is queued to the data-collector link on a temporary process entry and waited for.
#include "qfn/bss1.h"
#include "snmp_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/model.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/snmp_manager.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB states_trace = {"snmp_table_states", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int kLeastOutputAttributes = 3;

bool Invisible(const TableEntry* table) { return table->TableName[0] == '~'; }

bool Served(const DP_Anchor* anchor, const ApplicationEntry* application) {
  return application->SNMPappl != 0 && anchor->DPtype == QAVP_DP_SNMP;
}

// The source in the state, queued and waited for on the temporary entry, which stands in
// for the source's own entry during the wait.
void QueueInState(DP_Anchor* anchor, ProcessEntry* temporary, SourceEntry* source, int state) {
  ProcessEntry* own = source->pOwnTask;
  source->pOwnTask = temporary;
  QAVP_UpdateSourceEntryState(source, state);
  QAVP_QueueAndWaitDCHstatus(anchor, temporary, source);
  source->pOwnTask = own;
}

}  // namespace

namespace xdpudp {

void SNMPapplicationOnline(DP_Anchor* anchor, ApplicationEntry* application) {
  if (anchor == nullptr || application == nullptr) return;
  SNMP_DETAIL(states_trace, "Entry SNMP application online <%s>\n", application->ApplName);
  BSS1_GetLock(&application->ApplTableLock);
  ProcessEntry* temporary =
      Served(anchor, application) ? QAVP_InitializeProcessEntry(anchor) : nullptr;
  for (TableEntry* table = temporary != nullptr ? application->pTE : nullptr; table != nullptr;
       table = table->pNext) {
    if (table->VisibleAttrCount < kLeastOutputAttributes) break;
    if (Invisible(table)) continue;
    for (SourceEntry* source = table->pSE; source != nullptr; source = source->pNext) {
      if (source->SourceType != QAVP_SOURCE_SNMP && source->SourceType != QAVP_SOURCE_TRAP)
        continue;
      QueueInState(anchor, temporary, source, QAVP_Ready);
    }
  }
  if (temporary != nullptr) QAVP_ReleaseProcessResources(nullptr, temporary);
  BSS1_ReleaseLock(&application->ApplTableLock);
  SNMP_DETAIL(states_trace, "Exit SNMP application online <%s>\n", application->ApplName);
}

void SNMPapplicationOffline(DP_Anchor* anchor, ApplicationEntry* application) {
  if (anchor == nullptr || application == nullptr || !Served(anchor, application)) return;
  SNMP_DETAIL(states_trace, "Entry SNMP application offline <%s>\n", application->ApplName);
  ProcessEntry* temporary = QAVP_InitializeProcessEntry(anchor);
  if (temporary == nullptr) {
    SNMP_ERROR(states_trace, "*****No process entry for the offline of <%s>\n",
               application->ApplName);
    return;
  }
  BSS1_GetLock(&application->ApplTableLock);
  for (TableEntry* table = application->pTE; table != nullptr; table = table->pNext) {
    for (SourceEntry* source = table->pSE; source != nullptr; source = source->pNext) {
      // A MIB monitor's entry is the monitor's, which may be using it still: it takes
      // it off the source and releases it at its end.
      if (source->pOwnTask != nullptr && source->pActionWorkerTask == nullptr) {
        QAVP_ReleaseProcessResources(nullptr, source->pOwnTask);  // never chained
        source->pOwnTask = nullptr;
      }
      if (!Invisible(table)) QueueInState(anchor, temporary, source, QAVP_Inactive);
    }
  }
  BSS1_ReleaseLock(&application->ApplTableLock);
  QAVP_ReleaseProcessResources(nullptr, temporary);
  SNMP_DETAIL(states_trace, "Exit SNMP application offline <%s>\n", application->ApplName);
}

}  // namespace xdpudp
