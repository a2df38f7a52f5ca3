// The framework's locks: a plain lock, its scope guard, a reader/writer lock, a
// recursive lock and round-robin pools of locks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qfn/bss1.h"
#include "qth/pthread.h"

class Vexo_Lock {
 public:
  Vexo_Lock();
  ~Vexo_Lock();
  Vexo_Lock(const Vexo_Lock&) = delete;
  Vexo_Lock& operator=(const Vexo_Lock&) = delete;

  void InitLock();
  void Lock();
  void Unlock();

  // Blocks of the framework's lock pool.
  static void* operator new(size_t size);
  static void operator delete(void* block);

 private:
  BSS1_Lock lock_;
};

class Vexo_LockMutex {
 public:
  explicit Vexo_LockMutex(Vexo_Lock* lock) : lock_(lock) { lock_->Lock(); }
  ~Vexo_LockMutex() { lock_->Unlock(); }
  Vexo_LockMutex(const Vexo_LockMutex&) = delete;
  Vexo_LockMutex& operator=(const Vexo_LockMutex&) = delete;

 private:
  Vexo_Lock* lock_;
};

class Vexo_RWLock {
 public:
  explicit Vexo_RWLock(int mode = 0);
  ~Vexo_RWLock();
  Vexo_RWLock(const Vexo_RWLock&) = delete;
  Vexo_RWLock& operator=(const Vexo_RWLock&) = delete;

  void GetReaderLock();
  void ReleaseReaderLock();
  void GetWriterLock();
  void ReleaseWriterLock();

 private:
  static void ReaderCleanup(void* self);
  static void WriterCleanup(void* self);
  void WriterLeft();

  qth::pthread_cond_t readers_ = 0;
  qth::pthread_cond_t writers_ = 0;
  qth::pthread_mutex_t mutex_ = nullptr;
  int32_t state_ = 0;           // 0 free, n readers, -1 a writer
  int32_t waitingWriters_ = 0;  // writers inside GetWriterLock
};

class Vexo_RecursiveLock {
 public:
  Vexo_RecursiveLock();
  ~Vexo_RecursiveLock();
  Vexo_RecursiveLock(const Vexo_RecursiveLock&) = delete;
  Vexo_RecursiveLock& operator=(const Vexo_RecursiveLock&) = delete;

  void Lock();
  void Unlock();

 private:
  qth::pthread_mutex_t mutex_ = nullptr;
  qth::pthread_cond_t condition_ = 0;
  qth::pthread_t owner_ = 0;
  uint16_t depth_ = 0;    // 0: free
  uint16_t waiters_ = 0;
};

class Vexo_LockPool {
 public:
  explicit Vexo_LockPool(short size);
  ~Vexo_LockPool();
  Vexo_LockPool(const Vexo_LockPool&) = delete;
  Vexo_LockPool& operator=(const Vexo_LockPool&) = delete;
  // The next lock of the pool, round robin; not acquired.
  Vexo_Lock* AcquireLock();

 private:
  short size_;
  short next_ = 0;
  Vexo_Lock guard_;
  Vexo_Lock* locks_;
};

class Vexo_RecursiveLockPool {
 public:
  explicit Vexo_RecursiveLockPool(short size);
  ~Vexo_RecursiveLockPool();
  Vexo_RecursiveLockPool(const Vexo_RecursiveLockPool&) = delete;
  Vexo_RecursiveLockPool& operator=(const Vexo_RecursiveLockPool&) = delete;
  Vexo_RecursiveLock* AcquireLock();

 private:
  short size_;
  short next_ = 0;
  Vexo_Lock guard_;
  Vexo_RecursiveLock* locks_;
};
