// The IPv4 packets that leave through an interface of a namespace, read by a packet socket
// (of every protocol: only those see what leaves): a test learns from them that a check
// has sent its ICMP echo or its SNMP request and waits for the answer.
#pragma once

#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>

#include "qtest/network_namespace.h"

namespace qavsnmp::testing {

class PacketWatch {
 public:
  PacketWatch(const qtest::NetworkNamespace& ns, const char* interface) {
    qtest::EnterNetworkNamespace inside(ns);
    fd_ = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ALL));
    sockaddr_ll where{};
    where.sll_family = AF_PACKET;
    where.sll_protocol = htons(ETH_P_ALL);
    where.sll_ifindex = static_cast<int>(if_nametoindex(interface));
    if (!inside.entered() || where.sll_ifindex == 0 ||
        bind(fd_, reinterpret_cast<sockaddr*>(&where), sizeof(where)) != 0) {
      if (fd_ >= 0) close(fd_);
      fd_ = -1;
    }
  }
  ~PacketWatch() {
    if (fd_ >= 0) close(fd_);
  }
  PacketWatch(const PacketWatch&) = delete;
  PacketWatch& operator=(const PacketWatch&) = delete;

  bool ok() const { return fd_ >= 0; }
  // True once an echo request to the address went out, within the limit.
  bool SeesEcho(uint32_t address, std::chrono::seconds limit) {
    return Sees(limit, [address](const uint8_t* packet, size_t size, size_t header) {
      return packet[9] == IPPROTO_ICMP && size > header && packet[header] == 8 &&
             Destination(packet) == address;
    });
  }
  // True once a UDP datagram to the address and port (host order) went out.
  bool SeesUdp(uint32_t address, uint16_t port, std::chrono::seconds limit) {
    return Sees(limit, [address, port](const uint8_t* packet, size_t size, size_t header) {
      return packet[9] == IPPROTO_UDP && size >= header + 8 &&
             ((packet[header + 2] << 8) | packet[header + 3]) == port &&
             Destination(packet) == address;
    });
  }

 private:
  static uint32_t Destination(const uint8_t* packet) {
    uint32_t to = 0;
    memcpy(&to, packet + 16, 4);
    return to;
  }
  template <typename Match>
  bool Sees(std::chrono::seconds limit, Match match) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd ready{fd_, POLLIN, 0};
      if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
      uint8_t packet[1600];
      sockaddr_ll from{};
      socklen_t length = sizeof(from);
      ssize_t got =
          recvfrom(fd_, packet, sizeof(packet), 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (got < 20 || from.sll_protocol != htons(ETH_P_IP)) continue;
      size_t header = static_cast<size_t>(packet[0] & 0x0F) * 4;
      if (match(packet, static_cast<size_t>(got), header)) return true;
    }
  }

  int fd_ = -1;
};

}  // namespace qavsnmp::testing
