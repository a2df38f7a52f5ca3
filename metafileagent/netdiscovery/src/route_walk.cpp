// The route-table walk: every router's MIB-II interface table, then its route table,
// adding the networks it routes to and the routers it routes through.
#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "discovery_trace.h"
#include "engine_services.h"
#include "network_routers.h"
#include "qavsnmp/discovery_tasks.h"
#include "qfn/ber.h"
#include "records.h"
#include "router_tasks.h"
#include "task_checks.h"
#include "task_clock.h"
#include "task_settings.h"
#include "xdpudp/local_host.h"

namespace {

RAS1_EPB walk_trace = {"QAVS_DiscoverRouterViaSNMP", __FILE__, "QAVS", 0, 0};

constexpr uint8_t kInteger = 0x02;
constexpr uint8_t kIpAddress = 0x40;
constexpr int64_t kTablePauseSeconds = 1;
// The variable-instance buffer of a walk step holds 383 characters.
constexpr size_t kInstanceLimit = 384;

bool Walking(const NetworkConfigurationBlock* block) {
  return block->SNMProuterTaskActive.load(std::memory_order_acquire) != 0 &&
         block->NetworkShutdown.load(std::memory_order_acquire) == 0;
}

std::optional<std::vector<uint32_t>> Arcs(const std::string& instance) {
  std::vector<uint32_t> arcs;
  size_t at = 0;
  while (at < instance.size()) {
    if (instance[at] != '.' || at + 1 >= instance.size()) return std::nullopt;
    ++at;
    uint64_t arc = 0;
    size_t digits = 0;
    while (at < instance.size() && instance[at] >= '0' && instance[at] <= '9') {
      arc = arc * 10 + static_cast<uint64_t>(instance[at] - '0');
      if (arc > UINT32_MAX) return std::nullopt;
      ++at;
      ++digits;
    }
    if (digits == 0) return std::nullopt;
    arcs.push_back(static_cast<uint32_t>(arc));
  }
  return arcs;
}

// One router's exchanges, all with the community chosen for it.
class RouterWalk {
 public:
  RouterWalk(NetworkConfigurationBlock* block, RouterEntry* router, qavsnmp::SnmpSession& session,
             std::string community)
      : block_(block),
        router_(router),
        session_(session),
        community_(std::move(community)),
        address_(qavsnmp::DottedText(router->RouterAddr)) {}

  // The next instance under column after current, or none: at the column's end, or when
  // the agent did not move forward (then the whole walk of this router ends).
  std::optional<std::string> Next(const char* column, const std::string& current) {
    std::string next =
        block_->pDPAB->RetrieveNextInstance(router_->RouterAddr, community_, column, current);
    if (next.empty()) return std::nullopt;
    if (next.size() >= kInstanceLimit) {
      QAVS_ERROR(walk_trace,
                 "Router %s answered an instance of %d characters under %s; its walk ends\n",
                 address_.c_str(), static_cast<int>(next.size()), column);
      stalled_ = true;
      return std::nullopt;
    }
    if (!qavsnmp::InstanceAfter(next, current)) {
      QAVS_ERROR(walk_trace, "Router %s answered %s%s after %s%s, not a later row; its walk ends\n",
                 address_.c_str(), column, next.c_str(), column, current.c_str());
      stalled_ = true;
      return std::nullopt;
    }
    return next;
  }
  qavsnmp::MibValue Get(const char* column, const std::string& instance) {
    return block_->pDPAB->RetrieveOneMIBvariable(session_.socket, ++session_.requestNumber,
                                                 router_->RouterAddr, community_,
                                                 std::string(column) + instance);
  }
  std::optional<int64_t> GetInteger(const char* column, const std::string& instance) {
    qavsnmp::MibValue value = Get(column, instance);
    int64_t number = 0;
    if (value.type != kInteger || value.value.empty() || value.value.size() > 4 ||
        !qfn::ber::ReadSigned(reinterpret_cast<const uint8_t*>(value.value.data()),
                              value.value.size(), &number))
      return std::nullopt;
    return number;
  }
  // An IpAddress in network order.
  std::optional<uint32_t> GetAddress(const char* column, const std::string& instance) {
    qavsnmp::MibValue value = Get(column, instance);
    if (value.type != kIpAddress || value.value.size() != 4) return std::nullopt;
    uint32_t address = 0;
    memcpy(&address, value.value.data(), 4);
    return address;
  }
  bool stalled() const { return stalled_; }
  const std::string& address() const { return address_; }

