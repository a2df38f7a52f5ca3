// The chain of known routers: adding and refreshing a router, its network arrays, and
// the routers that lie in a network.
#include <arpa/inet.h>

#include <cstring>
#include <mutex>

#include "discovery_trace.h"
#include "network_routers.h"
#include "qavsnmp/discovery.h"
#include "records.h"
#include "xdpudp/addresses.h"

namespace {

// Keeps the chain of routers that hangs off the configuration block and derives each network's own
// sub-chain from it. A reported router passes through QAVS_UpdateDiscoveredRouter, which finds or
// appends its entry under RouterListLock, then describes a new one, sets the status and sends the
// row with that lock released. RouterListLock guards appends and the pNextNetRE links; EntryLock
// guards one router's name, description, status and home network. The chain's links are atomics,
// so it can also be walked without the list lock.
RAS1_EPB router_trace = {"QAVS_UpdateDiscoveredRouter", __FILE__, "QAVS", 0, 0};
RAS1_EPB locate_trace = {"QAVS_LocateNetworkRouters", __FILE__, "QAVS", 0, 0};

constexpr int32_t kArrayStep = 16;
// Descriptions from SNMP agents (a DisplayString holds at most 255 characters).
constexpr size_t kDescriptionLimit = 255;

// The look-up used when the block has no NameLookup of its own. The caller owns the returned
// storage and must free it; null means no name was found.
char* ResolveName(uint32_t address) {
  sockaddr_in record{};
  record.sin_family = AF_INET;
  record.sin_addr.s_addr = address;
  char* name = nullptr;
  if (QAV0_ConvertAddrToName(reinterpret_cast<const sockaddr*>(&record), &name, 1) == 0)
    return nullptr;
  return name;
}

// Call with RouterListLock held when a miss leads to an append, or two threads could both miss an
// address and add it twice. Addresses compare in network byte order.
RouterEntry* FindRouterLocked(NetworkConfigurationBlock* block, uint32_t address) {
  for (RouterEntry* router = block->pRE.load(std::memory_order_acquire); router != nullptr;
       router = router->pNextRE.load(std::memory_order_acquire))
    if (router->RouterAddr == address) return router;
  return nullptr;
}

// The entry is usable before it joins the chain: its dotted address serves as its name and its
// first network arrays exist. On failure the pieces are released and null is returned, so no
// partial entry is ever linked.
RouterEntry* NewRouter(uint32_t address, const char* text) {
  auto* router = qavsnmp::NewRecord<RouterEntry>();
  if (router == nullptr) return nullptr;
  router->RouterAddr = address;
  snprintf(router->RouterAddrString, sizeof(router->RouterAddrString), "%s", text);
  router->RouterName = qavsnmp::CopyRowValue(text, sizeof(router->RouterAddrString));
  if (router->RouterName == nullptr || !QAVS_AllocateRouterNetworkArray(router)) {
    QAV0_FreeStorage(&router->RouterName);
    qavsnmp::DeleteRecord(router);
    return nullptr;
  }
  return router;
}

// Name and description of a router just added, fetched with no list lock held: a
// reverse look-up and an SNMP GET may each take seconds.
void DescribeNewRouter(NetworkConfigurationBlock* block, RouterEntry* router) {
  QAVS_NameLookup lookup = block->NameLookup != nullptr ? block->NameLookup : ResolveName;
  char* resolved = lookup(router->RouterAddr);
  char* name = nullptr;
  if (resolved != nullptr && *resolved != '\0') {
    // Cuts a qualified name at its first dot: "gw1.lab.local" becomes "gw1".
    resolved[strcspn(resolved, ".")] = '\0';
    name = qavsnmp::CopyRowValue(resolved, 255);
  }
  QAV0_FreeStorage(&resolved);
  char* description = QAVS_GetMIB2systemDesc(router->RouterAddr, nullptr);
  char* cleaned = qavsnmp::CopyRowValue(description, kDescriptionLimit);
  QAV0_FreeStorage(&description);
  // The router is already on the chain, so another thread may be formatting its row; the lock
  // keeps that thread from reading RouterName while the old text is freed. Without a resolved name
  // the dotted address stays.
  std::lock_guard<std::mutex> hold(router->EntryLock);
  if (name != nullptr) {
    QAV0_FreeStorage(&router->RouterName);
    router->RouterName = name;
  }
  router->RouterDescription = cleaned;
}

}  // namespace

// Returns the entry for both a known and a new router, or null for a missing block or address, an
// ignored address or failed storage. Call it without RouterListLock or any EntryLock, since it
// takes both itself.
RouterEntry* QAVS_UpdateDiscoveredRouter(const sockaddr_in* address, int32_t status) {
  NetworkConfigurationBlock* block = QAVS_GetNCB();
  if (block == nullptr || address == nullptr) return nullptr;
  uint32_t addr = address->sin_addr.s_addr;
  char text[INET_ADDRSTRLEN];
  qavsnmp::DottedAddress(addr, text, sizeof(text));
  if (addr == 0) {
    QAVS_DETAIL(router_trace, "Router address 0.0.0.0 ignored\n");
    return nullptr;
  }
  if (addr == htonl(INADDR_LOOPBACK)) {
    QAVS_DETAIL(router_trace, "Local LoopBack address 127.0.0.1 ignored\n");
    return nullptr;
  }
  RouterEntry* router = nullptr;
  bool added = false;
  {
    std::lock_guard<std::mutex> list(block->RouterListLock);
    router = FindRouterLocked(block, addr);
    if (router != nullptr) {
      QAVS_DETAIL(router_trace, ">>> Known router reporting %s\n", text);
    } else {
      router = NewRouter(addr, text);
      if (router == nullptr) {
        QAVS_ERROR(router_trace,
                   "***Error: Unable to allocate RouterEntry control block for router <%s>\n",
                   text);
        return nullptr;
      }
      // Relaxed is enough because appends run under RouterListLock. The release stores below make
      // the filled entry visible to readers that walk the chain with acquire loads and no lock.
      RouterEntry* tail = block->pLastRE.load(std::memory_order_relaxed);
      if (tail == nullptr)
        block->pRE.store(router, std::memory_order_release);
      else
        tail->pNextRE.store(router, std::memory_order_release);
      block->pLastRE.store(router, std::memory_order_release);
      std::lock_guard<std::mutex> counters(block->CounterLock);
      block->TotalRouters += 1;
      QAVS_DETAIL(router_trace, ">>> New router %s(%s) added. Total routers %d\n", text, text,
                  block->TotalRouters);
      added = true;
    }
  }
  if (added) DescribeNewRouter(block, router);
  {
    // Set after the description, so the row sent next for a new router already carries its
    // resolved name.
    std::lock_guard<std::mutex> hold(router->EntryLock);
    router->RouterStatus = status;
  }
  QAVS_UpdateRouterInfoToDCH(block, router);
  return router;
}

