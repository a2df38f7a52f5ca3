// The double's report lines on their way to a file descriptor (its standard output): the
// thread that reports only appends to a buffer, and a writer thread of the object's own
// writes what has gathered. A serving thread so never waits on the pipe to the test, and
// wakes the writer only when it sleeps; the writer lets a burst of lines gather for a
// millisecond before one write, so the lines go out within about that and in the order
// given.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

namespace monitor {

class OutputWriter {
 public:
  // At most cap bytes wait to be written; a Write beyond that waits for room, so a reader
  // that stops reading holds the double back instead of growing its memory.
  explicit OutputWriter(int fd, size_t cap = size_t{16} << 20);
  // Writes what is still waiting, then ends the writer thread.
  ~OutputWriter();
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;

  // Queues text (whole lines) behind what was written before.
  void Write(const std::string& text);

 private:
  void Run();
  void WriteOut(const std::string& text);

  const int fd_;
  const size_t cap_;
  std::mutex lock_;               // guards pending_, asleep_ and stopping_
  std::condition_variable work_;  // something to write, or stop
  std::condition_variable room_;  // the buffer was taken for writing
  std::string pending_;
  bool asleep_ = false;  // the writer waits for work and must be woken
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace monitor
