#include "engine_thread.h"

#include <utility>

namespace fake_engine {

EngineThread::EngineThread() : thread_([this] { Loop(); }) {}

EngineThread::~EngineThread() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void EngineThread::Run(std::function<void()> work) {
  if (std::this_thread::get_id() == thread_.get_id()) {
    work();  // a callback that asks for another: waiting for itself would never end
    return;
  }
  auto job = std::make_shared<Job>();
  job->work = std::move(work);
  std::unique_lock<std::mutex> lock(mutex_);
  jobs_.push_back(job);
  changed_.notify_all();
  changed_.wait(lock, [&] { return job->done; });
}

void EngineThread::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopping, and every request answered
    std::shared_ptr<Job> job = jobs_.front();
    jobs_.pop_front();
    lock.unlock();  // the callback may take its own locks and ask for other jobs' results
    job->work();
    lock.lock();
    job->done = true;
    changed_.notify_all();
  }
}

}  // namespace fake_engine
