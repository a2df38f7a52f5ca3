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
int QAVP_GenerateMetaFile(DP_Anchor* anchor, SourceEntry* source);
int QAVP_CheckForReusableConnectionHandle(DP_Anchor* anchor, SourceEntry* source);
int QAVP_UnpackMetafileToText(DP_Anchor* anchor, const char* metafileName);
QAVENGINE_ENTRY int QAVP_ProcessStartUpConfig(DP_Anchor* anchor);
int QAVP_ValidateMetaFile(DP_Anchor* anchor, const char* metafileName);
int QAVP_ConstructDPregisterBuffer(DP_Anchor* anchor, ApplicationEntry* application);
int QAVP_GetApplNameFromMetafile(DP_Anchor* anchor, const char* metafileName, char* name);
void QAVP_DoApplicationAutoLoad(DP_Anchor* anchor);
QAVENGINE_ENTRY void QAVP_ConsoleService(DP_Anchor* anchor, QAVP_TaskRoutine server);
void QAVP_ReportDataModel(DP_Anchor* anchor);

// The database server routine of the runtime table: does nothing but give up its entry.
void QAVP_ODBCserverStub(ProcessEntry* entry);
// The metafile server task, each build's own: the newer build's only traces and reports
// failure to its creator (metafile_server_stubs.cpp); the older build serves or fetches
// metafiles. The creator holds the entry's TaskMutex and waits on its TaskCondition for
// the start-up signal; ThreadControl 1 by then is a failed start, and the creator
// releases the entry.
void QAVP_MetaServerTask(ProcessEntry* entry);
