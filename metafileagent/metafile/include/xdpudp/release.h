// Taking applications out of the data model again.
#pragma once

#include "xdpudp/model.h"

// Deletes a running application: the workers of its FILE, ODBC, SCRIPT and SNMP sources
// are asked to end and waited for (QAVP_EndSourceTask), its socket and API sources are
// taken offline, its tables leave internal routing, an SNMP application goes offline,
// provider-log message 10 is sent, and the application is released with its
// unregistration.
void QAVP_DeleteExistingApplication(DP_Anchor* anchor, ApplicationEntry* application);
// Unchains and frees the application with its tables, sources, attributes and blocks;
// noUnregister 0 has it unregistered from the data collector first.
void QAVP_ReleaseApplResources(DP_Anchor* anchor, ApplicationEntry* application, int noUnregister);
// Unchains the attribute from the source's list and frees it.
void QAVP_ReleaseAttributeEntry(SourceEntry* source, AttributeEntry* attribute);
// Frees an attribute; a copy leaves the texts and blocks it shares with its model.
void QAVP_FreeAttributeEntry(AttributeEntry* attribute);
void QAVP_FreeFileSpecControlBlock(FileSpecControlBlock* block);
// Frees the help texts of the application's tables once they are registered.
void QAVP_ReleaseApplGroupHelp(ApplicationEntry* application);

namespace xdpudp {
// Takes the table out of the internal routing block it feeds or is the output of.
void LeaveInternalRouting(DP_Anchor* anchor, TableEntry* table);
// Frees a routing block that is off the anchor's chain: its name, record and lock.
void FreeRoutingBlock(InternalRoutingBlock* block);
// Frees the blocks still on the anchor's chain (those no output table dissolved).
void ReleaseRoutingBlocks(DP_Anchor* anchor);
// Frees the source's attribute lists (under its attribute lock); the source keeps its
// other parts.
void ReleaseSourceAttributes(SourceEntry* source);
// Frees a source that is off its table's list already, with its I/O entry.
void ReleaseSourceEntry(DP_Anchor* anchor, SourceEntry* source);
}  // namespace xdpudp
