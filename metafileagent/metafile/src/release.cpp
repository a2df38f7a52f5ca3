// Releasing applications, attributes and the blocks they own.
#include "xdpudp/release.h"

#include <cstring>

#include "model_support.h"
#include "qfn/xml1.h"
#include "xdpudp/combined_appl.h"
#include "xdpudp/copies.h"
#include "xdpudp/derived.h"
#include "xdpudp/filters.h"
#include "xdpudp/patterns.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"
#include "xdpudp/xml_area.h"

namespace {

RAS1_EPB release_trace = {"release", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int kPostOfflineWaits = 5;
constexpr int kPostOfflineWaitSeconds = 3;

void FreeAttributeList(AttributeEntry* attribute) {
  while (attribute != nullptr) {
    AttributeEntry* next = attribute->pNext;
    QAVP_FreeAttributeEntry(attribute);
    attribute = next;
  }
}

void DestroyMutexPair(qth::pthread_mutex_t* mutex, qth::pthread_cond_t* condition) {
  if (*mutex != nullptr) qth::pthread_mutex_destroy(mutex);
  if (*condition != 0) qth::pthread_cond_destroy(condition);
}

void FreeScriptMonitorEntry(ScriptMonitorEntry* script) {
  if (script == nullptr) return;
  QAV0_FreeStorage(&script->pScriptCmd);
  QAV0_FreeStorage(&script->pScriptArgs);
  QAV0_FreeStorage(&script->pLogStderrInfo);
  QAV0_FreeStorage(&script->pScriptEnvFile);
  EnvFileData* item = script->pEnv;
  while (item != nullptr) {
    EnvFileData* next = item->pNext;
    QAV0_FreeStorage(&item->pName);
    QAV0_FreeStorage(&item->pValue);
    QAV0_FreeStorage(&item);
    item = next;
  }
  DestroyMutexPair(&script->ActionWaitSignalMutex, &script->ActionWaitSignalCondition);
  DestroyMutexPair(&script->IntervalWaitMutex, &script->IntervalWaitCondition);
  QAV0_FreeStorage(&script);
}

void FreeODBCmonitorEntry(ODBCmonitorEntry* odbc) {
  if (odbc == nullptr) return;
  QAV0_FreeStorage(&odbc->pSQLstatement);
  QAV0_FreeStorage(&odbc->pDatabase);
  QAV0_FreeStorage(&odbc->pServer);
  DestroyMutexPair(&odbc->ActionWaitSignalMutex, &odbc->ActionWaitSignalCondition);
  DestroyMutexPair(&odbc->IntervalWaitMutex, &odbc->IntervalWaitCondition);
  QAV0_FreeStorage(&odbc);
}

// Clears the anchor's special slot that holds the source and releases the process entry
// of a special source.
void ClearSpecialSlot(DP_Anchor* anchor, SourceEntry* source) {
  if (anchor->dpLogSE == source) {
    anchor->dpLogSE = nullptr;
    if (source->pOwnTask == nullptr)
      MODEL_ERROR(release_trace, "pOwnTask is NULL for dpLogSE @%p\n", static_cast<void*>(source));
    else
      QAVP_ReleaseProcessResources(anchor, source->pOwnTask);
    source->pOwnTask = nullptr;
    return;
  }
  SourceEntry** slots[] = {&anchor->pTrapSE,        &anchor->pRouterSE,    &anchor->pNetworkSE,
                           &anchor->pNetworkNodeSE, &anchor->pMIBstatusSE, &anchor->pNodeListSE,
                           &anchor->pNoDataSE,      &anchor->pHttpSE,      &anchor->pHttpObjSE};
  for (SourceEntry** slot : slots) {
    if (*slot == source) {
      *slot = nullptr;
      if (source->pOwnTask != nullptr) QAVP_ReleaseProcessResources(anchor, source->pOwnTask);
      source->pOwnTask = nullptr;
      return;
    }
  }
  if (anchor->pSpareSE == source) anchor->pSpareSE = nullptr;
}

// Parked copies of the source (waiting on the offline queue) keep no reference to it.
void ForgetParkedCopies(DP_Anchor* anchor, SourceEntry* source) {
  xdpudp::LockHold hold(&anchor->GlobalWaitQueueLock);
  for (SourceEntry* copy = anchor->pDCHwaitQueue; copy != nullptr; copy = copy->pNextWait) {
    if (copy->CopySource == source) copy->CopySource = nullptr;
    if (copy->pInputSource == source) copy->pInputSource = nullptr;
    if (copy->pOwnTable == source->pOwnTable && copy->CopySource == nullptr)
      copy->pOwnTable = nullptr;
  }
}

// A source queued while no link ran waits in the anchor's work queue for the scheduler to
// hand it over; a released one leaves it, or the scheduler would reach freed storage.
void WithdrawFromWorkQueue(DP_Anchor* anchor, SourceEntry* source) {
  xdpudp::LockHold hold(&anchor->GlobalDCHqueueLock);
  for (SourceEntry** slot = &anchor->pDCHworkQueue; *slot != nullptr; slot = &(*slot)->pNextIO) {
    if (*slot != source) continue;
    *slot = source->pNextIO;
    source->pNextIO = nullptr;
    return;
  }
}

void ReleaseSource(DP_Anchor* anchor, SourceEntry* source) {
  ForgetParkedCopies(anchor, source);
  WithdrawFromWorkQueue(anchor, source);
  xdpudp::ReleaseSourceAttributes(source);
  QAVP_ReleaseIOResources(anchor, source->pIOEntry);
  source->pIOEntry = nullptr;

  char** texts[] = {&source->pOutBuffer,
                    &source->pAttrDelimiterBegin,
                    &source->pAttrDelimiterEnd,
                    &source->Userid,
                    &source->Password,
                    &source->pUnmatchLog,
                    &source->pCodepage,
                    &source->pLocale,
                    &source->pHostAddr,
                    &source->pHostInfo,
                    &source->pDecimalSep,
                    &source->pThousandsSep,
                    &source->pOriginalSourceNodeName,
                    &source->pSourceNodeName,
                    &source->pSourceString,
                    &source->WorkFileRecord};
  for (char** text : texts) QAV0_FreeStorage(text);

  FreeODBCmonitorEntry(source->ODBCmonitorEntry);
  source->ODBCmonitorEntry = nullptr;
  FreeScriptMonitorEntry(source->ScriptMonitorEntry);
  source->ScriptMonitorEntry = nullptr;
  if (RecordSetCompareRule* rule = source->RecordSetCompareRule) {
    QAV0_FreeStorage(&rule->pCompareString);
    if (rule->pRegEx != nullptr) QAV0_CloseRegExPattern(rule->pRegEx);
    QAV0_FreeStorage(&source->RecordSetCompareRule);
  }
  if (QAV_XMLparseWorkArea* area = source->XMLparseWorkArea) {
    if (area->parser != nullptr) XML1_ParserFree(area->parser);
    QAV0_FreeXMLattrs(area);
    QAV0_FreeStorage(&source->XMLparseWorkArea);
  }
  if (source->SMB != nullptr) {
    BSS1_GetLock(&source->SourceSummaryUpdateLock);
    QAVP_ReleaseSummaryManagementBlock(source->SMB);
    source->SMB = nullptr;
    BSS1_ReleaseLock(&source->SourceSummaryUpdateLock);
    BSS1_DestroyLock(&source->SourceSummaryUpdateLock);
  }
  QAVP_FreeFileSpecControlBlock(source->pFSCB);
  source->pFSCB = nullptr;

  ClearSpecialSlot(anchor, source);
  BSS1_DestroyLock(&source->SourceAttrLock);
  BSS1_DestroyLock(&source->EntryLock);
  if (source->ActionQueueLockReady != 0) BSS1_DestroyLock(&source->ActionQueueLock);
  if (source->pOwnTask != nullptr && source->RedirectedSource != 0)
    QAVP_ReleaseProcessResources(anchor, source->pOwnTask);
  QAV0_FreeStorage(&source);
}

void ReleaseTable(DP_Anchor* anchor, TableEntry* table) {
  if (table->pIRB != nullptr || table->InternalInput != 0)
    xdpudp::LeaveInternalRouting(anchor, table);
  BSS1_GetLock(&table->TableSourceLock);
  SourceEntry* source = table->pSE;
  table->pSE = nullptr;
  while (source != nullptr) {
    SourceEntry* next = source->pNext;
    ReleaseSource(anchor, source);
    source = next;
  }
  if (RecordSetInfo* info = table->RecordSetInfo) {
    QAV0_FreeStorage(&info->pRecordSetRule);
    QAV0_FreeStorage(&info->pDlmRecordString);
    QAV0_FreeStorage(&info->pXMLrecordTag);
    QAV0_FreeStorage(&table->RecordSetInfo);
  }
  QAV0_FreeStorage(&table->pConfirm);
  QAV0_FreeStorage(&table->TableModuleName);
  QAV0_FreeStorage(&table->pOriginalTableName);
  QAVP_ReleaseSummaryManagementBlock(table->SMB);
  table->SMB = nullptr;
  BSS1_ReleaseLock(&table->TableSourceLock);
  QAV0_FreeStorage(&table->pTableGroupHelp);
  BSS1_DestroyLock(&table->TableSourceLock);
  BSS1_DestroyLock(&table->EntryLock);
  QAV0_FreeStorage(&table);
}

// Has the application unregistered through its first table's first source.
void Unregister(DP_Anchor* anchor, ApplicationEntry* application, ProcessEntry* own) {
  SourceEntry* source = application->pTE->pSE;
  ProcessEntry* entry = own;
  bool statLock = entry == nullptr;
  if (statLock) {
    BSS1_GetLock(&anchor->GlobalStatPELock);
    entry = anchor->pStatPE;
  }
  ProcessEntry* previous = source->pOwnTask;
  source->pOwnTask = entry;
  if (anchor->DPtype == QAVP_DP_POST) {
    for (int wait = 0; wait < kPostOfflineWaits && !QAVP_CheckSourceState(source, QAVP_Ready) &&
                       !QAVP_CheckSourceState(source, QAVP_Connected);
         ++wait) {
      MODEL_DETAIL(release_trace, "Waiting for dp_offline to complete, SEptr @%p SourceState %d\n",
                   static_cast<void*>(source), static_cast<int>(source->SourceState));
      BSS1_Sleep(kPostOfflineWaitSeconds);
    }
  }
  QAVP_UpdateSourceEntryState(source, QAVP_Unregister);
  QAVP_QueueAndWaitDCHstatus(anchor, entry, source);
  source->pOwnTask = previous;
  if (statLock) BSS1_ReleaseLock(&anchor->GlobalStatPELock);
}

}  // namespace

void QAVP_ReleaseApplResources(DP_Anchor* anchor, ApplicationEntry* application, int noUnregister) {
  ProcessEntry* own = QAVP_LocateOwnProcessEntry(anchor);
  if (application == nullptr) {
    MODEL_DETAIL(release_trace, "Note: Input ApplicationEntry pointer is NULL in pDPAB @%p\n",
                 static_cast<void*>(anchor));
    return;
  }
  {
    xdpudp::LockHold hold(&anchor->GlobalApplLock);
    for (ApplicationEntry** link = &anchor->pFirstAE; *link != nullptr; link = &(*link)->pNext) {
      if (*link == application) {
        *link = application->pNext;
        break;
      }
    }
  }
  QAV0_FreeStorage(&application->pMetaFileKey);
  QAV0_FreeStorage(&application->ApplHelpText);
  QAV0_FreeStorage(&application->ApplWhen);

  if (application->pTE != nullptr) {
    if (noUnregister == 0 && application->pTE->pSE != nullptr) Unregister(anchor, application, own);
    BSS1_GetLock(&application->EntryLock);
    BSS1_GetLock(&application->ApplTableLock);
    TableEntry* table = application->pTE;
    application->pTE = nullptr;
    while (table != nullptr) {
      TableEntry* next = table->pNext;
      ReleaseTable(anchor, table);
      table = next;
    }
    BSS1_ReleaseLock(&application->ApplTableLock);
    BSS1_ReleaseLock(&application->EntryLock);
  }
  char** texts[] = {&application->pMetaFileName,  &application->pEnterpriseName,
                    &application->pEnterpriseOID, &application->ApplAffDef,
                    &application->ApplAffSymbol,  &application->ApplAffText};
  for (char** text : texts) QAV0_FreeStorage(text);
  BSS1_DestroyLock(&application->ApplTableLock);
  BSS1_DestroyLock(&application->EntryLock);
  QAVP_RemoveCombinedApplInfo(anchor, application);
  MODEL_ERROR(release_trace, "Freeing application entry @%p <%s>\n",
              static_cast<void*>(application), application->ApplName);
  QAV0_FreeStorage(&application);
}

void QAVP_ReleaseAttributeEntry(SourceEntry* source, AttributeEntry* attribute) {
  if (source == nullptr || attribute == nullptr) return;
  {
    xdpudp::LockHold hold(&source->SourceAttrLock);
    for (AttributeEntry** link = &source->pATR; *link != nullptr; link = &(*link)->pNext) {
      if (*link == attribute) {
        *link = attribute->pNext;
        break;
      }
    }
  }
  QAVP_FreeAttributeEntry(attribute);
}

void QAVP_FreeAttributeEntry(AttributeEntry* attribute) {
  if (attribute == nullptr) return;
  attribute->AttrHelpText = nullptr;
  LastAttributeInfo* info = attribute->LastAttributeInfo;
  while (info != nullptr) {
    LastAttributeInfo* next = info->pNext;
    char** texts[] = {&info->AgentName, &info->VarInstance, &info->KeyValue1, &info->KeyValue2,
                      &info->KeyValue3, &info->KeyValue4,   &info->KeyValue5};
    for (char** text : texts) QAV0_FreeStorage(text);
    QAV0_FreeStorage(&info);
    info = next;
  }
  attribute->LastAttributeInfo = nullptr;
  bool environmentValue = attribute->DerivedFunction != 0 &&
                          attribute->AttrOper1 == QAVP_DeriveFunction(QAVP_FN_GETENVVALUE);
  if (attribute->Oper1String != 0 || attribute->Oper1Number != 0)
    QAV0_FreeStorage(&attribute->AttrOper1);
  if (environmentValue || attribute->Oper2String != 0 || attribute->Oper2Number != 0)
    QAV0_FreeStorage(&attribute->AttrOper2);
  if (attribute->AttrIsCopy == 0) {
    char** texts[] = {
        &attribute->AttrOIDstring,    &attribute->AttrOID,    &attribute->AttrDelimiterBegin,
        &attribute->AttrDelimiterEnd, &attribute->AttrEnum,   &attribute->AttrCaption,
        &attribute->AttrDefault,      &attribute->AttrPrintf, &attribute->AttrXMLname};
    for (char** text : texts) QAV0_FreeStorage(text);
    attribute->AttrDelimiterBeginSize = attribute->AttrDelimiterEndSize = 0;
    if (AttrAggregationInfo* aggregation = attribute->AttrAggregationInfo) {
      char** parameters[] = {&aggregation->pWHSC, &aggregation->pAGTYP, &aggregation->pAGPRF,
                             &aggregation->pOPTION, &aggregation->pBEHAV};
      for (char** text : parameters) QAV0_FreeStorage(text);
      QAV0_FreeStorage(&attribute->AttrAggregationInfo);
    }
    xdpudp::FreeAttrFilterInfo(attribute->AttrFilterInfo);
    attribute->AttrFilterInfo = nullptr;
  }
  QAV0_FreeStorage(&attribute);
}

void QAVP_FreeFileSpecControlBlock(FileSpecControlBlock* block) {
  if (block == nullptr) return;
  if (block->CurrentSpecFileName != block->FilePathSpec)
    QAV0_FreeStorage(&block->CurrentSpecFileName);
  QAV0_FreeStorage(&block->FilePathSpec);
  QAV0_FreeStorage(&block->FileNamePrefix);
  QAV0_FreeStorage(&block->FileNameSuffix);
  SpecSelectedFileEntry* selected = block->SpecSelectedFileList;
  while (selected != nullptr) {
    SpecSelectedFileEntry* next = selected->pNext;
    QAV0_FreeStorage(&selected);
    selected = next;
  }
  FilePatternInfo* pattern = block->pFirstPattern;
  while (pattern != nullptr) {
    FilePatternInfo* next = pattern->pNext;
    QAV0_FreeStorage(&pattern->FilePatternSpec);
    if (pattern->RegEx != nullptr) QAV0_CloseRegExPattern(pattern->RegEx);
    QAV0_FreeStorage(&pattern);
    pattern = next;
  }
  QAV0_FreeStorage(&block);
}

void QAVP_ReleaseApplGroupHelp(ApplicationEntry* application) {
  if (application == nullptr) return;
  xdpudp::LockHold entry(&application->EntryLock);
  {
    xdpudp::LockHold tables(&application->ApplTableLock);
    for (TableEntry* table = application->pTE; table != nullptr; table = table->pNext) {
      xdpudp::LockHold sources(&table->TableSourceLock);
      for (SourceEntry* source = table->pSE; source != nullptr; source = source->pNext) {
        xdpudp::LockHold attributes(&source->SourceAttrLock);
        for (AttributeEntry* attribute = source->pATR; attribute != nullptr;
             attribute = attribute->pNext)
          attribute->AttrHelpText = nullptr;
      }
      table->pTableHelpText = nullptr;
      table->pHelpNext = nullptr;
      table->pHelpEnd = nullptr;
      QAV0_FreeStorage(&table->pTableGroupHelp);
    }
  }
  QAV0_FreeStorage(&application->ApplHelpText);
}

void xdpudp::FreeRoutingBlock(InternalRoutingBlock* block) {
  if (block == nullptr) return;
  BSS1_DestroyLock(&block->IRBLock);
  QAV0_FreeStorage(&block->pRoutingName);
  QAV0_FreeStorage(&block->IRB_Data);
  QAV0_FreeStorage(&block);
}

void xdpudp::ReleaseRoutingBlocks(DP_Anchor* anchor) {
  if (anchor == nullptr) return;
  BSS1_GetLock(&anchor->GlobalRoutingLock);
  InternalRoutingBlock* block = anchor->pFirstIRB;
  anchor->pFirstIRB = nullptr;
  BSS1_ReleaseLock(&anchor->GlobalRoutingLock);
  while (block != nullptr) {
    InternalRoutingBlock* next = block->pNext;
    FreeRoutingBlock(block);
    block = next;
  }
}

void xdpudp::LeaveInternalRouting(DP_Anchor* anchor, TableEntry* table) {
  // A table may be the output of one block and an input of another; one that is no output
  // is looked for among the inputs.
  bool input = table->InternalInput != 0 || table->pIRB == nullptr;
  if (table->pIRB != nullptr) QAVP_RemoveTableFromIRB(anchor, table->pIRB, table);
  if (!input) return;
  InternalRoutingBlock* feeding = nullptr;
  {
    xdpudp::LockHold hold(&anchor->GlobalRoutingLock);
    for (InternalRoutingBlock* block = anchor->pFirstIRB; block != nullptr && feeding == nullptr;
         block = block->pNext) {
      xdpudp::LockHold blockHold(&block->IRBLock);
      for (TableEntry* t = block->pFirstInputTable; t != nullptr; t = t->pNextRoutedTable)
        if (t == table) feeding = block;
    }
  }
  if (feeding == nullptr) return;
  MODEL_DETAIL(release_trace, "Found matching INPUT IRB @%p for TEptr @%p TableName <%s>\n",
               static_cast<void*>(feeding), static_cast<void*>(table), table->TableName);
  QAVP_RemoveTableFromIRB(anchor, feeding, table);
}

namespace xdpudp {

void ReleaseSourceAttributes(SourceEntry* source) {
  xdpudp::LockHold hold(&source->SourceAttrLock);
  AttributeEntry* list = xdpudp::TakeKeyRateLists(source);
  while (list != nullptr) {
    AttributeEntry* nextList = list->pNextRate;
    FreeAttributeList(list);
    list = nextList;
  }
  if (source->pDefinedATR != nullptr && source->pDefinedATR != source->pATR)
    FreeAttributeList(source->pDefinedATR);
  source->pDefinedATR = nullptr;
  FreeAttributeList(source->pATR);
  source->pATR = nullptr;
  source->pAttrOrderList = nullptr;
}

void ReleaseSourceEntry(DP_Anchor* anchor, SourceEntry* source) {
  if (source != nullptr) ReleaseSource(anchor, source);
}

}  // namespace xdpudp
