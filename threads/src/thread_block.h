// The thread control block: one per thread known to the layer, registered in
// the thread class under the thread's pthread_t.
//
// Holds on a block: the thread's own (dropped at the end of its clean-up), the
// joinable hold (dropped by detach) and short holds of operations at work.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "qth/pthread.h"
#include "wake_event.h"

namespace qth::detail {

struct CleanupRecord {
  CleanupRecord* next;
  pthread_cleanup_t routine;
  void* argument;
};

struct QTHT_tcb_t;

// Lives on the joining thread's stack while it waits.
struct JoinRecord {
  JoinRecord* next;
  QTHT_tcb_t* joiner;
};

inline constexpr std::uint32_t kFlagDetached = 0x1;
inline constexpr std::uint32_t kFlagExiting = 0x2;  // clean-up has begun
inline constexpr std::uint32_t kFlagInterruptible = 0x4;
inline constexpr std::uint32_t kFlagInterruptType = 0x8;
// Clean-up is over. A joinable thread's handle stays usable until the thread is detached
// (join and detach find it after its end); then it is destroyed.
inline constexpr std::uint32_t kFlagFinished = 0x10;

inline constexpr std::uint32_t kThreadStackSize = 131072;

struct QTHT_tcb_t {
  pthread_t handle = 0;
  pthread_startroutine_t start = nullptr;
  void* argument = nullptr;

  // Touched only by the owning thread.
  CleanupRecord* cleanup = nullptr;  // newest first
  std::uint32_t highest_key = 0;
  std::uint32_t value_count = 0;
  void** values = nullptr;  // entry key-1

  // Set by a condition signal, and by the end of a thread that this one joins.
  WakeEvent wakeup;

  std::mutex lock;                // guards detached and exiting, and the joiners
  JoinRecord* joiners = nullptr;  // newest first

  std::uint32_t stack_size = 0;  // of the threads this thread creates
  std::atomic<std::uint32_t> flags{0};

  bool Has(std::uint32_t flag) const { return (flags.load(std::memory_order_acquire) & flag) != 0; }
};

// A new block registered in the thread class with one hold, or null.
QTHT_tcb_t* QTHT_NewTCB();
// Class destructor: frees the block.
void QTHT_DeleteTCB(void* block);

// The block the caller's slot holds, or null: a copy of the slot kept where
// one load finds it, since every call of the layer locates its caller.
extern constinit __attribute__((tls_model("initial-exec"))) thread_local QTHT_tcb_t* slot_block;

// QTHT_LocateTCB beyond its common case: a caller in its clean-up, or without
// a block yet.
QTHT_tcb_t* LocateTCBSlowly() noexcept;

// The caller's block, registering the caller (detached) on its first call;
// null when no block can be made.
inline QTHT_tcb_t* QTHT_LocateTCB() {
  QTHT_tcb_t* block = slot_block;
  return block != nullptr ? block : LocateTCBSlowly();
}

// The caller's per-thread slot, which holds its block or null; null when QFN
// cannot give one.
QTHT_tcb_t** ThreadSlot();

// Puts the block (or null) in the caller's slot. False when QFN gives no slot.
bool FillThreadSlot(QTHT_tcb_t* block);

// Runs the thread's clean-up: handlers, key destructors, joiners, and drops
// the thread's own hold. Only the owning thread cleans its block, once.
void QTHT_Cleanup(QTHT_tcb_t* block);

void QTHT_NewATC(void* slot);
void QTHT_DeleteATC(void* slot);

// A thread block by handle, with a hold taken; null for a handle not valid in
// the thread class. Release with RES1_Drop(handle).
QTHT_tcb_t* UseThread(pthread_t handle);

}  // namespace qth::detail
