// The framework's locks.
#include "qgn/locks.h"

#include "qgn/containers.h"
#include "qgn/ffdc.h"
#include "qgn/framework.h"

// ---- Vexo_Lock ----------------------------------------------------------------------------

Vexo_Lock::Vexo_Lock() { InitLock(); }

Vexo_Lock::~Vexo_Lock() { BSS1_DestroyLock(&lock_); }

void Vexo_Lock::InitLock() {
  BSS1_InitializeLock(&lock_);
  // The first lock of the process sets the framework up.
  Novem_InitializeFramework();
}

void Vexo_Lock::Lock() { BSS1_GetLock(&lock_); }
void Vexo_Lock::Unlock() { BSS1_ReleaseLock(&lock_); }

void* Vexo_Lock::operator new(size_t) {
  Novem_EnsureFramework();
  void* block = Novem_LockPool()->alloc();
  if (block == nullptr) VEXO_THROW(VEXO_STATUS_NO_STORAGE);
  return block;
}

void Vexo_Lock::operator delete(void* block) {
  if (block != nullptr) Novem_LockPool()->unalloc(block);
}

// ---- Vexo_RWLock --------------------------------------------------------------------------

Vexo_RWLock::Vexo_RWLock(int mode) {
  qth::pthread_mutex_init(&mutex_, nullptr);
  qth::pthread_cond_init(&readers_, nullptr);
  qth::pthread_cond_init(&writers_, nullptr);
  if (mode == 1) GetReaderLock();
  if (mode == 2) GetWriterLock();
}

Vexo_RWLock::~Vexo_RWLock() {
  qth::pthread_cond_destroy(&readers_);
  qth::pthread_cond_destroy(&writers_);
  qth::pthread_mutex_destroy(&mutex_);
}

void Vexo_RWLock::ReaderCleanup(void* self) {
  qth::pthread_mutex_unlock(&static_cast<Vexo_RWLock*>(self)->mutex_);
}

void Vexo_RWLock::WriterCleanup(void* self) {
  auto* lock = static_cast<Vexo_RWLock*>(self);
  lock->WriterLeft();
  qth::pthread_mutex_unlock(&lock->mutex_);
}

// A writer leaves the waiting group; the last one lets waiting readers in again.
void Vexo_RWLock::WriterLeft() {
  --waitingWriters_;
  if (waitingWriters_ == 0 && state_ >= 0) qth::pthread_cond_broadcast(&readers_);
}

void Vexo_RWLock::GetReaderLock() {
  qth::pthread_mutex_lock(&mutex_);
  (qth::pthread_cleanup_push)(ReaderCleanup, this);
  while (state_ < 0) qth::pthread_cond_wait(&readers_, &mutex_);
  ++state_;
  (qth::pthread_cleanup_pop)(0);
  qth::pthread_mutex_unlock(&mutex_);
}

void Vexo_RWLock::ReleaseReaderLock() {
  qth::pthread_mutex_lock(&mutex_);
  if (--state_ == 0) qth::pthread_cond_signal(&writers_);
  qth::pthread_mutex_unlock(&mutex_);
}

void Vexo_RWLock::GetWriterLock() {
  qth::pthread_mutex_lock(&mutex_);
  ++waitingWriters_;
  (qth::pthread_cleanup_push)(WriterCleanup, this);
  while (state_ != 0) qth::pthread_cond_wait(&writers_, &mutex_);
  state_ = -1;
  (qth::pthread_cleanup_pop)(0);
  WriterLeft();
  qth::pthread_mutex_unlock(&mutex_);
}

void Vexo_RWLock::ReleaseWriterLock() {
  qth::pthread_mutex_lock(&mutex_);
  state_ = 0;
  if (waitingWriters_ > 0) {
    qth::pthread_cond_signal(&writers_);
  } else {
    qth::pthread_cond_broadcast(&readers_);
  }
  qth::pthread_mutex_unlock(&mutex_);
}

// ---- Vexo_RecursiveLock -------------------------------------------------------------------

Vexo_RecursiveLock::Vexo_RecursiveLock() {
  qth::pthread_mutex_init(&mutex_, nullptr);
  qth::pthread_cond_init(&condition_, nullptr);
}

Vexo_RecursiveLock::~Vexo_RecursiveLock() {
  qth::pthread_cond_destroy(&condition_);
  qth::pthread_mutex_destroy(&mutex_);
}

void Vexo_RecursiveLock::Lock() {
  qth::pthread_t self = qth::pthread_self();
  qth::pthread_mutex_lock(&mutex_);
  if (depth_ > 0 && owner_ == self) {
    ++depth_;
  } else {
    if (depth_ > 0) {
      ++waiters_;
      while (depth_ > 0) qth::pthread_cond_wait(&condition_, &mutex_);
      --waiters_;
    }
    owner_ = self;
    depth_ = 1;
  }
  qth::pthread_mutex_unlock(&mutex_);
}

void Vexo_RecursiveLock::Unlock() {
  qth::pthread_mutex_lock(&mutex_);
  if (depth_ > 0 && --depth_ == 0 && waiters_ > 0) qth::pthread_cond_signal(&condition_);
  qth::pthread_mutex_unlock(&mutex_);
}

// ---- Pools ----------------------------------------------------------------------------------

Vexo_LockPool::Vexo_LockPool(short size) : size_(size) {
  VEXO_INVARIANT(size >= 1);
  locks_ = new Vexo_Lock[size];
}

Vexo_LockPool::~Vexo_LockPool() { delete[] locks_; }

Vexo_Lock* Vexo_LockPool::AcquireLock() {
  Vexo_LockMutex guard(&guard_);
  next_ = static_cast<short>((next_ + 1) % size_);
  return &locks_[next_];
}

Vexo_RecursiveLockPool::Vexo_RecursiveLockPool(short size) : size_(size) {
  VEXO_INVARIANT(size >= 1);
  locks_ = new Vexo_RecursiveLock[size];
}

Vexo_RecursiveLockPool::~Vexo_RecursiveLockPool() { delete[] locks_; }

Vexo_RecursiveLock* Vexo_RecursiveLockPool::AcquireLock() {
  Vexo_LockMutex guard(&guard_);
  next_ = static_cast<short>((next_ + 1) % size_);
  return &locks_[next_];
}
