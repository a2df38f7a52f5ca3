// The proxy's work queue: accepted export requests wait here in arrival order until one of
// a fixed set of worker threads runs the export routine on them. One process-wide queue,
// "QYS_WORK_QUEUE", reached from outside through the WQ_* calls.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qysware/self_statistics.h"

class WorkQueue {
 public:
  using Routine = void (*)(void* request);

  WorkQueue(int32_t workers, Routine routine, int32_t stackSize, int32_t maxLength,
            const char* name, bool statistics);
  // Neither stops the workers nor frees queued requests: stop first.
  ~WorkQueue();
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  // 0 queued, 2 stopping, 3 null request. The length limit is kept by canQueue only.
  int queue(void* request);
  // 0 accepting, 1 full (more than the maximum length waiting), 2 stopping.
  int canQueue();
  // 1 suspends, 0 resumes.
  void suspend(int flag);
  // Waits for every worker; unforced, the workers drain the queue first.
  void stop(bool forced);
  WorkQueueTotals getStatistics();

  // A total after one more: past 2147483647 the count goes on from 0.
  static uint32_t nextTotal(uint32_t total) { return (total + 1) & 0x7FFFFFFFu; }

 private:
  void initThread();
  void worker();

  Routine routine_;
  int32_t stackSize_;
  int32_t maxLength_;
  std::string name_;
  bool statistics_;
  std::deque<void*> requests_;
  std::vector<std::thread> workers_;
  std::mutex lock_;
  std::condition_variable work_;
  std::condition_variable resume_;
  bool suspended_ = false;
  bool stopping_ = false;
  bool forced_ = false;
  uint32_t queued_ = 0;
  uint32_t processed_ = 0;
  uint32_t full_ = 0;
  uint32_t overLimit_ = 0;
  uint32_t suspends_ = 0;
};

// Creates the process's queue once with the settings' length and worker count; 0, or 3
// when it cannot be made. The routine runs each request.
int initWorkQueue(WorkQueue::Routine routine);
// The process's queue's statistics; zeros without a queue.
WorkQueueTotals CurrentWorkQueueStatistics();

// Each answers 222 while no queue exists.
extern "C" {
int WQ_Initialized();
// 0 accepting, 223 full, 224 stopping.
int WQ_CanQueue();
// 0 queued, 224 stopping (the caller keeps the request), 1 null request.
int WQ_Queue(void* request);
int WQ_Suspend();
int WQ_Resume();
int WQ_Stop(unsigned char forced);
// A forced stop, then the queue is deleted.
int WQ_Delete();
}
