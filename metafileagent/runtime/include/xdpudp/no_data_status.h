// No-data status reports of the SNMP provider: the monitor records, per managed node,
// tables that returned no rows (and their return); each report merges the records into
// every node's standing list of tables without data and sends the lists as rows of the
// anchor's no-data source. The records and lists are process-wide.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "xdpudp/exports.h"

struct DP_Anchor;

// Records one status: the table has no data on the node (remove 0), or has again (1).
// All three names are required.
void QAVP_EnqueueNoDataStatus(const char* nodeName, const char* secondName, const char* tableName,
                              int remove);
// Frees the records and every node's list.
QAVENGINE_ENTRY void QAVP_ReleaseNoDataStatusArray();
// Merges the records and sends every node's rows through the no-data source, when the
// anchor has one.
void QAVP_DoNoDataStatusReport(DP_Anchor* anchor);

namespace xdpudp {

// The local domain name, cut from node names ("node.domain" is kept as "node"); set by
// the MIB table monitor.
void SetNoDataLocalDomain(const char* domain);

inline constexpr int kNoDataNameSize = 64;
inline constexpr int kNoDataTableSize = 31;   // the '+' marker included
inline constexpr int kNoDataListSize = 4096;  // a node's list of tables
inline constexpr int kNoDataTablesPerRow = 6;

// Control values of the report's rows: first row, last row, a report of one row, other.
inline constexpr int kNoDataFirstRow = 1;
inline constexpr int kNoDataLastRow = 16;
inline constexpr int kNoDataOnlyRow = 17;
inline constexpr int kNoDataMiddleRow = 0;

struct NoDataRow {
  std::string node;    // the node name, as recorded (at most 64 characters)
  std::string second;  // the second name
  std::string tables;  // up to six table names, each but the last followed by ",  "
  int control;
};

// Merges the records into the node lists (the records of one node in arrival order) and
// empties the records. A table that would overflow its node's list is refused (traced).
void MergeNoDataRecords();
// The rows of every node's list, in the order the nodes were first reported, with the
// report's control values. Nodes for which nodeReady says no are skipped.
std::vector<NoDataRow> NoDataReportRows(const std::function<bool()>& nodeReady);

}  // namespace xdpudp
