// The sender threads of one server connection, started as the sends need them.
#include "sample_senders.h"

#include <mutex>

#include "qfn/futex.h"

namespace {

void Wake(std::atomic<uint32_t>& word) {
  word.store(1, std::memory_order_release);
  qfn::FutexWake(&word, 1);
}

}  // namespace

SampleSenders::~SampleSenders() {
  std::vector<Sleeper*> sleeping;
  {
    std::lock_guard<qfn::Lock> guard(lock_);
    closing_ = true;
    while (Sleeper* sleeper = takeIdle()) sleeping.push_back(sleeper);
  }
  for (Sleeper* sleeper : sleeping) Wake(sleeper->woken);
  // The threads may still start others while they finish the sends: joined round by round
  // until none is left.
  for (;;) {
    std::vector<std::thread> ending;
    {
      std::lock_guard<qfn::Lock> guard(lock_);
      ending.swap(threads_);
    }
    if (ending.empty()) break;
    for (std::thread& thread : ending) thread.join();
  }
}

bool SampleSenders::Submit(std::function<void()> send) {
  Sleeper* sleeper = nullptr;
  {
    std::lock_guard<qfn::Lock> guard(lock_);
    if (closing_ || queue_.size() >= kMaxWaiting) return false;
    queue_.push_back(std::move(send));
    sleeper = takeIdle();
    startThreadIfNeeded();
  }
  if (sleeper != nullptr) Wake(sleeper->woken);
  return true;
}

SampleSenders::Sleeper* SampleSenders::takeIdle() {
  if (idle_.empty()) return nullptr;
  Sleeper* sleeper = idle_.back();
  idle_.pop_back();
  ++waking_;
  return sleeper;
}

// A thread more when more sends wait than idle threads will take (up to the limit), once
// the last one started has made its first call or has been at it for a while: a send
// never waits long behind a slow one while a thread could still be started.
void SampleSenders::startThreadIfNeeded() {
  if (queue_.size() <= idle_.size() + waking_ || started_ >= kThreads) return;
  const auto now = std::chrono::steady_clock::now();
  if (starting_ && now - newestStart_ < kFirstCallHold) return;
  Sleeper* sleeper = &sleepers_[started_];
  ++started_;
  starting_ = true;
  newestStart_ = now;
  threads_.emplace_back([this, sleeper] { Run(*sleeper); });
  newest_ = threads_.back().get_id();
}

void SampleSenders::Run(Sleeper& sleeper) {
  std::unique_lock<qfn::Lock> guard(lock_);
  bool first = true;
  for (;;) {
    if (queue_.empty()) {
      if (closing_) return;  // nothing left
      // Asleep until a send (or the end) wakes this thread; a wake without its word set
      // is none.
      sleeper.woken.store(0, std::memory_order_relaxed);
      idle_.push_back(&sleeper);
      guard.unlock();
      while (sleeper.woken.load(std::memory_order_acquire) == 0) qfn::FutexWait(&sleeper.woken, 0);
      guard.lock();
      --waking_;
      continue;
    }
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
