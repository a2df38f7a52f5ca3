// The process's main anchor and the lock that makes a start's test and setting of it
// one step.
#include "xdpudp/main_anchor.h"

#include "runtime_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB main_anchor_trace = {"main_anchor", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

xdpudp::AtomicField<DP_Anchor*> Main_DPAB = {nullptr};

}  // namespace

DP_Anchor* QAVP_GetMainDPanchor(int dpType) {
  DP_Anchor* anchor = Main_DPAB;
  if (anchor == nullptr) {
    RUNTIME_ERROR(main_anchor_trace, "Note: Main_DPAB has not been assigned for DP type %d\n",
                  dpType);
    return nullptr;
  }
  if (anchor->DPtype != dpType)
    RUNTIME_ERROR(main_anchor_trace,
                  "****Main_DPAB @%p DP type %d does not match input DP type %d\n",
                  static_cast<void*>(anchor), anchor->DPtype, dpType);
  return anchor;
}

void QAVP_SetupMainDPanchor(DP_Anchor* anchor) {
  if (anchor == nullptr) return;
  RUNTIME_ERROR(main_anchor_trace, "Assigning pDPAB @%p to Main_DPAB", static_cast<void*>(anchor));
  Main_DPAB = anchor;
}

void QAVP_ClearMainDPanchor(DP_Anchor* anchor) {
  DP_Anchor* current = Main_DPAB;
  if (current == anchor) Main_DPAB = nullptr;
}

namespace xdpudp {

DP_Anchor* MainDPanchor() { return Main_DPAB; }

std::mutex& ProviderStartLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace xdpudp
