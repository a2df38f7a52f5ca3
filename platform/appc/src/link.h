// One conversation's socket: whole frames out, frames in against a cap, with the wait for
// a frame begun held to a deadline and every wait ended by the node's wake descriptor.
#pragma once

#include <cstdint>
#include <vector>

#include "frames.h"

namespace wappc {

enum class ReadOutcome { kFrame, kClosed, kBadFrame, kTimedOut, kWoken };

class Link {
 public:
  Link(int fd, int wake_fd, int frame_timeout_seconds);
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  bool Write(FrameType type, uint8_t flags, const uint8_t* payload, size_t length);
  // Waits without limit for a frame to begin, then at most the frame timeout for the
  // rest of it.
  ReadOutcome Read(Frame* frame);
  // Wakes a reader and makes every later read see the end.
  void Shut();
  int fd() const { return fd_; }

 private:
  int fd_;
  int wake_fd_;
  int timeout_ms_;
  FrameParser parser_;
  std::vector<uint8_t> input_;  // bytes read past the frame being parsed
  size_t input_at_ = 0;
};

// The absolute-time helper of the waits.
int64_t NowMs();

}  // namespace wappc
