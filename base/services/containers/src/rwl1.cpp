/*
 * Implements a reader-writer lock from four counters guarded by one mutex, with one condition for
 * readers and one for writers. The mutex is held while counters are read or changed, not for as
 * long as the caller holds the lock. A request that cannot proceed joins its queue in wait_while
 * and tests again after a wakeup; the unlock calls choose whom to wake, writers before readers.
 * RWL1_Init must come first, and the other calls check the eyecatcher before touching the mutex.
 */
#include "qbscore/rwl1.h"

#include <cerrno>

#include "qbs_trace.h"

using qbs::kTraceDetail;
using qbs::kTraceError;

namespace {

// Threads-layer calls answer 0, or -1 with the error number set.
int result_of(int rc) { return rc == -1 ? errno : rc; }

bool usable(RWL1_lock_t* lock) {
  if (lock && lock->eyecatcher == RWL1_EYECATCHER) return true;
  QBS_TRACE(kTraceError, "Error: Bad object <%p>", static_cast<void*>(lock));
  return false;
}

// Call with the mutex held, as it reads all four counts.
void state(RWL1_lock_t* lock, const char* what) {
  if (!QBS_TRACE_ON(kTraceDetail)) return;
  QBS_TRACE(kTraceDetail, "State <%s>", what);
  QBS_TRACE(kTraceDetail, "Addr <%p> Read A <%d> Q <%d> Write A <%d> Q <%d>", static_cast<void*>(lock),
             lock->readers_active, lock->readers_queued, lock->writers_active, lock->writers_queued);
}

struct QueueGuard {
  int32_t* queued;
  qth::pthread_mutex_t* mutex;
};

// Clean-up if the waiting thread ends: take it off its queue and free the mutex.
void leave_queue(void* arg) {
  auto* guard = static_cast<QueueGuard*>(arg);
  --*guard->queued;
  qth::pthread_mutex_unlock(guard->mutex);
}

// Waits on the condition while `blocked` holds; the mutex is held.
template <typename Blocked>
uint32_t wait_while(RWL1_lock_t* lock, qth::pthread_cond_t* cond, int32_t* queued, Blocked blocked) {
  uint32_t result = RWL1_OK;
  // Counted under the mutex before the first wait, so RWL1_ReadLock and the unlock calls can see
  // who is queued.
  ++*queued;
  // A cancelled pthread_cond_wait takes the mutex again before clean-up runs, so leave_queue may
  // change the count and must then unlock. The parentheses around the push and pop names keep them
  // from expanding as function-like macros.
  QueueGuard guard{queued, &lock->mutex};
  (qth::pthread_cleanup_push)(leave_queue, &guard);
  while (blocked()) {
    int rc = result_of(qth::pthread_cond_wait(cond, &lock->mutex));
    // A wakeup proves nothing by itself: another thread may have taken the lock first, so the test
    // runs again.
    if (rc == 0 || rc == EINTR) continue;
    QBS_TRACE(kTraceError, "Error: pthread_cond_wait rc <%d>", rc);
    result = RWL1_SYSTEM;
    break;
  }
  (qth::pthread_cleanup_pop)(0);
  // The handler was popped without running, so the count is taken back here. The mutex stays held
  // for the caller.
  --*queued;
  return result;
}

}  // namespace

