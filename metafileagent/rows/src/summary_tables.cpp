// Summary blocks, the completion of a summary table's definition, the array of one
// interval's rows and the test whether the interval has ended.
#include "xdpudp/summary_tables.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "rows_trace.h"
#include "stored_numbers.h"
#include "xdpudp/anchor.h"
#include "xdpudp/derived_values.h"
#include "xdpudp/entries.h"
#include "xdpudp/model.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/storage.h"
#include "xdpudp/time_stamp.h"
#include "xdpudp/trace_component.h"
#include "xdpudp/validation.h"

namespace {

RAS1_EPB summary_trace = {"summary_tables", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int kDefaultInterval = 300;
constexpr int kMinInterval = 60;
constexpr int kMaxInterval = 86400;
constexpr int kPageSize = 4096;
constexpr char kNoKeys[] = "9999999999999999";
constexpr char kZeroStamp[] = "0000000000000000";

struct ProcessSettings {
  int defaultInterval = kDefaultInterval;
  bool batch = false;
};

const ProcessSettings& Settings() {
  static const ProcessSettings settings = [] {
    ProcessSettings read;
    if (const char* text = QAV0_GetEnv("QAVP_SUMMARY_INTERVAL", nullptr); text != nullptr) {
      errno = 0;
      char* end = nullptr;
      long value = strtol(text, &end, 10);
      if (errno == 0 && end != text && value >= 1 && value <= INT_MAX)
        read.defaultInterval = static_cast<int>(value);
    }
    const char* batch = QAV0_GetEnv("QAVP_SUMMARY_BATCH_MODE", nullptr);
    read.batch = batch != nullptr && (batch[0] == 'Y' || batch[0] == 'y');
    return read;
  }();
  return settings;
}

bool IsNamed(const AttributeEntry* a, const char* name) { return strcmp(a->AttrName, name) == 0; }

bool IsTimeStampName(const AttributeEntry* a) {
  return IsNamed(a, "_LocalTimeStamp") || IsNamed(a, "LocalTimeStamp");
}

bool IsReservedSummaryName(const AttributeEntry* a) {
  static constexpr const char* kNames[] = {
      "_LocalTimeStamp",     "LocalTimeStamp", "_Interval_Unit",
      "_Interval",           "_Occurrences",   "_Date_Time",
      "_Interval_Unit_Name", "_Summary_Total", "_Total_Summary_Rows"};
  for (const char* name : kNames)
    if (IsNamed(a, name)) return true;
  return false;
}

bool IsNumeric(const AttributeEntry* a) { return QAVP_IsNumericAttributeType(a->AttrType) != 0; }
bool Is64Bit(const AttributeEntry* a) { return IsNumeric(a) && a->MaxAttrValueSize == 24; }

// The key cell's width: "64BT" cells for 64-bit numbers, else the attribute's size.
int KeyCellWidth(const AttributeEntry* a) {
  return Is64Bit(a) ? kSummary64Cell : a->MaxAttrValueSize;
}

bool NumericLiteral(const char* text) {
  return text != nullptr && text[0] != '\0' && QAVP_IsNumericAttributeValue(text) != 0;
}

// Derived attributes that a summary row can still compute: those over the interval's own
// columns and literals, and those over two keys.
bool StaysVisibleWhenDerived(const AttributeEntry* a) {
  if (a->AttrOper1 == nullptr || a->AttrOper2 == nullptr) return false;
  if (a->Oper1String != 0 || a->Oper2String != 0) return false;
  auto startsUnderscore = [](const void* operand) {
    return static_cast<const AttributeEntry*>(operand)->AttrName[0] == '_';
  };
  bool first = a->DerivedFunction == 0 &&
               (a->Oper1Number != 0 ? NumericLiteral(static_cast<const char*>(a->AttrOper1))
                                    : startsUnderscore(a->AttrOper1));
  bool second = a->Oper2Number != 0 ? NumericLiteral(static_cast<const char*>(a->AttrOper2))
                                    : startsUnderscore(a->AttrOper2);
  if (first || second) return true;
  if (a->Oper1Number != 0 || a->Oper2Number != 0 || a->DerivedFunction != 0) return false;
  return static_cast<const AttributeEntry*>(a->AttrOper1)->AttrSortKey != 0 &&
         static_cast<const AttributeEntry*>(a->AttrOper2)->AttrSortKey != 0;
}

void SetVisibility(const TableEntry* table, SourceEntry* source) {
  bool snmp = strcmp(table->DPtype, "SNMP") == 0;
  for (AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext) {
    if (a->AttrSortKey != 0 || IsReservedSummaryName(a)) continue;
    a->AttrAccessible = 0;
    bool derived = a->AttrOper1 != nullptr && a->AttrOper2 != nullptr;
    if (snmp && (IsNamed(a, "Agent_Info") || IsNamed(a, "Agent_Name")) &&
        (!derived || a->Oper1String != 0 || a->Oper2String != 0))
      a->AttrAccessible = 1;
    else if (derived && StaysVisibleWhenDerived(a))
      a->AttrAccessible = 1;
  }
}

void CountInserted(TableEntry* table, int count) {
  BSS1_GetLock(&table->EntryLock);
  table->AttrCount = static_cast<int16_t>(table->AttrCount + count);
  table->VisibleAttrCount = static_cast<int16_t>(table->VisibleAttrCount + count);
  table->InsertedAttrCount = static_cast<int16_t>(table->InsertedAttrCount + count);
  BSS1_ReleaseLock(&table->EntryLock);
}

bool Insert(DP_Anchor* anchor, SourceEntry* source, const char* name, const char* type,
            const char* size, const char* help) {
  std::string typeText = type;
  return QAVP_InitializeAttrEntry(anchor, source, name, typeText.data(), size, 0, 0, help,
                                  nullptr) != nullptr;
}

AttributeEntry* FirstVisibleNonKey(SourceEntry* source, const char* name) {
  for (AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext)
    if (a->AttrSortKey == 0 && a->AttrAccessible != 0 && IsNamed(a, name)) return a;
  return nullptr;
}

void BuildSummarySequence(SourceEntry* source, SummaryManagementBlock* block, int keyCount) {
  AttributeEntry** tail = &source->pSummaryATR;
  *tail = nullptr;
  for (AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext) a->pNextSummary = nullptr;
  auto append = [&tail](AttributeEntry* a) {
    if (a == nullptr) return;
    *tail = a;
    a->pNextSummary = nullptr;
    tail = &a->pNextSummary;
  };
  for (int n = 1; n <= keyCount; ++n)
    for (AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext)
      if (a->AttrSortKey == n) {
        append(a);
        break;
      }
  AttributeEntry* fourth = source->pATR;
  for (int i = 0; i < 3 && fourth != nullptr; ++i, fourth = fourth->pNext) append(fourth);
  for (AttributeEntry* a = fourth; a != nullptr; a = a->pNext)
    if (a->AttrSortKey == 0 && a->AttrAccessible != 0 && IsTimeStampName(a)) {
      append(a);
      break;
    }
  append(FirstVisibleNonKey(source, "_Date_Time"));
  append(FirstVisibleNonKey(source, "_Interval_Unit_Name"));
  if (block->AddSKEYtotal != 0) {
    append(FirstVisibleNonKey(source, "_Total_Summary_Rows"));
    append(FirstVisibleNonKey(source, "_Summary_Total"));
  }
  for (AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext)
    if (a->AttrSortKey == 0 && a->AttrAccessible != 0 && a->AttrName[0] != '_' &&
        !IsNamed(a, "LocalTimeStamp"))
      append(a);
  for (AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext)
    if (a->AttrSortKey < 0 && a->AttrAccessible != 0) {
      append(a);
      ++block->TotalSumAttr;
      block->SummaryTotalWidth += Is64Bit(a) ? kSummary64Cell : 4;
    }
  block->SummaryArrayWidth += block->SummaryTotalWidth + 1;
  block->SummaryKeyDataWidth = block->SummaryArrayWidth - block->SummaryTotalWidth;
  block->AllocationUnit = kPageSize / block->SummaryArrayWidth;
  if (block->AllocationUnit < 1) block->AllocationUnit = 1;
  block->SummarySequenceBuilt = 1;
}

int Digits(const char* text, int count) {
  int value = 0;
  for (int i = 0; i < count; ++i)
    value = value * 10 + (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : 0);
  return value;
}

void LoadStamp(char* target, const AttributeEntry* a) {
  memcpy(target, kZeroStamp, kSummaryStampSize + 1);
  size_t size = strnlen(a->AttrValue, static_cast<size_t>(a->MaxAttrValueSize));
  memcpy(target, a->AttrValue, size < kSummaryStampSize ? size : kSummaryStampSize);
}

// Grows the array by one allocation unit (and a record more when the last page holds
// one); false when the storage cannot be had or the array would pass 2 GiB.
bool GrowArray(SummaryManagementBlock* block) {
  int64_t records = static_cast<int64_t>(block->ArraySize) + block->AllocationUnit;
  int64_t width = block->SummaryArrayWidth;
  int64_t bytes = records * width;
  if (bytes % kPageSize != 0 && kPageSize - bytes % kPageSize >= width) {
    ++records;
    bytes += width;
  }
  if (bytes > INT32_MAX) return false;
  auto* grown = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(bytes)));
  if (grown == nullptr) return false;
  if (block->SummaryArray != nullptr)
    memcpy(grown, block->SummaryArray, static_cast<size_t>(block->ArraySize) * width);
  QAV0_FreeStorage(&block->SummaryArray);
  block->SummaryArray = grown;
  block->ArraySize = static_cast<int32_t>(records);
  return true;
}

