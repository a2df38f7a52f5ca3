// The sockets a stop wakes. Shutting down the reading of a datagram socket, connected or
// not, wakes a poll on it at once (POLLIN with POLLRDHUP, which the engine's exchange takes
// for the end of its wait), and a blocking read returns 0 from then on.
#include "waiting_sockets.h"

#include <sys/socket.h>

#include <algorithm>

namespace qavsnmp {

WaitingSockets::Scope::Scope(WaitingSockets& sockets, int fd)
    : sockets_(sockets), fd_(fd), admitted_(sockets.Add(fd)) {}

WaitingSockets::Scope::~Scope() {
  if (admitted_) sockets_.Remove(fd_);
}

bool WaitingSockets::Add(int fd) {
  std::lock_guard<std::mutex> hold(lock_);
  if (ended_) return false;
  fds_.push_back(fd);
  return true;
}

void WaitingSockets::Remove(int fd) {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = std::find(fds_.begin(), fds_.end(), fd);
  if (found != fds_.end()) fds_.erase(found);
}

void WaitingSockets::EndWaits() {
  std::lock_guard<std::mutex> hold(lock_);
  ended_ = true;
  // Under the lock: a socket is removed before its owner closes it, so none of these
  // numbers can belong to another file meanwhile.
  for (int fd : fds_)
    if (fd >= 0) shutdown(fd, SHUT_RD);
}

bool WaitingSockets::ended() {
  std::lock_guard<std::mutex> hold(lock_);
  return ended_;
}

}  // namespace qavsnmp
