// Entry and exit lines of the public calls.
#pragma once

#include "qfn/ras1.h"

namespace qbsmem {

// The trace level is read once, at construction, so the entry and exit lines of a call agree even
// if the level changes in between.
class CallTrace {
 public:
  CallTrace(RAS1_EPB* block, int line) : block_(block), level_(qfn::RAS1_Level(block)) {
    if (level_ & RAS1_ENTRYEXIT) RAS1_Event(block_, line, RAS1_EV_ENTRY);
  }
  CallTrace(const CallTrace&) = delete;
  CallTrace& operator=(const CallTrace&) = delete;
  int32_t Exit(int line, int32_t status) {
    if (level_ & RAS1_ENTRYEXIT) RAS1_Event(block_, line, RAS1_EV_EXIT_VALUE, status);
    return status;
  }
  uint32_t level() const { return level_; }
  RAS1_EPB* block() const { return block_; }

 private:
  RAS1_EPB* block_;
  uint32_t level_;
};

}  // namespace qbsmem

// Expands to two declarations, so it belongs at the top of a function body; QBSMEM_RETURN needs
// the trace_ it declares.
#define QBSMEM_TRACE()                                    \
  static RAS1_EPB qbsmemBlock_ = RAS1_EPB_INIT("QBSMEM"); \
  ::qbsmem::CallTrace trace_(&qbsmemBlock_, __LINE__)
#define QBSMEM_RETURN(status) return trace_.Exit(__LINE__, (status))
