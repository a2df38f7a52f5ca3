// Creating, ending, detaching and joining threads.
#include <pthread.h>

#include <cerrno>

#include "process_block.h"
#include "qfn/res1.h"
#include "thread_attr.h"
#include "thread_block.h"
#include "trace.h"

namespace qth {
namespace detail {
namespace {

// Start routine of every thread the layer makes.
void* posix_thread(void* argument) {
  auto* block = static_cast<QTHT_tcb_t*>(argument);
  FillThreadSlot(block);
  block->start(block->argument);
  qth::pthread_exit(nullptr);
}

// Starts the system thread; 0 or the system's error number. The layer joins
// through its own blocks, so the system thread is detached from the start.
int QTHT_NewThread_Win(QTHT_tcb_t* block, std::uint32_t stack_size) {
  ::pthread_attr_t attributes;
  int error = ::pthread_attr_init(&attributes);
  if (error != 0) return error;
  error = ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  if (error == 0) error = ::pthread_attr_setstacksize(&attributes, stack_size);
  ::pthread_t system_thread;
  if (error == 0) error = ::pthread_create(&system_thread, &attributes, posix_thread, block);
  ::pthread_attr_destroy(&attributes);
  return error;
}

// Shared by both create calls: 0, the system's error number, or -1 with errno.
int QTHT_CreateThread(pthread_t* thread, const QTHT_tab_t* attributes,
                      pthread_startroutine_t start, void* argument) {
  RAS1_FUNCTION(kComponent);
  // Attributes that name a stack size decide; otherwise the creator's block does, and a
  // caller without a block of its own still gets the standard stack.
  QTHT_tcb_t* caller = QTHT_LocateTCB();
  std::uint32_t stack_size = caller != nullptr ? caller->stack_size : kThreadStackSize;
  if (attributes->stack_size != 0) stack_size = attributes->stack_size;
  const bool joinable = (attributes->flags & kAttrJoinable) != 0;
  if (start == nullptr) QTH_FAIL(EINVAL);
  QTHT_tcb_t* block = QTHT_NewTCB();
  if (block == nullptr) QTH_FAIL(ENOMEM);
  block->start = start;
  block->argument = argument;
  const pthread_t handle = block->handle;
  if (joinable) {
    void* joinable_hold = nullptr;
    RES1_Use(handle, Components()->thread_class, &joinable_hold);
  } else {
    block->flags.fetch_or(kFlagDetached);
  }
  const int error = QTHT_NewThread_Win(block, stack_size);
  if (error != 0) {
    RES1_Destroy(handle);
    RES1_Drop(handle);
    if (joinable) RES1_Drop(handle);
    RAS1_TRACE(kTraceCreate, "Thread creation error: %d\n", error);
    RAS1_RETURN(error);
  }
  // The thread may already be running, or even have ended.
  if (thread != nullptr) *thread = handle;
  RAS1_RETURN(0);
}

// Shared by both detach calls: 0, or EINVAL when already detached.
int QTHT_DetachThread(QTHT_tcb_t* block) {
  RAS1_FUNCTION(kComponent);
  bool finished;
  {
    std::lock_guard<std::mutex> hold(block->lock);
    if (block->Has(kFlagDetached)) RAS1_RETURN(EINVAL);
    block->flags.fetch_or(kFlagDetached);
    finished = block->Has(kFlagFinished);
  }
  QTH_DETAIL("detach thread: pthread_t(0x%08lX) QTHT_tcb_t(%p)\n",
             static_cast<unsigned long>(block->handle), static_cast<void*>(block));
  // A thread that has ended is done with once detached.
  if (finished) RES1_Destroy(block->handle);
  RES1_Drop(block->handle);  // the joinable hold
  RAS1_RETURN(0);
}

}  // namespace
}  // namespace detail

using detail::QTHT_tcb_t;

int pthread_create(pthread_t* thread, const pthread_attr_t* /*attributes*/,
                   pthread_startroutine_t start, void* argument) {
  RAS1_FUNCTION(detail::kComponent);
  const int result =
      detail::QTHT_CreateThread(thread, &detail::Components()->default_joinable, start, argument);
  if (result == 0 || result == -1) RAS1_RETURN(result);
  errno = result;
  RAS1_RETURN(-1);
}

int pthread_create_6201(pthread_t* thread, const pthread_attr_t* attributes,
                        pthread_startroutine_t start, void* argument) {
  RAS1_FUNCTION(detail::kComponent);
  if (attributes == nullptr) {
    RAS1_RETURN(detail::QTHT_CreateThread(thread, &detail::Components()->default_detached, start,
                                          argument));
  }
  const pthread_attr_t handle = *attributes;
  detail::QTHT_tab_t* block = detail::UseAttributes(handle);
  if (block == nullptr) RAS1_RETURN(EINVAL);
  const int result = detail::QTHT_CreateThread(thread, block, start, argument);
  RES1_Drop(handle);
  RAS1_RETURN(result);
}

void pthread_exit(void* /*status*/) {
  {
    RAS1_FUNCTION(detail::kComponent);
    if (QTHT_tcb_t** slot = detail::ThreadSlot()) {
      QTHT_tcb_t* block = *slot;
      // Empty first, so that the slot's own destructor does not clean again.
      detail::FillThreadSlot(nullptr);
      if (block != nullptr) detail::QTHT_Cleanup(block);
    }
  }
  ::pthread_exit(nullptr);
}

int pthread_detach(pthread_t* thread) {
  RAS1_FUNCTION(detail::kComponent);
  if (thread == nullptr) QTH_FAIL(EINVAL);
  const pthread_t handle = *thread;
  QTHT_tcb_t* block = detail::UseThread(handle);
  if (block == nullptr) QTH_FAIL(EINVAL);
  const int result = detail::QTHT_DetachThread(block);
  RES1_Drop(handle);
  if (result != 0) QTH_FAIL(EINVAL);
  RAS1_RETURN(0);
}

int pthread_detach_6201(pthread_t thread) {
  RAS1_FUNCTION(detail::kComponent);
  QTHT_tcb_t* block = detail::UseThread(thread);
  if (block == nullptr) QTH_FAIL(EINVAL);
  const int result = detail::QTHT_DetachThread(block);
  RES1_Drop(thread);
  RAS1_RETURN(result);
}

int pthread_join(pthread_t thread, void** /*status*/) {
  RAS1_FUNCTION(detail::kComponent);
  QTHT_tcb_t* target = detail::UseThread(thread);
  if (target == nullptr) QTH_FAIL(EINVAL);
  int error = 0;
  bool waiting = false;
  detail::JoinRecord record{nullptr, nullptr};
  QTHT_tcb_t* caller = detail::QTHT_LocateTCB();
  if (caller == nullptr) {
    error = ENOSYS;
  } else if (caller == target) {
    error = EDEADLK;
  } else {
    std::lock_guard<std::mutex> hold(target->lock);
    if (target->Has(detail::kFlagDetached)) {
      error = ESRCH;
    } else if (!target->Has(detail::kFlagExiting)) {
      record.joiner = caller;
      record.next = target->joiners;
      target->joiners = &record;
      waiting = true;
    }
  }
  if (waiting) {
    QTH_DETAIL("Waiting for termination: %08lX(%p)\n", static_cast<unsigned long>(thread),
               static_cast<void*>(target));
    caller->wakeup.Wait();
    caller->wakeup.Reset();
  }
  RES1_Drop(thread);
  if (error != 0) QTH_FAIL(error);
  RAS1_RETURN(0);
}

}  // namespace qth
