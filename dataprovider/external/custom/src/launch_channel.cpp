#include "launch_channel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace gnxhost {

bool LaunchChannel::SendLast(const std::string& text) {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return false;
  const bool sent = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
                    static_cast<ssize_t>(text.size());
  // The end of the client's input, but not yet the hang-up that Close gives.
  const int send_errno = errno;
  ::shutdown(fd_, SHUT_WR);
  errno = send_errno;
  return sent;
}

void LaunchChannel::Close() {
  std::lock_guard lock(mutex_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace gnxhost
