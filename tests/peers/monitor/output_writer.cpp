/*
 * Carries text from calling threads to a descriptor through one shared string. Write appends to it
 * under the lock, and Run, on the object's own thread, swaps it for an empty one and writes with
 * the lock released.
 */
#include "output_writer.h"

#include <errno.h>
#include <unistd.h>

#include <chrono>
#include <utility>

namespace monitor {

// thread_ is declared last, so Run starts after the lock, conditions and flags it uses exist.
OutputWriter::OutputWriter(int fd, size_t cap) : fd_(fd), cap_(cap), thread_([this] { Run(); }) {}

OutputWriter::~OutputWriter() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  work_.notify_all();
  thread_.join();
}

void OutputWriter::Write(const std::string& text) {
  if (text.empty()) return;
  bool wake = false;
  {
    std::unique_lock<std::mutex> hold(lock_);
    // The test comes before the append, so one text may overshoot: with cap 10 and 9 bytes
    // waiting, 5 more still go in.
    room_.wait(hold, [this] { return pending_.size() < cap_ || stopping_; });
    pending_ += text;
    wake = asleep_;
    asleep_ = false;
  }
  if (wake) work_.notify_one();
}

void OutputWriter::Run() {
  constexpr auto kGather = std::chrono::milliseconds(1);
  std::string batch;
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    asleep_ = true;
    work_.wait(hold, [this] { return stopping_ || !pending_.empty(); });
    asleep_ = false;
    // Stopping with text left takes another round first.
    if (pending_.empty()) return;
    if (!stopping_) {
      hold.unlock();
      std::this_thread::sleep_for(kGather);
      hold.lock();
    }
    // Everything gathered goes in one write; the emptied buffer keeps its room for the
    // next lines.
    batch.swap(pending_);
    pending_.clear();
    hold.unlock();
    room_.notify_all();
    WriteOut(batch);
    hold.lock();
  }
}

void OutputWriter::WriteOut(const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    ssize_t n = write(fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A reader that went away: the lines have nowhere to go.
    if (n <= 0) return;
    // A short write continues from the first unwritten byte.
    done += static_cast<size_t>(n);
  }
}

}  // namespace monitor
