// The thread pool: order, concurrency bound, statistics and queued jobs at destruction.
#include "gnxhost_runtime/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using gnxhost::ThreadPool;
using gnxhost::ThreadPoolJob;

// Jobs that record their start and wait until the test lets them end.
struct Gate {
  // Guards the fields below. Jobs change them on worker threads while the test reads them from its
  // own, and both sides sleep on the same condition variable.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> started;
  // released is a stock of permits, not a flag: a finishing job takes one away, so permits given
  // before a job starts still count for it.
  int running = 0, most_running = 0, released = 0, ran = 0, destroyed = 0;

  // Returns false when ten seconds pass before enough jobs have started, which the tests turn into
  // a failed assertion.
  bool WaitForStarted(size_t count) {
    std::unique_lock<std::mutex> hold(mutex);
    return changed.wait_for(hold, std::chrono::seconds(10), [&] { return started.size() >= count; });
  }
  bool WaitForRan(int count) {
    std::unique_lock<std::mutex> hold(mutex);
    return changed.wait_for(hold, std::chrono::seconds(10), [&] { return ran >= count; });
  }
  void Release(int count) {
    std::lock_guard<std::mutex> hold(mutex);
    released += count;
    changed.notify_all();
  }
};

class GatedJob : public ThreadPoolJob {
 public:
  GatedJob(Gate* gate, int id) : gate_(gate), id_(id) {}
  // Counts the job's end whether or not it ever ran, which is how the last pool test tells dropped
  // jobs from leaked ones.
  ~GatedJob() override {
    std::lock_guard<std::mutex> hold(gate_->mutex);
    ++gate_->destroyed;
  }
  void execute() override {
    std::unique_lock<std::mutex> hold(gate_->mutex);
    gate_->started.push_back(id_);
    // The increment and the comparison happen under the gate's mutex, so most_running is the true
    // peak of jobs inside execute at one time.
    gate_->most_running = std::max(gate_->most_running, ++gate_->running);
    gate_->changed.notify_all();
    // Waiting gives up the mutex, so other workers can enter execute and be counted while this job
    // is held.
    gate_->changed.wait(hold, [&] { return gate_->released > 0; });
    --gate_->released;
    --gate_->running;
    ++gate_->ran;
    gate_->changed.notify_all();
  }

 private:
  Gate* gate_;
  int id_;
};

TEST(ThreadPool, RunsAtMostItsSizeAtOnceInSubmissionOrder) {
  Gate gate;
  {
    ThreadPool pool(3);
    for (int id = 1; id <= 5; ++id) pool.submitJob(std::make_unique<GatedJob>(&gate, id));
    ASSERT_TRUE(gate.WaitForStarted(3));
    // Gives a fourth job time to start if the pool wrongly let it; without the pause the check
    // below could pass too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    {
      std::lock_guard<std::mutex> hold(gate.mutex);
      EXPECT_EQ(3u, gate.started.size()) << "only the pool's size runs at once";
    }
    // Three permits free the held jobs, and the other two are waiting when jobs 4 and 5 arrive.
    gate.Release(5);
    ASSERT_TRUE(gate.WaitForRan(5));
    EXPECT_EQ(gate.started.size(), 5u);
    // The first three in any order (they start together), then 4 and 5.
    std::vector<int> first(gate.started.begin(), gate.started.begin() + 3);
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<int>{1, 2, 3}));
    std::vector<int> rest(gate.started.begin() + 3, gate.started.end());
    std::sort(rest.begin(), rest.end());
    EXPECT_EQ(rest, (std::vector<int>{4, 5}));
    EXPECT_EQ(3, gate.most_running);

    // Statistics once every job has ended (the count is taken after a job is destroyed).
    gnxhost::ThreadPoolStatistics stats;
    // ran rises inside execute, before the pool counts the job, so the statistics are polled for
    // up to 100 x 10 ms.
    for (int i = 0; i < 100; ++i) {
      stats = pool.statistics();
      if (stats.total_jobs == 5) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(5, stats.total_jobs);
    EXPECT_EQ(3, stats.threads);
    EXPECT_EQ(0, stats.active_threads);
    EXPECT_EQ(0, stats.queue_length);
    // With three jobs held, 4 and 5 had to wait together, so the queue reached at least two.
    EXPECT_GE(stats.maximum_queue_length, 2);
    EXPECT_EQ(3, stats.maximum_active_threads);
    EXPECT_LE(stats.minimum_active_threads, 3);
    EXPECT_GE(stats.average_job_wait, 0);
  }
  // Read after the pool's scope has closed, when no worker is left to change the count.
  EXPECT_EQ(5, gate.destroyed);
}

