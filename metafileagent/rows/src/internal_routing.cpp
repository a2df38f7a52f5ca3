// Internal routing blocks, the dispatch of a record to the input tables and the redirected
// sources that follow their output source.
#include "xdpudp/internal_routing.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "rows_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/attribute_order.h"
#include "xdpudp/copies.h"
#include "xdpudp/entries.h"
#include "xdpudp/model.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/record_cutting.h"
#include "xdpudp/release.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/storage.h"
#include "xdpudp/summary_tables.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB routing_trace = {"internal_routing", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int kInstanceNameEntry = 33;
constexpr size_t kMaxInstancePrefix = 21;

char* Copy(const std::string& text) {
  auto* copy = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(text.size() + 1)));
  if (copy != nullptr) memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Replaces *field by a copy of value unless it already holds the same text.
void CopyText(char** field, const char* value) {
  if (value == nullptr) return;
  if (*field != nullptr && strcmp(*field, value) == 0) return;
  QAV0_FreeStorage(field);
  *field = Copy(value);
}

SourceEntry* FollowerOf(TableEntry* table, const SourceEntry* output) {
  BSS1_GetLock(&table->TableSourceLock);
  SourceEntry* found = nullptr;
  for (SourceEntry* s = table->pSE; s != nullptr && found == nullptr; s = s->pNext)
    if (s->pInputSource == output) found = s;
  BSS1_ReleaseLock(&table->TableSourceLock);
  return found;
}

// The redirected source's name: the output source's, after the instance name and "_"
// when one is configured and the output's name does not begin with it.
std::string RedirectedName(const SourceEntry* output) {
  std::string name = output->pSourceNodeName != nullptr ? output->pSourceNodeName : "";
  const char* instance = QAV0_QueryProductSpec(kInstanceNameEntry);
  if (instance == nullptr || instance[0] == '\0' || name.empty()) return name;
  std::string prefix = std::string(instance).substr(0, kMaxInstancePrefix - 1) + "_";
  if (name.compare(0, prefix.size(), prefix) == 0) return name;
  return prefix + name;
}

void TraceOnlineFailed(const TableEntry* table, const SourceEntry* source) {
  if (source->pSourceNodeName != nullptr)
    ROWS_ERROR(routing_trace, "*** dp_online failed for Table <%s> Source <%s>\n", table->TableName,
               source->pSourceNodeName);
  else
    ROWS_ERROR(routing_trace, "*** dp_online failed for Table <%s>\n", table->TableName);
}

// Queues the source to the link and waits: it goes online (Active) or stays behind.
bool BringOnline(DP_Anchor* anchor, TableEntry* table, SourceEntry* source) {
  QAVP_QueueAndWaitDCHstatus(anchor, source->pOwnTask, source);
  if (source->SourceState == QAVP_Active) return true;
  TraceOnlineFailed(table, source);
  return false;
}

SourceEntry* MakeRedirectedSource(DP_Anchor* anchor, TableEntry* table, SourceEntry* output) {
  ProcessEntry* entry = QAVP_InitializeProcessEntry(anchor);
  if (entry == nullptr) return nullptr;
  SourceEntry* source =
      QAVP_InitializeSourceEntry(anchor, table, "BASE", nullptr, nullptr, nullptr);
  if (source == nullptr) {
    QAV0_FreeStorage(&entry);
    return nullptr;
  }
  source->pOwnTask = entry;
  BSS1_GetLock(&table->EntryLock);
  ++table->SourceCount;
  BSS1_ReleaseLock(&table->EntryLock);
  source->RedirectedSource = 1;
  QAVP_CheckCopySourceAttributes(table, table->pSE);
  if (table->SMB != nullptr) QAVP_CompleteSummaryTableDefinition(anchor, table, 0, 1);
  QAVP_ConstructAttributeOrderLinkList(table->pAE, table, 0);
  std::string name = RedirectedName(output);
  if (!name.empty()) {
    QAV0_FreeStorage(&source->pSourceNodeName);
    source->pSourceNodeName = Copy(name);
    source->SourceStringSize = static_cast<int32_t>(name.size());
  }
  CopyText(&source->pCodepage, output->pCodepage);
  CopyText(&source->pLocale, output->pLocale);
  BSS1_GetLock(&table->TableSourceLock);
  source->pInputSource = output;
  BSS1_ReleaseLock(&table->TableSourceLock);
  QAVP_UpdateSourceEntryState(source, QAVP_Ready);
  return source;
}

