// Fault frames as C++ exceptions.
//
// A fault is raised with PFM1__Raise(status), which throws PFM1_Fault carrying the 32-bit
// status. A protected region is a call of PFM1_Run: it gives 0 when the callable returned
// normally and the raised status when a fault unwound it (a fault raised with status 0 is
// reported as PFM1_STATUS_ZERO, so 0 always means "no fault"). Only PFM1_Fault is caught;
// other exceptions pass on. There is no setjmp/longjmp and no signal handling: a crash is
// a crash.
#pragma once

#include <cstdint>
#include <exception>
#include <utility>

inline constexpr uint32_t PFM1_STATUS_FRAMESET = 0x03040003;  // "frame set" code of the frame layer
inline constexpr uint32_t PFM1_STATUS_ZERO = 0x0304FFFF;      // a fault raised with status 0

class PFM1_Fault : public std::exception {
 public:
  explicit PFM1_Fault(uint32_t status) : status_(status) {}
  uint32_t Status() const { return status_; }
  const char* what() const noexcept override { return "PFM1 fault"; }

 private:
  uint32_t status_;
};

// The calling thread's fault anchor.
struct PFM1_Anchor {
  uint32_t depth;    // number of PFM1_Run frames active on the thread
  uint32_t allowed;  // non-zero while faults are allowed (the default)
};

// The calling thread's fault anchor.
PFM1_Anchor* PFM1_Thread();
// Throws PFM1_Fault(status).
[[noreturn]] void PFM1__Raise(uint32_t status);
[[noreturn]] void PFM1__Raise(PFM1_Anchor* anchor, uint32_t status);
// Asynchronous faults do not exist here; these only keep the thread's flag for callers
// that save and restore it. Each returns the previous state (non-zero: allowed).
uint32_t PFM1_Allow();
uint32_t PFM1_Inhibit();

// First-failure capture: a routine the thread registers to record diagnostics
// when a fault is raised on it. It runs on the raising thread before the fault
// unwinds, with capture switched off meanwhile so that a fault inside it is not
// captured again. A null routine switches capture off. Returns the previous
// routine.
using PFM1_FirstFailure = void (*)(void* argument);
PFM1_FirstFailure PFM1_SetFirstFailure(PFM1_FirstFailure routine, void* argument);

// Runs f() inside a fault frame; 0 or the raised status.
template <typename F>
uint32_t PFM1_Run(F&& f) {
  PFM1_Anchor* anchor = PFM1_Thread();
  ++anchor->depth;
  try {
    std::forward<F>(f)();
  } catch (const PFM1_Fault& fault) {
    --anchor->depth;
    return fault.Status() == 0 ? PFM1_STATUS_ZERO : fault.Status();
  } catch (...) {
    --anchor->depth;
    throw;
  }
  --anchor->depth;
  return 0;
}

