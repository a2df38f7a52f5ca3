// A fixed number of worker threads serving a first-in-first-out queue of jobs, with the
// statistics the thread pool status table reports; and the job that collects one query
// class in the background.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gnxhost {

class ZJClientClass;

class ThreadPoolJob {
 public:
  virtual ~ThreadPoolJob() = default;
  virtual void execute() = 0;
  virtual void setTimeOnQueue(int64_t seconds, int64_t nanoseconds) {
    queued_seconds_ = seconds;
    queued_nanoseconds_ = nanoseconds;
  }
  double timeOnQueue() const { return static_cast<double>(queued_seconds_) + queued_nanoseconds_ / 1e9; }

 private:
  int64_t queued_seconds_ = 0;
  int64_t queued_nanoseconds_ = 0;
};

struct ThreadPoolStatistics {
  int32_t threads = 0;
  int32_t active_threads = 0;
  int64_t total_jobs = 0;
  double average_active_threads = -1;
  int32_t minimum_active_threads = 0;
  int32_t maximum_active_threads = 0;
  int32_t queue_length = 0;
  double average_queue_length = -1;
  int32_t minimum_queue_length = 0;
  int32_t maximum_queue_length = 0;
  double average_job_wait = -1;  // seconds
};

class ThreadPool {
 public:
  explicit ThreadPool(int32_t size);
  // Stops the workers once their running jobs end, joins them, and destroys the jobs
  // still queued without running them.
  virtual ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void submitJob(std::unique_ptr<ThreadPoolJob> job);
  // Queues the list's jobs from its end (reverse list order) and wakes every worker.
  void submitJobs(std::vector<std::unique_ptr<ThreadPoolJob>>& jobs);
  ThreadPoolStatistics statistics();

 private:
  void workerLoop();

  std::mutex mutex_;
  std::condition_variable work_;
  std::deque<std::unique_ptr<ThreadPoolJob>> queue_;
  bool stopping_ = false;
  ThreadPoolStatistics stats_;
  std::vector<std::thread> workers_;
};

// Collects one query class; marks the class queued while it waits.
class CollectDataJob : public ThreadPoolJob {
 public:
  CollectDataJob(ZJClientClass* query_class, const char* request_id);
  void setIfNeeded(bool flag) { if_needed_ = flag; }
  void setTimeOnQueue(int64_t seconds, int64_t nanoseconds) override;
  void execute() override;

 private:
  ZJClientClass* query_class_;  // not owned
  std::string request_id_;
  bool if_needed_ = false;
};

// The running average of x after n earlier values.
double runningAverage(double average, int64_t n, double x);

}  // namespace gnxhost
