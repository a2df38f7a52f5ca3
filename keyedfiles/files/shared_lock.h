// The lock of what the store's readers only read while its writers change it (the block
// pool, a file's tree, a database, a keyed file's open state): many readers hold it at
// once, a writer alone. A writer that waits holds new readers back, so that a stream of
// reads never keeps a change waiting. It fits std::lock_guard and std::unique_lock (the
// writer's side) and std::shared_lock (the readers'). Not recursive on either side: a
// thread that holds it never asks for it again, for reading either (a writer waiting
// in between would hold it back for ever).
#pragma once

#include <pthread.h>

namespace qbsfiles {

class SharedLock {
 public:
  SharedLock() {
    pthread_rwlockattr_t attributes;
    pthread_rwlockattr_init(&attributes);
    pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    pthread_rwlock_init(&lock_, &attributes);
    pthread_rwlockattr_destroy(&attributes);
  }
  ~SharedLock() { pthread_rwlock_destroy(&lock_); }
  SharedLock(const SharedLock&) = delete;
  SharedLock& operator=(const SharedLock&) = delete;

  void lock() { pthread_rwlock_wrlock(&lock_); }
  bool try_lock() { return pthread_rwlock_trywrlock(&lock_) == 0; }
  void unlock() { pthread_rwlock_unlock(&lock_); }
  void lock_shared() { pthread_rwlock_rdlock(&lock_); }
  bool try_lock_shared() { return pthread_rwlock_tryrdlock(&lock_) == 0; }
  void unlock_shared() { pthread_rwlock_unlock(&lock_); }

 private:
  pthread_rwlock_t lock_;
};

}  // namespace qbsfiles
