#include "launch_channel.h"

#include <sys/socket.h>
#include <unistd.h>

namespace gnxhost {

bool LaunchChannel::Send(const std::string& text) {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return false;
  return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
         static_cast<ssize_t>(text.size());
}

void LaunchChannel::Close() {
  std::lock_guard lock(mutex_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace gnxhost