// The followers are found under each table's source lock, which guards the links, and
// visited after it: a visit may wait for the collector, whose offline clears the links.
template <typename Visit>
void ForEachFollower(InternalRoutingBlock* block, const SourceEntry* output, Visit visit) {
  std::vector<std::pair<TableEntry*, SourceEntry*>> followers;
  for (TableEntry* table = block->pFirstInputTable; table != nullptr;
       table = table->pNextRoutedTable) {
    BSS1_GetLock(&table->TableSourceLock);
    for (SourceEntry* s = table->pSE; s != nullptr; s = s->pNext)
      if (s->pInputSource == output) followers.emplace_back(table, s);
    BSS1_ReleaseLock(&table->TableSourceLock);
  }
  for (const auto& [table, s] : followers) visit(table, s);
}

}  // namespace

namespace xdpudp {

InternalRoutingBlock* CreateInternalRoutingBlock(DP_Anchor* anchor, const char* name) {
  if (anchor == nullptr || name == nullptr) return nullptr;
  char* upper = QAV0_ConvertStringToUpper(const_cast<char*>(name), 1);
  if (upper == nullptr) return nullptr;
  BSS1_GetLock(&anchor->GlobalRoutingLock);
  InternalRoutingBlock** tail = &anchor->pFirstIRB;
  for (; *tail != nullptr; tail = &(*tail)->pNext)
    if ((*tail)->pRoutingName != nullptr && strcmp((*tail)->pRoutingName, upper) == 0) {
      InternalRoutingBlock* found = *tail;
      BSS1_ReleaseLock(&anchor->GlobalRoutingLock);
      QAV0_FreeStorage(&upper);
      return found;
    }
  auto* block = static_cast<InternalRoutingBlock*>(QAV0_GetStorage(sizeof(InternalRoutingBlock)));
  if (block != nullptr) {
    block->pRoutingName = upper;
    BSS1_InitializeLock(&block->IRBLock);
    *tail = block;
  } else {
    QAV0_FreeStorage(&upper);
  }
  BSS1_ReleaseLock(&anchor->GlobalRoutingLock);
  return block;
}

void RemoveTableFromIRB(DP_Anchor* anchor, InternalRoutingBlock* block, TableEntry* table) {
  if (block == nullptr || table == nullptr) return;
  BSS1_GetLock(&block->IRBLock);
  for (TableEntry** link = &block->pFirstInputTable; *link != nullptr;
       link = &(*link)->pNextRoutedTable)
    if (*link == table) {
      *link = table->pNextRoutedTable;
      table->pNextRoutedTable = nullptr;
      if (block->InputCount > 0) --block->InputCount;
      break;
    }
  bool dissolve = block->pOutputTable == table;
  if (dissolve) {
    for (TableEntry* input = block->pFirstInputTable; input != nullptr;) {
      TableEntry* next = input->pNextRoutedTable;
      BSS1_GetLock(&input->EntryLock);
      input->pIRB = nullptr;
      input->pNextRoutedTable = nullptr;
      BSS1_ReleaseLock(&input->EntryLock);
      input = next;
    }
    block->pFirstInputTable = nullptr;
  }
  BSS1_ReleaseLock(&block->IRBLock);
  if (!dissolve) return;
  if (anchor != nullptr) {
    BSS1_GetLock(&anchor->GlobalRoutingLock);
    for (InternalRoutingBlock** link = &anchor->pFirstIRB; *link != nullptr; link = &(*link)->pNext)
      if (*link == block) {
        *link = block->pNext;
        break;
      }
    BSS1_ReleaseLock(&anchor->GlobalRoutingLock);
  }
  table->pIRB = nullptr;
  table->pNextRoutedTable = nullptr;
  FreeRoutingBlock(block);
}

}  // namespace xdpudp