 private:
  NetworkConfigurationBlock* block_;
  RouterEntry* router_;
  qavsnmp::SnmpSession& session_;
  std::string community_;
  std::string address_;
  bool stalled_ = false;
};

struct InterfaceTable {
  std::array<int32_t, qavsnmp::kMaxInterfaceIndexes> types{};
  int64_t highest = -1;
};

void WalkInterfaces(RouterWalk& walk, InterfaceTable& table) {
  std::string instance;
  for (int taken = 0;; ++taken) {
    if (taken == qavsnmp::kMaxInterfaceIndexes) {
      QAVS_ERROR(walk_trace, "Router %s has more than %d interfaces; the rest are ignored\n",
                 walk.address().c_str(), qavsnmp::kMaxInterfaceIndexes);
      return;
    }
    std::optional<std::string> next = walk.Next(qavsnmp::kIfIndex, instance);
    if (!next) return;
    instance = *next;
    std::optional<int64_t> index = walk.GetInteger(qavsnmp::kIfIndex, instance);
    if (!index) return;
    table.highest = std::max(table.highest, *index);
    std::optional<int64_t> type = walk.GetInteger(qavsnmp::kIfType, instance);
    if (!type) return;
    if (*index >= 0 && *index < qavsnmp::kMaxInterfaceIndexes)
      table.types[static_cast<size_t>(*index)] = static_cast<int32_t>(*type);
  }
}

bool RouteExcluded(const InterfaceTable& table, int64_t interfaceIndex) {
  if (interfaceIndex > table.highest) return false;
  if (interfaceIndex >= qavsnmp::kMaxInterfaceIndexes) return true;
  if (interfaceIndex < 0) return false;
  return QAVS_IsExcludeInterfaceType(table.types[static_cast<size_t>(interfaceIndex)]) != 0;
}

// Gives the network its place among the router's networks; true when it was new there.
bool RecordRouterNetwork(RouterEntry* router, NetworkEntry* network) {
  std::lock_guard<std::mutex> hold(router->EntryLock);
  int free = -1;
  for (int slot = 0; slot < router->NetCapacity; ++slot) {
    if (router->RouterNet[slot] == network) return false;
    if (router->RouterNet[slot] == nullptr && free < 0) free = slot;
  }
  if (free < 0) {
    // Stored at a later walk, once the arrays have grown.
    QAVS_AllocateRouterNetworkArray(router);
    return true;
  }
  router->RouterNet[free] = network;
  router->NetCount += 1;
  return true;
}

// Adds or updates the route's destination network; a default or host route has none.
void TakeDestination(NetworkConfigurationBlock* block, RouterEntry* router, uint32_t destination,
                     uint32_t mask, bool excluded) {
  if (destination == 0 || mask == 0xFFFFFFFFu || mask == 0) return;
  const int32_t hostMask = static_cast<int32_t>(ntohl(mask));
  NetworkEntry* network = QAVS_LocateKnownNetwork(&destination);
  if (network != nullptr) {
    QAVS_ChangeNetworkMask(network, hostMask);
  } else {
    network = QAVS_UpdateNetworkListEntry(&destination, hostMask, 1);
    if (network == nullptr) network = QAVS_LocateKnownNetwork(&destination);
    if (network == nullptr) return;
  }
  bool changed = false;
  if (excluded) {
    int32_t unmanaged = QAVS_NET_NOT_MANAGED;
    changed =
        network->ManagementState.compare_exchange_strong(unmanaged, QAVS_NET_EXCLUDED_BY_INTERFACE);
  }
  bool newToRouter = RecordRouterNetwork(router, network);
  if (changed || newToRouter) QAVS_UpdateNetworkInfoToDCH(block, network);
}

void TakeNextHop(uint32_t nextHop) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = nextHop;
  RouterEntry* hop = QAVS_UpdateDiscoveredRouter(&address, QAVS_ROUTER_VERIFY);
  if (hop == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(hop->EntryLock);
    hop->RouterStatus = QAVS_ROUTER_ONLINE;
  }
  hop->Unconfirmed.store(0, std::memory_order_release);
}

}  // namespace

