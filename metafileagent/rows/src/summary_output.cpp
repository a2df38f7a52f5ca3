// The rows of an ended summary interval.
#include "xdpudp/summary_output.h"

#include <unicode/ucnv.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "qlctext/nls2.h"
#include "rows_trace.h"
#include "stored_numbers.h"
#include "xdpudp/data_message.h"
#include "xdpudp/dch_comm.h"
#include "xdpudp/entries.h"
#include "xdpudp/model.h"
#include "xdpudp/storage.h"
#include "xdpudp/summary_tables.h"
#include "xdpudp/time_stamp.h"
#include "xdpudp/trace_component.h"

namespace {

// Writes the rows of an ended summary interval. QAVP_PerformDataSummaryOutput sorts the records by
// key, adds up neighbours with equal keys, loads each group into the attributes of pSummaryATR and
// sends it with QAVP_DoDPdata; a grand-total row and rows for intervals without data may follow.
// The walk depends on the list's order: keys (AttrSortKey above 0), interval attributes (0), then
// totals (below 0). The attributes are one shared row buffer, so a row must be sent before the
// next is loaded. Both summary locks are held until the array is ready for the next interval.
RAS1_EPB output_trace = {"summary_output", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr char kZeroStamp[] = "0000000000000000";

bool IsNamed(const AttributeEntry* a, const char* name) { return strcmp(a->AttrName, name) == 0; }
bool IsNumeric(const AttributeEntry* a) { return QAVP_IsNumericAttributeType(a->AttrType) != 0; }
bool Is64Bit(const AttributeEntry* a) { return IsNumeric(a) && a->MaxAttrValueSize == 24; }
int KeyCellWidth(const AttributeEntry* a) {
  return Is64Bit(a) ? kSummary64Cell : a->MaxAttrValueSize;
}
// The mark in the cell itself tells a reader whether to step over a 64-bit cell or a plain one.
bool Is64Cell(const char* cell) { return memcmp(cell, "64BT", 4) == 0; }

int64_t Get64(const char* cell) {
  int64_t value = 0;
  // The number follows the four-byte mark and may not be aligned, so it is copied out, not read
  // through a cast pointer.
  memcpy(&value, cell + 4, sizeof value);
  return value;
}

void SetText(AttributeEntry* a, const char* text, size_t length) {
  if (a->MaxAttrValueSize <= 0) return;
  size_t size = static_cast<size_t>(a->MaxAttrValueSize);
  memset(a->AttrValue, 0, size);
  // Longer text is cut to the area. Text that fills it has no zero byte inside, so
  // ActualAttrValueSize is what gives its length.
  if (length > size) length = size;
  memcpy(a->AttrValue, text, length);
  a->ActualAttrValueSize = static_cast<int32_t>(length);
}

void SetInteger(AttributeEntry* a, int64_t value) {
  xdpudp::rows::StoreInteger(a, value);
  // A 24-byte attribute holds its number twice, as decimal text and as a binary integer, and the
  // two must agree.
  if (a->MaxAttrValueSize == 24) a->AttrValue64 = value;
  a->ActualAttrValueSize = a->MaxAttrValueSize;
}

// Zero to the attribute's form: a number 0, a text one blank.
void SetEmpty(AttributeEntry* a) {
  if (IsNumeric(a))
    SetInteger(a, 0);
  else
    SetText(a, " ", 1);
}

// Counting stops at the first attribute that is not a key, so keys must stand together at the head
// of the list.
int KeyCount(const SourceEntry* source) {
  int count = 0;
  for (const AttributeEntry* a = source->pSummaryATR; a != nullptr && a->AttrSortKey > 0;
       a = a->pNextSummary)
    ++count;
  return count;
}

// The time stamp written for a row: the interval's start with its seconds (an interval up
// to an hour) or its minutes and seconds (a day) cleared once the interval is over.
void IntervalStamp(const SummaryManagementBlock* b, const SourceEntry* source, char* stamp) {
  // In the stamp, minutes start at character 9 and seconds at 11, which is why five characters are
  // cleared for the short intervals and seven for a day. An interval between an hour and a day
  // keeps its stamp as it is.
  memcpy(stamp, b->BeginTimeStamp, kSummaryStampSize + 1);
  bool ended = source->EndBatchSummary != 0;
  if (b->SummaryInterval <= 3600 && (b->IntervalHour != b->CurrHour || ended))
    memcpy(stamp + 11, "00000", 5);
  else if (b->SummaryInterval == 86400 && (b->IntervalDay != b->CurrDay || ended))
    memcpy(stamp + 9, "0000000", 7);
}

void SetStamp(AttributeEntry* a, const char* stamp) { SetText(a, stamp, kSummaryStampSize); }

void SetDisplayTime(AttributeEntry* a, const char* stamp) {
  char text[32] = {};
  QAV0_QuendalTimeToString(stamp, text);
  SetText(a, text, strnlen(text, sizeof text));
}

// Stores total w, held to the attribute's range with the overflow traces.
void SetTotal(AttributeEntry* a, double total) {
  if (Is64Bit(a)) {
    int64_t value = 0;
    if (total > 9223372036854775808.0) {
      value = std::numeric_limits<int64_t>::max();
      ROWS_ERROR(output_trace,
                 "Summary attribute %s total value overflow %f truncated to max %lld\n",
                 a->AttrName, total, static_cast<long long>(value));
    } else {
      value = xdpudp::rows::TruncateToInt64(total);
    }
    SetInteger(a, value);
    return;
  }
  int64_t value = 0;
  if (total > 2147483647.0) {
    value = 2147483647;
    ROWS_ERROR(output_trace, "Summary attribute %s total value overflow %f truncated to max %d\n",
               a->AttrName, total, 2147483647);
  } else {
    // No trace is written on the low side: HoldToInt32 holds a large negative total at the
    // minimum, and StoreInteger does so again for a 16-bit form.
    value = xdpudp::rows::HoldToInt32(xdpudp::rows::TruncateToInt64(total));
  }
  // A total of 40000 for a 2-byte attribute fits the check above but not the form, so it is traced
  // and stored as 32767.
  if (a->MaxAttrValueSize != 4 && value > 32767) {
    ROWS_ERROR(output_trace, "Summary attribute %s output value overflow %d truncated to max %d\n",
               a->AttrName, static_cast<int>(value), 32767);
    value = 32767;
  }
  SetInteger(a, value);
}

// Reads the total cells that follow the key area. With add false the record starts a group and
// replaces the old totals; with add true it joins the group. Cells differ in width, so they can
// only be reached by walking from the first one.
void LoadTotals(const SummaryManagementBlock* b, const char* record, bool add, double* totals) {
  const char* cell = record + b->SummaryKeyDataWidth;
  for (int w = 0; w < b->TotalSumAttr && w < kSummaryMaxTotals; ++w) {
    double value = 0;
    if (Is64Cell(cell)) {
      value = static_cast<double>(Get64(cell));
      cell += kSummary64Cell;
    } else {
      int32_t raw = 0;
      memcpy(&raw, cell, 4);
      value = raw;
      cell += 4;
    }
    totals[w] = add ? totals[w] + value : value;
  }
}

const char* Record(const SummaryManagementBlock* b, int index) {
  return b->SummaryArray + static_cast<size_t>(index) * b->SummaryArrayWidth;
}

// Compares two key areas cell by cell; a "U" key's text by the locale.
int CompareKeys(const SourceEntry* source, const SummaryManagementBlock* b, NLS2_Locale* locale,
                const char* left, const char* right) {
  const AttributeEntry* a = source->pSummaryATR;
  int offset = 0;
  for (; a != nullptr && a->AttrSortKey > 0; a = a->pNextSummary) {
    int width = KeyCellWidth(a);
    // A cell that would pass the end of the key area ends the walk, and the comparison of the
    // whole area below decides.
    if (offset + width > b->SummaryKeyDataWidth) break;
    const char* l = left + offset;
    const char* r = right + offset;
    if (locale != nullptr && a->AttrType == 'U') {
      int32_t status = 0;
      int32_t result =
          NLS2_Strcoll(locale, l, static_cast<int32_t>(strnlen(l, static_cast<size_t>(width))), r,
                       static_cast<int32_t>(strnlen(r, static_cast<size_t>(width))),
                       SORT_IGNORETRAILING, &status);
      if (status != 0)
        ROWS_ERROR(output_trace, "NLS2_Strcoll returned error code <%d>\n", status);
      else if (result < 0 || result > 0)
        return result < 0 ? -1 : 1;
    }
    // Texts that collate as equal are still ordered by their bytes. Grouping compares bytes of
    // neighbouring records, so without this step a key that differs only for memcmp could land
    // between two identical ones and split their group.
    if (int bytes = memcmp(l, r, static_cast<size_t>(width)); bytes != 0) return bytes;
    offset += width;
  }
  return memcmp(left, right, static_cast<size_t>(b->SummaryKeyDataWidth));
}

// The locale of a "U" key's collation, or null (with its trace) when it cannot be had.
NLS2_Locale* CollationLocale(const SourceEntry* source) {
  // Without a locale or code page of its own, the source gets ICU's defaults. The caller owns the
  // returned locale and must release it.
  const char* localeName = source->pLocale != nullptr ? source->pLocale : uloc_getDefault();
  int32_t status = 0;
  uint32_t language = NLS2_LanguageIDFromShortPosixName(localeName, &status);
  if (status != 0) {
    ROWS_ERROR(output_trace,
               "*** NLS2 language ID could not be found from locale <%s>, error code <%d>\n",
               localeName, status);
    return nullptr;
  }
  const char* codepage = source->pCodepage != nullptr ? source->pCodepage : ucnv_getDefaultName();
  uint32_t codepageId = NLS2_GetCodepageId(codepage, &status);
  if (status != 0) {
    ROWS_ERROR(output_trace,
               "*** NLS2 codepage ID could not be found using codepage <%s>, error code <%d>\n",
               codepage, status);
    return nullptr;
  }
  NLS2_Locale* locale = NLS2_GetLocale(language, codepageId, 0, &status);
  if (locale == nullptr || status != 0) {
    ROWS_ERROR(output_trace, "Unable to get NLS2_Locale object, error code <%d>\n", status);
    // The caller sees only null on this path, so a locale that came with an error status has to be
    // released here.
    if (locale != nullptr) NLS2_ReleaseLocale(locale);
    return nullptr;
  }
  return locale;
}

}  // namespace

namespace xdpudp {

// The year counts from 1900: 124 is 2024, a leap year with 29 days in February, while 200 is 2100
// and gives 28.
int DaysInMonth(int yearsSince1900, int month) {
  int year = 1900 + yearsSince1900;
  switch (month) {
    case 2:
      return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    default:
      return 31;
  }
}

// Sorts the first count records in place and leaves any after them alone. False means a "U" key
// wanted collation but no locale was found; the records are then still sorted, by bytes.
bool SortSummaryRecords(SourceEntry* source, SummaryManagementBlock* block, int count) {
  if (count <= 1 || block->SummaryArray == nullptr) return true;
  bool wantsCollation = false;
  for (const AttributeEntry* a = source->pSummaryATR; a != nullptr && a->AttrSortKey > 0;
       a = a->pNextSummary)
    if (a->AttrType == 'U') wantsCollation = true;
  // Held from before the locale is fetched until the sorted records are copied back.
  std::lock_guard<std::mutex> hold(SortSerializationLock());
  NLS2_Locale* locale = wantsCollation ? CollationLocale(source) : nullptr;
  std::vector<int> order(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) order[static_cast<size_t>(i)] = i;
  // The record width is known only at run time, so indexes are sorted instead of records. An order
  // of 2, 0, 1 means that record 2 is copied to the front of the new array.
  std::sort(order.begin(), order.end(), [&](int l, int r) {
    return CompareKeys(source, block, locale, Record(block, l), Record(block, r)) < 0;
  });
  if (locale != nullptr) NLS2_ReleaseLocale(locale);
  size_t width = static_cast<size_t>(block->SummaryArrayWidth);
  std::vector<char> sorted(static_cast<size_t>(count) * width);
  for (size_t i = 0; i < order.size(); ++i)
    memcpy(sorted.data() + i * width, Record(block, order[i]), width);
  memcpy(block->SummaryArray, sorted.data(), sorted.size());
  return !wantsCollation || locale != nullptr;
}

}  // namespace xdpudp

void QAVP_WriteSKEYtotal(DP_Anchor* anchor, SourceEntry* source, DCHcomm* comm, int groups) {
  (void)anchor;
  SummaryManagementBlock* b = source->SMB;
  char stamp[kSummaryStampSize + 1] = {};
  bool haveStamp = false;
  for (AttributeEntry* a = source->pSummaryATR; a != nullptr; a = a->pNextSummary) {
    if (a->AttrAccessible == 0) continue;
    memset(a->AttrValue, 0, static_cast<size_t>(a->MaxAttrValueSize));
    a->ActualAttrValueSize = a->MaxAttrValueSize;
    if (IsNamed(a, "_Total_Summary_Rows")) {
      SetInteger(a, groups);
    } else if (IsNamed(a, "_Summary_Total")) {
      SetText(a, "Y", 1);
    } else if (IsNamed(a, "_Interval_Unit")) {
      SetInteger(a, b->SummaryInterval);
    } else if (IsNamed(a, "_Interval")) {
      xdpudp::LoadIntervalValueToAttr(b, a);
    } else if (IsNamed(a, "_LocalTimeStamp")) {
      IntervalStamp(b, source, stamp);
      SetStamp(a, stamp);
      // The display time and the unit name are derived from this stamp, so they are filled only
      // when an accessible _LocalTimeStamp comes before them in the list.
      haveStamp = true;
    } else if (IsNamed(a, "_Date_Time")) {
      if (haveStamp) SetDisplayTime(a, stamp);
    } else if (IsNamed(a, "_Interval_Unit_Name")) {
      if (haveStamp) xdpudp::LoadIntervalNameToAttr(b, a, stamp);
    } else {
      // Keys and totals have no single value in this row and become 0 or a blank.
      SetEmpty(a);
    }
  }
  QAVP_DoDPdata(source, comm);
}

void QAVP_GenerateMissingSummaryIntervalOutput(SourceEntry* source, SummaryManagementBlock* b,
                                               DCHcomm* comm) {
  if (b->SummaryBatchMode == 0) return;
  int limit = b->IntervalStatusLimit;
  if (b->SummaryInterval == 86400) {
    // The first three digits give the years since 1900: "124" becomes 100 + 20 + 4 = 124, the form
    // DaysInMonth takes.
    int years = (b->BeginTimeStamp[0] - '0') * 100 + (b->BeginTimeStamp[1] - '0') * 10 +
                (b->BeginTimeStamp[2] - '0');
    int month = (b->BeginTimeStamp[3] - '0') * 10 + (b->BeginTimeStamp[4] - '0');
    limit = xdpudp::DaysInMonth(years, month);
  }
  for (int i = 1; i <= limit && i < kSummaryStatusEntries; ++i) {
    // An entry of 1 needs no filler row.
    if (b->IntervalStatus[i] == 1) continue;
    char stamp[kSummaryStampSize + 1];
    memcpy(stamp, b->BeginTimeStamp, sizeof stamp);
    char two[3];
    snprintf(two, sizeof two, "%02d", i);
    // The interval's number goes into the part of the stamp that its length counts: minutes below
    // an hour, hours below a day, otherwise the day. Number 7 of an hourly interval writes "07" at
    // character 7, and all that follows is zeroed.
    if (b->SummaryInterval < 3600) {
      memcpy(stamp + 9, two, 2);
      memcpy(stamp + 11, "00000", 5);
    } else if (b->SummaryInterval < 86400) {
      memcpy(stamp + 7, two, 2);
      memcpy(stamp + 9, "0000000", 7);
    } else {
      memcpy(stamp + 5, two, 2);
      memcpy(stamp + 7, "000000000", 9);
    }
    int position = 0;
    bool totals = false;
    for (AttributeEntry* a = source->pSummaryATR; a != nullptr; a = a->pNextSummary, ++position) {
      // From the first total on, every attribute is 0; the switch on position serves only those
      // before it.
      if (a->AttrSortKey < 0) totals = true;
      if (totals) {
        SetInteger(a, 0);
        continue;
      }
      switch (position) {
        case 0:
          SetInteger(a, b->SummaryInterval);
          break;
        case 1:
          SetInteger(a, i);
          break;
        case 2:
          SetInteger(a, 0);
          break;
        case 3:
          SetStamp(a, stamp);
          break;
        case 4:
          if (IsNamed(a, "_Date_Time")) SetDisplayTime(a, stamp);
          break;
        case 5:
          if (IsNamed(a, "_Interval_Unit_Name")) xdpudp::LoadIntervalNameToAttr(b, a, stamp);
          break;
        default:
          break;
      }
    }
    QAVP_DoDPdata(source, comm);
  }
  // Clearing the entries makes the next round start with no interval marked.
  for (int i = 1; i < kSummaryStatusEntries; ++i) b->IntervalStatus[i] = 0;
}

void QAVP_PerformDataSummaryOutput(SourceEntry* source, DCHcomm* comm) {
  // Set before the checks, so an early return with nothing to write also reports success. The comm
  // pointer must not be null.
  comm->status = QAVP_DCH_OK;
  if (source == nullptr || source->SMB == nullptr || xdpudp::CheckDataSummaryReady(source) == 0)
    return;
  SummaryManagementBlock* b = source->SMB;
  BSS1_GetLock(&source->SourceSummaryUpdateLock);
  BSS1_GetLock(&b->SummaryLock);
  source->SummaryOutputActive = 1;
  // Unless a batch is ending, the last record already belongs to the next interval and is left
  // out. With 5 records n is 4, and record 4 is moved to the front at the end.
  int n = source->EndBatchSummary != 0 ? b->ArrayDataSize : b->ArrayDataSize - 1;
  int keyCount = KeyCount(source);
  if (n > 0 && keyCount > 0)
    xdpudp::SortSummaryRecords(source, b, n);
  else if (keyCount == 0)
    ROWS_DETAIL(output_trace,
                "Not performing qsort of summary table <%s>, no sort keys were defined\n",
                source->pOwnTable != nullptr ? source->pOwnTable->TableName : "");
  for (int w = 0; w < b->TotalSumAttr && w < kSummaryMaxTotals; ++w) b->TotalArray[w] = 0;

  int index = 0, groups = 0;
  bool keyLoaded = false;
  std::vector<AttributeEntry*> marked;  // derived keys and the time stamp of the rows
  bool force = b->SummaryForceMode != 0;
  // The body runs at least once, so an empty array still sends one row of default values.
  do {
    int occurrences = 1;
    if (force) {
      memcpy(b->BeginTimeStamp, kZeroStamp, sizeof kZeroStamp);
      memcpy(b->CurrTimeStamp, kZeroStamp, sizeof kZeroStamp);
      char converted[kSummaryStampSize + 4] = {};
      if (b->ForceSummaryStart != 0 &&
          QAV0_ConvertTimeToQuendalTime(&b->ForceSummaryStart, converted) != nullptr &&
          converted[0] != '\0') {
        // Only the characters are copied; the zero byte that ends each stamp comes from the copy
        // of kZeroStamp above.
        memcpy(b->BeginTimeStamp, converted, kSummaryStampSize);
        memcpy(b->CurrTimeStamp, converted, kSummaryStampSize);
      }
    }
    const char* first = b->ArraySize > 0 && b->SummaryArray != nullptr && index < b->ArrayDataSize
                            ? Record(b, index)
                            : nullptr;
    AttributeEntry* a = source->pSummaryATR;
    keyLoaded = false;
    if (first != nullptr) {
      LoadTotals(b, first, false, b->TotalArray);
      const char* cell = first;
      for (int k = 0; k < keyCount && a != nullptr; ++k, a = a->pNextSummary) {
        if (Is64Bit(a) && Is64Cell(cell)) {
          SetInteger(a, Get64(cell));
        } else {
          memcpy(a->AttrValue, cell, static_cast<size_t>(a->MaxAttrValueSize));
          a->ActualAttrValueSize = a->MaxAttrValueSize;
        }
        if (a->AttrOper1 != nullptr && a->AttrOper2 != nullptr) {
          // The mark must last while rows are sent and is taken back at the end. An attribute can
          // enter the list once per row, which does no harm since it is only set to 0.
          a->DerivedDone = 1;
          marked.push_back(a);
        }
        keyLoaded = true;
        cell += KeyCellWidth(a);
      }
    } else {
      if (force) ROWS_DETAIL(output_trace, "No summary array elements, assigning default values\n");
      for (int k = 0; k < keyCount && a != nullptr; ++k, a = a->pNextSummary) SetEmpty(a);
      // Zero occurrences also keep this default row out of the group count.
      occurrences = 0;
    }
    if (a != nullptr) {  // _Interval_Unit
      SetInteger(a, b->SummaryInterval);
      a = a->pNextSummary;
    }
    if (a != nullptr) {  // _Interval
      xdpudp::LoadIntervalValueToAttr(b, a);
      a = a->pNextSummary;
    }
    ++index;
    // Works only on sorted records, where equal keys are neighbours. Records A, A, B with totals
    // 3, 4, 5 give a row A with 2 occurrences and total 7, then a row B with 1 and 5.
    while (first != nullptr && index < n &&
           memcmp(Record(b, index), first, static_cast<size_t>(b->SummaryKeyDataWidth)) == 0) {
      ++occurrences;
      LoadTotals(b, Record(b, index), true, b->TotalArray);
      ++index;
    }
    if (a != nullptr) {  // _Occurrences
      SetInteger(a, occurrences);
      a = a->pNextSummary;
    }
    char stamp[kSummaryStampSize + 1];
    IntervalStamp(b, source, stamp);
    // The sort key is tested so that a list without a time stamp does not have its first total
    // overwritten.
    if (a != nullptr && a->AttrSortKey == 0) {  // the time stamp
      SetStamp(a, stamp);
      a->DerivedDone = 1;
      marked.push_back(a);
      a = a->pNextSummary;
    }
    if (a != nullptr && IsNamed(a, "_Date_Time")) {
      SetDisplayTime(a, stamp);
      a = a->pNextSummary;
    }
    if (a != nullptr && IsNamed(a, "_Interval_Unit_Name")) {
      xdpudp::LoadIntervalNameToAttr(b, a, stamp);
      a = a->pNextSummary;
    }
    for (; a != nullptr && a->AttrSortKey >= 0; a = a->pNextSummary) {
      if (IsNamed(a, "_Total_Summary_Rows"))
        SetInteger(a, 0);
      else if (IsNamed(a, "_Summary_Total"))
        SetText(a, "N", 1);
    }
    // Totals are matched by place: the order of these attributes must be that of the cells
    // LoadTotals walks.
    for (int w = 0; a != nullptr; a = a->pNextSummary, ++w)
      SetTotal(a, w < kSummaryMaxTotals ? b->TotalArray[w] : 0.0);
    QAVP_DoDPdata(source, comm);
    if (b->AddSKEYtotal != 0 && occurrences > 0) ++groups;
  } while (index < n);

  if (b->AddSKEYtotal != 0) QAVP_WriteSKEYtotal(comm->pDPAB, source, comm, groups);
  bool ended = source->EndBatchSummary != 0;
  // Filler rows wait for the enclosing period to end: the hour for intervals of minutes, the day
  // for hourly ones, the month for daily ones, or the end of a batch.
  if (!keyLoaded && !force &&
      (ended || b->IntervalMonth != b->CurrMonth ||
       (b->IntervalDay != b->CurrDay && b->SummaryInterval < 86400) ||
       (b->IntervalHour != b->CurrHour && b->SummaryInterval < 3600)))
    QAVP_GenerateMissingSummaryIntervalOutput(source, b, comm);
  if (ended) {
    b->ArrayDataSize = 0;
    b->ArraySize = 0;
    b->ForceSummaryStart = 0;
    b->LastUpdateTime = 0;
    QAV0_FreeStorage(&b->SummaryArray);
    source->EndBatchSummary = 0;
    ROWS_DETAIL(output_trace, "Batch summary processing ended\n");
  } else if (b->SummaryArray != nullptr && n >= 0 && n < b->ArraySize) {
    // The held-back record opens the next interval. It must be moved before ArrayDataSize drops to
    // 1, and the interval's start becomes the current stamp.
    if (n > 0) memcpy(b->SummaryArray, Record(b, n), static_cast<size_t>(b->SummaryArrayWidth));
    memcpy(b->BeginTimeStamp, b->CurrTimeStamp, sizeof b->BeginTimeStamp);
    b->ArrayDataSize = 1;
    b->IntervalEndTime = b->CurrTime + b->SummaryInterval;
    int hourEnd = b->CurrHour * 3600 + 3599;
    // A short overrun past the hour is cut off. For 900 seconds starting at 38760 the end would be
    // 39660, 61 past 39599; 61 * 5 is below 900, so the interval ends at 39599. Starting at 39000
    // the overrun is 301, and 39900 stays.
    if (b->SummaryInterval <= 3600 && b->IntervalEndTime > hourEnd &&
        (b->IntervalEndTime - hourEnd) * 5 < b->SummaryInterval)
      b->IntervalEndTime = hourEnd;
    if (b->SummaryInterval == 86400 && b->IntervalEndTime > 86399) b->IntervalEndTime = 86399;
    b->IntervalYear = b->CurrYear;
    b->IntervalMonth = b->CurrMonth;
    b->IntervalDay = b->CurrDay;
    b->IntervalHour = b->CurrHour;
  }
  for (AttributeEntry* a : marked) a->DerivedDone = 0;
  source->SummaryOutputActive = 0;
  // Released in the reverse of the order in which they were taken.
  BSS1_ReleaseLock(&b->SummaryLock);
  BSS1_ReleaseLock(&source->SourceSummaryUpdateLock);
}