TEST(ThreadPool, ABatchIsQueuedFromItsEnd) {
  Gate gate;
  ThreadPool pool(1);
  // Hold the one worker so the whole batch queues behind it.
  pool.submitJob(std::make_unique<GatedJob>(&gate, 0));
  ASSERT_TRUE(gate.WaitForStarted(1));
  std::vector<std::unique_ptr<ThreadPoolJob>> batch;
  for (int id = 1; id <= 3; ++id) batch.push_back(std::make_unique<GatedJob>(&gate, id));
  pool.submitJobs(batch);
  EXPECT_TRUE(batch.empty());
  gate.Release(4);
  ASSERT_TRUE(gate.WaitForRan(4));
  // The batch 1, 2, 3 runs as 3, 2, 1, behind job 0, which already held the worker.
  EXPECT_EQ(gate.started, (std::vector<int>{0, 3, 2, 1}));
}

TEST(ThreadPool, TheFirstJobSetsEveryAverage) {
  Gate gate;
  ThreadPool pool(2);
  pool.submitJob(std::make_unique<GatedJob>(&gate, 1));
  gate.Release(1);
  ASSERT_TRUE(gate.WaitForRan(1));
  gnxhost::ThreadPoolStatistics stats = pool.statistics();
  // A single sample must become the average itself, not be blended with a starting value.
  EXPECT_EQ(1.0, stats.average_active_threads);
  EXPECT_EQ(1.0, stats.average_queue_length);
  EXPECT_EQ(1, stats.minimum_queue_length);
  EXPECT_EQ(1, stats.minimum_active_threads);
}

TEST(ThreadPool, DestructionDropsQueuedJobsUnrunAndJoinsItsWorkers) {
  Gate gate;
  std::thread release;
  {
    ThreadPool pool(1);
    pool.submitJob(std::make_unique<GatedJob>(&gate, 1));
    ASSERT_TRUE(gate.WaitForStarted(1));
    pool.submitJob(std::make_unique<GatedJob>(&gate, 2));
    pool.submitJob(std::make_unique<GatedJob>(&gate, 3));
    // The running job ends while the pool is going away.
    release = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      gate.Release(1);
    });
  }
  release.join();
  EXPECT_EQ(1, gate.ran);
  EXPECT_EQ(3, gate.destroyed);
  EXPECT_EQ(gate.started, (std::vector<int>{1}));
}

struct AverageCase {
  double average;
  int64_t n;
  double x, expected;
};

TEST(ThreadPool, RunningAverage) {
  // A negative average or n = 0 means no history, and x is the result. Otherwise x is weighed in:
  // (2 x 1 + 4) / 2 = 3 and (3 x 3 + 7) / 4 = 4.
  const AverageCase cases[] = {{-1, 0, 5, 5}, {-1, 3, 5, 5}, {2, 0, 7, 7}, {2, 1, 4, 3}, {3, 3, 7, 4}};
  for (const AverageCase& c : cases)
    EXPECT_DOUBLE_EQ(c.expected, gnxhost::runningAverage(c.average, c.n, c.x)) << c.average << " " << c.n;
}

}  // namespace
