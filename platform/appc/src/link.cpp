// Frame I/O over a stream socket.
#include "link.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace wappc {

int64_t NowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

Link::Link(int fd, int wake_fd, int frame_timeout_seconds)
    : fd_(fd), wake_fd_(wake_fd), timeout_ms_(frame_timeout_seconds * 1000) {
  // A partner that stops reading holds a writer no longer than a frame may take.
  timeval limit{frame_timeout_seconds, 0};
  setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

Link::~Link() {
  if (fd_ >= 0) close(fd_);
}

// Builds header and payload in one buffer and loops because send may take part of it. After false,
// part of the frame may already be on the stream, so the partner can no longer find the next
// frame's start.
bool Link::Write(FrameType type, uint8_t flags, const uint8_t* payload, size_t length) {
  std::vector<uint8_t> bytes(kHeaderSize + length);
  EncodeHeader({type, flags, static_cast<uint32_t>(length)}, bytes.data());
  if (length > 0) std::copy(payload, payload + length, bytes.begin() + kHeaderSize);
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A send held up for the whole SO_SNDTIMEO limit fails with EAGAIN and ends here too.
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

ReadOutcome Link::Read(Frame* frame) {
  int64_t deadline = -1;
  for (;;) {
    // One recv can bring several frames, so bytes left from the last call are parsed before the
    // socket is waited on.
    if (input_at_ < input_.size()) {
      input_at_ += parser_.Feed(input_.data() + input_at_, input_.size() - input_at_);
      if (parser_.Failed()) return ReadOutcome::kBadFrame;
      if (parser_.HasFrame()) {
        *frame = parser_.Take();
        return ReadOutcome::kFrame;
      }
    }
    // Set once per call, so a partner that trickles bytes cannot push the deadline back.
    if (parser_.InFrame() && deadline < 0) deadline = NowMs() + timeout_ms_;
    int wait = -1;
    if (deadline >= 0) {
      const int64_t left = deadline - NowMs();
      if (left <= 0) return ReadOutcome::kTimedOut;
      wait = static_cast<int>(left);
    }
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    const int ready = poll(fds, 2, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return ReadOutcome::kTimedOut;
    // Checked before recv, so a wake wins over data that is ready too.
    if (fds[1].revents != 0) return ReadOutcome::kWoken;
    std::vector<uint8_t> chunk(16384);
    const ssize_t n = recv(fd_, chunk.data(), chunk.size(), 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return ReadOutcome::kClosed;
    input_.assign(chunk.data(), chunk.data() + n);
    input_at_ = 0;
  }
}

// The descriptor stays open until the destructor, so a thread still in poll or recv does not meet
// a reused number.
void Link::Shut() { shutdown(fd_, SHUT_RDWR); }

}  // namespace wappc
