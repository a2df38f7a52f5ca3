// Parked copies of sources whose offline waits for their data to expire.
#include "xdpudp/offline_queue.h"

#include <cstring>

#include "runtime_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/collector_link.h"
#include "xdpudp/collector_requests.h"
#include "xdpudp/copies.h"
#include "xdpudp/dch_comm.h"
#include "xdpudp/model.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/release.h"
#include "xdpudp/storage.h"
#include "xdpudp/time_stamp.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB offline_trace = {"offline_queue", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

char* CopyText(const char* text) {
  if (text == nullptr) return nullptr;
  size_t length = strlen(text);
  auto* copy = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(length + 1)));
  if (copy != nullptr) memcpy(copy, text, length + 1);
  return copy;
}

bool SameText(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return strcmp(a, b) == 0;
}

// A copy of what the offline step and the take-back read; null without storage.
SourceEntry* MakeParkedCopy(SourceEntry* source) {
  auto* copy = static_cast<SourceEntry*>(QAV0_GetStorage(sizeof(SourceEntry)));
  if (copy == nullptr) return nullptr;
  BSS1_InitializeLock(&copy->EntryLock);
  BSS1_InitializeLock(&copy->SourceAttrLock);
  copy->CopySource = source;
  copy->SourceType = source->SourceType;
  copy->Handle = source->Handle;
  copy->DataExpireTime = source->DataExpireTime;
  copy->pOwnTable = source->pOwnTable;
  copy->pInputSource = source->pInputSource;
  copy->pAE = source->pAE;
  copy->PartnerNameBound = source->PartnerNameBound;
  copy->DCHrequest = source->DCHrequest;
  copy->SourceState = QAVP_Ready;
  copy->pSourceString = CopyText(source->pSourceString);
  copy->pSourceNodeName = CopyText(source->pSourceNodeName);
  if ((source->pSourceString != nullptr && copy->pSourceString == nullptr) ||
      (source->pSourceNodeName != nullptr && copy->pSourceNodeName == nullptr)) {
    xdpudp::FreeParkedCopy(copy);
    return nullptr;
  }
  return copy;
}

// Unlinks the copy the link points at; the caller holds the queue lock.
void Unlink(SourceEntry** link) {
  SourceEntry* copy = *link;
  *link = copy->pNextWait;
  copy->pNextWait = nullptr;
}

// The rate lists of the copy's source, which its delayed offline frees.
void FreeSourceRateLists(SourceEntry* copy) {
  SourceEntry* source = copy->CopySource;
  if (source == nullptr) return;
  BSS1_GetLock(&source->SourceAttrLock);
  AttributeEntry* list = xdpudp::TakeKeyRateLists(source);
  BSS1_ReleaseLock(&source->SourceAttrLock);
  while (list != nullptr) {
    AttributeEntry* nextList = list->pNextRate;
    while (list != nullptr) {
      AttributeEntry* next = list->pNext;
      QAVP_FreeAttributeEntry(list);
      list = next;
    }
    list = nextList;
  }
}

bool IsPartnerCopy(const SourceEntry* s) {
  return s->SourceType == QAVP_SOURCE_BASE && s->PartnerNameBound != 0 &&
         s->pSourceNodeName != nullptr && s->pSourceNodeName[0] != '\0';
}

bool Matches(const SourceEntry* copy, const SourceEntry* source) {
  if (copy->pOwnTable != source->pOwnTable) return false;
  if (!SameText(copy->pSourceString, source->pSourceString)) return false;
  if (IsPartnerCopy(copy) && IsPartnerCopy(source))
    return QAV0_CompareNoCase(copy->pSourceNodeName, source->pSourceNodeName) == 0 &&
           strlen(copy->pSourceNodeName) == strlen(source->pSourceNodeName);
  return true;
}

const ApplicationEntry* ApplicationOf(const SourceEntry* s) {
  return s->pOwnTable != nullptr ? s->pOwnTable->pAE : nullptr;
}

}  // namespace

