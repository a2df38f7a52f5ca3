/*
 * Start passes a file to one lazily made thread through handle_, Run syncs it with lock_ released,
 * and Wait takes the outcome from result_; changed_ signals both ways.
 */
#include "background_sync.h"

#include <unistd.h>

namespace qbsfiles {

BackgroundSync::~BackgroundSync() {
  if (thread_ == nullptr) return;
  // A forked process holds a copy of the thread's handle, not the thread: nothing to join.
  if (thread_process_ != ::getpid()) {
    (void)thread_.release();
    // Destroying a std::thread that is still joinable ends the process, so the object is left
    // unfreed.
    return;
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_->join();
}

void BackgroundSync::Start(cb_file* handle) {
  if (thread_ != nullptr && thread_process_ != ::getpid()) {
    std::lock_guard<std::mutex> hold(lock_);
    result_ = sync(handle);
    return;
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    handle_ = handle;
    // A result nobody waited for would otherwise satisfy the next Wait before this sync is done.
    result_.reset();
  }
  if (thread_ == nullptr) {
    thread_process_ = ::getpid();
    thread_ = std::make_unique<std::thread>([this] { Run(); });
  }
  changed_.notify_all();
}

int BackgroundSync::Wait() {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [this] { return result_.has_value(); });
  const int result = *result_;
  result_.reset();
  return result;
}

void BackgroundSync::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    changed_.wait(hold, [this] { return stopping_ || handle_ != nullptr; });
    // A handle still pending at the stop is synced first; the next pass then returns.
    if (handle_ == nullptr) return;
    cb_file* handle = handle_;
    handle_ = nullptr;
    hold.unlock();
    const int result = sync(handle);
    hold.lock();
    result_ = result;
    changed_.notify_all();
  }
}

}  // namespace qbsfiles
