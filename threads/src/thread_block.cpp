#include "thread_block.h"

#include <cstdlib>
#include <new>

#include "keys.h"
#include "process_block.h"
#include "qfn/bss1.h"
#include "qfn/res1.h"
#include "trace.h"

namespace qth::detail {
namespace {

BSS1_Descriptor slot_descriptor{sizeof(QTHT_tcb_t*), QTHT_NewATC, QTHT_DeleteATC, 0, nullptr};

// The block whose clean-up this thread is running. Clean-up handlers and key
// destructors that call into the layer find the exiting block here (and get
// its refusals) even though the slot no longer holds it.
__attribute__((tls_model("initial-exec"))) thread_local QTHT_tcb_t* cleaning_block = nullptr;

// The address of this thread's slot, found once: every call of the layer locates its
// caller's block. The slot's own clean-up forgets it.
__attribute__((tls_model("initial-exec"))) thread_local QTHT_tcb_t** located_slot = nullptr;

}  // namespace

constinit __attribute__((tls_model("initial-exec"))) thread_local QTHT_tcb_t* slot_block = nullptr;

QTHT_tcb_t* QTHT_NewTCB() {
  RAS1_FUNCTION(kComponent);
  auto* block = new (std::nothrow) QTHT_tcb_t;
  if (block == nullptr) {
    RAS1_TRACE(kTraceError, "QTHT_tcb_t allocation failed\n");
    return nullptr;
  }
  int status = -1;
  try {
    status = RES1_Create(&block->handle, Components()->thread_class, 0, block);
  } catch (const std::bad_alloc&) {
    // The registry had no room: no block, as when the block itself found none.
  }
  if (status != 0) {
    RAS1_TRACE(kTraceError, "RES1_Create failed: %d\n", status);
    delete block;
    return nullptr;
  }
  block->stack_size = kThreadStackSize;
  QTH_DETAIL("New thread: %08lX(%p)\n", static_cast<unsigned long>(block->handle),
             static_cast<void*>(block));
  return block;
}

void QTHT_DeleteTCB(void* object) {
  RAS1_FUNCTION(kComponent);
  auto* block = static_cast<QTHT_tcb_t*>(object);
  QTH_DETAIL("Thread deleted: %08lX\n", static_cast<unsigned long>(block->handle));
  delete block;
}

QTHT_tcb_t** ThreadSlot() {
  if (located_slot != nullptr) return located_slot;
  located_slot =
      static_cast<QTHT_tcb_t**>(BSS1_ResolveThread(&slot_descriptor, __FILE__, __LINE__));
  return located_slot;
}

bool FillThreadSlot(QTHT_tcb_t* block) {
  QTHT_tcb_t** slot = ThreadSlot();
  if (slot == nullptr) return false;
  *slot = block;
  slot_block = block;
  return true;
}

// The slot is empty while the caller's clean-up runs (pthread_exit and the
// slot's own clean-up empty it first), so a cleaning caller always comes here.
QTHT_tcb_t* LocateTCBSlowly() noexcept {
  if (cleaning_block != nullptr) return cleaning_block;
  QTHT_tcb_t** slot = ThreadSlot();
  if (slot == nullptr) return nullptr;
  if (*slot != nullptr) return *slot;

  RAS1_FUNCTION(kComponent);
  QTHT_tcb_t* block = QTHT_NewTCB();
  if (block == nullptr) return block;
  block->flags.fetch_or(kFlagDetached);
  FillThreadSlot(block);
  QTH_DETAIL("thread registered: %08lX\n", static_cast<unsigned long>(block->handle));
  return block;
}

QTHT_tcb_t* UseThread(pthread_t handle) {
  void* object = nullptr;
  if (RES1_Use(handle, Components()->thread_class, &object) != 0) return nullptr;
  return static_cast<QTHT_tcb_t*>(object);
}

void QTHT_Cleanup(QTHT_tcb_t* block) {
  RAS1_FUNCTION(kComponent);
  if (block->Has(kFlagExiting)) return;
  {
    std::lock_guard<std::mutex> hold(block->lock);
    block->flags.fetch_or(kFlagExiting);
  }
  const pthread_t handle = block->handle;
  QTH_DETAIL("thread cleanup in progress: %08lX\n", static_cast<unsigned long>(handle));
  QTHT_tcb_t* outer = cleaning_block;
  cleaning_block = block;

  while (CleanupRecord* record = block->cleanup) {
    block->cleanup = record->next;
    record->routine(record->argument);
    delete record;
  }
  RunKeyDestructors(block);

  {
    // The exiting flag was set under this lock, so a joiner either sits on
    // the list now or saw the flag and did not wait.
    std::lock_guard<std::mutex> hold(block->lock);
    while (JoinRecord* record = block->joiners) {
      block->joiners = record->next;
      record->joiner->wakeup.Set();
    }
  }
  QTH_DETAIL("thread cleanup complete: %08lX(%p)\n", static_cast<unsigned long>(handle),
             static_cast<void*>(block));
  cleaning_block = outer;
  bool detached;
  {
    std::lock_guard<std::mutex> hold(block->lock);
    block->flags.fetch_or(kFlagFinished);
    detached = block->Has(kFlagDetached);
  }
  if (detached) RES1_Destroy(handle);
  RES1_Drop(handle);
}

void QTHT_NewATC(void* /*slot*/) {}

void QTHT_DeleteATC(void* slot) {
  // A thread that ended without pthread_exit: a registered thread of another
  // component, cleaned now that its slot goes away.
  auto* blocks = static_cast<QTHT_tcb_t**>(slot);
  if (located_slot == blocks) {
    located_slot = nullptr;
    slot_block = nullptr;
  }
  QTHT_tcb_t* block = *blocks;
  *blocks = nullptr;
  if (block != nullptr) QTHT_Cleanup(block);
}

}  // namespace qth::detail