int QAVP_RemoveSourceFromWaitQueue(DP_Anchor* anchor, SourceEntry* copy) {
  if (anchor == nullptr || copy == nullptr) return 0;
  int removed = 0;
  BSS1_GetLock(&anchor->GlobalWaitQueueLock);
  for (SourceEntry** link = &anchor->pDCHwaitQueue; *link != nullptr; link = &(*link)->pNextWait) {
    if (*link == copy) {
      Unlink(link);
      removed = 1;
      break;
    }
  }
  BSS1_ReleaseLock(&anchor->GlobalWaitQueueLock);
  return removed;
}

int QAVP_SetDataExpireTimeForDependentSources(DP_Anchor* /*anchor*/, SourceEntry* source) {
  if (source == nullptr || source->pOwnTable == nullptr || source->pOwnTable->pAE == nullptr ||
      source->pSourceNodeName == nullptr)
    return 1;
  for (TableEntry* table = source->pOwnTable->pAE->pTE; table != nullptr; table = table->pNext)
    for (SourceEntry* other = table->pSE; other != nullptr; other = other->pNext)
      if (other != source && other->pInputSource != nullptr && other->pSourceNodeName != nullptr &&
          strcmp(other->pSourceNodeName, source->pSourceNodeName) == 0 &&
          other->DataExpireTime < source->DataExpireTime)
        other->DataExpireTime = source->DataExpireTime;
  return 1;
}