extern "C" {

uint32_t RWL1_Init(RWL1_lock_t* lock) {
  int rc = result_of(qth::pthread_cond_init(&lock->reader_cond, nullptr));
  if (rc == 0) rc = result_of(qth::pthread_cond_init(&lock->writer_cond, nullptr));
  if (rc != 0) {
    QBS_TRACE(kTraceError, "Error: pthread_cond_init rc <%d>", rc);
    return RWL1_SYSTEM;
  }
  rc = result_of(qth::pthread_mutex_init(&lock->mutex, nullptr));
  if (rc != 0) {
    QBS_TRACE(kTraceError, "Error: pthread_mutex_init rc <%d>", rc);
    return RWL1_SYSTEM;
  }
  lock->readers_queued = lock->readers_active = 0;
  lock->writers_queued = lock->writers_active = 0;
  // Set last, once the parts are ready; a failed Init returns without setting it.
  lock->eyecatcher = RWL1_EYECATCHER;
  return RWL1_OK;
}

uint32_t RWL1_Destroy(RWL1_lock_t* lock) {
  if (!usable(lock)) return RWL1_NOT_A_LOCK;
  qth::pthread_mutex_lock(&lock->mutex);
  if (lock->readers_active > 0 || lock->readers_queued > 0 || lock->writers_active > 0 ||
      lock->writers_queued > 0) {
    QBS_TRACE(kTraceError, "Error: Lock still busy");
    QBS_TRACE(kTraceError, "Addr <%p> Read A <%d> Q <%d> Write A <%d> Q <%d>", static_cast<void*>(lock),
               lock->readers_active, lock->readers_queued, lock->writers_active, lock->writers_queued);
    qth::pthread_mutex_unlock(&lock->mutex);
    return RWL1_BUSY;
  }
  // Cleared before teardown, so later calls answer RWL1_NOT_A_LOCK, even if a destroy call below
  // fails and RWL1_SYSTEM comes back.
  lock->eyecatcher = 0;
  qth::pthread_mutex_unlock(&lock->mutex);
  uint32_t result = RWL1_OK;
  if (int rc = result_of(qth::pthread_cond_destroy(&lock->reader_cond))) {
    QBS_TRACE(kTraceError, "Error: pthread_cond_destroy rc <%d>", rc);
    result = RWL1_SYSTEM;
  }
  if (int rc = result_of(qth::pthread_cond_destroy(&lock->writer_cond))) {
    QBS_TRACE(kTraceError, "Error: pthread_cond_destroy rc <%d>", rc);
    result = RWL1_SYSTEM;
  }
  if (int rc = result_of(qth::pthread_mutex_destroy(&lock->mutex))) {
    QBS_TRACE(kTraceError, "Error: pthread_mutex_destroy rc <%d>", rc);
    result = RWL1_SYSTEM;
  }
  return result;
}

uint32_t RWL1_ReadLock(RWL1_lock_t* lock) {
  if (!usable(lock)) return RWL1_NOT_A_LOCK;
  qth::pthread_mutex_lock(&lock->mutex);
  uint32_t result = RWL1_OK;
  // Testing queued writers too keeps a stream of readers from starving a writer. It is also why a
  // reader must not ask twice: the queued writer waits for its first hold to end.
  if (lock->writers_active > 0 || lock->writers_queued > 0) {
    state(lock, "Waiting for read lock...");
    result = wait_while(lock, &lock->reader_cond, &lock->readers_queued,
                        [lock] { return lock->writers_active > 0 || lock->writers_queued > 0; });
  }
  // After a failed wait no count is raised, so the caller does not hold the lock and must not
  // unlock it.
  if (result == RWL1_OK) {
    ++lock->readers_active;
    state(lock, "Read lock acquired");
  }
  qth::pthread_mutex_unlock(&lock->mutex);
  return result;
}

uint32_t RWL1_ReadUnlock(RWL1_lock_t* lock) {
  if (!usable(lock)) return RWL1_NOT_A_LOCK;
  qth::pthread_mutex_lock(&lock->mutex);
  uint32_t result = RWL1_OK;
  // An unlock with no reader inside leaves the count at 0 instead of going negative.
  if (lock->readers_active > 0) --lock->readers_active;
  state(lock, "Read lock released");
  if (lock->readers_active == 0 && lock->writers_queued > 0) {
    state(lock, "Signaling next writer");
    if (int rc = result_of(qth::pthread_cond_signal(&lock->writer_cond))) {
      QBS_TRACE(kTraceError, "Error: pthread_cond_signal rc <%d>", rc);
      result = RWL1_SYSTEM;
    }
  }
  qth::pthread_mutex_unlock(&lock->mutex);
  return result;
}

uint32_t RWL1_WriteLock(RWL1_lock_t* lock) {
  if (!usable(lock)) return RWL1_NOT_A_LOCK;
  qth::pthread_mutex_lock(&lock->mutex);
  uint32_t result = RWL1_OK;
  // Queued writers are not tested, so a newcomer may take a free lock ahead of a writer just
  // signaled; that one finds it taken and waits on.
  if (lock->writers_active > 0 || lock->readers_active > 0) {
    state(lock, "Waiting for write lock...");
    result = wait_while(lock, &lock->writer_cond, &lock->writers_queued,
                        [lock] { return lock->writers_active > 0 || lock->readers_active > 0; });
  }
  if (result == RWL1_OK) {
    // wait_while lowered writers_queued under the same mutex hold, so no reader can slip in
    // between the two changes.
    lock->writers_active = 1;
    state(lock, "Write lock acquired");
  }
  qth::pthread_mutex_unlock(&lock->mutex);
  return result;
}

uint32_t RWL1_WriteUnlock(RWL1_lock_t* lock) {
  if (!usable(lock)) return RWL1_NOT_A_LOCK;
  qth::pthread_mutex_lock(&lock->mutex);
  uint32_t result = RWL1_OK;
  lock->writers_active = 0;
  state(lock, "Write lock released");
  // One signal is enough, since one writer can enter. With one writer and three readers queued,
  // the writer goes first, and its own unlock then wakes the three together.
  if (lock->writers_queued > 0) {
    state(lock, "Signaling next writer");
    if (int rc = result_of(qth::pthread_cond_signal(&lock->writer_cond))) {
      QBS_TRACE(kTraceError, "Error: pthread_cond_signal rc <%d>", rc);
      result = RWL1_SYSTEM;
    }
  } else if (lock->readers_queued > 0) {
    state(lock, "Signaling queued readers");
    if (int rc = result_of(qth::pthread_cond_broadcast(&lock->reader_cond))) {
      QBS_TRACE(kTraceError, "Error: pthread_cond_broadcast rc <%d>", rc);
      result = RWL1_SYSTEM;
    }
  }
  qth::pthread_mutex_unlock(&lock->mutex);
  return result;
}

}  // extern "C"
