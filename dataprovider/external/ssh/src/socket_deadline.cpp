#include "socket_deadline.h"

#include <sys/socket.h>

namespace gnxhost {

SocketDeadline::SocketDeadline(int socket, Clock::time_point deadline)
    : deadline_(deadline), socket_(socket), watcher_([this] { watch(); }) {}

SocketDeadline::~SocketDeadline() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    done_ = true;
  }
  finished_.notify_one();
  watcher_.join();
}

void SocketDeadline::follow(int socket) {
  std::lock_guard<std::mutex> hold(mutex_);
  socket_ = socket;
}

int64_t SocketDeadline::millisecondsLeft() const {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
  return left.count() > 0 ? left.count() : 0;
}

void SocketDeadline::watch() {
  std::unique_lock<std::mutex> hold(mutex_);
  if (finished_.wait_until(hold, deadline_, [this] { return done_; })) return;
  if (socket_ < 0) return;
  expired_ = true;
  ::shutdown(socket_, SHUT_RDWR);
}

}  // namespace gnxhost
