#include "gnxhost_runtime/task_handler.h"
#include "gnxhost_runtime/trace.h"
#include "qfn/bss1.h"

namespace gnxhost {
namespace {

void MakeLock(void* block) { BSS1_InitializeLock(static_cast<BSS1_Lock*>(block)); }

// The lock lives as long as the process: a thread may still use it while the process ends.
BSS1_Descriptor pure_event_lock_anchor = {sizeof(BSS1_Lock), &MakeLock, nullptr, 0, nullptr};

BSS1_Lock* PureEventLock() {
  return static_cast<BSS1_Lock*>(BSS1_ResolveProcess(&pure_event_lock_anchor, __FILE__, __LINE__));
}

}  // namespace

void acquirePureEventLock() {
  GNX_TRACE_FUNCTION();
  GNX_TRACE(trace::kDetail, "Acquiring the Pure Event lock");
  BSS1_GetLock(PureEventLock());
}

void releasePureEventLock() {
  GNX_TRACE_FUNCTION();
  GNX_TRACE(trace::kDetail, "Releasing the Pure Event lock");
  BSS1_ReleaseLock(PureEventLock());
}

}  // namespace gnxhost
