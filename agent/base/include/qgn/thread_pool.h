// A fixed-size pool of worker threads taking jobs from one first-in first-out queue.
#pragma once

#include <cstdint>

#include "qgn/containers.h"
#include "qth/pthread.h"

class ThreadPool {
 public:
  using Job = void (*)(void* argument);

  // threads 0: every job runs at once on the submitting thread.
  explicit ThreadPool(int threads);
  virtual ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // 0; VEXO_STATUS_NO_STORAGE when no task could be made. After Done, jobs are dropped.
  uint32_t Submit(Job job, void* argument);
  void Done();

 private:
  static void* Worker(void* self);
  void Run();
  void Clear();  // the caller holds the mutex

  LinkedList queue_;
  qth::pthread_t* threads_ = nullptr;
  qth::pthread_cond_t condition_ = 0;
  qth::pthread_mutex_t mutex_ = nullptr;
  uint16_t count_ = 0;
  uint16_t done_ = 0;
  uint16_t requested_ = 0;
};
