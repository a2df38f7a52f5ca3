#include "ping_runner.h"

#include <utility>
#include <vector>

namespace qlbreq::monitor {

bool PingRunner::Start(const void* key, std::function<void()> ping, std::function<void()> after) {
  std::unique_lock<std::mutex> lock(mutex_);
  Reap(lock);
  size_t inFlight = 0;
  for (const Job& job : jobs_) {
    if (!job.pinging) continue;
    if (job.key == key) return false;
    ++inFlight;
  }
  if (inFlight >= maxInFlight_) return false;
  Job& job = jobs_.emplace_back();
  job.key = key;
  Job* own = &job;
  job.thread = std::thread([this, own, ping = std::move(ping), after = std::move(after)] {
    ping();
    {
      std::lock_guard<std::mutex> free(mutex_);
      own->pinging = false;
    }
    after();
    std::lock_guard<std::mutex> done(mutex_);
    own->done = true;
  });
  return true;
}

bool PingRunner::Busy(const void* key) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Job& job : jobs_)
    if (job.pinging && job.key == key) return true;
  return false;
}

// Joined outside the lock: an ending thread takes it to say it is done.
void PingRunner::Reap(std::unique_lock<std::mutex>& lock) {
  std::vector<std::thread> ended;
  for (auto job = jobs_.begin(); job != jobs_.end();) {
    if (!job->done) {
      ++job;
      continue;
    }
    ended.push_back(std::move(job->thread));
    job = jobs_.erase(job);
  }
  if (ended.empty()) return;
  lock.unlock();
  for (std::thread& thread : ended) thread.join();
  lock.lock();
}

void PingRunner::JoinAll() {
  std::list<Job> all;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    all.splice(all.end(), jobs_);
  }
  for (Job& job : all)
    if (job.thread.joinable()) job.thread.join();
}

}  // namespace qlbreq::monitor
