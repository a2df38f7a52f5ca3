// The whole step of one input row: the cut, the filters, the key check and the empty
// values of file and script sources, and the hand-over to the data-collector link.
#include <cstring>

#include "qfn/bss1.h"
#include "rows_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/attribute_filters.h"
#include "xdpudp/derived.h"
#include "xdpudp/internal_routing.h"
#include "xdpudp/io_buffers.h"
#include "xdpudp/model.h"
#include "xdpudp/record_cutting.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/summary_tables.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB step_trace = {"row_step", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int16_t kNoFilterSequence = 255;

bool IsEngineAttribute(const AttributeEntry* a) {
  return strcmp(a->AttrName, "_LocalTimeStamp") == 0 ||
         strcmp(a->AttrName, "_DataSourceName") == 0 ||
         strcmp(a->AttrName, "_MonitorFileName") == 0;
}

// A key attribute without a value is acceptable only when the script's environment gives
// it one.
bool KeyFromEnvironment(const SourceEntry* source, const AttributeEntry* a) {
  if (a->DerivedFunction != 0 && a->AttrOper1 == QAVP_DeriveFunction(QAVP_FN_GETENVVALUE))
    return true;
  const ScriptMonitorEntry* script = source->ScriptMonitorEntry;
  if (script == nullptr || a->AttrOper2 == nullptr) return false;
  const char* name = static_cast<const char*>(a->AttrOper2);
  for (const EnvFileData* item = script->pEnv; item != nullptr; item = item->pNext)
    if (item->pName != nullptr && strcmp(item->pName, name) == 0 && item->pValue != nullptr &&
        item->pValue[0] != '\0')
      return true;
  return false;
}

// The empty attributes of a passed file or script row: false when a key has no value.
bool CompleteEmptyAttributes(SourceEntry* source) {
  bool passes = true;
  BSS1_GetLock(&source->SourceAttrLock);
  for (AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext) {
    if (a->ActualAttrValueSize != 0) continue;
    if (a->KeyAttr != 0) {
      if (KeyFromEnvironment(source, a)) continue;
      ROWS_ERROR(step_trace,
                 "***** No data found for key attribute <%s> in table <%s>, skipping this row...\n",
                 a->AttrName, source->pOwnTable != nullptr ? source->pOwnTable->TableName : "");
      passes = false;
      break;
    }
    if (IsEngineAttribute(a) || a->MaxAttrValueSize <= 0) continue;
    memset(a->AttrValue, 0, static_cast<size_t>(a->MaxAttrValueSize));
    if (a->AttrType == 'D') {
      a->AttrValue[0] = ' ';
      a->ActualAttrValueSize = 1;
    } else {
      a->ActualAttrValueSize = a->MaxAttrValueSize;
    }
  }
  BSS1_ReleaseLock(&source->SourceAttrLock);
  return passes;
}

}  // namespace

int QAVP_MoveDataFromBufferToAttr(DP_Anchor* anchor, IOEntry* io, BufferHeader* buffer) {
  if (io == nullptr || buffer == nullptr) return 0;
  SourceEntry* source = io->pSSE;
  if (buffer->BuffState != QAVP_BUFF_VALID_DATA || source == nullptr) {
    ROWS_ERROR(step_trace,
               "*** Logic error. Buffer @%p contains invalid data. Resetting to free buffer\n",
               static_cast<void*>(buffer));
    buffer->BuffState = QAVP_BUFF_NOT_IN_USE;
    buffer->DataLength = 0;
    return 0;
  }
  int32_t length = buffer->DataLength;
  int32_t capacity = QAVP_BufferDataSize(buffer);
  if (length > capacity) length = capacity;
  QAVP_MoveDataToAttr(anchor, source, QAVP_BufferData(buffer), length, nullptr);
  int passes = source->UsingFilters != 0 ? xdpudp::CheckAttributesPassFilters(anchor, source) : 1;
  if (source->SkipDataRow != 0) passes = 0;
  bool fileOrScript =
      source->SourceType == QAVP_SOURCE_FILE || source->SourceType == QAVP_SOURCE_SCRIPT;
  if (passes != 0 && fileOrScript && source->DataSequence != kNoFilterSequence &&
      !CompleteEmptyAttributes(source))
    passes = 0;
  // The input tables parse the uncut record with their own attributes.
  TableEntry* table = source->pOwnTable;
  if (passes != 0 && table != nullptr && table->pIRB != nullptr)
    QAVP_DispatchInternalOutput(anchor, source, table->pIRB, QAVP_BufferData(buffer), length);
  buffer->BuffState = QAVP_BUFF_NOT_IN_USE;
  buffer->DataLength = 0;
  if (passes != 0 && source->SMB != nullptr) xdpudp::UpdateSummaryDataArray(anchor, source);
  return passes;
}

int QAVP_MoveDataToDCH(DP_Anchor* anchor, SourceEntry* source, const char* data, int32_t size) {
  if (source == nullptr) {
    ROWS_DETAIL(step_trace, "No SourceEntry pointer provided for DP Type: %s\n",
                anchor != nullptr ? anchor->DPtypeName : "");
    return 0;
  }
  int32_t loaded = QAVP_MoveDataToAttr(anchor, source, data, size, nullptr);
  if (loaded == 0 && size != 0) return 0;
  if (source->UsingFilters != 0 && xdpudp::CheckAttributesPassFilters(anchor, source) == 0)
    return 0;
  TableEntry* table = source->pOwnTable;
  if (table != nullptr && table->pIRB != nullptr) {
    ROWS_DETAIL(step_trace, "Routing internal output for table <%s>\n", table->TableName);
    QAVP_DispatchInternalOutput(anchor, source, table->pIRB, data, size);
  }
  // A summarised row waits in its interval's array; the link writes the interval once it
  // has ended.
  if (source->SMB != nullptr) {
    xdpudp::UpdateSummaryDataArray(anchor, source);
    if (xdpudp::CheckDataSummaryReady(source) == 0) return 1;
  }
  QAVP_UpdateSourceEntryState(source, QAVP_Output);
  if (source->pOwnTask != nullptr) {
    QAVP_QueueAndWaitDCHstatus(anchor, source->pOwnTask, source);
  } else if (anchor != nullptr) {
    // A source fed by routing or a status table borrows the anchor's entry for the wait.
    BSS1_GetLock(&anchor->GlobalStatPELock);
    source->pOwnTask = anchor->pStatPE;
    QAVP_QueueAndWaitDCHstatus(anchor, source->pOwnTask, source);
    source->pOwnTask = nullptr;
    BSS1_ReleaseLock(&anchor->GlobalStatPELock);
  }
  if (source->SourceState == QAVP_Active) {
    QAVP_UpdateSourceEntryState(source, QAVP_Input);
    return 1;
  }
  return 0;
}