void QAVP_DispatchInternalOutput(DP_Anchor* anchor, SourceEntry* output,
                                 InternalRoutingBlock* block, const char* record, int32_t size) {
  if (block == nullptr || output == nullptr) return;
  if (record == nullptr || size < 0) size = 0;
  BSS1_GetLock(&block->IRBLock);
  // The buffer holds the record and its terminator; a longer record replaces it.
  if (block->IRB_Data != nullptr && size < block->Data_Length) {
    memset(block->IRB_Data, 0, static_cast<size_t>(size) + 1);
  } else {
    QAV0_FreeStorage(&block->IRB_Data);
    block->IRB_Data = static_cast<char*>(QAV0_GetStorage(size + 1));
  }
  block->Data_Length = block->IRB_Data != nullptr ? size : 0;
  block->RouteCount = block->InputCount;
  if (block->IRB_Data != nullptr && block->RouteCount > 0) {
    for (TableEntry* table = block->pFirstInputTable; table != nullptr;
         table = table->pNextRoutedTable) {
      SourceEntry* follower = FollowerOf(table, output);
      if (follower == nullptr) {
        follower = MakeRedirectedSource(anchor, table, output);
        if (follower == nullptr || !BringOnline(anchor, table, follower)) continue;
      } else if (follower->SourceState == QAVP_Ready && (output->SourceType == QAVP_SOURCE_SOCK ||
                                                         output->SourceType == QAVP_SOURCE_BASE)) {
        // The partner came back: its followers go online again.
        if (!BringOnline(anchor, table, follower)) continue;
      }
      if (block->Data_Length > 0 && follower->SourceState != QAVP_Ready) {
        memcpy(block->IRB_Data, record, static_cast<size_t>(block->Data_Length));
        block->IRB_Data[block->Data_Length] = '\0';
        QAVP_MoveDataToDCH(anchor, follower, block->IRB_Data, block->Data_Length);
      }
      --block->RouteCount;
    }
  }
  if (block->RouteCount > 0) {
    ROWS_ERROR(routing_trace, "*****Warning: Route count %d for IRB @%p forced to zero\n",
               block->RouteCount, static_cast<void*>(block));
    block->RouteCount = 0;
  }
  BSS1_ReleaseLock(&block->IRBLock);
}

void QAVP_CheckRedirectSourceOffline(DP_Anchor* anchor, SourceEntry* output,
                                     InternalRoutingBlock* block) {
  if (block == nullptr || output == nullptr || output->pOwnTable != block->pOutputTable) return;
  BSS1_GetLock(&block->IRBLock);
  // Found before any goes offline: the offline of one follower clears the links of the
  // followers in its table and the later ones, which would then be passed over.
  std::vector<SourceEntry*> followers;
  ForEachFollower(block, output,
                  [&followers](TableEntry*, SourceEntry* s) { followers.push_back(s); });
  for (SourceEntry* s : followers) {
    if (s->SMB != nullptr && s->SMB->LastUpdateTime > 0 && s->EndBatchSummary == 0) {
      s->EndBatchSummary = 1;
      QAVP_UpdateSourceEntryState(s, QAVP_Output);
      QAVP_QueueAndWaitDCHstatus(anchor, s->pOwnTask, s);
    }
    QAVP_UpdateSourceEntryState(s, QAVP_Inactive);
    QAVP_QueueAndWaitDCHstatus(anchor, s->pOwnTask, s);
    if (s->SourceState != QAVP_Ready)
      ROWS_ERROR(routing_trace, "*** dp_offline failed for Table <%s> SourceEntry @%p\n",
                 s->pOwnTable != nullptr ? s->pOwnTable->TableName : "", static_cast<void*>(s));
  }
  BSS1_ReleaseLock(&block->IRBLock);
}

void QAVP_ClearIRBinputSource(DP_Anchor*, SourceEntry* source) {
  if (source == nullptr) return;
  // The links are read under each table's source lock, by the routing of another thread's
  // output source.
  for (TableEntry* table = source->pOwnTable; table != nullptr; table = table->pNext) {
    BSS1_GetLock(&table->TableSourceLock);
    for (SourceEntry* s = table->pSE; s != nullptr; s = s->pNext) {
      if (s->pInputSource == nullptr) continue;
      s->pInputSource = nullptr;
      if (s->SMB != nullptr && s->SMB->SummaryForceMode != 0) s->SMB->SummaryForceMode = 0;
    }
    BSS1_ReleaseLock(&table->TableSourceLock);
  }
}

void QAVP_SetDependentSourceActive(TableEntry* outputTable, SourceEntry* output) {
  if (outputTable == nullptr || outputTable->pIRB == nullptr) return;
  ForEachFollower(outputTable->pIRB, output, [](TableEntry*, SourceEntry* s) {
    if (s->SourceState == QAVP_Ready) QAVP_UpdateSourceEntryState(s, QAVP_Active);
  });
}

void QAVP_SetDependentSourceType(TableEntry* outputTable, SourceEntry* output, char type) {
  if (outputTable == nullptr || outputTable->pIRB == nullptr) return;
  ForEachFollower(outputTable->pIRB, output, [type](TableEntry*, SourceEntry* s) {
    if (s->SourceType != type) s->SourceType = type;
  });
}
