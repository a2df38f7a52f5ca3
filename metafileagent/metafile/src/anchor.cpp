// Provider anchors and the process-wide list of them.
#include "xdpudp/anchor.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "qfn/ras1.h"
#include "xdpudp/metafile_reader.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

// Head of the list of anchors. CreateAnchor appends to it and DestroyAnchor unlinks from it, both
// holding DPanchorInfoLock.
DPanchorInfo* pFirstDPanchorInfo = nullptr;
BSS1_Lock DPanchorInfoLock = {};
xdpudp::AtomicField<int> StandaloneDP = {0};

namespace {

RAS1_EPB anchor_trace = {"anchor", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

// Indexed by the provider type, so the order must follow the QAVP_DP_ constants.
constexpr const char* kTypeNames[QAVP_DP_TYPES] = {"APIS", "ASFS", "FILE", "HTTP", "ODBC",
                                                   "POST", "SCRP", "SNMP", "SOCK"};

// Every lock of the anchor, for initialisation and destruction.
template <typename Fn>
void ForEachLock(DP_Anchor* anchor, Fn fn) {
  // CreateAnchor and DestroyAnchor both go through this list, so a lock added to the anchor must
  // be entered here or it is neither initialised nor destroyed.
  BSS1_Lock* locks[] = {&anchor->GlobalApplLock,       &anchor->GlobalApplCommandLock,
                        &anchor->GlobalGNXlock,        &anchor->GlobalIOLock,
                        &anchor->GlobalBaseIOLock,     &anchor->GlobalFileIOLock,
                        &anchor->GlobalODBCIOLock,     &anchor->GlobalScriptIOLock,
                        &anchor->GlobalSockIOLock,     &anchor->GlobalActionLock,
                        &anchor->GlobalRoutingLock,    &anchor->GlobalProcessLock,
                        &anchor->GlobalStatPELock,     &anchor->GlobalDCHqueueLock,
                        &anchor->GlobalWaitQueueLock,  &anchor->GlobalAutomationLock,
                        &anchor->GlobalActionTaskLock, &anchor->GlobalNodeInterestLock,
                        &anchor->NetManageServerLock,  &anchor->ManagedNodeListServerLock,
                        &anchor->GlobalConsoleLock};
  for (BSS1_Lock* lock : locks) fn(lock);
  fn(&anchor->WakeFdLock);
}

}  // namespace

const char* QAVP_DPtypeName(int dpType) {
  return dpType >= 0 && dpType < QAVP_DP_TYPES ? kTypeNames[dpType] : "????";
}

void QAVP_SetDPprogramStart() { StandaloneDP = 1; }

namespace xdpudp {

DP_Anchor* CreateAnchor(int dpType, int commonProviderMode) {
  auto* anchor = static_cast<DP_Anchor*>(QAV0_GetStorage(sizeof(DP_Anchor)));
  if (anchor == nullptr) {
    RAS1_Printf(&anchor_trace, __LINE__, "***** Unable to acquire DP_Anchor storage, errno %d\n",
                errno);
    return nullptr;
  }
  anchor->DPtype = static_cast<uint16_t>(dpType);
  strncpy(anchor->DPtypeName, QAVP_DPtypeName(dpType), sizeof anchor->DPtypeName - 1);
  // Comes before the anchor is passed to QAVP_InitializeProcessEntry or entered in the list, so
  // that no other code meets a lock not yet initialised.
  ForEachLock(anchor, [](BSS1_Lock* lock) { BSS1_InitializeLock(lock); });
  anchor->CommonProviderMode = commonProviderMode != 0 ? 1 : 0;
  anchor->BPApplNameWarning = 1;
  anchor->StartTime = time(nullptr);
  anchor->pStatPE = QAVP_InitializeProcessEntry(anchor);

  auto* info = static_cast<DPanchorInfo*>(QAV0_GetStorage(sizeof(DPanchorInfo)));
  if (info == nullptr) {
    RAS1_Printf(&anchor_trace, __LINE__,
                "***** Unable to acquire %d bytes for DPanchorInfo storage, errno %d\n",
                static_cast<int>(sizeof(DPanchorInfo)), errno);
    // The anchor is returned all the same; it is merely absent from the list, and DestroyAnchor
    // copes with finding no entry for it.
    return anchor;
  }
  info->pDPAB = anchor;
  BSS1_GetLock(&DPanchorInfoLock);
  // Walking the address of each link makes the empty list no special case, and appending keeps the
  // anchors in order of creation.
  DPanchorInfo** tail = &pFirstDPanchorInfo;
  while (*tail != nullptr) tail = &(*tail)->pNext;
  *tail = info;
  BSS1_ReleaseLock(&DPanchorInfoLock);
  return anchor;
}

void DestroyAnchor(DP_Anchor* anchor) {
  if (anchor == nullptr) return;
  // Unlinking comes first, so that a walk of the list under this lock no longer finds an anchor
  // whose parts are being freed.
  BSS1_GetLock(&DPanchorInfoLock);
  for (DPanchorInfo** link = &pFirstDPanchorInfo; *link != nullptr; link = &(*link)->pNext) {
    if ((*link)->pDPAB == anchor) {
      DPanchorInfo* gone = *link;
      *link = gone->pNext;
      QAV0_FreeStorage(&gone);
      break;
    }
  }
  BSS1_ReleaseLock(&DPanchorInfoLock);
  if (anchor->pStatPE != nullptr) {
    ProcessEntry* stat = anchor->pStatPE;
    // Cleared before the release, so that the anchor never points at an entry already given back.
    anchor->pStatPE = nullptr;
    QAVP_ReleaseProcessResources(anchor, stat);
  }
  ReleaseMetaFileRequestArea(anchor);
  QAV0_FreeStorage(&anchor->MetaPath);
  QAV0_FreeStorage(&anchor->ApplNameList);
  QAV0_FreeStorage(&anchor->ScriptManagementBlock);
  // The locks go only after the release calls above, which are still handed the anchor.
  ForEachLock(anchor, [](BSS1_Lock* lock) { BSS1_DestroyLock(lock); });
  QAV0_FreeStorage(&anchor);
}

}  // namespace xdpudp
