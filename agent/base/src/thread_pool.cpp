// Worker threads over one queue of tasks.
#include "qgn/thread_pool.h"

#include <cerrno>
#include <new>

#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "qgn/ffdc.h"

namespace {

struct ThreadTask {
  ThreadPool::Job job;
  void* argument;
  void* reserved;
};

int32_t g_taskGate = 0;
MemPool* g_taskPool = nullptr;

void ThreadTask_InitializeClass(void*) {
  g_taskPool = new (std::nothrow) MemPool(sizeof(ThreadTask), 20);
  if (g_taskPool == nullptr) VEXO_THROW(VEXO_STATUS_NO_STORAGE);
}

ThreadTask* NewTask(ThreadPool::Job job, void* argument) {
  auto* task = static_cast<ThreadTask*>(g_taskPool->alloc());
  if (task != nullptr) *task = ThreadTask{job, argument, nullptr};
  return task;
}

void DiscardTask(void* task) { g_taskPool->unalloc(task); }

}  // namespace

ThreadPool::ThreadPool(int threads) : queue_(nullptr, nullptr) {
  RAS1_DECLARE("QGN");
  BSS1_InitializeOnce(&g_taskGate, ThreadTask_InitializeClass, nullptr, __FILE__, __LINE__);
  qth::pthread_mutex_init(&mutex_, nullptr);
  qth::pthread_cond_init(&condition_, nullptr);
  if (threads <= 0) return;
  threads_ = new (std::nothrow) qth::pthread_t[threads]();
  if (threads_ == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Unable to allocate thread storage, going to single thread mode.");
    return;
  }
  requested_ = static_cast<uint16_t>(threads);
  count_ = requested_;
  for (int i = 0; i < threads; ++i) {
    if (qth::pthread_create(&threads_[i], nullptr, Worker, this) != 0) {
      RAS1_TRACE(RAS1_ERROR, "Unable to create thread %d of %d, status = %d", i, threads, errno);
      threads_[i] = 0;
    }
  }
}

ThreadPool::~ThreadPool() {
  Done();
  qth::pthread_t self = qth::pthread_self();
  for (uint16_t i = 0; threads_ != nullptr && i < requested_; ++i) {
    if (threads_[i] != 0 && threads_[i] != self) qth::pthread_join(threads_[i], nullptr);
  }
  qth::pthread_mutex_lock(&mutex_);
  Clear();
  qth::pthread_mutex_unlock(&mutex_);
  delete[] threads_;
  qth::pthread_cond_destroy(&condition_);
  qth::pthread_mutex_destroy(&mutex_);
}

uint32_t ThreadPool::Submit(Job job, void* argument) {
  if (requested_ == 0) {
    job(argument);
    return 0;
  }
  ThreadTask* task = NewTask(job, argument);
  if (task == nullptr) {
    vexo_ras_no_throw_sa(static_cast<int>(VEXO_STATUS_NO_STORAGE), __FILE__, __LINE__);
    return VEXO_STATUS_NO_STORAGE;
  }
  qth::pthread_mutex_lock(&mutex_);
  if (done_ != 0 || queue_.AppendEntry(task) != 0) {
    DiscardTask(task);
  } else {
    qth::pthread_cond_signal(&condition_);
  }
  qth::pthread_mutex_unlock(&mutex_);
  return 0;
}

void ThreadPool::Done() {
  RAS1_DECLARE("QGN");
  RAS1_TRACE(RAS1_DETAIL, "Done called for object @%p", static_cast<void*>(this));
  qth::pthread_mutex_lock(&mutex_);
  done_ = 1;
  qth::pthread_cond_broadcast(&condition_);
  qth::pthread_mutex_unlock(&mutex_);
}

void ThreadPool::Clear() {
  RAS1_DECLARE("QGN");
  RAS1_TRACE(RAS1_DETAIL, "Clearing %d requests from the queue.", queue_.NumEntries());
  while (void* task = queue_.RemoveFirst()) DiscardTask(task);
}

void* ThreadPool::Worker(void* self) {
  static_cast<ThreadPool*>(self)->Run();
  return nullptr;
}

void ThreadPool::Run() {
  RAS1_DECLARE("QGN");
  RAS1_TRACE(RAS1_DETAIL, "starting thread, object @%p", static_cast<void*>(this));
  qth::pthread_mutex_lock(&mutex_);
  while (done_ == 0) {
    auto* task = static_cast<ThreadTask*>(queue_.RemoveFirst());
    if (task == nullptr) {
      qth::pthread_cond_wait(&condition_, &mutex_);
      continue;
    }
    qth::pthread_mutex_unlock(&mutex_);
    task->job(task->argument);
    DiscardTask(task);
    qth::pthread_yield();
    qth::pthread_mutex_lock(&mutex_);
  }
  --count_;
  RAS1_TRACE(RAS1_DETAIL, "Exiting thread, object @%p, thread count %d", static_cast<void*>(this),
             count_);
  qth::pthread_mutex_unlock(&mutex_);
}
