// A hostile datagram peer, written from the packet layout: requests for the remote-
// management interface, not idempotent, each on a fresh activity, sent from UDP sockets
// that are closed right after sending, so that every who-are-you callback the server
// makes goes to a closed port.
//
// Header fields (80 bytes, little-endian here): 0 version 4; 1 type (0 request); 2 flags
// (0x80 client request, 0x20 idempotent: not set); 4-7 data representation (0x10:
// little-endian integers, ASCII); 8 object UUID; 24 interface UUID; 40 activity UUID;
// 56 boot time; 60 interface version; 64 sequence; 68 opnum; 70 interface hint; 72
// activity hint (0xFFFF: none); 74 body length; 76 fragment; 78 auth protocol.
//
// The sending sockets are bound to ports outside the kernel's ephemeral range. A port the
// kernel chose would be free again once its socket closed, and the kernel may hand it at
// once to the socket the server opens for its callback: the server would then call itself
// back instead of being refused.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "qtest/free_port.h"

namespace rpcpeer {

inline std::vector<uint8_t> ManagementRequest(std::mt19937& random) {
  std::vector<uint8_t> p(80, 0);
  p[0] = 4;
  p[1] = 0;
  p[2] = 0x80;
  p[4] = 0x10;
  // The management interface, 36ce399d4000.0d.00.00.c3.66.00.00.00.
  const uint8_t management[16] = {0x9d, 0x39, 0xce, 0x36, 0x00, 0x40, 0x00, 0x00,
                                  0x0d, 0x00, 0x00, 0xc3, 0x66, 0x00, 0x00, 0x00};
  memcpy(&p[24], management, sizeof management);
  for (int i = 40; i < 56; ++i) p[i] = static_cast<uint8_t>(random());
  p[70] = p[71] = 0xFF;
  p[72] = p[73] = 0xFF;
  return p;
}

// A datagram socket on a loopback port outside the ephemeral range; -1 when none could be
// bound.
inline int SenderSocket() {
  for (int attempt = 0; attempt < 20; ++attempt) {
    uint16_t port = qtest::FreeLoopbackPort(SOCK_DGRAM);
    if (port == 0) break;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) break;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    close(fd);  // another process took the port since it was drawn
  }
  return -1;
}

// Sends count requests to 127.0.0.1:port, from one socket or from a socket each, and
// closes the sockets. The number of datagrams sent.
inline int Flood(uint32_t port, int count, bool socket_each) {
  std::mt19937 random(port);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<uint16_t>(port));
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int fd = -1, sent = 0;
  for (int i = 0; i < count; ++i) {
    if (fd < 0) fd = SenderSocket();
    if (fd < 0) break;
    std::vector<uint8_t> packet = ManagementRequest(random);
    if (sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&server),
               sizeof server) == static_cast<ssize_t>(packet.size()))
      ++sent;
    if (socket_each) {
      close(fd);
      fd = -1;
    }
  }
  if (fd >= 0) close(fd);
  return sent;
}

}  // namespace rpcpeer
