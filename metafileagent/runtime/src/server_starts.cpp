// Server tasks for the sources of the file, script and database I/O chains.
#include "xdpudp/server_starts.h"

#include "runtime_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/model.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB starts_trace = {"server_starts", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

const char* Text(const char* text) { return text != nullptr ? text : ""; }

const char* TableName(const SourceEntry* source) {
  return source->pOwnTable != nullptr ? source->pOwnTable->TableName : "";
}

bool WantsServer(const SourceEntry* source) {
  if (source->pOwnTask != nullptr) return false;
  return QAVP_CheckSourceState(source, QAVP_Ready) != 0 ||
         QAVP_CheckSourceState(source, QAVP_Pending) != 0;
}

using FailureTrace = void (*)(const SourceEntry* source);

// Starts the routine for each source of the chain that wants a server.
void StartServers(DP_Anchor* anchor, BSS1_Lock* chainLock, IOEntry* const* head, int taskType,
                  QAVP_TaskRoutine routine, FailureTrace failed) {
  BSS1_GetLock(chainLock);
  for (IOEntry* io = *head; io != nullptr; io = io->pNextOfType) {
    SourceEntry* source = io->pSSE;
    if (source == nullptr) continue;
    BSS1_GetLock(&source->EntryLock);
    if (WantsServer(source)) {
      ProcessEntry* task = nullptr;
      if (QAVP_CreateProcess(anchor, taskType, source, routine, 0, &task) == 0)
        failed(source);
      else
        source->pOwnTask = task;
    }
    BSS1_ReleaseLock(&source->EntryLock);
  }
  BSS1_ReleaseLock(chainLock);
}

}  // namespace

namespace xdpudp {

int CheckAndStartFileServer(DP_Anchor* anchor, QAVP_TaskRoutine routine) {
  if (anchor == nullptr) return 0;
  // The routine given is the model's forwarder, which serves nothing until the file
  // provider has put its server in the table.
  if (QAVP_RuntimeServicesTable().FileServer == nullptr || routine == nullptr) {
    RUNTIME_ERROR(starts_trace, "No file server is available: %s DP starts no file server\n",
                  anchor->DPtypeName);
    return 1;
  }
  StartServers(anchor, &anchor->GlobalFileIOLock, &anchor->pFirstFileIO, QAVP_DP_FILE, routine,
               [](const SourceEntry* source) {
                 RUNTIME_ERROR(starts_trace,
                               "***** File server process startup failed for file %s\n",
                               Text(source->pSourceString));
               });
  return 1;
}

int CheckAndStartScriptServer(DP_Anchor* anchor, QAVP_TaskRoutine routine) {
  if (anchor == nullptr) return 0;
  if (anchor->ScriptManagementBlock == nullptr) {
    RUNTIME_ERROR(starts_trace,
                  "***** ScriptManagementBlock not allocated. Unable to start Script Data "
                  "Provider\n");
    return 0;
  }
  int scripts = QAVP_GetScriptCount(anchor);
  if (QAVP_RuntimeServicesTable().ScriptServer == nullptr || routine == nullptr) {
    RUNTIME_ERROR(starts_trace, "No script server is available: %d scripts of %s DP not started\n",
                  scripts, anchor->DPtypeName);
    return 1;
  }
  StartServers(anchor, &anchor->GlobalScriptIOLock, &anchor->pFirstScriptIO, QAVP_DP_SCRP, routine,
               [](const SourceEntry* source) {
                 RUNTIME_ERROR(starts_trace,
                               "***** Script server process startup failed for attribute group "
                               "<%s> source <%s>\n",
                               TableName(source), Text(source->pSourceString));
               });
  return 1;
}

// A task for each database source that wants one; only the older build has the management
// block, so this engine starts none.
int CheckAndStartODBCserver(DP_Anchor* anchor, QAVP_TaskRoutine routine) {
  if (anchor == nullptr || anchor->ODBCmanagementBlock == nullptr || routine == nullptr) {
    RUNTIME_ERROR(starts_trace,
                  "***** ODBCmanagementBlock not allocated. Unable to start ODBC Data Provider\n");
    return 0;
  }
  StartServers(anchor, &anchor->GlobalODBCIOLock, &anchor->pFirstODBCIO, QAVP_DP_ODBC, routine,
               [](const SourceEntry* source) {
                 RUNTIME_ERROR(starts_trace,
                               "***** ODBC server process startup failed for attribute group "
                               "<%s> source <%s>\n",
                               TableName(source), Text(source->pSourceString));
               });
  return 1;
}

}  // namespace xdpudp

int QAVP_GetScriptCount(DP_Anchor* anchor) {
  if (anchor == nullptr) return 0;
  int count = 0;
  BSS1_GetLock(&anchor->GlobalScriptIOLock);
  for (IOEntry* io = anchor->pFirstScriptIO; io != nullptr; io = io->pNextOfType) ++count;
  BSS1_ReleaseLock(&anchor->GlobalScriptIOLock);
  return count;
}
