#include "gnxhost_runtime/thread_pool.h"

#include <algorithm>
#include <chrono>

#include "gnxhost_runtime/trace.h"
#include "gnxhost_runtime/zj_client_class.h"

namespace gnxhost {

namespace {

// Object type of an event-log list, which collects without the cache check.
constexpr int32_t kEventLogListType = 14;

double now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void nowParts(int64_t* seconds, int64_t* nanoseconds) {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  *seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  *nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() % 1000000000;
}

}  // namespace

double runningAverage(double average, int64_t n, double x) {
  if (average == -1 || n == 0) return x;
  double count = static_cast<double>(n);
  return (average + x / count) / (1 + 1 / count);
}

ThreadPool::ThreadPool(int32_t size) {
  GNX_TRACE_FUNCTION();
  stats_.threads = size;
  stats_.minimum_active_threads = size;
  stats_.minimum_queue_length = size;
  for (int32_t i = 0; i < size; ++i) {
    try {
      workers_.emplace_back([this] { workerLoop(); });
      GNX_TRACE(trace::kState, "Successfully started pool thread #%d\n", i);
    } catch (const std::system_error& e) {
      GNX_TRACE(trace::kError, "Failed to start pool thread #%d, rc = %d\n", i, e.code().value());
    }
  }
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  work_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void ThreadPool::submitJob(std::unique_ptr<ThreadPoolJob> job) {
  std::lock_guard<std::mutex> hold(mutex_);
  int64_t seconds, nanoseconds;
  nowParts(&seconds, &nanoseconds);
  job->setTimeOnQueue(seconds, nanoseconds);
  queue_.push_back(std::move(job));
  work_.notify_one();
}

void ThreadPool::submitJobs(std::vector<std::unique_ptr<ThreadPoolJob>>& jobs) {
  std::lock_guard<std::mutex> hold(mutex_);
  int64_t seconds, nanoseconds;
  nowParts(&seconds, &nanoseconds);
  while (!jobs.empty()) {
    jobs.back()->setTimeOnQueue(seconds, nanoseconds);
    queue_.push_back(std::move(jobs.back()));
    jobs.pop_back();
  }
  work_.notify_all();
}

ThreadPoolStatistics ThreadPool::statistics() {
  std::lock_guard<std::mutex> hold(mutex_);
  stats_.queue_length = static_cast<int32_t>(queue_.size());
  return stats_;
}

void ThreadPool::workerLoop() {
  GNX_TRACE_FUNCTION();
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    while (queue_.empty() && !stopping_) {
      GNX_TRACE(trace::kDetail, "There is no work on the queue, sleeping until needed\n");
      work_.wait(hold);
      GNX_TRACE(trace::kDetail, "Condition variable was signalled, waking up and checking for work\n");
    }
    if (stopping_) return;
    int32_t q = static_cast<int32_t>(queue_.size());
    GNX_TRACE(trace::kDetail, "There are %d jobs on the queue, taking the first one\n", q);
    std::unique_ptr<ThreadPoolJob> job = std::move(queue_.front());
    queue_.pop_front();

    int64_t n = stats_.total_jobs;
    ++stats_.active_threads;
    stats_.average_active_threads = runningAverage(stats_.average_active_threads, n, stats_.active_threads);
    stats_.minimum_active_threads = std::min(stats_.minimum_active_threads, stats_.active_threads);
    stats_.maximum_active_threads = std::max(stats_.maximum_active_threads, stats_.active_threads);
    stats_.average_queue_length = runningAverage(stats_.average_queue_length, n, q);
    stats_.minimum_queue_length = std::min(stats_.minimum_queue_length, q);
    stats_.maximum_queue_length = std::max(stats_.maximum_queue_length, q);
    stats_.average_job_wait = runningAverage(stats_.average_job_wait, n, now() - job->timeOnQueue());

    hold.unlock();
    GNX_TRACE(trace::kDetail, "Got job %p, executing\n", static_cast<void*>(job.get()));
    job->execute();
    job.reset();
    hold.lock();
    --stats_.active_threads;
    ++stats_.total_jobs;
  }
}

CollectDataJob::CollectDataJob(ZJClientClass* query_class, const char* request_id)
    : query_class_(query_class), request_id_(request_id != nullptr ? request_id : "") {}

void CollectDataJob::setTimeOnQueue(int64_t seconds, int64_t nanoseconds) {
  ThreadPoolJob::setTimeOnQueue(seconds, nanoseconds);
  query_class_->setOnThreadPoolQueue(true);
}

void CollectDataJob::execute() {
  void* context = request_id_.data();
  if (query_class_->getObjectType() == kEventLogListType) {
    query_class_->internalCollectData(context);
  } else if (if_needed_) {
    query_class_->collectDataIfNeeded(context);
  } else {
    query_class_->collectData(context);
  }
  query_class_->setOnThreadPoolQueue(false);
}

}  // namespace gnxhost