void Put64(char* cell, int64_t value) {
  memcpy(cell, "64BT", 4);
  memcpy(cell + 4, &value, sizeof value);
}

int64_t Text64(const AttributeEntry* a) {
  std::string text(xdpudp::rows::ValueText(a));
  errno = 0;
  long long value = strtoll(text.c_str(), nullptr, 10);
  return errno == 0 ? value : (text[0] == '-' ? LLONG_MIN : LLONG_MAX);
}

void WriteRecord(SourceEntry* source, SummaryManagementBlock* block, int keyCount, char* record) {
  memset(record, 0, static_cast<size_t>(block->SummaryArrayWidth));
  memset(record, ' ', static_cast<size_t>(block->SummaryKeyDataWidth - 1));
  AttributeEntry* a = source->pSummaryATR;
  char* cell = record;
  if (keyCount == 0) memcpy(record, kNoKeys, sizeof kNoKeys - 1);
  for (int k = 0; k < keyCount && a != nullptr; ++k, a = a->pNextSummary) {
    if (Is64Bit(a)) {
      Put64(cell, Text64(a));
    } else {
      int32_t size = a->ActualAttrValueSize < a->MaxAttrValueSize ? a->ActualAttrValueSize
                                                                  : a->MaxAttrValueSize;
      memcpy(cell, a->AttrValue, static_cast<size_t>(size > 0 ? size : 0));
    }
    cell += KeyCellWidth(a);
  }
  if (block->TotalSumAttr <= 0) return;
  cell = record + block->SummaryKeyDataWidth;
  for (; a != nullptr; a = a->pNextSummary) {
    if (a->AttrSortKey >= 0) continue;
    if (Is64Bit(a)) {
      Put64(cell, Text64(a));
      cell += kSummary64Cell;
      continue;
    }
    uint32_t value = 0;
    if (a->MaxAttrValueSize == 4) {
      memcpy(&value, a->AttrValue, 4);
    } else if (a->MaxAttrValueSize == 2) {
      uint16_t raw = 0;
      memcpy(&raw, a->AttrValue, 2);
      value = raw;
    }
    memcpy(cell, &value, 4);
    cell += 4;
  }
}

}  // namespace

