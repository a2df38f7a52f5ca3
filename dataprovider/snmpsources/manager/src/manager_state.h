// State the senders share with the receiver thread: its two sockets, the family sessions
// prefer, and when the last report arrived.
#pragma once

#include <atomic>
#include <cstdint>

namespace gnxhost {

struct ManagerSockets {
  std::atomic<int> ipv4{-1};
  std::atomic<int> ipv6{-1};
  std::atomic<int32_t> preferredFamily{0};  // SNMP_MGR_SOCKET_IPV4 or _IPV6 once bound
  std::atomic<int64_t> lastReportTime{0};   // seconds since the epoch; 0 before any report
};

ManagerSockets& Sockets();

}  // namespace gnxhost
