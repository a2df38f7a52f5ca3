// RIP route discovery: every answer's sender becomes a router, every route a network
// attached to it; only what a sender on a connected network sends from port 520 counts.
#include "rip.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "discovery_settings.h"
#include "discovery_trace.h"
#include "qfn/bytes.h"
#include "records.h"
#include "stop_wait.h"
#include "task_clock.h"
#include "xdpudp/local_host.h"

namespace {

RAS1_EPB rip_trace = {"QAVS_ProcessRIPmessage", __FILE__, "QAVS", 0, 0};
RAS1_EPB broadcast_trace = {"QAVS_DiscoverRoutesViaBroadcast", __FILE__, "QAVS", 0, 0};
RAS1_EPB listen_trace = {"QAVS_ListenRouterUpdates", __FILE__, "QAVS", 0, 0};

constexpr uint16_t kRipPort = 520;
constexpr int kRipResponse = 2;
constexpr size_t kEntryLength = 20;
constexpr uint32_t kInfinity = 16;

inline constexpr qfn::IntSetting kRouteRequestWait{"QAVP_SNMP_ROUTEREQ_WAIT", 15, 1, 3600,
                                                   "seconds to wait for answers to a RIP request"};

// The RIP port's socket, opened once per process, closed by the router task's end.
std::mutex rip_socket_lock;
int rip_socket = -1;

std::atomic<bool> network_bound_traced{false};
std::atomic<bool> router_bound_traced{false};

bool Stopping(NetworkConfigurationBlock* block) {
  return block->NetworkShutdown.load(std::memory_order_acquire) != 0;
}

bool NetworksAtBound(NetworkConfigurationBlock* block) {
  std::lock_guard<std::mutex> counters(block->CounterLock);
  return block->TotalNet >= qavsnmp::kMaxLearnedNetworks;
}

bool RoutersAtBound(NetworkConfigurationBlock* block) {
  std::lock_guard<std::mutex> counters(block->CounterLock);
  return block->TotalRouters >= qavsnmp::kMaxLearnedRouters;
}

bool KnownRouter(NetworkConfigurationBlock* block, uint32_t address) {
  std::lock_guard<std::mutex> list(block->RouterListLock);
  for (RouterEntry* router = block->pRE.load(std::memory_order_acquire); router != nullptr;
       router = router->pNextRE.load(std::memory_order_acquire))
    if (router->RouterAddr == address) return true;
  return false;
}

// The sender as a router of the given status; null at the routers' bound for a new one.
RouterEntry* SenderRouter(NetworkConfigurationBlock* block, const sockaddr_in& sender) {
  if (!KnownRouter(block, sender.sin_addr.s_addr) && RoutersAtBound(block)) {
    if (!router_bound_traced.exchange(true))
      QAVS_ERROR(rip_trace, "RIP routers reached their bound of %d; no new router is added\n",
                 qavsnmp::kMaxLearnedRouters);
    return nullptr;
  }
  sockaddr_in address = sender;
  address.sin_port = 0;
  return QAVS_UpdateDiscoveredRouter(&address, QAVS_ROUTER_ONLINE);
}

void Attach(RouterEntry* router, NetworkEntry* network, int32_t metric, uint32_t nextHop) {
  std::lock_guard<std::mutex> hold(router->EntryLock);
  for (int32_t slot = 0; slot < router->NetCount; ++slot)
    if (router->RouterNet[slot] == network) return;
  if (router->NetCount >= router->NetCapacity) {
    if (!QAVS_AllocateRouterNetworkArray(router)) return;
    QAVS_ROUTE_DETAIL(rip_trace, "Router network array increased to %d\n", router->NetCapacity);
  }
  router->RouterNet[router->NetCount] = network;
  router->RouteMetric[router->NetCount] = metric;
  router->NextHopAddr[router->NetCount] = nextHop;
  router->NetCount += 1;
}

// Reads every queued datagram of the socket into buffer and hands each accepted one on.
template <typename Handle>
int DrainSocket(int fd, uint8_t* buffer, size_t size, Handle handle) {
  int read = 0;
  for (;;) {
    sockaddr_in sender{};
    socklen_t length = sizeof(sender);
    ssize_t got = recvfrom(fd, buffer, size, 0, reinterpret_cast<sockaddr*>(&sender), &length);
    if (got < 0) return read;
    ++read;
    if (qavsnmp::AcceptRipSender(sender)) handle(sender, static_cast<size_t>(got));
  }
}

// Reads the answers of the socket for a pass of at most total: each wait lasts at most
// wait, and the pass ends at a wait that sees none. The shutdown ends a wait within a
// slice.
template <typename Handle>
void ReadPass(NetworkConfigurationBlock* block, int fd, std::chrono::milliseconds total,
              std::chrono::milliseconds wait, uint8_t* buffer, size_t size, Handle handle) {
  qavsnmp::StopAsked stop = [block] { return Stopping(block); };
  auto end = qavsnmp::WaitClock::now() + total;
  while (!Stopping(block)) {
    auto deadline = std::min(end, qavsnmp::WaitClock::now() + wait);
    if (qavsnmp::WaitReadable(fd, deadline, stop) != qavsnmp::WaitEnd::kReady) break;
    DrainSocket(fd, buffer, size, handle);
  }
}

}  // namespace

