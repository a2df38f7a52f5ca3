// The process-wide cell that deliverables sharing the requester context read through
// _ctx1ab; it holds the current context block, or null.
#include "qlbcore/sql1.h"

namespace {
void* contextCell = nullptr;
}  // namespace

// C linkage comes from the declaration in the header.
void** _ctx1ab = &contextCell;
