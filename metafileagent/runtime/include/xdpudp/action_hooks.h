// What the action code (and the scheduler) calls of the provider rooms above the runtime
// (SNMP, socket and URL monitoring): each room fills its slots when it is built in; a
// null slot is traced and the request ends without it.
#pragma once

#include <cstdint>

struct DP_Anchor;
struct ActionEntry;
struct SourceEntry;
struct ProcessEntry;

struct QAVP_ActionHooks {
  // SNMP provider: interprets its take-action commands (may rewrite the entry), queues
  // the automatic collection requests at the automation server's start, runs the SNMP
  // worker thread (type 3), emits a trap, and serves DP_CONFIG requests.
  void (*CheckSNMPtakeAction)(DP_Anchor* anchor, ActionEntry* entry);
  void (*DoAutoStartMIBmonitorTasks)(DP_Anchor* anchor, void* none);
  void (*SNMPWorkerTask)(ProcessEntry* entry);
  void (*EmitSNMPtrap)(DP_Anchor* anchor, ActionEntry* entry);
  void (*ScheduleDPconfigurationRequest)(DP_Anchor* anchor, ActionEntry* entry);
  // SNMP provider: MNLADD and MNLREMOVE of a DP_CONFIG request (the request's name and
  // parameter); the outcome goes to the entry's status and result text.
  void (*ManagedNodeListRequest)(DP_Anchor* anchor, ActionEntry* entry, const char* name,
                                 const char* parameter);
  // The scheduler's pass under the SNMP provider: the room refreshes the MIBSTATUS rows
  // when their time has come.
  void (*RefreshMIBinterest)(DP_Anchor* anchor);
  // Socket provider: hands a forwarded request to a socket partner.
  void (*SendSocketCommand)(SourceEntry* source, ActionEntry* entry);
  // URL monitoring: a situation's rule start and stop on Managed_URL.
  void* (*AllocateHTTPrequestBlock)(DP_Anchor* anchor, const char* url, const char* alias,
                                    int interval, const char* owner, int flags, void* none);
  void (*StopSitHTTPrequest)(DP_Anchor* anchor, const char* owner);
};

// Installs a copy of the table (null: the empty one).
void QAVP_RegisterActionHooks(const QAVP_ActionHooks* hooks);
// A copy of the installed table.
QAVP_ActionHooks QAVP_ActionHooksTable();