namespace xdpudp {

std::mutex& SortSerializationLock() {
  static std::mutex lock;
  return lock;
}

int NormalizeSummaryInterval(int seconds) {
  if (seconds <= 0) return Settings().defaultInterval;
  if (seconds > kMaxInterval) {
    ROWS_ERROR(summary_trace,
               "*****Error: Summary interval lowered to maximum 86400 seconds from %d seconds\n",
               seconds);
    return kMaxInterval;
  }
  if (seconds < kMinInterval) {
    ROWS_ERROR(summary_trace,
               "*****Error: Summary interval increased to minimum 60 seconds from %d seconds\n",
               seconds);
    return kMinInterval;
  }
  if (seconds <= 3600) {
    int m = seconds / 60;
    switch (m) {
      case 1:
      case 2:
      case 3:
      case 4:
      case 5:
      case 6:
      case 10:
      case 12:
      case 15:
      case 20:
      case 30:
      case 60:
        return seconds;
      default:
        break;
    }
    m = m < 10 ? 10 : m == 11 ? 12 : m < 15 ? 15 : m < 20 ? 20 : 30;
    ROWS_ERROR(summary_trace, "Warning: Summary interval adjusted from %d to %d\n", seconds,
               m * 60);
    return m * 60;
  }
  int h = seconds / 3600;
  switch (h) {
    case 2:
    case 3:
    case 4:
    case 6:
    case 8:
    case 12:
    case 24:
      return seconds;
    default:
      break;
  }
  h = h == 5 ? 6 : h == 7 ? 8 : h < 12 ? 12 : 24;
  ROWS_ERROR(summary_trace, "*****Error: Summary interval adjusted to %d\n", h * 3600);
  return h * 3600;
}

SummaryManagementBlock* CreateSummaryManagementBlock(DP_Anchor* anchor, int interval, int batchMode,
                                                     int forceMode, int addSortKeyTotal) {
  auto* block =
      static_cast<SummaryManagementBlock*>(QAV0_GetStorage(sizeof(SummaryManagementBlock)));
  if (block == nullptr) return nullptr;
  if (anchor != nullptr) {
    ROWS_DETAIL(summary_trace, "Setting UsingSummarization flag equal YES for %s DP\n",
                anchor->DPtypeName);
    anchor->UsingSummarization = 1;
    if (forceMode != 0) anchor->ForcedSummarization = 1;
  }
  memcpy(block->BeginTimeStamp, kZeroStamp, sizeof kZeroStamp);
  memcpy(block->CurrTimeStamp, kZeroStamp, sizeof kZeroStamp);
  block->SummaryBatchMode = Settings().batch ? 1 : static_cast<uint16_t>(batchMode != 0);
  block->SummaryForceMode = static_cast<uint16_t>(forceMode != 0);
  block->AddSKEYtotal = static_cast<uint16_t>(addSortKeyTotal != 0);
  block->AllocationUnit = 100;
  block->LastResyncHour = -1;
  BSS1_InitializeLock(&block->SummaryLock);
  block->SummaryInterval = NormalizeSummaryInterval(interval);
  switch (block->SummaryInterval) {
    case 60:
      block->IntervalStatusLimit = 59;
      break;
    case 3600:
      block->IntervalStatusLimit = 23;
      break;
    case 86400:
      block->IntervalStatusLimit = 31;
      break;
    default:
      block->IntervalStatusLimit = 0;
      break;
  }
  return block;
}

void ReleaseSummaryManagementBlock(SummaryManagementBlock* block) {
  if (block == nullptr) return;
  BSS1_GetLock(&block->SummaryLock);
  QAV0_FreeStorage(&block->SummaryArray);
  BSS1_ReleaseLock(&block->SummaryLock);
  BSS1_DestroyLock(&block->SummaryLock);
  QAV0_FreeStorage(&block);
}

void CompleteSummaryTableDefinition(DP_Anchor* anchor, TableEntry* table, int display,
                                    int redefine) {
  if (table == nullptr || table->SMB == nullptr || table->pSE == nullptr) return;
  SummaryManagementBlock* model = table->SMB;
  SourceEntry* first = table->pSE;
  int keyCount = 0;
  model->SummaryArrayWidth = 0;
  for (const AttributeEntry* a = first->pATR; a != nullptr; a = a->pNext)
    if (a->AttrSortKey > 0) {
      ++keyCount;
      model->SummaryArrayWidth += KeyCellWidth(a);
    }
  if (keyCount == 0) {
    model->SummaryArrayWidth = kSummaryStampSize;
    ROWS_DETAIL(summary_trace,
                "Warning: No key attribute defined for Summary table @%p <%s> in SMB @%p\n",
                static_cast<void*>(table), table->TableName, static_cast<void*>(model));
    QAVP_DisplayValidationMessage(91, table->TableName);
  }
  for (SourceEntry* source = table->pSE; source != nullptr; source = source->pNext) {
    if (redefine != 0 && source->SMB != nullptr && source->RedirectedSource == 0) {
      BSS1_GetLock(&source->SourceSummaryUpdateLock);
      ReleaseSummaryManagementBlock(source->SMB);
      source->SMB = nullptr;
      BSS1_ReleaseLock(&source->SourceSummaryUpdateLock);
      continue;
    }
    if (source->SMB != nullptr || (redefine != 0 && source->RedirectedSource == 0)) continue;
    SetVisibility(table, source);
    bool hasStamp = false;
    for (const AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext)
      if (a->AttrSortKey == 0 && a->AttrAccessible != 0 && IsTimeStampName(a)) hasStamp = true;
    if (!hasStamp && Insert(anchor, source, "_LocalTimeStamp", "TDCU", "16",
                            "Quillax inserted attribute per metafile keyword AddTimeStamp. It is "
                            "the 16-byte timestamp value when the data arrived."))
      CountInserted(table, 1);
    BSS1_InitializeLock(&source->SourceSummaryUpdateLock);
    SummaryManagementBlock* block =
        CreateSummaryManagementBlock(anchor, model->SummaryInterval, model->SummaryBatchMode,
                                     model->SummaryForceMode, model->AddSKEYtotal);
    if (block == nullptr) continue;
    // The template's interval is already normalised; keep it as it stands.
    block->SummaryInterval = model->SummaryInterval;
    block->IntervalStatusLimit = model->IntervalStatusLimit;
    block->ArraySize = model->ArraySize;
    block->SummaryArrayWidth = model->SummaryArrayWidth;
    source->SMB = block;
    if (display != 0) {
      if (Insert(anchor, source, "_Date_Time", "DCU", "24",
                 "Quillax inserted attribute that shows the date and time in display format.") &&
          Insert(anchor, source, "_Interval_Unit_Name", "DCU", "24",
                 "Quillax inserted attribute that shows summarization interval in text such as "
                 "minute, hours, and weekday."))
        CountInserted(table, 2);
      if (model->AddSKEYtotal != 0 &&
          Insert(anchor, source, "_Total_Summary_Rows", "CU", "999999",
                 "Quillax inserted attribute that shows the number of unique sort key rows "
                 "output in a summarization interval.") &&
          Insert(anchor, source, "_Summary_Total", "DCU", "4",
                 "Quillax inserted attribute that shows Y or N whether it is a summary totals "
                 "row."))
        CountInserted(table, 2);
    }
  }
  for (SourceEntry* source = table->pSE; source != nullptr; source = source->pNext)
    if (source->SMB != nullptr && source->SMB->SummarySequenceBuilt == 0)
      BuildSummarySequence(source, source->SMB, keyCount);
}

bool UpdateSummaryDataArray(DP_Anchor* anchor, SourceEntry* source) {
  SummaryManagementBlock* block = source != nullptr ? source->SMB : nullptr;
  if (block == nullptr || block->SummaryArrayWidth <= 0) return false;
  int keyCount = 0, validKeys = 0;
  for (AttributeEntry* a = source->pSummaryATR; a != nullptr && a->AttrSortKey > 0;
       a = a->pNextSummary) {
    ++keyCount;
    if (a->ActualAttrValueSize > 0) ++validKeys;
  }
  if (keyCount > validKeys) {
    ROWS_DETAIL(summary_trace,
                "KeyCount %d > ValidKeyValueCount %d, Record bypassed for summarization\n",
                keyCount, validKeys);
    return false;
  }
  if (source->UsingDerivedAttributes != 0) {
    BSS1_GetLock(&source->SourceAttrLock);
    QAVP_LoadDerivedAttributes(anchor, source);
    BSS1_ReleaseLock(&source->SourceAttrLock);
  }
  BSS1_GetLock(&source->SourceSummaryUpdateLock);
  BSS1_GetLock(&block->SummaryLock);
  AttributeEntry* stamp = nullptr;
  int nonKey = 0;
  for (AttributeEntry* a = source->pSummaryATR; a != nullptr; a = a->pNextSummary)
    if (a->AttrSortKey == 0 && ++nonKey == 4) {
      stamp = a;
      break;
    }
  if (stamp != nullptr && IsTimeStampName(stamp) && stamp->ActualAttrValueSize == 0) {
    char now[kSummaryStampSize + 1] = {};
    QAV0_GetQuendalTime(now);
    int32_t size =
        stamp->MaxAttrValueSize < kSummaryStampSize ? stamp->MaxAttrValueSize : kSummaryStampSize;
    memset(stamp->AttrValue, 0, static_cast<size_t>(stamp->MaxAttrValueSize));
    memcpy(stamp->AttrValue, now, static_cast<size_t>(size));
    stamp->ActualAttrValueSize = size;
  }
  if (stamp != nullptr) {
    LoadStamp(block->CurrTimeStamp, stamp);
    const char* t = block->CurrTimeStamp;
    block->CurrYear = Digits(t, 3);
    block->CurrMonth = Digits(t + 3, 2);
    block->CurrDay = Digits(t + 5, 2);
    block->CurrHour = Digits(t + 7, 2);
    block->CurrTime = block->CurrHour * 3600 + Digits(t + 9, 2) * 60 + Digits(t + 11, 2);
    if (block->ArraySize == 0) {
      stamp->ActualAttrValueSize = stamp->MaxAttrValueSize;
      LoadStamp(block->BeginTimeStamp, stamp);
      block->IntervalYear = block->CurrYear;
      block->IntervalMonth = block->CurrMonth;
      block->IntervalDay = block->CurrDay;
      block->IntervalHour = block->CurrHour;
      int hourEnd = block->CurrHour * 3600 + 3599;
      if (block->SummaryInterval <= 3600)
        block->IntervalEndTime = hourEnd - block->CurrTime < block->SummaryInterval
                                     ? hourEnd
                                     : block->CurrTime + block->SummaryInterval;
      else if (block->SummaryInterval == kMaxInterval)
        block->IntervalEndTime = kMaxInterval - 1;
    }
  }
  bool added = true;
  if (block->ArrayDataSize >= block->ArraySize && !GrowArray(block)) {
    ROWS_ERROR(summary_trace,
               "*****Error: Unable to expand summary storage array. Summarization process "
               "stopped\n");
    QAVP_SendDPlogMessage(anchor, 77,
                          source->pOwnTable != nullptr ? source->pOwnTable->TableName : nullptr,
                          nullptr, nullptr, nullptr, source);
    added = false;
  }
  if (added) {
    char* record =
        block->SummaryArray + static_cast<size_t>(block->ArrayDataSize) * block->SummaryArrayWidth;
    WriteRecord(source, block, keyCount, record);
    if (block->SummaryForceMode == 0) block->LastUpdateTime = ClockSeconds();
    ++block->ArrayDataSize;
  }
  BSS1_ReleaseLock(&block->SummaryLock);
  BSS1_ReleaseLock(&source->SourceSummaryUpdateLock);
  return added;
}

int CheckDataSummaryReady(const SourceEntry* source) {
  const SummaryManagementBlock* b = source != nullptr ? source->SMB : nullptr;
  if (b == nullptr) return 1;
  bool force = b->SummaryForceMode != 0;
  bool sameDay = force || (b->CurrYear == b->IntervalYear && b->CurrMonth == b->IntervalMonth &&
                           b->CurrDay == b->IntervalDay);
  bool beforeEnd = force || b->IntervalEndTime >= b->CurrTime;
  // Under an hour, a row within the last 5 % of the interval ends it.
  bool nearEnd = b->SummaryInterval < 3600 && !force && b->IntervalEndTime != 0 &&
                 b->CurrTime != 0 &&
                 b->SummaryInterval * 5 > (b->IntervalEndTime - b->CurrTime) * 100;
  if (sameDay && beforeEnd && source->EndBatchSummary == 0 && !nearEnd) return 0;
  return 1;
}

void LoadIntervalValueToAttr(SummaryManagementBlock* block, AttributeEntry* attribute) {
  int number = 1;
  switch (block->SummaryInterval) {
    case 86400:
      number = Digits(block->BeginTimeStamp + 5, 2);
      break;
    case 3600:
      number = Digits(block->BeginTimeStamp + 7, 2);
      break;
    case 60:
      number = Digits(block->BeginTimeStamp + 9, 2);
      break;
    default:
      break;
  }
  if (number >= 0 && number < kSummaryStatusEntries) block->IntervalStatus[number] = 1;
  rows::StoreInteger(attribute, number);
}

void LoadIntervalNameToAttr(SummaryManagementBlock* block, AttributeEntry* attribute,
                            const char* stamp) {
  int32_t size = attribute->MaxAttrValueSize;
  if (size <= 0) return;
  char text[64] = {};
  int interval = block->SummaryInterval;
  if (interval == 86400) {
    QAV0_QuendalTimeToWeekDay(stamp, text);
  } else if (interval == 3600) {
    int h = Digits(stamp + 7, 2);
    snprintf(text, sizeof text, h < 12 ? "%d AM" : "%d PM", h > 12 ? h - 12 : h);
  } else if (interval >= 60 && interval < 3600) {
    snprintf(text, sizeof text, "%d Minute(s)", interval / 60);
  } else if (interval > 3600) {
    memset(attribute->AttrValue, ' ', static_cast<size_t>(size));
    attribute->ActualAttrValueSize = size;
    return;
  } else {
    snprintf(text, sizeof text, "%d Seconds", interval);
  }
  memset(attribute->AttrValue, 0, static_cast<size_t>(size));
  size_t length = strnlen(text, sizeof text);
  if (length > static_cast<size_t>(size)) length = static_cast<size_t>(size);
  memcpy(attribute->AttrValue, text, length);
  attribute->ActualAttrValueSize = static_cast<int32_t>(length);
}

}  // namespace xdpudp
