// Calls a thread makes about itself: its handle, yielding, clean-up handlers,
// the interruption settings, and once-gates.
#include <cerrno>
#include <new>

#include "qfn/bss1.h"
#include "thread_block.h"
#include "trace.h"

namespace qth {
namespace {

using detail::QTHT_tcb_t;

// Sets or clears one interruption flag; the previous setting.
int SetInterruptFlag(std::uint32_t flag, int setting) {
  QTHT_tcb_t* block = detail::QTHT_LocateTCB();
  // Both refusals come back as the return value itself, with errno untouched, unlike the -1 of
  // QTH_FAIL.
  if (block == nullptr) return ENOSYS;
  if (setting != 0 && setting != 1) return EINVAL;
  // The atomic operation hands back the word it replaced, so change and previous setting are one
  // step. With flags 0x5, clearing 0x4 leaves 0x1 and returns 1.
  const std::uint32_t before = setting == 1 ? block->flags.fetch_or(flag)
                                            : block->flags.fetch_and(~flag);
  return (before & flag) != 0 ? 1 : 0;
}

// The once-gate passes its routine a void*, so the caller's plain function travels as that
// argument and is cast back here.
void RunOnceRoutine(void* routine) { reinterpret_cast<void (*)()>(routine)(); }

}  // namespace

pthread_t pthread_self() {
  RAS1_FUNCTION(detail::kComponent);
  QTHT_tcb_t* block = detail::QTHT_LocateTCB();
  // A thread not made by the layer is registered by this call; 0 means no block could be made for
  // it.
  RAS1_RETURN(block != nullptr ? block->handle : pthread_t{0});
}

void pthread_yield() {
  RAS1_FUNCTION(detail::kComponent);
  BSS1_MilliSleep(0);
}

// The parentheses around the name keep a function-like macro of that name from expanding here.
void(pthread_cleanup_push)(pthread_cleanup_t routine, void* argument) {
  RAS1_FUNCTION(detail::kComponent);
  QTHT_tcb_t* block = detail::QTHT_LocateTCB();
  // Once clean-up has begun, pushes are dropped, so a running handler cannot lengthen the list
  // QTHT_Cleanup is emptying.
  if (block == nullptr || block->Has(detail::kFlagExiting)) return;
  auto* record = new (std::nothrow) detail::CleanupRecord{block->cleanup, routine, argument};
  if (record == nullptr) return;
  block->cleanup = record;
}

void(pthread_cleanup_pop)(int execute) {
  RAS1_FUNCTION(detail::kComponent);
  QTHT_tcb_t* block = detail::QTHT_LocateTCB();
  if (block == nullptr || block->cleanup == nullptr) return;
  detail::CleanupRecord* record = block->cleanup;
  // Unlink before the call: if the routine ends the thread, QTHT_Cleanup must not find this record
  // and run it again.
  block->cleanup = record->next;
  if (execute != 0) record->routine(record->argument);
  delete record;
}

int pthread_cancel(pthread_t /*thread*/) {
  RAS1_FUNCTION(detail::kComponent);
  QTH_FAIL(ENOSYS);
}

int pthread_kill(pthread_t /*thread*/, int /*signal*/) {
  RAS1_FUNCTION(detail::kComponent);
  QTH_FAIL(ENOSYS);
}

int pthread_setintr(int state) {
  RAS1_FUNCTION(detail::kComponent);
  RAS1_RETURN(SetInterruptFlag(detail::kFlagInterruptible, state));
}

int pthread_setintrtype(int type) {
  RAS1_FUNCTION(detail::kComponent);
  RAS1_RETURN(SetInterruptFlag(detail::kFlagInterruptType, type));
}

void pthread_testintr() {
  RAS1_FUNCTION(detail::kComponent);
}

int pthread_once_stub__np(std::int32_t* gate, void (*routine)(), const char* file, int line) {
  BSS1_InitializeOnce(gate, RunOnceRoutine, reinterpret_cast<void*>(routine), file, line);
  return 0;
}

}  // namespace qth
