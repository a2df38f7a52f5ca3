// The thread pool: inline mode, queue order, and jobs dropped after Done.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "qgn/thread_pool.h"

namespace {

using namespace std::chrono_literals;

struct Log {
  std::mutex mutex;
  std::vector<int> order;
  std::atomic<int> count{0};
};

struct Job {
  Log* log;
  int number;
};

void Record(void* argument) {
  auto* job = static_cast<Job*>(argument);
  {
    std::lock_guard<std::mutex> guard(job->log->mutex);
    job->log->order.push_back(job->number);
  }
  ++job->log->count;
}

TEST(ThreadPool, WithoutThreadsJobsRunBeforeSubmitReturns) {
  Log log;
  ThreadPool pool(0);
  Job job{&log, 1};
  EXPECT_EQ(pool.Submit(Record, &job), 0u);
  EXPECT_EQ(log.count.load(), 1);
}

TEST(ThreadPool, OneWorkerRunsJobsInOrder) {
  Log log;
  std::vector<Job> jobs;
  for (int i = 0; i < 50; ++i) jobs.push_back(Job{&log, i});
  {
    ThreadPool pool(1);
    for (Job& job : jobs) pool.Submit(Record, &job);
    for (int i = 0; i < 500 && log.count < 50; ++i) std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(log.order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(log.order[static_cast<size_t>(i)], i);
}

TEST(ThreadPool, ManyWorkersRunEveryJobOnce) {
  Log log;
  std::vector<Job> jobs;
  for (int i = 0; i < 400; ++i) jobs.push_back(Job{&log, i});
  {
    ThreadPool pool(4);
    std::vector<std::thread> submitters;
    for (int t = 0; t < 4; ++t) {
      submitters.emplace_back([&, t] {
        for (int i = t; i < 400; i += 4) pool.Submit(Record, &jobs[static_cast<size_t>(i)]);
      });
    }
    for (auto& s : submitters) s.join();
    for (int i = 0; i < 1000 && log.count < 400; ++i) std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(log.count.load(), 400);
}

TEST(ThreadPool, JobsAfterDoneAreDropped) {
  Log log;
  Job job{&log, 1};
  {
    ThreadPool pool(2);
    pool.Done();
    EXPECT_EQ(pool.Submit(Record, &job), 0u);
  }
  EXPECT_EQ(log.count.load(), 0);
}

}  // namespace
