// ICMP echo over IPv4 and IPv6: one exchange tells whether a node answered within a wait
// time. Raw sockets are used where the process may open them (CAP_NET_RAW), else the
// kernel's ping sockets. Exchanges of several threads wait side by side, each on a socket
// of its own while it waits: an idle one kept from an earlier exchange, or a new one.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gnxhost_ping/icmp_messages.h"
#include "qicmp/icmp_socket.h"

namespace gnxhost {

using IcmpSocket = qicmp::IcmpSocket;

class Ping {
 public:
  // product_code names the engine library that resolves addresses (the application name).
  explicit Ping(std::string product_code) : product_code_(std::move(product_code)) {}
  Ping(const Ping&) = delete;
  Ping& operator=(const Ping&) = delete;

  // 1 when the node of the address text answered within wait_ms, else 0. The port is kept
  // in the target address and plays no part in the echo.
  int QAVS_Ping(const char* address, int port, int wait_ms);
  int QAVS_PingV4(const sockaddr_in& target, int wait_ms);
  int QAVS_PingV6(const sockaddr_in6& target, int wait_ms);

  // How long one exchange waits in all: the whole seconds of a positive wait time, the
  // wait time itself when under a second, one second otherwise.
  static std::chrono::microseconds ExchangeWait(int wait_ms);

  // The source address of the ICMPv6 checksum; zero until the IPv6 socket is open.
  in6_addr ipv6Source();

 private:
  // Idle sockets kept per family; more exchanges at once open more, closed when given back.
  static constexpr size_t kIdleSockets = 64;

  // Sends the request and waits until a datagram answers it or the wait is over.
  int exchange(IcmpSocket& socket, int family, const uint8_t* request, size_t size,
               const sockaddr* target, socklen_t target_size, const EchoExchange& ex, int wait_ms,
               const char* printable);
  // An idle socket of the family, else a new one; null when none could be opened.
  std::unique_ptr<IcmpSocket> takeSocketLocked(int family);
  void giveBack(int family, std::unique_ptr<IcmpSocket> socket);
  void chooseIpv6SourceLocked();

  const std::string product_code_;
  std::mutex icmpPingLock_;  // guards what follows, never held while an exchange waits
  std::vector<std::unique_ptr<IcmpSocket>> idle_v4_;
  std::vector<std::unique_ptr<IcmpSocket>> idle_v6_;
  bool v6_opened_ = false;  // the IPv6 source is chosen at the first IPv6 socket
  in6_addr v6_source_{};
  uint16_t sequence_ = 0;  // of the latest request, both families
};

// The program's one Ping object, made with the product code of the first caller.
Ping& SharedPing(const char* product_code);

}  // namespace gnxhost
