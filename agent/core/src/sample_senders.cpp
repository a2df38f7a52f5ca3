// The sender threads of one server connection, started as the sends need them.
#include "sample_senders.h"

SampleSenders::~SampleSenders() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    closing_ = true;
  }
  waiting_.notify_all();
  // The threads may still start others while they finish the sends: joined round by round
  // until none is left.
  for (;;) {
    std::vector<std::thread> ending;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      ending.swap(threads_);
    }
    if (ending.empty()) break;
    for (std::thread& thread : ending) thread.join();
  }
}

bool SampleSenders::Submit(std::function<void()> send) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (closing_ || queue_.size() >= kMaxWaiting) return false;
    queue_.push_back(std::move(send));
    startThreadIfNeeded();
  }
  waiting_.notify_one();
  return true;
}

// A thread more when more sends wait than idle threads will take (up to the limit), once
// the last one started has made its first call or has been at it for a while: a send
// never waits long behind a slow one while a thread could still be started.
void SampleSenders::startThreadIfNeeded() {
  if (queue_.size() <= idle_ || started_ >= kThreads) return;
  const auto now = std::chrono::steady_clock::now();
  if (starting_ && now - newestStart_ < kFirstCallHold) return;
  ++started_;
  starting_ = true;
  newestStart_ = now;
  threads_.emplace_back([this] { Run(); });
  newest_ = threads_.back().get_id();
}

void SampleSenders::Run() {
  std::unique_lock<std::mutex> guard(mutex_);
  bool first = true;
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
    if (first) {
      first = false;
      if (newest_ == std::this_thread::get_id()) starting_ = false;
      startThreadIfNeeded();
    }
  }
}