// Grows the three parallel arrays together by 16 slots (0, 16, 32 and so on); one slot number
// describes one route in all three. It takes no lock: for a router already on the chain the caller
// needs EntryLock, because the row formatter reads RouterNet under it.
bool QAVS_AllocateRouterNetworkArray(RouterEntry* router) {
  int32_t capacity = router->NetCapacity + kArrayStep;
  auto* networks = static_cast<NetworkEntry**>(
      QAV0_GetStorage(capacity * static_cast<int32_t>(sizeof(NetworkEntry*))));
  auto* metrics =
      static_cast<int32_t*>(QAV0_GetStorage(capacity * static_cast<int32_t>(sizeof(int32_t))));
  auto* hops =
      static_cast<uint32_t*>(QAV0_GetStorage(capacity * static_cast<int32_t>(sizeof(uint32_t))));
  // All three are allocated before the router is touched, so a failure leaves its old arrays and
  // capacity intact.
  if (networks == nullptr || metrics == nullptr || hops == nullptr) {
    QAV0_FreeStorage(&networks);
    QAV0_FreeStorage(&metrics);
    QAV0_FreeStorage(&hops);
    return false;
  }
  if (router->NetCapacity > 0) {
    size_t old = static_cast<size_t>(router->NetCapacity);
    memcpy(networks, router->RouterNet, old * sizeof(NetworkEntry*));
    memcpy(metrics, router->RouteMetric, old * sizeof(int32_t));
    memcpy(hops, router->NextHopAddr, old * sizeof(uint32_t));
  }
  QAV0_FreeStorage(&router->RouterNet);
  QAV0_FreeStorage(&router->RouteMetric);
  QAV0_FreeStorage(&router->NextHopAddr);
  router->RouterNet = networks;
  router->RouteMetric = metrics;
  router->NextHopAddr = hops;
  router->NetCapacity = capacity;
  return true;
}

namespace qavsnmp {

// Relinks the routers of one network in chain order; with none, pNetRouters becomes null.
// RouterListLock must be held because the links are changed in place.
RouterEntry* RebuildNetworkRoutersLocked(NetworkConfigurationBlock* block, NetworkEntry* entry) {
  // NetMask is kept in host order but both addresses in network order, hence the conversion. With
  // 0xFFFFFF00 a router belongs when its first three octets equal the network's.
  uint32_t mask = htonl(static_cast<uint32_t>(entry->NetMask));
  RouterEntry* head = nullptr;
  RouterEntry* last = nullptr;
  int count = 0;
  for (RouterEntry* router = block->pRE.load(std::memory_order_acquire); router != nullptr;
       router = router->pNextRE.load(std::memory_order_acquire)) {
    if ((router->RouterAddr & mask) != entry->NetworkAddr) continue;
    // Clears the link left by an earlier rebuild; otherwise the last router could still lead to
    // one that no longer belongs.
    router->pNextNetRE = nullptr;
    if (last == nullptr)
      head = router;
    else
      last->pNextNetRE = router;
    last = router;
    ++count;
  }
  entry->pNetRouters = head;
  if (::qfn::RAS1_Level(&locate_trace) & RAS1_DETAIL) {
    char text[INET_ADDRSTRLEN];
    DottedAddress(entry->NetworkAddr, text, sizeof(text));
    RAS1_Printf(&locate_trace, __LINE__, "%d routers found for network %s\n", count, text);
  }
  return head;
}

NetworkEntry* RouterHomeNetwork(RouterEntry* router) {
  {
    std::lock_guard<std::mutex> hold(router->EntryLock);
    if (router->pMyNetwork != nullptr) return router->pMyNetwork;
  }
  // The network list's lock comes before any router's lock, so the search runs
  // between the two holds; a search racing this one finds the same network.
  NetworkEntry* located = QAVS_LocateMyNetwork(&router->RouterAddr);
  std::lock_guard<std::mutex> hold(router->EntryLock);
  // The first result stored wins. A null result is not remembered, so the next call searches
  // again.
  if (router->pMyNetwork == nullptr) router->pMyNetwork = located;
  return router->pMyNetwork;
}

}  // namespace qavsnmp

void QAVS_LocateNetworkRouters(NetworkEntry* entry) {
  NetworkConfigurationBlock* block = QAVS_GetNCB();
  if (block == nullptr || entry == nullptr) return;
  std::lock_guard<std::mutex> list(block->RouterListLock);
  qavsnmp::RebuildNetworkRoutersLocked(block, entry);
}
