// What the link and the scheduler call of the row path, which stands above the runtime:
// the in-process collector's transport, the data message, the host handles, summaries
// and routing. The row path installs the table when its library is loaded; until then
// each slot is null and the link traces that the call is not available.
#pragma once

#include <cstdint>
#include <ctime>

struct DP_Anchor;
struct ApplicationEntry;
struct TableEntry;
struct SourceEntry;
struct DCHcomm;
struct DCHtransport;
struct QAVP_RuntimeServices;
struct IOEntry;
struct BufferHeader;
struct InternalRoutingBlock;

struct QAVP_RowHooks {
  const DCHtransport* InProcessTransport;
  // Completes the source's row and sends it as one dp_data request.
  void (*DoDPdata)(SourceEntry* source, DCHcomm* comm);
  // A new host handle for a source that went online with the in-process collector.
  uint32_t (*AllocateGNXhandleEntry)(DP_Anchor* anchor, ApplicationEntry* application,
                                     TableEntry* table, SourceEntry* source);
  // Asks the collector to clear the earlier rows of the source's table.
  void (*ClearPriorData)(DCHcomm* comm, SourceEntry* source);
  // Adds the row path's routines that the model calls (filters, rates) to the runtime's
  // table before the runtime registers it.
  void (*AddRuntimeRoutines)(QAVP_RuntimeServices& table);
  // The scheduler's summary pass: true when the summarised source's open interval is to
  // be written now (its end-of-interval request is then set).
  bool (*RequestSummaryIfDue)(SourceEntry* source, time_t now, int64_t scanInterval);
  // dp_offline: the source's summary interval starts afresh.
  void (*ResetSummaryInterval)(SourceEntry* source);
  // dp_offline with a handle: the sources that routing fed from it lose their link.
  void (*ClearIRBinputSource)(DP_Anchor* anchor, SourceEntry* source);
  // The row step of a file record in an I/O buffer (the file server's call): 1 when the
  // row passed.
  int (*MoveDataFromBufferToAttr)(DP_Anchor* anchor, IOEntry* io, BufferHeader* buffer);
  // A source of a table that feeds other tables went offline: the sources routed from it
  // follow it offline, their open summaries written first (the file server's call).
  void (*CheckRedirectSourceOffline)(DP_Anchor* anchor, SourceEntry* output,
                                     InternalRoutingBlock* block);
  // Whether the file server hands a summarised source's row to the link: outside force
  // mode, once the interval has ended (the summary's readiness test). 1 for a source
  // without a summary.
  int (*SummaryRowDue)(const SourceEntry* source);
  // Adds the source's current row to its summary (the post server's call, whose rows do
  // not come through an I/O buffer); false when it was not added.
  bool (*UpdateSummaryDataArray)(DP_Anchor* anchor, SourceEntry* source);
  // Routes a record into the block's input tables; no record brings the redirected
  // sources online (the script server's call when its source goes online).
  void (*DispatchInternalOutput)(DP_Anchor* anchor, SourceEntry* output,
                                 InternalRoutingBlock* block, const char* record, int32_t size);
  // The socket server's routing when a session opens: the redirected sources made Active
  // and given the source type.
  void (*SetDependentSourceActive)(TableEntry* outputTable, SourceEntry* output);
  void (*SetDependentSourceType)(TableEntry* outputTable, SourceEntry* output, char type);
};

// Installs a copy of the table (null: the empty table).
void QAVP_InstallRowHooks(const QAVP_RowHooks* hooks);
const QAVP_RowHooks& QAVP_RowHooksTable();
