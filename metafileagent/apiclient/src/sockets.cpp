// Sockets of the API client: the server address, plain IPv4 sockets and the TCP session.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "client.h"
#include "settings.h"

namespace qavclient {

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

int Socket::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void Socket::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool resolve_server(Anchor& anchor, int* status) {
  char host[HOST_NAME_MAX + 1] = {};
  const char* named = std::getenv("QAVP_API_DPAPI_HOST");
  if (named != nullptr && *named != '\0') {
    std::strncpy(host, named, HOST_NAME_MAX);
  } else if (::gethostname(host, sizeof host - 1) != 0) {
    host[0] = '\0';
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (host[0] == '\0' || ::getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) {
    set_message_parameter(host);
    if (status != nullptr) *status = 8;
    return false;
  }
  std::memcpy(&anchor.server, found->ai_addr, sizeof anchor.server);
  ::freeaddrinfo(found);
  anchor.server.sin_family = AF_INET;
  // Read at every resolution: a program may point the library at another server.
  anchor.server.sin_port =
      htons(static_cast<std::uint16_t>(read_setting(anchor, kServerPortSetting)));
  return true;
}

Socket open_socket(int type) {
  Socket opened(::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!opened) return opened;
  // Address reuse only on streams. On a datagram socket it lets the system hand out, for
  // port 0, a port that another reusing socket already holds; datagrams to that port then
  // go to whichever socket is bound more closely, and the replies meant for this client
  // are lost to it.
  if (type == SOCK_STREAM) {
    int on = 1;
    ::setsockopt(opened.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  return opened;
}

std::string server_text(const sockaddr_in& server, int port) {
  char dotted[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &server.sin_addr, dotted, sizeof dotted);
  return std::string(dotted) + "[" + std::to_string(port) + "]";
}

std::string server_text(const sockaddr_in& server) {
  return server_text(server, ntohs(server.sin_port));
}

bool open_tcp_session(Anchor& anchor, DP_API_Handle& handle, int* status) {
  if (!resolve_server(anchor, status)) return false;
  Socket stream = open_socket(SOCK_STREAM);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  socklen_t length = sizeof local;
  if (!stream || ::bind(stream.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::getsockname(stream.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    *status = 75;
    return false;
  }
  const sockaddr_in& server = anchor.server;
  int rc = ::connect(stream.get(), reinterpret_cast<const sockaddr*>(&server), sizeof server);
  if (rc != 0 && errno != EINPROGRESS && errno != EWOULDBLOCK) {
    set_message_parameter(server_text(server));
    *status = 25;
    return false;
  }
  // The connection must be up within 3 seconds, and without a pending error.
  pollfd waiting{stream.get(), POLLOUT, 0};
  int error = 0;
  socklen_t error_size = sizeof error;
  if (::poll(&waiting, 1, 3000) != 1 ||
      ::getsockopt(stream.get(), SOL_SOCKET, SO_ERROR, &error, &error_size) != 0 || error != 0) {
    set_message_parameter(server_text(server));
    *status = 25;
    return false;
  }
  handle.key = local.sin_port;
  handle.data_socket = std::move(stream);
  handle.connected = true;
  return true;
}

}  // namespace qavclient
