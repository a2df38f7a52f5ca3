// Condition variables of the older API generation: 0, or -1 with errno.
//
// Lock order: the user mutex, then the condition's guard. The guard is never
// held while a thread blocks on the user mutex or on its wake-up event.
#include "condition.h"

#include <sched.h>

#include <cerrno>
#include <new>

#include "deadline.h"
#include "process_block.h"
#include "qfn/res1.h"
#include "thread_block.h"
#include "trace.h"
#include "waiter_counts.h"

namespace qth {
namespace detail {
namespace {

// The condition block of a handle with a hold taken (release with RES1_Drop),
// or null for a handle not valid in the condition class.
QTHT_CAB* UseCondition(const pthread_cond_t* condition) {
  if (condition == nullptr) return nullptr;
  void* object = nullptr;
  if (RES1_Use(*condition, Components()->condition_class, &object) != 0) return nullptr;
  return static_cast<QTHT_CAB*>(object);
}

// A held condition: drops the hold when it goes out of scope.
class ConditionHold {
 public:
  explicit ConditionHold(const pthread_cond_t* condition)
      : block_(UseCondition(condition)), handle_(block_ != nullptr ? *condition : 0) {}
  ~ConditionHold() {
    if (block_ != nullptr) RES1_Drop(handle_);
  }
  ConditionHold(const ConditionHold&) = delete;
  ConditionHold& operator=(const ConditionHold&) = delete;

  QTHT_CAB* get() const { return block_; }
  QTHT_CAB* operator->() const { return block_; }
  explicit operator bool() const { return block_ != nullptr; }

