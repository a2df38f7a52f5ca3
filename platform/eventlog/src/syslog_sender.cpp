/*
 * Builds one datagram of priority, local time, tag, pid and text, and sends it over a Unix socket
 * opened and closed within the call.
 */
#include "syslog_sender.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace qevt {

bool send_syslog(const std::string& socket_path, int severity, const std::string& tag, const std::string& text) {
  sockaddr_un address{};
  // A path that fills sun_path exactly is refused too, which leaves a zero byte from the cleared
  // address behind the name.
  if (socket_path.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socket_path.data(), socket_path.size());
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local);
  constexpr int kUserFacility = 1;
  // The priority is facility times 8 plus severity: severity 4 gives "<12>".
  std::string datagram = "<" + std::to_string(kUserFacility * 8 + severity) + ">" + stamp + " " + tag + "[" +
                         std::to_string(getpid()) + "]: " + text;
  if (datagram.size() > 2048) datagram.resize(2048);  // within every syslog daemon's limit
  // An error (-1) and a short send both fail this comparison.
  bool sent = sendto(fd, datagram.data(), datagram.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address),
                     sizeof address) == static_cast<ssize_t>(datagram.size());
  close(fd);
  return sent;
}

}  // namespace qevt
