// Release of host handles.
#include "xdpudp/host_handle.h"

#include "runtime_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB handle_trace = {"host_handle", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

void FreeEntry(GNXhandleEntry* entry) {
  QAVP_FreeGNXhandleArrays(entry);
  QAV0_FreeStorage(&entry);
}

}  // namespace

int QAVP_FreeGNXhandleArrays(GNXhandleEntry* entry) {
  if (entry == nullptr) {
    RUNTIME_ERROR(handle_trace, "*** Unable to free GNXhandleEntry arrays, pHandleEntry is NULL\n");
    return 1;
  }
  for (int slot = 0; slot < kGNXhandleSlots; ++slot) {
    if (entry->attrNameArray[slot] == nullptr && entry->attrValueArray[slot] == nullptr) break;
    QAV0_FreeStorage(&entry->attrNameArray[slot]);
    QAV0_FreeStorage(&entry->attrValueArray[slot]);
  }
  return 1;
}

int QAVP_FreeGNXhandleEntry(DP_Anchor* anchor, uint32_t handle) {
  if (anchor == nullptr) return 1;
  if (handle == 0) {
    while (GNXhandleEntry* entry = anchor->pFirstGNXhandle) {
      anchor->pFirstGNXhandle = entry->pNext;
      FreeEntry(entry);
    }
    return 1;
  }
  for (GNXhandleEntry** link = &anchor->pFirstGNXhandle; *link != nullptr; link = &(*link)->pNext) {
    if ((*link)->GNXhandle == handle) {
      GNXhandleEntry* entry = *link;
      *link = entry->pNext;
      FreeEntry(entry);
      break;
    }
  }
  return 1;
}
