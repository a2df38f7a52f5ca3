// The provider log.
#include "xdpudp/provider_log.h"

#include "xdpudp/anchor.h"
#include "xdpudp/model.h"
#include "xdpudp/process_entry.h"

namespace xdpudp {

void DetachProviderLogSource(DP_Anchor* anchor) {
  SourceEntry* source = anchor->dpLogSE;
  if (source == nullptr) return;
  anchor->dpLogSE = nullptr;
  if (ProcessEntry* own = source->pOwnTask) {
    source->pOwnTask = nullptr;
    QAVP_ReleaseProcessResources(anchor, own);
  }
}

}  // namespace xdpudp
