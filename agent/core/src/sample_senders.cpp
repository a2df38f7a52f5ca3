// The sender threads of one server connection, started as the sends need them.
#include "sample_senders.h"

SampleSenders::~SampleSenders() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    closing_ = true;
  }
  waiting_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

bool SampleSenders::Submit(std::function<void()> send) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (closing_ || queue_.size() >= kMaxWaiting) return false;
    queue_.push_back(std::move(send));
    // A thread more when more sends wait than idle threads will take (up to the limit):
    // a send never waits behind a slow one while a thread could still be started.
    if (queue_.size() > idle_ && threads_.size() < kThreads)
      threads_.emplace_back([this] { Run(); });
  }
  waiting_.notify_one();
  return true;
}

void SampleSenders::Run() {
  std::unique_lock<std::mutex> guard(mutex_);
  for (;;) {
    ++idle_;
    waiting_.wait(guard, [this] { return closing_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;  // closing, nothing left
    std::function<void()> send = std::move(queue_.front());
    queue_.pop_front();
    guard.unlock();
    send();
    guard.lock();
  }
}
