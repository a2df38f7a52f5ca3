// Summary tables: a summarised source collects the rows of one interval (a minute to a
// day) in an array of fixed-width records, one per row, and at the interval's end writes
// one row per distinct sort key (xdpudp/summary_output.h).
//
// An array record is SummaryArrayWidth bytes: the key area (SummaryKeyDataWidth bytes:
// the sort keys in key order, then blanks, its last byte 0) and the total area
// (SummaryTotalWidth bytes: one cell per total attribute). A 64-bit number (an attribute
// of maximum size 24) takes a cell of "64BT" and its signed 64-bit value in host order;
// another numeric key takes its value bytes in a field of its maximum size, a text key its
// text; another total takes a 4-byte cell.
#pragma once

#include <cstdint>
#include <ctime>
#include <mutex>

#include "qfn/bss1.h"

struct DP_Anchor;
struct TableEntry;
struct SourceEntry;
struct AttributeEntry;

inline constexpr int kSummaryStampSize = 16;  // engine time stamp CYYMMDDHHMMSSmmm
inline constexpr int kSummaryMaxTotals = 128;
inline constexpr int kSummaryStatusEntries = 61;
inline constexpr int kSummary64Cell = 12;  // "64BT" + 8 bytes

struct SummaryManagementBlock {
  int32_t TotalSumAttr;
  char BeginTimeStamp[kSummaryStampSize + 1];
  char CurrTimeStamp[kSummaryStampSize + 1];
  int32_t SummaryInterval;  // seconds
  int32_t IntervalEndTime;  // second of the day at which the interval ends
  int32_t IntervalYear, IntervalMonth, IntervalDay, IntervalHour;
  int32_t IntervalStatusLimit;                    // 59, 23, 31 or 0
  int32_t IntervalStatus[kSummaryStatusEntries];  // 1: interval n wrote output this batch
  int32_t CurrYear, CurrMonth, CurrDay, CurrHour;
  int32_t CurrTime;  // second of the day of the latest row
  int32_t AllocationUnit;
  int32_t ArrayDataSize;  // records in the array
  int32_t ArraySize;      // records allocated; 0: no array
  int32_t SummaryArrayWidth;
  int32_t SummaryKeyDataWidth;
  int32_t SummaryTotalWidth;
  time_t LastUpdateTime;     // wall clock of the latest row outside force mode
  time_t ForceSummaryStart;  // force mode: start of the forced interval
  char* SummaryArray;
  double TotalArray[kSummaryMaxTotals];
  BSS1_Lock SummaryLock;  // guards the array and the interval fields
  uint16_t SummaryBatchMode;
  uint16_t SummaryForceMode;
  uint16_t AddSKEYtotal;
  int16_t LastResyncHour;  // the scheduler's; -1 at creation
  uint16_t SummarySequenceBuilt;
};

namespace xdpudp {

// The interval a summary statement's seconds give: 0 or below the process default,
// else held to 60 .. 86400 and rounded up to a divisor of the hour or the day.
int NormalizeSummaryInterval(int seconds);

SummaryManagementBlock* CreateSummaryManagementBlock(DP_Anchor* anchor, int interval, int batchMode,
                                                     int forceMode, int addSortKeyTotal);
void ReleaseSummaryManagementBlock(SummaryManagementBlock* block);
// Gives every source of the table that has none a block, its visibility, its added
// attributes and its summary sequence (pSummaryATR, pNextSummary). display adds the
// date and interval-name columns; redefine serves redirected sources of routing.
void CompleteSummaryTableDefinition(DP_Anchor* anchor, TableEntry* table, int display,
                                    int redefine);
// Adds the source's current row to its array; false when the row was not added.
bool UpdateSummaryDataArray(DP_Anchor* anchor, SourceEntry* source);
// 1 when the interval's rows are to be written (always without a block), else 0.
int CheckDataSummaryReady(const SourceEntry* source);
// _Interval: the day, hour or minute of the interval's start (else 1), as an integer.
void LoadIntervalValueToAttr(SummaryManagementBlock* block, AttributeEntry* attribute);
// _Interval_Unit_Name: week day, "h AM"/"h PM", "n Minute(s)", or blanks.
void LoadIntervalNameToAttr(SummaryManagementBlock* block, AttributeEntry* attribute,
                            const char* stamp);

// The process-wide lock of every summary sort (and of the collation's locale slot).
std::mutex& SortSerializationLock();

}  // namespace xdpudp
