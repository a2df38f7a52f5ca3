// ROUTER rows: one per router, each a sample set of its own.
#include <arpa/inet.h>

#include <cstring>
#include <mutex>

#include "discovery_settings.h"
#include "discovery_trace.h"
#include "engine_services.h"
#include "qavsnmp/discovery.h"
#include "records.h"
#include "row_text.h"
#include "xdpudp/product_profile.h"

namespace {

// Turns router entries into ";"-delimited rows and hands them to the engine one at a time.
// QAVS_UpdateRouterInfoToDCH picks one router or the whole chain, and QAVS_FormatRouterInfoBuffer
// writes each row into a shared buffer, also refreshing the router's network count and status. The
// update lock is taken before a router's EntryLock, so callers must not hold an EntryLock when
// they ask for a report.
RAS1_EPB rows_trace = {"QAVS_UpdateRouterInfoToDCH", __FILE__, "QAVS", 0, 0};
RAS1_EPB format_trace = {"QAVS_FormatRouterInfoBuffer", __FILE__, "QAVS", 0, 0};

constexpr int kDiscoveryDataUpdateKeyword = 13;
constexpr int kNetworkListLimit = 8176;

std::mutex& RouterUpdateLock() {
  static std::mutex lock;
  return lock;
}

// Read once, at the first router row.
bool ShowPassiveRouters() {
  static const bool show = !qavsnmp::settings::SaysNo(qavsnmp::settings::kShowPassiveRouters);
  return show;
}

const char* StatusText(int32_t status) {
  switch (status) {
    case QAVS_ROUTER_OFFLINE:
      return "Off-line";
    case QAVS_ROUTER_ONLINE:
      return "On-line";
    case QAVS_ROUTER_VERIFY:
      return "Verify";
    default:
      return "Unknown";
  }
}

}  // namespace

// Call with the router's EntryLock held, since NetCount and RouterStatus may be changed here.
// Returns the row's length, or 0 when there is no row to send.
int QAVS_FormatRouterInfoBuffer(RouterEntry* router, char* buffer) {
  if (router == nullptr || buffer == nullptr) return 0;
  qavsnmp::RowText row(buffer, QAVS_ROUTER_ROW_SIZE);
  row.Append(router->RouterName != nullptr ? router->RouterName : router->RouterAddrString);
  row.Append(";");
  row.Append(router->RouterAddrString);
  row.Append(";");
  if (router->RouterDescription != nullptr && router->RouterDescription[0] != '\0') {
    row.Append(router->RouterDescription);
    row.Append(";");
  } else {
    row.Append(" ;");
  }
  int32_t filled = 0;
  while (filled < router->NetCapacity && router->RouterNet[filled] != nullptr) ++filled;
  // Slots fill from the front and the first null ends them. With no slot filled, the earlier
  // NetCount stands.
  if (filled > 0) router->NetCount = filled;
  // More than one network settles a router under verification. From then on the liveness scan,
  // which skips QAVS_ROUTER_VERIFY, includes it.
  if (router->NetCount > 1 && router->RouterStatus == QAVS_ROUTER_VERIFY)
    router->RouterStatus = QAVS_ROUTER_ONLINE;
  // Passive means on-line with at most one network. An on-line router with one network gives
  // "Passive;0;", while an off-line one gives "Off-line;1;".
  bool passive = !(router->NetCount > 1 || router->RouterStatus != QAVS_ROUTER_ONLINE);
  if (passive) {
    if (!ShowPassiveRouters()) {
      buffer[0] = '\0';
      return 0;
    }
    row.Append("Passive;0;");
  } else {
    row.Append(StatusText(router->RouterStatus));
    row.Format(";%d;", router->NetCount);
  }
  for (int32_t slot = 0; slot < router->NetCount && slot < router->NetCapacity; ++slot) {
    NetworkEntry* network = router->RouterNet[slot];
    if (network == nullptr) break;
    char text[INET_ADDRSTRLEN];
    qavsnmp::DottedAddress(network->NetworkAddr, text, sizeof(text));
    // Stops before an address that would not fit whole. At length 8160 a 15-character address
    // makes 8177 and is left out; one of 14 makes 8176 and fits.
    if (row.length() + 2 + static_cast<int>(strlen(text)) > kNetworkListLimit) break;
    if (slot > 0) row.Append(", ");
    row.Append(text);
  }
  row.Append(" ;");
  if (row.length() > QAVS_ROUTER_ROW_SIZE - 1)
    QAVS_ERROR(format_trace,
               "Warning: Router buffer @%p <%s> length %d exceeds RouterUpdateBufferSize %d\n",
               static_cast<void*>(buffer), router->RouterAddrString, row.length(),
               QAVS_ROUTER_ROW_SIZE);
  return row.length();
}

// A null router reports the whole chain, otherwise just the one given.
void QAVS_UpdateRouterInfoToDCH(NetworkConfigurationBlock* block, RouterEntry* router) {
  if (block == nullptr) return;
  if (QAV0_QueryProductSpec(kDiscoveryDataUpdateKeyword) == nullptr) return;
  qavsnmp::EngineServices* engine = block->pDPAB;
  if (engine == nullptr || !engine->HasSourceEntry(qavsnmp::ProviderTable::kRouter)) {
    QAVS_DETAIL(rows_trace, "SNMP Router application not yet initialized\n");
    return;
  }
  // Reads the setting now, so that its first reading does not happen under the locks below.
  ShowPassiveRouters();
  auto* buffer = static_cast<char*>(QAV0_GetStorage(QAVS_ROUTER_ROW_SIZE));
  if (buffer == nullptr) {
    QAVS_ERROR(rows_trace, "***** Unable to allocate %d bytes for router update buffer\n",
               QAVS_ROUTER_ROW_SIZE);
    return;
  }
  int reported = 0;
  {
    std::lock_guard<std::mutex> update(RouterUpdateLock());
    RouterEntry* next = router != nullptr ? router : block->pRE.load(std::memory_order_acquire);
    while (next != nullptr) {
      int length = 0;
      {
        std::lock_guard<std::mutex> hold(next->EntryLock);
        memset(buffer, 0, QAVS_ROUTER_ROW_SIZE);
        length = QAVS_FormatRouterInfoBuffer(next, buffer);
      }
      if (length > 0) {
        // Sent from the buffer after EntryLock is released, so the engine call does not hold up
        // users of the router. The update lock still keeps other reports from interleaving.
        engine->MoveDataToDCH(qavsnmp::ProviderTable::kRouter, qavsnmp::kOneRowSet, buffer, length);
        ++reported;
      }
      // Looked at after each router, so a long report ends early on shutdown or once the engine
      // drops the router source.
      if (router != nullptr || block->NetworkShutdown.load(std::memory_order_acquire) != 0 ||
          !engine->HasSourceEntry(qavsnmp::ProviderTable::kRouter))
        break;
      next = next->pNextRE.load(std::memory_order_acquire);
    }
  }
  QAVS_DETAIL(rows_trace, "%d router(s) reported to DCH\n", reported);
  QAV0_FreeStorage(&buffer);
}
