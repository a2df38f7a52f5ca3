#include "qysware/work_queue.h"

#include <cstdlib>
#include <memory>

#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "qfn/settings.h"
#include "qys/settings.h"

namespace {

constexpr int kNoQueue = 222;
constexpr int kFull = 223;
constexpr int kStopping = 224;

// Set before the listener starts and cleared only at shutdown.
std::unique_ptr<WorkQueue> TheWorkQueue;

}  // namespace

WorkQueue::WorkQueue(int32_t workers, Routine routine, int32_t stackSize, int32_t maxLength,
                     const char* name, bool statistics)
    : routine_(routine),
      stackSize_(stackSize),
      maxLength_(maxLength),
      name_(name != nullptr ? name : ""),
      statistics_(statistics) {
  for (int32_t i = 0; i < workers; ++i) initThread();
}

WorkQueue::~WorkQueue() {
  // Workers still running would use a queue that is gone: a delete without a stop stops it.
  stop(true);
}

void WorkQueue::initThread() {
  RAS1_DECLARE("QYS");
  try {
    workers_.emplace_back([this] { worker(); });
  } catch (const std::system_error& error) {
    RAS1_TRACE(0x80, "errno %s\n", error.what());
    return;
  }
  RAS1_TRACE(0x10, "Worker thread with thread id %d initialized for the work queue named %s.",
             static_cast<int>(workers_.size()), name_.c_str());
}

int WorkQueue::queue(void* request) {
  RAS1_DECLARE("QYS");
  if (request == nullptr) {
    RAS1_TRACE(0x01, "The work request passed to the work queue was NULL.");
    return 3;
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (stopping_) {
      RAS1_TRACE(0x10,
                 "The work queue named %s is stopping and cannot take any more work requests.",
                 name_.c_str());
      return 2;
    }
    requests_.push_back(request);
    if (statistics_ && maxLength_ > 0 && requests_.size() > static_cast<size_t>(maxLength_))
      ++overLimit_;
    queued_ = nextTotal(queued_);
  }
  work_.notify_one();
  RAS1_TRACE(0x01, "The work request passed to the work queue named %s was queued successfully.",
             name_.c_str());
  return 0;
}

int WorkQueue::canQueue() {
  RAS1_DECLARE("QYS");
  std::lock_guard<std::mutex> hold(lock_);
  if (stopping_) {
    RAS1_TRACE(0x01, "The work queue named %s is stopping and cannot take any more work requests.",
               name_.c_str());
    return 2;
  }
  if (maxLength_ > 0 && requests_.size() > static_cast<size_t>(maxLength_)) {
    RAS1_TRACE(0x01, "The work queue named %s is full.", name_.c_str());
    ++full_;
    return 1;
  }
  RAS1_TRACE(0x01, "The work queue named %s is accepting work.", name_.c_str());
  return 0;
}

void WorkQueue::suspend(int flag) {
  RAS1_DECLARE("QYS");
  bool suspending = flag != 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (suspended_ == suspending) {
      RAS1_TRACE(0x10,
                 "An attempt was made to place the work queue named %s into a state that it was "
                 "already in.",
                 name_.c_str());
      return;
    }
    if (stopping_ && suspending) {
      RAS1_TRACE(0x10, "The work queue named %s is stopping and cannot be suspended.",
                 name_.c_str());
      return;
    }
    suspended_ = suspending;
    if (suspending) ++suspends_;
  }
  if (suspending) {
    RAS1_TRACE(0x10,
               "Signaling all worker threads to stop waiting for additional work from the work "
               "queue named %s and then suspend.",
               name_.c_str());
    work_.notify_all();
  } else {
    RAS1_TRACE(0x10, "Signaling all worker threads to resume work on the work queue named %s.",
               name_.c_str());
    resume_.notify_all();
  }
}