namespace qavsnmp {

const WalkPacing& RouteWalkPacing() {
  static const WalkPacing pacing = [] {
    WalkPacing read;
    read.window = std::max<int>(1, static_cast<int>(settings::Read(settings::kRouteGetWindow)));
    read.pauseSeconds = static_cast<int>(settings::Read(settings::kRouteGetInterval));
    return read;
  }();
  return pacing;
}

bool InstanceAfter(const std::string& next, const std::string& current) {
  std::optional<std::vector<uint32_t>> later = Arcs(next);
  std::optional<std::vector<uint32_t>> earlier = Arcs(current);
  if (!later || later->empty() || !earlier) return false;
  return std::lexicographical_compare(earlier->begin(), earlier->end(), later->begin(),
                                      later->end());
}

int WalkRouter(NetworkConfigurationBlock* block, RouterEntry* router, SnmpSession& session,
               const WalkPacing& pacing) {
  std::string community = block->pDPAB->LocateSNMPnodeCommunityName(router->RouterAddr);
  if (community.empty() && block->Community != nullptr) community = block->Community;
  NetworkEntry* network = RouterHomeNetwork(router);
  if (network != nullptr) {
    int32_t state = network->ManagementState.load(std::memory_order_acquire);
    if (state == QAVS_NET_EXCLUDED || state == QAVS_NET_EXCLUDED_BY_INTERFACE) return 0;
  }
  RouterWalk walk(block, router, session, community);
  auto table = std::make_unique<InterfaceTable>();
  WalkInterfaces(walk, *table);
  if (walk.stalled() || !Walking(block)) return 0;
  if (!SleepUnlessShutdown(block, kTablePauseSeconds)) return 0;

  std::string instance;
  int routes = 0;
  while (Walking(block)) {
    if (routes == kMaxRoutesPerRouter) {
      QAVS_ERROR(walk_trace, "Router %s has more than %d routes; the rest are ignored\n",
                 walk.address().c_str(), kMaxRoutesPerRouter);
      break;
    }
    std::optional<std::string> next = walk.Next(kIpRouteDest, instance);
    if (!next) break;
    instance = *next;
    std::optional<uint32_t> destination = walk.GetAddress(kIpRouteDest, instance);
    std::optional<uint32_t> mask =
        destination ? walk.GetAddress(kIpRouteMask, instance) : std::nullopt;
    std::optional<int64_t> interfaceIndex =
        mask ? walk.GetInteger(kIpRouteIfIndex, instance) : std::nullopt;
    if (!interfaceIndex) break;
    TakeDestination(block, router, *destination, *mask, RouteExcluded(*table, *interfaceIndex));
    std::optional<uint32_t> nextHop = walk.GetAddress(kIpRouteNextHop, instance);
    if (!nextHop) break;
    TakeNextHop(*nextHop);
    ++routes;
    if (routes % pacing.window == 0 && !SleepUnlessShutdown(block, pacing.pauseSeconds)) break;
  }
  if (routes > 0) {
    bool changed = false;
    {
      std::lock_guard<std::mutex> hold(router->EntryLock);
      changed = router->RouterStatus != QAVS_ROUTER_ONLINE;
      router->RouterStatus = QAVS_ROUTER_ONLINE;
    }
    if (changed) QAVS_UpdateRouterInfoToDCH(block, router);
  }
  return routes;
}

}  // namespace qavsnmp

void QAVS_DiscoverRouterViaSNMP(NetworkConfigurationBlock* block) {
  if (block == nullptr || block->pDPAB == nullptr) return;
  block->SNMProuterTaskActive.store(1, std::memory_order_release);
  int error = 0;
  sockaddr_in local{};
  qavsnmp::SnmpSession session;
  session.socket = QAV0_OpenLocalSocket(AF_INET, SOCK_DGRAM, 0, reinterpret_cast<sockaddr*>(&local),
                                        1, &error, 0);
  const qavsnmp::WalkPacing& pacing = qavsnmp::RouteWalkPacing();
  RouterEntry* router = nullptr;
  {
    std::lock_guard<std::mutex> list(block->RouterListLock);
    router = block->pRE.load(std::memory_order_acquire);
  }
  for (; router != nullptr && Walking(block);
       router = router->pNextRE.load(std::memory_order_acquire)) {
    // Routers that only an outside sender named wait until the RIP checks or a route
    // table confirmed that they route for this host.
    if (router->Unconfirmed.load(std::memory_order_acquire) != 0) {
      QAVS_ROUTE_DETAIL(walk_trace, "Router %s not confirmed, not walked\n",
                        router->RouterAddrString);
      continue;
    }
    int routes = qavsnmp::WalkRouter(block, router, session, pacing);
    QAVS_ROUTE_DETAIL(walk_trace, "Router %s: %d route(s) walked\n", router->RouterAddrString,
                      routes);
    if (!qavsnmp::SleepUnlessShutdown(block, kTablePauseSeconds)) break;
  }
  if (session.socket >= 0) close(session.socket);
  block->SNMProuterTaskActive.store(0, std::memory_order_release);
}
