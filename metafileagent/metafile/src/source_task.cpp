// How a worker serving a source ends.
#include "xdpudp/source_task.h"

#include "model_support.h"
#include "xdpudp/process_entry.h"

void QAVP_EndSourceTask(SourceEntry* source, ProcessEntry* entry) {
  if (entry == nullptr) return;
  DP_Anchor* anchor = entry->pDPAB;
  if (source != nullptr) {
    xdpudp::LockHold hold(&source->EntryLock);
    if (source->pOwnTask == entry) source->pOwnTask = nullptr;
  }
  QAVP_ReleaseProcessResources(anchor, entry);
}
