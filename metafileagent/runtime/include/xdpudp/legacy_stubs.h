// Operations of the older engine build that this engine keeps by name and calling form
// only: each writes one line to the trace and returns at once with the result given.
#pragma once

#include "xdpudp/exports.h"
#include "xdpudp/process_entry.h"

struct DP_Anchor;
struct SourceEntry;
struct ApplicationEntry;
struct ODBCmanagementBlock;

// The database provider's management block (odbc_stubs.cpp here; the older build has the
// real ones). Null: no block is made, so no database server is started.
ODBCmanagementBlock* QAVP_InitializeOMB(DP_Anchor* anchor);
void QAVP_ReleaseOMB(DP_Anchor* anchor, ODBCmanagementBlock* block);
// -1 each.
int QAVP_SQLFreeEnv(DP_Anchor* anchor);
QAVENGINE_ENTRY int QAVP_GenerateMetaFile(DP_Anchor* anchor, SourceEntry* source);
int QAVP_CheckForReusableConnectionHandle(DP_Anchor* anchor, SourceEntry* source);
int QAVP_UnpackMetafileToText(DP_Anchor* anchor, const char* metafileName);
QAVENGINE_ENTRY int QAVP_ProcessStartUpConfig(DP_Anchor* anchor);
QAVENGINE_ENTRY int QAVP_ValidateMetaFile(DP_Anchor* anchor, const char* metafileName);
int QAVP_ConstructDPregisterBuffer(DP_Anchor* anchor, ApplicationEntry* application);
int QAVP_GetApplNameFromMetafile(DP_Anchor* anchor, const char* metafileName, char* name);
void QAVP_DoApplicationAutoLoad(DP_Anchor* anchor);
QAVENGINE_ENTRY void QAVP_ConsoleService(DP_Anchor* anchor, QAVP_TaskRoutine server);
void QAVP_ReportDataModel(DP_Anchor* anchor);

// Task routines; each gives up its process entry, so that a provider's task count
// stays right should one be started.
void QAVP_MetaServerSockServerRoutine(ProcessEntry* entry);
void QAVP_MetaServerRPCServerRoutine(ProcessEntry* entry);
void QAVP_MetaServerSockClientRoutine(ProcessEntry* entry);
void QAVP_MetaServerRPCClientRoutine(ProcessEntry* entry);
// The database server routine of the runtime table: does nothing but give up its entry.
void QAVP_ODBCserverStub(ProcessEntry* entry);
// The metafile server task: reports failure to its creator, which holds the entry's
// TaskMutex and waits on its TaskCondition (ThreadControl 1, then the signal); the
// creator releases the entry.
void QAVP_MetaServerTask(ProcessEntry* entry);
