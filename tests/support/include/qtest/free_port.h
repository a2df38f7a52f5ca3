// Loopback sockets for tests: bound to 127.0.0.1 (or ::1) on a port the
// system chooses, so that tests running in parallel never meet on a port.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace qtest {

struct LoopbackSocket {
  int fd = -1;  // owned by the caller; -1 when the socket could not be set up
  uint16_t port = 0;
  sockaddr_in address{};
};

// A socket of type (SOCK_STREAM or SOCK_DGRAM) bound to a loopback port of
// its own; a stream socket listens when backlog is above 0.
inline LoopbackSocket BindLoopback(int type, int backlog = 0) {
  LoopbackSocket s;
  int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return s;
  s.address.sin_family = AF_INET;
  s.address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof s.address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&s.address), sizeof s.address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&s.address), &length) != 0 ||
      (backlog > 0 && listen(fd, backlog) != 0)) {
    close(fd);
    return LoopbackSocket{};
  }
  s.fd = fd;
  s.port = ntohs(s.address.sin_port);
  return s;
}

// A loopback port of type that is free right now, on 127.0.0.1 or (family
// AF_INET6) on ::1; 0 when none could be bound. Another process may take it
// before the caller binds it, so callers that can listen on port 0 themselves
// should.
inline uint16_t FreeLoopbackPort(int type = SOCK_STREAM, int family = AF_INET) {
  if (family != AF_INET6) {
    LoopbackSocket s = BindLoopback(type);
    if (s.fd >= 0) close(s.fd);
    return s.port;
  }
  int fd = socket(AF_INET6, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  socklen_t length = sizeof address;
  uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin6_port);
  close(fd);
  return port;
}

// A datagram port of 127.0.0.1 held by a socket that never reads and never answers, for
// a test that talks to a peer who stays silent. A port merely left unbound is not enough:
// a client connected to an unbound port of its own host may be given that very port as
// its ephemeral one, and then hears its own datagrams.
class SilentUdpPort {
 public:
  SilentUdpPort() : socket_(BindLoopback(SOCK_DGRAM)) {}
  ~SilentUdpPort() {
    if (socket_.fd >= 0) close(socket_.fd);
  }
  SilentUdpPort(const SilentUdpPort&) = delete;
  SilentUdpPort& operator=(const SilentUdpPort&) = delete;

  // 0 when no socket could be bound.
  uint16_t port() const { return socket_.port; }
  // The holding socket, for a test that checks what reached the port.
  int fd() const { return socket_.fd; }

 private:
  LoopbackSocket socket_;
};

}  // namespace qtest
