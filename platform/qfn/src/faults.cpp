// Fault frames: the thread's fault anchor and raising.
#include "qfn/pfm1.h"

namespace {
// A plain initial-exec word pair (the library is loaded with the program): every fault
// frame reaches it without a call.
__attribute__((tls_model("initial-exec"))) thread_local PFM1_Anchor thread_anchor{0, 1};

struct FirstFailure {
  PFM1_FirstFailure routine = nullptr;
  void* argument = nullptr;
  bool running = false;
};
thread_local FirstFailure first_failure;

// Gives the thread's capture routine its turn; a fault it raises itself
// unwinds out of here and is not captured a second time.
void CaptureFirstFailure() {
  FirstFailure& capture = first_failure;
  if (capture.routine == nullptr || capture.running) return;
  capture.running = true;
  try {
    capture.routine(capture.argument);
  } catch (...) {
    capture.running = false;
    throw;
  }
  capture.running = false;
}
}  // namespace

PFM1_Anchor* PFM1_Thread() { return &thread_anchor; }

PFM1_FirstFailure PFM1_SetFirstFailure(PFM1_FirstFailure routine, void* argument) {
  PFM1_FirstFailure previous = first_failure.routine;
  first_failure.routine = routine;
  first_failure.argument = argument;
  return previous;
}

void PFM1__Raise(uint32_t status) {
  CaptureFirstFailure();
  throw PFM1_Fault(status);
}

void PFM1__Raise(PFM1_Anchor* anchor, uint32_t status) { PFM1__Raise(status); }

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
