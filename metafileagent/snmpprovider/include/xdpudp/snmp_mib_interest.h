// The MIB interest file and the MIBSTATUS rows. So that MIB collection survives a
// restart, every change of the SNMP workers' target lists rewrites the interest file: one
// record per extension and up to QAVP_SNMP_MAXAGENTS_PER_MIBIREC agents, each a complete
// collection parameter (AGENTINFO=( ... ) INTERVAL= APPLNAME= ATTRGROUP=). Records hold
// communities, so each is stored enciphered whole by the cipher service, one cipher text a
// line; a line in the clear is still read. At start the file's records become automatic
// collection starts. Each collected table has one MIBSTATUS row, withdrawn when it loses
// its last agent.
//
// Lock order: MIBinterestFileAccessLock, the anchor's GlobalNodeInterestLock, then
// (briefly) GlobalActionTaskLock; the rows are sent under MIBinterestUpdateLock.
#pragma once

struct DP_Anchor;
struct SNMPWorkerTaskExtension;

// Sets up the three paths (active, backup "X", new "N" from SNMPMIBI_FILE_NAME), the
// record limit and the locks; once.
void InitializeMIBinterestFiles();
// Rewrites the interest file from the active workers' extensions and sends their rows;
// returns at once while another rewrite runs.
void QAVP_UpdateMIBinterestExt(DP_Anchor* anchor);
// One automatic-start action per record of the interest file (with an application name:
// only records for it), each handed to an SNMP worker.
void QAVP_DoAutoStartMIBmonitorTasks(DP_Anchor* anchor, const char* application);
// The extension's MIBSTATUS row (the caller holds GlobalNodeInterestLock).
void QAVP_UpdateMIBstatusToDCH(DP_Anchor* anchor, SNMPWorkerTaskExtension* extension);
// Every active worker's row (the scheduler's refresh).
void QAVP_UpdateMIBinterestToDCH(DP_Anchor* anchor);
// The row deletion of an extension that lost its last agent.
void QAVP_DeleteMIBstatusFromDCH(DP_Anchor* anchor, SNMPWorkerTaskExtension* extension);
