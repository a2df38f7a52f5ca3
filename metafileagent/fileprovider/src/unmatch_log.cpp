// The unmatch log's queue and its worker.
#include "unmatch_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "fileprovider_trace.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB unmatch_trace = {"unmatch_log", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

// Appends text and a line feed to the log. The log is opened for this record only, never
// through a symbolic link, and written only when it is a regular file (a FIFO or a device
// in its place would block the worker or write elsewhere). False when nothing was written.
bool AppendRecord(const std::string& path, const std::string& text) {
  int fd =
      open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return false;
  struct stat status {};
  bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  std::string line = text + "\n";
  bool written = regular;
  size_t done = 0;
  while (written && done < line.size()) {
    ssize_t n = write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      written = false;
    else
      done += static_cast<size_t>(n);
  }
  close(fd);
  return written;
}

}  // namespace

namespace xdpudp {

UnmatchLogBlock::~UnmatchLogBlock() { shutdownUnmatchLog(*this); }

int initializeUnmatchLog(UnmatchLogBlock& block, const char* path) {
  std::string name = path != nullptr ? path : "";
  block.UnmatchLogPath = name.substr(0, UnmatchLogBlock::kPathLimit);
  block.UnmatchLogActive = true;
  block.worker = std::thread([&block] { UnmatchLogWorkerThread(block); });
  return 0;
}

int WriteBufferToUnmatchLog(UnmatchLogBlock& block, const char* text, size_t length) {
  std::optional<std::string> entry;
  if (text != nullptr) entry.emplace(text, strnlen(text, length));
  {
    std::lock_guard<std::mutex> hold(block.mutex);
    // The stop marker always finds room, so the worker always ends.
    if (entry && block.queue.size() >= UnmatchLogBlock::kQueueLimit) {
      if (block.dropped++ == 0)
        FILE_ERROR(unmatch_trace, "Unmatch log %s is %zu records behind; records are dropped\n",
                   block.UnmatchLogPath.c_str(), block.queue.size());
      return 0;
    }
    block.queue.push_back(std::move(entry));
  }
  block.condition.notify_one();
  return 0;
}

int UnmatchLogWorkerThread(UnmatchLogBlock& block) {
  RAS1_Printf(&unmatch_trace, __LINE__, "Unmatch Logfile: %s\n", block.UnmatchLogPath.c_str());
  for (;;) {
    std::optional<std::string> entry;
    {
      std::unique_lock<std::mutex> hold(block.mutex);
      block.condition.wait(hold, [&] { return !block.queue.empty(); });
      entry = std::move(block.queue.front());
      block.queue.pop_front();
    }
    if (!entry) break;  // the stop marker: everything queued before it is written
    bool written = AppendRecord(block.UnmatchLogPath, *entry);
    FILE_DETAIL(unmatch_trace, "Unmatch Log %d file Entry: %s\n", written ? 0 : -1, entry->c_str());
  }
  return 0;
}

int shutdownUnmatchLog(UnmatchLogBlock& block) {
  if (!block.worker.joinable()) return 0;
  block.UnmatchLogActive = false;
  WriteBufferToUnmatchLog(block, nullptr, 0);
  block.worker.join();
  std::lock_guard<std::mutex> hold(block.mutex);
  if (block.dropped != 0)
    FILE_ERROR(unmatch_trace, "Unmatch log %s dropped %" PRIu64 " record(s) of a full queue\n",
               block.UnmatchLogPath.c_str(), block.dropped);
  block.queue.clear();
  return 0;
}

}  // namespace xdpudp