void WorkQueue::stop(bool forced) {
  RAS1_DECLARE("QYS");
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (stopping_) {
      RAS1_TRACE(0x10,
                 "The work queue named is already stopping. Additional attempts to stop the queue "
                 "will be ignored.");
      return;
    }
    RAS1_TRACE(0x10, "Attempting to stop the work queue named %s.", name_.c_str());
    stopping_ = true;
    if (forced) {
      forced_ = true;
      RAS1_TRACE(0x10, "Forcing the queue named %s to stop before queue work is processed.",
                 name_.c_str());
    }
  }
  suspend(0);
  work_.notify_all();
  for (size_t i = 0; i < workers_.size(); ++i) {
    if (!workers_[i].joinable()) continue;
    workers_[i].join();
    RAS1_TRACE(0x10, "Thread with thread id %d was joined successfully.", static_cast<int>(i + 1));
  }
  RAS1_TRACE(0x10, "The work queue named %s has been stopped.", name_.c_str());
}

void WorkQueue::worker() {
  RAS1_DECLARE("QYS");
  for (;;) {
    void* request = nullptr;
    {
      std::unique_lock<std::mutex> hold(lock_);
      for (;;) {
        resume_.wait(hold, [this] { return !suspended_; });
        if (!requests_.empty() || stopping_) break;
        work_.wait(hold);
      }
      if (requests_.empty() || forced_) break;
      request = requests_.front();
      requests_.pop_front();
      processed_ = nextTotal(processed_);
    }
    if (routine_ != nullptr) routine_(request);
  }
  RAS1_TRACE(0x10, "Worker thread with thread id %d is exiting.", 0);
}

WorkQueueTotals WorkQueue::getStatistics() {
  std::lock_guard<std::mutex> hold(lock_);
  WorkQueueTotals totals;
  totals.maxLength = maxLength_;
  totals.currentLength = static_cast<int32_t>(requests_.size());
  totals.queued = static_cast<int32_t>(queued_);
  totals.processed = static_cast<int32_t>(processed_);
  totals.full = static_cast<int32_t>(full_);
  totals.overLimit = static_cast<int32_t>(overLimit_);
  totals.suspends = static_cast<int32_t>(suspends_);
  return totals;
}

int initWorkQueue(WorkQueue::Routine routine) {
  if (TheWorkQueue) return 0;
  int32_t length = TheGlobalParms != nullptr ? TheGlobalParms->getQueueLength() : 1000;
  int32_t threads = TheGlobalParms != nullptr ? TheGlobalParms->getExportThreads() : 10;
  // Stored with the queue; the workers take the thread layer's default stack.
  constexpr qfn::IntSetting kStackSize{"QYS_STACK_SIZE", 512, 1, 1048576,
                                       "stack size of the work queue's threads"};
  const auto stackSize = static_cast<int32_t>(qfn::ReadSetting(kStackSize));
  TheWorkQueue.reset(new (std::nothrow)
                         WorkQueue(threads, routine, stackSize, length, "QYS_WORK_QUEUE", true));
  return TheWorkQueue ? 0 : 3;
}

WorkQueueTotals CurrentWorkQueueStatistics() {
  return TheWorkQueue ? TheWorkQueue->getStatistics() : WorkQueueTotals{};
}

extern "C" {

int WQ_Initialized() { return TheWorkQueue ? 0 : kNoQueue; }

int WQ_CanQueue() {
  if (!TheWorkQueue) return kNoQueue;
  switch (TheWorkQueue->canQueue()) {
    case 0:
      return 0;
    case 1:
      return kFull;
    case 2:
      return kStopping;
    default:
      return 4;
  }
}

int WQ_Queue(void* request) {
  if (!TheWorkQueue) return kNoQueue;
  switch (TheWorkQueue->queue(request)) {
    case 0:
      return 0;
    case 2:
      return kStopping;
    case 3:
      return 1;
    default:
      return 4;
  }
}

int WQ_Suspend() {
  if (!TheWorkQueue) return kNoQueue;
  TheWorkQueue->suspend(1);
  return 0;
}

int WQ_Resume() {
  if (!TheWorkQueue) return kNoQueue;
  TheWorkQueue->suspend(0);
  return 0;
}

int WQ_Stop(unsigned char forced) {
  if (!TheWorkQueue) return kNoQueue;
  TheWorkQueue->stop(forced != 0);
  return 0;
}

int WQ_Delete() {
  if (!TheWorkQueue) return kNoQueue;
  TheWorkQueue->stop(true);
  TheWorkQueue.reset();
  return 0;
}

}  // extern "C"
