// The unmatch log of a file source: records that match none of the table's layouts, or
// were filtered out, appended to a text file by a worker thread, so that the file server
// never waits for the disk.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace xdpudp {

struct UnmatchLogBlock {
  static constexpr size_t kQueueLimit = 10000;
  static constexpr size_t kPathLimit = 511;

  UnmatchLogBlock() = default;
  ~UnmatchLogBlock();  // a worker still running is shut down
  UnmatchLogBlock(const UnmatchLogBlock&) = delete;
  UnmatchLogBlock& operator=(const UnmatchLogBlock&) = delete;

  std::mutex mutex;  // guards queue and dropped
  std::condition_variable condition;
  std::thread worker;
  std::deque<std::optional<std::string>> queue;  // an empty entry is the stop marker
  std::string UnmatchLogPath;                    // at most 511 characters
  std::atomic<bool> UnmatchLogActive{false};
  uint64_t dropped = 0;  // records refused by a full queue
};

// Sets the path (cut at 511 characters), marks the block active and starts its worker. 0.
int initializeUnmatchLog(UnmatchLogBlock& block, const char* path);
// Queues the record up to its first zero byte (null queues the stop marker). A full queue
// drops the record and counts it. 0.
int WriteBufferToUnmatchLog(UnmatchLogBlock& block, const char* text, size_t length);
// Marks the block inactive, queues the stop marker and joins the worker, which writes every
// record queued before it. 0; nothing to do for a block never started.
int shutdownUnmatchLog(UnmatchLogBlock& block);

// The worker's loop; returns when it takes the stop marker.
int UnmatchLogWorkerThread(UnmatchLogBlock& block);

}  // namespace xdpudp
