// The engine's own thread: the callbacks into the log monitor run on it, one at a time,
// while the thread that asked for them waits, so that tests see each callback finished
// when their request returns.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace fake_engine {

class EngineThread {
 public:
  EngineThread();
  ~EngineThread();
  EngineThread(const EngineThread&) = delete;
  EngineThread& operator=(const EngineThread&) = delete;

  // Runs job on the engine thread and returns after it has run.
  void Run(std::function<void()> job);

 private:
  struct Job {
    std::function<void()> work;
    bool done = false;
  };
  void Loop();

  std::mutex mutex_;  // guards jobs_, each job's done flag and stopping_
  std::condition_variable changed_;
  std::deque<std::shared_ptr<Job>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace fake_engine
