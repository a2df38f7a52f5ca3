// Internal routing: the records one table (the output) reads are parsed again by other
// tables (the inputs) of the same routing name. Each input table gets a source of its own
// per output source (a redirected source: RedirectedSource set, pInputSource the output
// source), made and brought online with the collector at the first dispatch.
#pragma once

#include <cstdint>

struct DP_Anchor;
struct TableEntry;
struct SourceEntry;
struct InternalRoutingBlock;

// Routes one record (size bytes; with no record and size 0 only brings the redirected
// sources online) into every input table of the block. A null block does nothing.
void QAVP_DispatchInternalOutput(DP_Anchor* anchor, SourceEntry* output,
                                 InternalRoutingBlock* block, const char* record, int32_t size);
// Takes the output source's redirected sources offline, their open summaries written first.
void QAVP_CheckRedirectSourceOffline(DP_Anchor* anchor, SourceEntry* output,
                                     InternalRoutingBlock* block);
// After a source went offline: the sources of its table and every later table of its
// application lose the output source they followed.
void QAVP_ClearIRBinputSource(DP_Anchor* anchor, SourceEntry* source);
// Redirected sources of the output source that are Ready become Active.
void QAVP_SetDependentSourceActive(TableEntry* outputTable, SourceEntry* output);
// Redirected sources of the output source take the source type.
void QAVP_SetDependentSourceType(TableEntry* outputTable, SourceEntry* output, char type);

namespace xdpudp {

// The block of the routing name (case-insensitive), made when the anchor has none.
InternalRoutingBlock* CreateInternalRoutingBlock(DP_Anchor* anchor, const char* name);
// Unlinks the table from the block; removing the output table dissolves and frees it.
// (Blocks left at provider shutdown go with xdpudp::ReleaseRoutingBlocks.)
void RemoveTableFromIRB(DP_Anchor* anchor, InternalRoutingBlock* block, TableEntry* table);

}  // namespace xdpudp
