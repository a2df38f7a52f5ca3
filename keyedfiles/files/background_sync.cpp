#include "background_sync.h"

namespace qbsfiles {

BackgroundSync::~BackgroundSync() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void BackgroundSync::Start(cb_file* handle) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    handle_ = handle;
    result_.reset();
  }
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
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
