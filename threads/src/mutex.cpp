// Mutexes of the older API generation: 0, or -1 with errno.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "mutex_block.h"
#include "qth/pthread.h"
#include "trace.h"

namespace qth {
namespace {

bool MakeSystemMutex(::pthread_mutex_t* mutex) {
  ::pthread_mutexattr_t attributes;
  if (::pthread_mutexattr_init(&attributes) != 0) return false;
  bool made = ::pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
              ::pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
              ::pthread_mutex_init(mutex, &attributes) == 0;
  ::pthread_mutexattr_destroy(&attributes);
  return made;
}

// A lock result of the system mutex, with an abandoned mutex taken over: its
// previous owner ended while holding it, the caller now owns it, and it is
// made consistent so that it stays usable.
int TakeOver(::pthread_mutex_t* mutex, int result) {
  if (result != EOWNERDEAD) return result;
  ::pthread_mutex_consistent(mutex);
  return 0;
}

}  // namespace

int pthread_mutex_init(pthread_mutex_t* mutex, const void* /*attributes*/) {
  RAS1_FUNCTION(detail::kComponent);
  if (mutex == nullptr) QTH_FAIL(EINVAL);
  *mutex = nullptr;
  auto* block = static_cast<QTHT_MCB*>(std::calloc(1, sizeof(QTHT_MCB)));
  if (block == nullptr) QTH_FAIL(ENOMEM);
  std::memcpy(block->eye_catcher, "QTHT_MCB", sizeof block->eye_catcher);
  if (!MakeSystemMutex(&block->mutex)) {
    std::free(block);
    QTH_FAIL(EAGAIN);
  }
  *mutex = block;
  RAS1_RETURN(0);
}

int pthread_mutex_destroy(pthread_mutex_t* mutex) {
  RAS1_FUNCTION(detail::kComponent);
  if (mutex == nullptr || *mutex == nullptr) QTH_FAIL(EINVAL);
  QTHT_MCB* block = *mutex;
  *mutex = nullptr;
  // A mutex held by another thread cannot be closed: that thread would later
  // unlock freed memory. The block then stays allocated.
  int taken = TakeOver(&block->mutex, ::pthread_mutex_trylock(&block->mutex));
  if (taken != 0) QTH_FAIL(EAGAIN);
  // Drop the trylock's hold and every earlier one of the caller; the owner
  // check stops the loop once the caller holds it no more.
  while (::pthread_mutex_unlock(&block->mutex) == 0) {
  }
  if (::pthread_mutex_destroy(&block->mutex) != 0) QTH_FAIL(EAGAIN);
  std::free(block);
  RAS1_RETURN(0);
}

int pthread_mutex_lock(pthread_mutex_t* mutex) {
  RAS1_FUNCTION(detail::kComponent);
  if (mutex == nullptr || *mutex == nullptr) QTH_FAIL(EINVAL);
  ::pthread_mutex_t* system = &(*mutex)->mutex;
  int result = TakeOver(system, ::pthread_mutex_lock(system));
  if (result != 0) {
    RAS1_TRACE(detail::kTraceError, "QTH_LockMutex(0x%X)\n", static_cast<unsigned>(result));
    QTH_FAIL(EAGAIN);
  }
  RAS1_RETURN(0);
}

int pthread_mutex_trylock(pthread_mutex_t* mutex) {
  RAS1_FUNCTION(detail::kComponent);
  if (mutex == nullptr || *mutex == nullptr) QTH_FAIL(EINVAL);
  ::pthread_mutex_t* system = &(*mutex)->mutex;
  if (TakeOver(system, ::pthread_mutex_trylock(system)) != 0) {
    QTH_FAIL(EBUSY);
  }
  RAS1_RETURN(0);
}

int pthread_mutex_unlock(pthread_mutex_t* mutex) {
  RAS1_FUNCTION(detail::kComponent);
  if (mutex == nullptr || *mutex == nullptr) QTH_FAIL(EINVAL);
  if (::pthread_mutex_unlock(&(*mutex)->mutex) != 0) QTH_FAIL(EAGAIN);
  RAS1_RETURN(0);
}

}  // namespace qth
