// A thread that syncs one file while its caller syncs another: a flush makes the blocks
// the last flush wrote in place durable at the same time as its own journal, so that the
// two syncs cost about one wait on the disk.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "file_layer.h"

namespace qbsfiles {

class BackgroundSync {
 public:
  BackgroundSync() = default;
  BackgroundSync(const BackgroundSync&) = delete;
  BackgroundSync& operator=(const BackgroundSync&) = delete;
  ~BackgroundSync();

  // Begins sync(handle) on the thread (made at the first call). One sync at a time: every
  // Start is followed by a Wait before the next. A process forked from the one that made
  // the thread has no such thread: there the sync is made at once.
  void Start(cb_file* handle);
  // Waits for the sync begun last: its result, 1 or -1.
  int Wait();

 private:
  void Run();

  std::mutex lock_;
  std::condition_variable changed_;
  cb_file* handle_ = nullptr;  // the file to sync, until the thread takes it
  std::optional<int> result_;  // of the sync begun last, until Wait takes it
  bool stopping_ = false;
  std::unique_ptr<std::thread> thread_;
  pid_t thread_process_ = 0;  // the process the thread runs in
};

}  // namespace qbsfiles