namespace qavsnmp {

bool AcceptRipSender(const sockaddr_in& sender) {
  char text[INET_ADDRSTRLEN];
  DottedAddress(sender.sin_addr.s_addr, text, sizeof(text));
  if (ntohs(sender.sin_port) != kRipPort) {
    QAVS_ERROR(rip_trace, "RIP datagram from %s port %d, not %d, dropped\n", text,
               ntohs(sender.sin_port), kRipPort);
    return false;
  }
  ifaddrs* list = nullptr;
  bool connected = false;
  if (getifaddrs(&list) == 0) {
    for (ifaddrs* item = list; item != nullptr && !connected; item = item->ifa_next) {
      if (item->ifa_addr == nullptr || item->ifa_netmask == nullptr ||
          item->ifa_addr->sa_family != AF_INET || (item->ifa_flags & IFF_UP) == 0)
        continue;
      uint32_t address = reinterpret_cast<const sockaddr_in*>(item->ifa_addr)->sin_addr.s_addr;
      uint32_t mask = reinterpret_cast<const sockaddr_in*>(item->ifa_netmask)->sin_addr.s_addr;
      // A datagram of one of our own addresses teaches nothing.
      if (address == sender.sin_addr.s_addr) break;
      connected = (address & mask) == (sender.sin_addr.s_addr & mask);
    }
    freeifaddrs(list);
  }
  if (!connected)
    QAVS_ERROR(rip_trace, "RIP datagram from %s, on no connected network, dropped\n", text);
  return connected;
}

void ListenRouterUpdates(NetworkConfigurationBlock* block, std::chrono::milliseconds total,
                         std::chrono::milliseconds wait) {
  if (block == nullptr) return;
  int fd = -1;
  {
    std::lock_guard<std::mutex> hold(rip_socket_lock);
    if (rip_socket < 0) {
      // The wildcard address: a socket bound to the host's address never sees broadcasts.
      int opened = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      sockaddr_in local{};
      local.sin_family = AF_INET;
      local.sin_port = htons(kRipPort);
      if (opened >= 0 && bind(opened, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0) {
        rip_socket = opened;
      } else if (opened >= 0) {
        close(opened);
      }
    }
    fd = rip_socket;
  }
  if (fd < 0) {
    QAVS_ERROR(listen_trace, "***** unable to open socket with router well-known port\n");
  } else {
    uint8_t buffer[kListenBuffer];
    ReadPass(block, fd, total, wait, buffer, sizeof(buffer),
             [&](const sockaddr_in& sender, size_t length) {
               RouterEntry* router = SenderRouter(block, sender);
               if (router == nullptr) return;
               router->Unconfirmed.store(0, std::memory_order_release);
               {
                 std::lock_guard<std::mutex> hold(router->EntryLock);
                 router->RouterStatus = QAVS_ROUTER_ONLINE;
               }
               QAVS_ProcessRIPmessage(buffer, length, router);
             });
  }
  // The gateway pass: routers known to route for this host serve the networks that have
  // no gateway, or only an unconfirmed one.
  std::lock_guard<std::mutex> list(block->RouterListLock);
  for (RouterEntry* router = block->pRE.load(std::memory_order_acquire);
       router != nullptr && !Stopping(block);
       router = router->pNextRE.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> hold(router->EntryLock);
    if (router->NetCount > 1) router->Unconfirmed.store(0, std::memory_order_release);
    if (router->Unconfirmed.load(std::memory_order_acquire) != 0) continue;
    for (int32_t slot = 0; slot < router->NetCount; ++slot) {
      NetworkEntry* network = router->RouterNet[slot];
      if (network == nullptr) continue;
      RouterEntry* gateway = network->pGatewayRE.load(std::memory_order_acquire);
      if (gateway == nullptr || gateway->Unconfirmed.load(std::memory_order_acquire) == 1) {
        network->pGatewayRE.store(router, std::memory_order_release);
        network->HopCount.store(static_cast<uint32_t>(router->RouteMetric[slot]),
                                std::memory_order_release);
      }
    }
  }
}

}  // namespace qavsnmp

uint16_t QAVS_GetRouterPort() { return htons(kRipPort); }

int QAVS_FormatRouteRequest(uint8_t* buffer) {
  memset(buffer, 0, qavsnmp::kRipRequestLength);
  buffer[0] = 1;  // request
  buffer[1] = 1;  // version 1
  qfn::StoreBE32(buffer + 20, kInfinity);
  return qavsnmp::kRipRequestLength;
}

void QAVS_ProcessRIPmessage(const uint8_t* message, size_t length, RouterEntry* router) {
  NetworkConfigurationBlock* block = QAVS_GetNCB();
  if (block == nullptr || message == nullptr || length < 4 || message[0] != kRipResponse) return;
  int version = message[1];
  if (version == 0) return;
  if (version != 1 && version != 2) {
    QAVS_ERROR(rip_trace, "unsupported router message version %d ignored\n", version);
    return;
  }
  for (size_t at = 4; at + kEntryLength <= length; at += kEntryLength) {
    const uint8_t* entry = message + at;
    uint32_t address;
    memcpy(&address, entry + 4, 4);
    uint32_t mask = version == 2 ? qfn::LoadBE32(entry + 8) : 0;
    uint32_t nextHop = 0;
    if (version == 2) memcpy(&nextHop, entry + 12, 4);
    uint32_t metric = qfn::LoadBE32(entry + 16);
    if (metric < kInfinity) {
      if (NetworksAtBound(block)) {
        if (!network_bound_traced.exchange(true))
          QAVS_ERROR(rip_trace, "RIP networks reached their bound of %d; no new network is added\n",
                     qavsnmp::kMaxLearnedNetworks);
      } else {
        QAVS_UpdateNetworkListEntry(&address, static_cast<int32_t>(mask), 1);
      }
    }
    NetworkEntry* network = nullptr;
    if (!QAVS_IsKnownNetwork(&address, &network) || network == nullptr || router == nullptr)
      continue;
    Attach(router, network, static_cast<int32_t>(metric), nextHop);
    if (router->Unconfirmed.load(std::memory_order_acquire) == 0 &&
        network->HopCount.load(std::memory_order_acquire) > metric) {
      network->HopCount.store(metric, std::memory_order_release);
      network->pGatewayRE.store(router, std::memory_order_release);
    }
  }
}

void QAVS_DiscoverRoutesViaBroadcast(NetworkConfigurationBlock* block) {
  if (block == nullptr) return;
  if (block->pNE.load(std::memory_order_acquire) == nullptr) {
    in_addr own{};
    if (inet_pton(AF_INET, QAVS_GetLocalNetAddrString(), &own) == 1 &&
        QAVS_UpdateNetworkListEntry(&own.s_addr, 0, 1) != nullptr)
      QAVS_ROUTE_DETAIL(broadcast_trace, "Own network added to network list\n");
  }
  auto wait = std::chrono::seconds(
      qfn::ReadSetting(kRouteRequestWait, QAV0_GetEnv(kRouteRequestWait.name, nullptr)));
  sockaddr_storage bound{};
  int error = 0;
  int fd = QAV0_OpenLocalSocket(AF_INET, SOCK_DGRAM, 0, reinterpret_cast<sockaddr*>(&bound), 1,
                                &error, 0);
  if (fd < 0) {
    QAVS_ERROR(broadcast_trace, ">>> Route request socket failed. errno %d\n", error);
    return;
  }
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
  uint8_t request[512];
  int length = QAVS_FormatRouteRequest(request);
  sockaddr_in everyone{};
  everyone.sin_family = AF_INET;
  everyone.sin_addr.s_addr = htonl(INADDR_BROADCAST);
  everyone.sin_port = QAVS_GetRouterPort();
  if (sendto(fd, request, static_cast<size_t>(length), MSG_NOSIGNAL,
             reinterpret_cast<sockaddr*>(&everyone), sizeof(everyone)) < 0) {
    QAVS_ERROR(broadcast_trace, ">>> Route request broadcast failed. errno %d\n", errno);
    close(fd);
    return;
  }
  // Answers are read until a wait sees none, and never longer than four waits in all.
  uint8_t buffer[qavsnmp::kBroadcastBuffer];
  ReadPass(block, fd, 4 * wait, wait, buffer, sizeof(buffer),
           [&](const sockaddr_in& sender, size_t received) {
             RouterEntry* router = SenderRouter(block, sender);
             if (router == nullptr) return;
             QAVS_ProcessRIPmessage(buffer, received, router);
           });
  close(fd);
}

void QAVS_ListenRouterUpdates(NetworkConfigurationBlock* block) {
  qavsnmp::TaskClock& clock = qavsnmp::ClockOf(block);
  qavsnmp::ListenRouterUpdates(block, clock.NetworkWait(std::chrono::seconds(40)),
                               clock.NetworkWait(std::chrono::seconds(20)));
}

void QAVS_CloseRouterPort() {
  std::lock_guard<std::mutex> hold(rip_socket_lock);
  if (rip_socket >= 0) close(rip_socket);
  rip_socket = -1;
}
