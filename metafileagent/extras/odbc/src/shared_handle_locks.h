// The locks of shared connection handles: drivers do not promise that statements of two
// threads may run on one connection, so a collection on a shared handle holds its lock
// from the statement's allocation to its release.
#pragma once

#include <map>
#include <memory>
#include <mutex>

namespace qavengine::odbc {

class SharedHandleLocks {
 public:
  // The lock of the handle, made at its first use; it lives as long as the block.
  std::mutex& Of(void* handle) {
    std::lock_guard<std::mutex> hold(lock_);
    std::unique_ptr<std::mutex>& slot = locks_[handle];
    if (!slot) slot = std::make_unique<std::mutex>();
    return *slot;
  }

 private:
  std::mutex lock_;
  std::map<void*, std::unique_ptr<std::mutex>> locks_;
};

}  // namespace qavengine::odbc
