// NETSUMMARY rows: one per network, each a sample set of its own.
#include <arpa/inet.h>

#include <cstring>
#include <mutex>

#include "discovery_trace.h"
#include "engine_services.h"
#include "network_routers.h"
#include "qavsnmp/discovery.h"
#include "records.h"
#include "row_text.h"
#include "xdpudp/product_profile.h"

namespace {

RAS1_EPB rows_trace = {"QAVS_UpdateNetworkInfoToDCH", __FILE__, "QAVS", 0, 0};

constexpr int kDiscoveryDataUpdateKeyword = 13;
constexpr int kRouterFieldLimit = 256;

// Keeps the NETSUMMARY rows of concurrent senders from interleaving.
std::mutex& NetworkUpdateLock() {
  static std::mutex lock;
  return lock;
}

// The dotted address without its trailing zero groups: 10.1.0.0 is "10.1".
void ShortAddress(uint32_t address, char* out, size_t size) {
  qavsnmp::DottedAddress(address, out, size);
  size_t length = strlen(out);
  while (length >= 2 && out[length - 1] == '0' && out[length - 2] == '.') {
    length -= 2;
    out[length] = '\0';
  }
}

const char* ManagedText(int32_t state) {
  switch (state) {
    case QAVS_NET_NOT_MANAGED:
      return "No";
    case QAVS_NET_MANAGED:
      return "Yes";
    case QAVS_NET_EXCLUDED:
      return "Excluded";
    case QAVS_NET_EXCLUDED_BY_INTERFACE:
      return "Excluded-S";
    default:
      return "No";
  }
}

void AppendRouterName(qavsnmp::RowText& row, RouterEntry* router) {
  std::lock_guard<std::mutex> hold(router->EntryLock);
  if (router->RouterName != nullptr) row.Append(router->RouterName);
}

void AppendRouters(NetworkConfigurationBlock* block, NetworkEntry* entry, qavsnmp::RowText& row) {
  std::lock_guard<std::mutex> list(block->RouterListLock);
  RouterEntry* router = qavsnmp::RebuildNetworkRoutersLocked(block, entry);
  if (router == nullptr) {
    RouterEntry* gateway = entry->pGatewayRE.load(std::memory_order_acquire);
    if (gateway == nullptr) {
      row.Append(" ;");
      return;
    }
    AppendRouterName(row, gateway);
    row.Append(";");
    return;
  }
  int fieldStart = row.length();
  for (; router != nullptr; router = router->pNextNetRE) {
    AppendRouterName(row, router);
    if (router->pNextNetRE != nullptr) row.Append(", ");
    if (row.length() - fieldStart > kRouterFieldLimit) break;
  }
  row.Append(";");
}

// The network's row into buffer under its entry lock; 0 when it gets none.
int FormatNetworkRow(NetworkConfigurationBlock* block, NetworkEntry* entry, char* buffer) {
  std::lock_guard<std::mutex> hold(entry->EntryLock);
  int32_t range = entry->ManagedRange;
  if (range <= 1) return 0;
  int active = 0;
  if (entry->NodeStat != nullptr) {
    int count = 0;
    for (int32_t slot = 1; slot < range; ++slot) {
      count += entry->NodeStat[slot] != '0';
      active += entry->NodeStat[slot] == 'A';
    }
    if (count > 0) entry->NodeCount = count;
  }
  qavsnmp::RowText row(buffer, QAVS_NETWORK_ROW_SIZE);
  char text[INET_ADDRSTRLEN];
  if (entry->NetworkName != nullptr) {
    row.Append(entry->NetworkName);
  } else {
    ShortAddress(entry->NetworkAddr, text, sizeof(text));
    row.Append(text);
  }
  row.Append(";");
  qavsnmp::DottedAddress(htonl(static_cast<uint32_t>(entry->NetMask)), text, sizeof(text));
  row.Append(text);
  row.Format(";%d;%d;", active, entry->NodeCount - active);

  bool timed = false;
  if (entry->NodeMinTime != nullptr && entry->NodeMaxTime != nullptr &&
      entry->NodeCurTime != nullptr) {
    uint16_t least = 0xFFFF;
    uint16_t most = 0;
    for (int32_t slot = 1; slot < range; ++slot) {
      if (entry->NodeMinTime[slot] < least) least = entry->NodeMinTime[slot];
      if (entry->NodeMaxTime[slot] > most) most = entry->NodeMaxTime[slot];
    }
    if (least != 0xFFFF || entry->NodeMinTime[0] != 0xFFFF) {
      if (least < 0xFFFF) entry->NodeMinTime[0] = least;
      if (most > 0) entry->NodeMaxTime[0] = most;
      row.Format("%u;%u;%u;", entry->NodeCurTime[0], entry->NodeMinTime[0], entry->NodeMaxTime[0]);
      timed = true;
    }
  }
  if (!timed) row.Append("0;0;0;");
  row.Append(ManagedText(entry->ManagementState.load(std::memory_order_acquire)));
  row.Append(";");
  AppendRouters(block, entry, row);
  return row.length();
}

}  // namespace

void QAVS_UpdateNetworkInfoToDCH(NetworkConfigurationBlock* block, NetworkEntry* entry) {
  if (block == nullptr) return;
  if (QAV0_QueryProductSpec(kDiscoveryDataUpdateKeyword) == nullptr) return;
  qavsnmp::EngineServices* engine = block->pDPAB;
  if (engine == nullptr || !engine->HasSourceEntry(qavsnmp::ProviderTable::kNetSummary)) {
    QAVS_DETAIL(rows_trace, "SNMP Network application not yet initialized\n");
    return;
  }
  auto* buffer = static_cast<char*>(QAV0_GetStorage(QAVS_NETWORK_ROW_SIZE));
  if (buffer == nullptr) {
    QAVS_ERROR(rows_trace, "***** Unable to allocate NetworkUpdateBuffer for NetworkEntry @%p\n",
               static_cast<void*>(entry));
    return;
  }
  {
    std::lock_guard<std::mutex> update(NetworkUpdateLock());
    NetworkEntry* next = entry != nullptr ? entry : block->pNE.load(std::memory_order_acquire);
    while (next != nullptr) {
      int length = FormatNetworkRow(block, next, buffer);
      if (length > 0)
        engine->MoveDataToDCH(qavsnmp::ProviderTable::kNetSummary, qavsnmp::kOneRowSet, buffer,
                              length);
      if (entry != nullptr || block->NetworkShutdown.load(std::memory_order_acquire) != 0 ||
          !engine->HasSourceEntry(qavsnmp::ProviderTable::kNetSummary))
        break;
      next = next->pNext.load(std::memory_order_acquire);
    }
  }
  QAV0_FreeStorage(&buffer);
}