 private:
  QTHT_CAB* block_;
  pthread_cond_t handle_;
};

void Append(QTHT_CAB* block, WaiterNode* node) {
  node->next = &block->queue;
  node->previous = block->queue.previous;
  block->queue.previous->next = node;
  block->queue.previous = node;
}

void Unlink(WaiterNode* node) {
  node->previous->next = node->next;
  node->next->previous = node->previous;
}

WaiterNode* TakeSpare(QTHT_CAB* block) {
  WaiterNode* node = block->spare;
  if (node != nullptr) {
    block->spare = node->previous;
  } else {
    node = new (std::nothrow) WaiterNode;
    if (node == nullptr) return nullptr;
  }
  node->next = nullptr;
  node->previous = nullptr;
  node->thread = 0;
  node->waking.store(false, std::memory_order_relaxed);
  node->waiter = nullptr;
  return node;
}

void PutSpare(QTHT_CAB* block, WaiterNode* node) {
  node->previous = block->spare;
  block->spare = node;
}

// Queues the caller under the guard. 0, or the error number; on error
// nothing is queued.
int Enqueue(QTHT_CAB* block, pthread_mutex_t* mutex, QTHT_tcb_t* caller, WaiterNode** queued) {
  std::lock_guard<std::mutex> hold(block->guard);
  if (block->destroyed) return EINVAL;
  if (block->Empty()) {
    block->bound = mutex;
  } else if (block->bound != mutex) {
    return EINVAL;
  }
  WaiterNode* node = TakeSpare(block);
  if (node == nullptr) return ENOMEM;
  node->thread = caller->handle;
  // Reset before the user mutex is released: a signal that comes between the
  // release and the wait sets the event and is not lost.
  caller->wakeup.Reset();
  Append(block, node);
  AddWaiterCount(block->handle, 1);
  *queued = node;
  return 0;
}

// Takes the caller's node back. True when a signaller had taken it off the
// queue, that is the caller was signalled. The signaller's wake-up has then
// landed on the caller's event when this returns (the caller resets it after).
bool Dequeue(QTHT_CAB* block, WaiterNode* node) {
  {
    std::lock_guard<std::mutex> hold(block->guard);
    if (node->thread != 0) {
      Unlink(node);
      AddWaiterCount(block->handle, -1);
      PutSpare(block, node);
      return false;
    }
  }
  // The signaller sets the event just after it let the guard go.
  while (node->waking.load(std::memory_order_acquire)) sched_yield();
  std::lock_guard<std::mutex> hold(block->guard);
  PutSpare(block, node);
  return true;
}

// Wakes the oldest waiter, or every waiter, oldest first. Waiters whose thread
// is gone are skipped and their nodes recycled. The events are set once the
// guard is let go, so that a woken waiter does not block on it at once.
// A destroyed condition's handle goes once its last waiter has left.
void FinishIfDestroyed(QTHT_CAB* block) {
  bool last;
  {
    std::lock_guard<std::mutex> hold(block->guard);
    last = block->destroyed && block->Empty() && !block->handle_destroyed;
    if (last) block->handle_destroyed = true;
  }
  if (last) RES1_Destroy(block->handle);
}

[[gnu::noinline]] int WakeQueued(const pthread_cond_t* condition, bool everyone) noexcept {
  ConditionHold block(condition);
  if (!block) return EINVAL;
  WaiterNode* first = nullptr;
  WaiterNode** last = &first;
  {
    std::lock_guard<std::mutex> hold(block->guard);
    while (!block->Empty()) {
      WaiterNode* node = block->queue.next;
      Unlink(node);
      AddWaiterCount(block->handle, -1);
      const pthread_t thread = node->thread;
      node->thread = 0;
      QTHT_tcb_t* waiter = UseThread(thread);
      if (waiter == nullptr) {
        PutSpare(block.get(), node);
        continue;
      }
      // The waiter puts its own node back once it runs again, not before this
      // signaller is done with it.
      node->waking.store(true, std::memory_order_relaxed);
      node->waiter = waiter;
      node->next = nullptr;
      *last = node;
      last = &node->next;
      if (!everyone) break;
    }
  }
  for (WaiterNode* node = first; node != nullptr;) {
    WaiterNode* next = node->next;
    QTHT_tcb_t* waiter = node->waiter;
    const pthread_t thread = waiter->handle;
    // The node is let go before the waiter is roused: a waiter woken first
    // would only spin until the signaller ran again.
    const bool sleeping = waiter->wakeup.Raise();
    node->waking.store(false, std::memory_order_release);
    if (sleeping) waiter->wakeup.Rouse();
    RES1_Drop(thread);
    node = next;
  }
  return 0;
}

// A condition known to have nobody waiting is answered without a call.
inline int Wake(const pthread_cond_t* condition, bool everyone) {
  if (condition != nullptr && KnownWithoutWaiters(*condition)) return 0;
  return WakeQueued(condition, everyone);
}

}  // namespace

void QTHT_FreeCAB(void* object) {
  auto* block = static_cast<QTHT_CAB*>(object);
  while (WaiterNode* node = block->spare) {
    block->spare = node->previous;
    if (node != &block->first_spare) delete node;
  }
  delete block;
}

}  // namespace detail

using detail::QTHT_CAB;
using detail::QTHT_tcb_t;

int pthread_cond_init(pthread_cond_t* condition, const void* /*attributes*/) {
  RAS1_FUNCTION(detail::kComponent);
  if (condition == nullptr) QTH_FAIL(EINVAL);
  auto* block = new (std::nothrow) QTHT_CAB;
  if (block == nullptr) QTH_FAIL(ENOMEM);
  block->spare = &block->first_spare;
  if (RES1_Create(&block->handle, detail::Components()->condition_class, 0, block) != 0) {
    delete block;
    QTH_FAIL(ENOMEM);
  }
  *condition = block->handle;
  detail::ClaimWaiterCount(block->handle);
  // The block now lives until it is destroyed.
  RES1_Drop(block->handle);
  RAS1_RETURN(0);
}

int pthread_cond_destroy(pthread_cond_t* condition) {
  RAS1_FUNCTION(detail::kComponent);
  // Only a condition handle is destroyed here, never a handle of another class.
  QTHT_CAB* block = detail::UseCondition(condition);
  if (block == nullptr) QTH_FAIL(EINVAL);
  {
    std::lock_guard<std::mutex> hold(block->guard);
    if (block->destroyed) {
      RES1_Drop(*condition);
      QTH_FAIL(EINVAL);
    }
    block->destroyed = true;
  }
  // From here on signals go through the registry, which knows the handle
  // only while a waiter is still queued on the block.
  detail::ReleaseWaiterCount(*condition);
  detail::FinishIfDestroyed(block);
  RES1_Drop(*condition);
  RAS1_RETURN(0);
}

int pthread_cond_wait(pthread_cond_t* condition, pthread_mutex_t* mutex) {
  RAS1_FUNCTION(detail::kComponent);
  QTHT_tcb_t* caller = detail::QTHT_LocateTCB();
  if (caller == nullptr) QTH_FAIL(ENOSYS);
  detail::ConditionHold block(condition);
  if (!block) QTH_FAIL(EINVAL);
  detail::WaiterNode* node = nullptr;
  if (int error = detail::Enqueue(block.get(), mutex, caller, &node)) QTH_FAIL(error);

  pthread_mutex_unlock(mutex);
  caller->wakeup.Wait();
  detail::Dequeue(block.get(), node);
  detail::FinishIfDestroyed(block.get());
  // A wake-up that came from elsewhere may have been followed by this condition's.
  caller->wakeup.Reset();
  // Success means the caller holds the mutex again; a failed lock (errno set
  // by the lock) is reported as such.
  if (pthread_mutex_lock(mutex) != 0) RAS1_RETURN(-1);
  RAS1_RETURN(0);
}

int pthread_cond_timedwait(pthread_cond_t* condition, pthread_mutex_t* mutex,
                           const pthread_deadline_t* deadline) {
  RAS1_FUNCTION(detail::kComponent);
  constexpr std::uint32_t kTimeoutTrace = detail::kTraceError | detail::kTraceTimeout;
  QTHT_tcb_t* caller = detail::QTHT_LocateTCB();
  if (caller == nullptr) QTH_FAIL(ENOSYS);
  detail::ConditionHold block(condition);
  if (!block || deadline == nullptr) QTH_FAIL(EINVAL);

  BSS1_Time clock{};
  BSS1_GetTime(&clock);
  const detail::ClockReading now{clock.seconds, clock.nanoseconds};
  const detail::ClockReading until{deadline->seconds, deadline->nanoseconds};
  if (detail::DeadlinePassed(until, now)) {
    RAS1_RETURN(detail::FailWithErrno(&RAS1__EPB_, __LINE__, EAGAIN, kTimeoutTrace));
  }
  const std::uint64_t millis = detail::MillisUntil(until, now);

  detail::WaiterNode* node = nullptr;
  if (int error = detail::Enqueue(block.get(), mutex, caller, &node)) QTH_FAIL(error);

  pthread_mutex_unlock(mutex);
  RAS1_TRACE(detail::kTraceTimeout, "Timeout value is %lu ms\n",
             static_cast<unsigned long>(millis));
  bool woken = caller->wakeup.WaitFor(millis);
  // A signaller that took the node as the wait ran out has set the event and
  // woken nobody else: the signal is this waiter's, so it counts as woken.
  if (detail::Dequeue(block.get(), node)) woken = true;
  detail::FinishIfDestroyed(block.get());
  caller->wakeup.Reset();
  if (pthread_mutex_lock(mutex) != 0) RAS1_RETURN(-1);
  if (!woken) RAS1_RETURN(detail::FailWithErrno(&RAS1__EPB_, __LINE__, EAGAIN, kTimeoutTrace));
  RAS1_RETURN(0);
}

int pthread_cond_signal(pthread_cond_t* condition) {
  RAS1_FUNCTION(detail::kComponent);
  if (int error = detail::Wake(condition, false)) QTH_FAIL(error);
  RAS1_RETURN(0);
}

int pthread_cond_broadcast(pthread_cond_t* condition) {
  RAS1_FUNCTION(detail::kComponent);
  if (int error = detail::Wake(condition, true)) QTH_FAIL(error);
  RAS1_RETURN(0);
}

}  // namespace qth
