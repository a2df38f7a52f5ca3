// The output of an ended summary interval: the records sorted by their keys, one row per
// group of equal keys with its occurrences and totals, a totals row on request, and in
// batch mode zero rows for the intervals of a keyless table that had no data.
#pragma once

struct DP_Anchor;
struct SourceEntry;
struct SummaryManagementBlock;
struct DCHcomm;

// The link's data step for a summarised source: writes the interval's rows when it has
// ended; otherwise nothing is sent and comm's status is left OK.
void QAVP_PerformDataSummaryOutput(SourceEntry* source, DCHcomm* comm);
void QAVP_WriteSKEYtotal(DP_Anchor* anchor, SourceEntry* source, DCHcomm* comm, int groups);
void QAVP_GenerateMissingSummaryIntervalOutput(SourceEntry* source, SummaryManagementBlock* block,
                                               DCHcomm* comm);

namespace xdpudp {

// Sorts count records of the block in place by their key area: every key cell compared
// by its bytes, a "U" key's text by the locale's collation (trailing blanks ignored)
// when the locale can be had, else by bytes as well. false when collation was asked for
// but the locale could not be set up.
bool SortSummaryRecords(SourceEntry* source, SummaryManagementBlock* block, int count);

// Days of the month in the engine time stamp's year field (years since 1900).
int DaysInMonth(int yearsSince1900, int month);

}  // namespace xdpudp
