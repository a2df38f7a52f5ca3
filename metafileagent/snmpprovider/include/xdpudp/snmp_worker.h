// The SNMP worker task (action worker type 3) and MIB data collection: a start request
// binds a worker to one MIB table and turns its thread into that table's MIB table
// monitor; later start requests for the table add their agents and interval to the
// worker that serves it, stop requests withdraw them.
//
// Lock order: the worker's WorkerMutex (held only while the worker waits); GlobalActionTaskLock;
// GlobalActionLock; GlobalNodeInterestLock, then SNMPMonitorNodeLock; SWKEparameterLock (taken
// alone). An action entry's EntryLock, which guards its worker link, comes after
// GlobalActionTaskLock and GlobalActionLock, and none of these is taken under it.
#pragma once

struct DP_Anchor;
struct ActionEntry;
struct ActionWorkerTaskEntry;
struct ProcessEntry;
struct TableEntry;

// The thread routine the runtime's worker allocation runs for an SNMP worker.
void QAVP_SNMPWorkerTask(ProcessEntry* entry);

// A start of MIB collection ("SNMPSTARTGET"): 1 when the calling worker has just been
// bound to the table and must run the monitor; 0 otherwise (the action status says
// whether the request was taken).
int QAVP_SNMPstartGetProcess(DP_Anchor* anchor, ActionEntry* action, ActionWorkerTaskEntry* worker);
// 1 when the table can be collected: an SNMP first source, more than two attributes,
// and in a summary source an identifier on every accessible MIB attribute.
int QAVP_IsThisSNMPtable(TableEntry* table);
// Stops the start request with the stop action's id and owner.
void QAVP_SNMPstopGetProcess(DP_Anchor* anchor, ActionEntry* stop);
// Stops collection named by application, table and agents ("*": the whole worker).
void QAVP_SNMPstopGetSpecial(DP_Anchor* anchor, ActionEntry* stop);
// The server routine of provider types whose application load needs none.
void QAVP_EmptyServerRoutine();

// Polls the worker's table at its interval until nobody wants it, the worker is told to
// stop or the provider shuts down. Called without the worker's mutex, which it takes
// for its waits between poll cycles.
void QAVP_SNMPmonitorMIBtable(DP_Anchor* anchor, ActionWorkerTaskEntry* worker);

// The seconds of a start request without INTERVAL= (QAVP_SNMP_CUSTOM_MIBGET_INTERVAL,
// 300 when unset), read once.
int QAVP_SNMPdefaultMIBgetInterval();