namespace xdpudp {

void FreeParkedCopy(SourceEntry* copy) {
  if (copy == nullptr) return;
  QAV0_FreeStorage(&copy->pSourceString);
  QAV0_FreeStorage(&copy->pSourceNodeName);
  BSS1_DestroyLock(&copy->SourceAttrLock);
  BSS1_DestroyLock(&copy->EntryLock);
  QAV0_FreeStorage(&copy);
}

bool OfflineStep(DCHcomm* comm, ProcessEntry* link, SourceEntry* source) {
  DP_Anchor* anchor = comm->pDPAB;
  time_t now = ClockSeconds();
  bool stopping = link != nullptr && link->ThreadControl == QAVP_SHUTDOWN_PROCESS;
  if (source->SourceType == QAVP_SOURCE_FILE || stopping || now >= source->DataExpireTime) {
    // The link holds the lock of what it steps, for a parked copy the copy's. Its offline
    // is told to the host under the name of the copy's source, which that source's server
    // renames and frees under the source's own lock meanwhile: the host's decoder reads
    // that name under the source's lock.
    QAVP_DoDPoffline(source, comm);
    if (source->CopySource != nullptr) FreeSourceRateLists(source);
    QAVP_UpdateSourceEntryState(source, QAVP_Ready);
    return QAVP_RemoveSourceFromWaitQueue(anchor, source) == 1;
  }
  BSS1_GetLock(&anchor->GlobalWaitQueueLock);
  SourceEntry** tail = &anchor->pDCHwaitQueue;
  SourceEntry* parked = nullptr;
  for (; *tail != nullptr; tail = &(*tail)->pNextWait)
    if ((*tail)->CopySource == source && parked == nullptr) parked = *tail;
  if (parked != nullptr) {
    if (parked->DataExpireTime < source->DataExpireTime)
      parked->DataExpireTime = source->DataExpireTime;
  } else if (SourceEntry* copy = MakeParkedCopy(source)) {
    *tail = copy;
  } else {
    RUNTIME_ERROR(offline_trace, "*** No storage to postpone dp_offline of SEptr @%p\n",
                  static_cast<void*>(source));
  }
  BSS1_ReleaseLock(&anchor->GlobalWaitQueueLock);
  QAVP_UpdateSourceEntryState(source, QAVP_Ready);
  return false;
}

void UnregisterStep(DCHcomm* comm, SourceEntry* source) {
  DP_Anchor* anchor = comm->pDPAB;
  const ApplicationEntry* application = ApplicationOf(source);
  for (;;) {
    SourceEntry* copy = nullptr;
    BSS1_GetLock(&anchor->GlobalWaitQueueLock);
    for (SourceEntry** link = &anchor->pDCHwaitQueue; *link != nullptr;
         link = &(*link)->pNextWait) {
      if (application != nullptr && ApplicationOf(*link) == application) {
        copy = *link;
        Unlink(link);
        break;
      }
    }
    BSS1_ReleaseLock(&anchor->GlobalWaitQueueLock);
    if (copy == nullptr) break;
    BSS1_GetLock(&copy->EntryLock);
    QAVP_DoDPoffline(copy, comm);
    FreeSourceRateLists(copy);
    BSS1_ReleaseLock(&copy->EntryLock);
    FreeParkedCopy(copy);
  }
  QAVP_DoDPunregister(source, comm);
  QAVP_UpdateSourceEntryState(source, QAVP_Initial);
}

// A copy already handed back to the link is in the link's queue: it is disarmed (nothing
// is sent for it) and freed by its offline step; any other copy is taken off and freed.
// Returns the copy's action entry. The caller holds the queue lock.
ActionEntry* Withdraw(SourceEntry** link) {
  SourceEntry* copy = *link;
  ActionEntry* action = copy->pAE;
  copy->pAE = nullptr;
  if (copy->SourceState == QAVP_Inactive) {
    copy->Handle = 0;
    copy->CopySource = nullptr;
    copy->pOwnTable = nullptr;
    copy->pInputSource = nullptr;
    return action;
  }
  Unlink(link);
  xdpudp::FreeParkedCopy(copy);
  return action;
}

bool TakeBackParkedCopy(DP_Anchor* anchor, SourceEntry* source) {
  bool found = false;
  BSS1_GetLock(&anchor->GlobalWaitQueueLock);
  for (SourceEntry** link = &anchor->pDCHwaitQueue; *link != nullptr; link = &(*link)->pNextWait) {
    if (Matches(*link, source)) {
      source->pAE = Withdraw(link);
      found = true;
      break;
    }
  }
  if (found) {
    SourceEntry** link = &anchor->pDCHwaitQueue;
    while (*link != nullptr) {
      SourceEntry* before = *link;
      if (before->pInputSource == source) Withdraw(link);
      if (*link == before) link = &before->pNextWait;
    }
  }
  BSS1_ReleaseLock(&anchor->GlobalWaitQueueLock);
  if (!found || source->Handle == 0) return false;
  QAVP_UpdateSourceEntryState(source, QAVP_Active);
  return true;
}

bool HandBackExpiredCopy(DP_Anchor* anchor, time_t now) {
  SourceEntry* expired = nullptr;
  BSS1_GetLock(&anchor->GlobalWaitQueueLock);
  for (SourceEntry* copy = anchor->pDCHwaitQueue; copy != nullptr; copy = copy->pNextWait) {
    if (copy->DataExpireTime <= now && copy->SourceState != QAVP_Inactive) {
      QAVP_UpdateSourceEntryState(copy, QAVP_Inactive);
      expired = copy;
      break;
    }
  }
  // Queued under the lock: the link frees a copy only after taking it off the queue,
  // which waits for this lock.
  if (expired != nullptr) QAVP_EnqueueSourceToDCH(anchor, expired);
  BSS1_ReleaseLock(&anchor->GlobalWaitQueueLock);
  return expired != nullptr;
}

void ReleaseOfflineQueue(DP_Anchor* anchor) {
  BSS1_GetLock(&anchor->GlobalWaitQueueLock);
  SourceEntry* chain = anchor->pDCHwaitQueue;
  anchor->pDCHwaitQueue = nullptr;
  BSS1_ReleaseLock(&anchor->GlobalWaitQueueLock);
  while (chain != nullptr) {
    SourceEntry* next = chain->pNextWait;
    FreeParkedCopy(chain);
    chain = next;
  }
}

int ParkedCopyCount(DP_Anchor* anchor) {
  int count = 0;
  BSS1_GetLock(&anchor->GlobalWaitQueueLock);
  for (SourceEntry* copy = anchor->pDCHwaitQueue; copy != nullptr; copy = copy->pNextWait) ++count;
  BSS1_ReleaseLock(&anchor->GlobalWaitQueueLock);
  return count;
}

}  // namespace xdpudp
