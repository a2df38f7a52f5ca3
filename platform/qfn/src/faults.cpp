// Fault frames: the thread's fault anchor and raising.
#include "qfn/pfm1.h"

namespace {
thread_local PFM1_Anchor thread_anchor{0, 1};
}

PFM1_Anchor* PFM1_Thread() { return &thread_anchor; }

void PFM1__Raise(uint32_t status) { throw PFM1_Fault(status); }

void PFM1__Raise(PFM1_Anchor* anchor, uint32_t status) { throw PFM1_Fault(status); }

uint32_t PFM1_Allow() {
  uint32_t previous = thread_anchor.allowed;
  thread_anchor.allowed = 1;
  return previous;
}

uint32_t PFM1_Inhibit() {
  uint32_t previous = thread_anchor.allowed;
  thread_anchor.allowed = 0;
  return previous;
}
