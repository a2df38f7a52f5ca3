// The engine's local sockets: bound to the local host's address (or any address) with
// the options every server of the engine uses.
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "qfn/ras1.h"
#include "xdpudp/addresses.h"
#include "xdpudp/listen_server.h"
#include "xdpudp/local_host.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB socket_trace = {"local_socket", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

// The node a socket of the family binds to: the IPv6 override, else the local host name
// (without its domain for IPv6).
std::string BindNode(int family) {
  const char* local = QAV0_LocalHostNameString();
  std::string name = local != nullptr ? local : "";
  if (family != AF_INET6) return name;
  const char* override_text = QAV0_GetIPv6addressOverride();
  if (override_text != nullptr) return override_text;
  if (name.find('.') != std::string::npos &&
      QAV0_IsThisAddressString(name.c_str()) != QAV_IPV4_ADDRESS)
    name = name.substr(0, name.find('.'));
  return name;
}

}  // namespace

int QAV0_OpenLocalSocket(int family, int type, uint16_t port, sockaddr* local_address, int no_reuse,
                         int* error, int in_addr_any) {
  int ignored = 0;
  if (error == nullptr) error = &ignored;
  *error = 0;
  if (local_address == nullptr) return -1;
  int protocol = type == SOCK_DGRAM ? IPPROTO_UDP : IPPROTO_TCP;
  const char* protocol_name = type == SOCK_DGRAM ? "UDP" : type == SOCK_STREAM ? "TCP" : "Unknown";
  socklen_t length = family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  int reuse = no_reuse == 1 ? 0 : 1;
  int use = port == 0 && no_reuse ? 0 : 1;
  int host_port = ntohs(port);

  for (;;) {
    std::string node = BindNode(family);
    if (!QAV0_InitializeSocketAddress(node.c_str(), family, host_port, protocol, type, use,
                                      in_addr_any, local_address)) {
      *error = errno != 0 ? errno : EADDRNOTAVAIL;
      RAS1_Printf(&socket_trace, __LINE__,
                  "*** socket address initialization failed for <%s> errno=%d family=%d port=%d "
                  "proto=%d type=%d "
                  "use=%d\n",
                  node.c_str(), *error, family, host_port, protocol, type, use);
      *error = EADDRNOTAVAIL;
      return -1;
    }
    int sock = socket(family, type, 0);
    if (sock < 0) {
      *error = errno;
      RAS1_Printf(&socket_trace, __LINE__, "unable to open %s socket, errno=%d\n", protocol_name,
                  *error);
      return -1;
    }
    if (sock == 0) {  // 0 marks an empty slot in the engine's tables
      RAS1_Printf(&socket_trace, __LINE__, "Socket 0 skipped for use but remains open\n");
      continue;
    }
    // Only stream sockets may reuse an address. Two datagram sockets that both allow it
    // can hold one port, and what is sent to it then reaches only one of them.
    if (type == SOCK_STREAM &&
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0) {
      *error = errno;
      RAS1_Printf(&socket_trace, __LINE__, "*** setsockopt SO_REUSEADDR failed, errno %d\n",
                  *error);
    }
    if (family == AF_INET6) {
      int only = 1;
      setsockopt(sock, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
    }
    if (bind(sock, local_address, length) != 0) {
      *error = errno;
      RAS1_Printf(
          &socket_trace, __LINE__,
          "*** bind failed for local %s address %s addrlen %d socket %d, port=%d, errno=%d\n",
          protocol_name, node.c_str(), static_cast<int>(length), sock, host_port, *error);
      close(sock);
      return -1;
    }
    getsockname(sock, local_address, &length);  // the port the system chose
    int on = 1;
    QAV0_SetSocketIoctl(sock, FIONBIO, &on);
    if (type == SOCK_STREAM &&
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &reuse, sizeof reuse) != 0) {
      *error = errno;
      RAS1_Printf(&socket_trace, __LINE__, "*** setsockopt failed, errno %d\n", *error);
    }
    return sock;
  }
}

int QAV0_SetSocketIoctl(int socket, unsigned long command, int* argument) {
  // Linux reports no connection resets on UDP sockets: nothing to turn off first.
  int rc = ioctl(socket, command, argument);
  if (rc < 0) RAS1_Printf(&socket_trace, __LINE__, "ioctl failed. errno %d\n", errno);
  return rc;
}
