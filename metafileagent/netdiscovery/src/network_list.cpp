// The chain of known networks: adding, finding and checking entries, and the longest
// match of a host address.
#include <arpa/inet.h>

#include <cstring>
#include <mutex>
#include <string>

#include "discovery_trace.h"
#include "engine_services.h"
#include "network_index.h"
#include "qavsnmp/discovery.h"
#include "records.h"

namespace {

RAS1_EPB update_trace = {"QAVS_UpdateNetworkListEntry", __FILE__, "QAVS", 0, 0};
RAS1_EPB arrays_trace = {"QAVS_AllocateNetStatArray", __FILE__, "QAVS", 0, 0};
RAS1_EPB repair_trace = {"QAVS_RepairNetworkList", __FILE__, "QAVS", 0, 0};

constexpr int32_t kClassCMask = static_cast<int32_t>(0xFFFFFF00u);
constexpr int32_t kMaxManagedRange = 0xFFFF;
// A network name longer than a NETSUMMARY value can show is cut.
constexpr size_t kNetworkNameLimit = 255;

NetworkEntry* FirstNetwork(NetworkConfigurationBlock* block) {
  return block->pNE.load(std::memory_order_acquire);
}
NetworkEntry* NextNetwork(NetworkEntry* entry) {
  return entry->pNext.load(std::memory_order_acquire);
}

// The entry for addr, NetworkListLock held.
NetworkEntry* FindLocked(NetworkConfigurationBlock* block, uint32_t addr) {
  return block->pIndex != nullptr ? block->pIndex->Find(addr) : nullptr;
}

void ReleaseUnpublished(NetworkEntry* entry) {
  QAV0_FreeStorage(&entry->NodeStat);
  QAV0_FreeStorage(&entry->NodeMinTime);
  QAV0_FreeStorage(&entry->NodeCurTime);
  QAV0_FreeStorage(&entry->NodeMaxTime);
  QAV0_FreeStorage(&entry->NetworkName);
  qavsnmp::DeleteRecord(entry);
}

}  // namespace

NetworkEntry* QAVS_UpdateNetworkListEntry(const uint32_t* addr, int32_t mask, int report) {
  NetworkConfigurationBlock* block = QAVS_GetNCB();
  if (block == nullptr || addr == nullptr) return nullptr;
  char text[INET_ADDRSTRLEN];
  qavsnmp::DottedAddress(*addr, text, sizeof(text));
  if (*addr == 0) {
    QAVS_DETAIL(update_trace, "Network address 0.0.0.0 ignored\n");
    return nullptr;
  }
  if (QAVS_LocateKnownNetwork(addr) != nullptr) return nullptr;

  // The entry is made whole before it is published, outside the list lock.
  auto* entry = qavsnmp::NewRecord<NetworkEntry>();
  if (entry == nullptr) {
    QAVS_ERROR(update_trace,
               "****Error: Unable to allocate NetworkEntry control block for NetworkAddr <%s>\n",
               text);
    return nullptr;
  }
  entry->NetworkAddr = *addr;
  if (block->pDPAB != nullptr) {
    std::string name = block->pDPAB->LocateSNMPnetworkSymbolicName(*addr);
    if (!name.empty()) entry->NetworkName = qavsnmp::CopyRowValue(name.c_str(), kNetworkNameLimit);
  }
  if (mask == 0) {
    QAVS_DETAIL(update_trace, "No input network mask. Class C mask assumed\n");
    mask = kClassCMask;
  }
  entry->NetMask = mask;
  uint32_t range = ~static_cast<uint32_t>(mask);
  entry->ManagedRange = range > kMaxManagedRange ? kMaxManagedRange : static_cast<int32_t>(range);
  if (entry->ManagedRange <= 0) {
    QAVS_DETAIL(update_trace, "Network %s with mask 0x%08X has no host slots, not added\n", text,
                static_cast<uint32_t>(mask));
    ReleaseUnpublished(entry);
    return nullptr;
  }
  QAVS_AllocateNetStatArray(entry);

  {
    std::lock_guard<std::mutex> list(block->NetworkListLock);
    if (FindLocked(block, *addr) != nullptr) {
      ReleaseUnpublished(entry);
      return nullptr;
    }
    entry->cycle = block->DiscoverCycle;
    NetworkEntry* tail = block->pLastNE.load(std::memory_order_relaxed);
    entry->PrevNE = tail;
    if (tail == nullptr) {
      entry->HopCount.store(0, std::memory_order_relaxed);
      block->pNE.store(entry, std::memory_order_release);
    } else {
      tail->pNextCopy.store(entry, std::memory_order_release);
      tail->pNext.store(entry, std::memory_order_release);
    }
    block->pLastNE.store(entry, std::memory_order_release);
    if (block->pIndex == nullptr) block->pIndex.reset(new qavsnmp::NetworkIndex);
    block->pIndex->Add(entry);
    std::lock_guard<std::mutex> counters(block->CounterLock);
    block->TotalNet += 1;
    QAVS_DETAIL(update_trace, ">>> new total networks %d\n", block->TotalNet);
  }
  if (report != 0) QAVS_UpdateNetworkInfoToDCH(block, entry);
  return entry;
}

void QAVS_AllocateNetStatArray(NetworkEntry* entry) {
  if (entry == nullptr) return;
  if (entry->ManagedRange < 1) {
    QAVS_DETAIL(arrays_trace, "Managed range reset from %d to 1\n", entry->ManagedRange);
    entry->ManagedRange = 1;
  }
  int32_t slots = entry->ManagedRange;
  entry->NodeStat = static_cast<char*>(QAV0_GetStorage(slots));
  if (entry->NodeStat == nullptr) return;
  memset(entry->NodeStat, '0', static_cast<size_t>(slots));
  int32_t bytes = slots * static_cast<int32_t>(sizeof(uint16_t));
  entry->NodeMinTime = static_cast<uint16_t*>(QAV0_GetStorage(bytes));
  entry->NodeCurTime = static_cast<uint16_t*>(QAV0_GetStorage(bytes));
  entry->NodeMaxTime = static_cast<uint16_t*>(QAV0_GetStorage(bytes));
  if (entry->NodeMinTime == nullptr || entry->NodeCurTime == nullptr ||
      entry->NodeMaxTime == nullptr) {
    char text[INET_ADDRSTRLEN];
    qavsnmp::DottedAddress(entry->NetworkAddr, text, sizeof(text));
    QAVS_ERROR(arrays_trace,
               "****Error: Unable to allocate NodeMinTime, NodeCurTime, and NodeMaxTime arrays "
               "for NetworkEntry @%p <%s>\n",
               static_cast<void*>(entry), text);
    QAV0_FreeStorage(&entry->NodeStat);
    QAV0_FreeStorage(&entry->NodeMinTime);
    QAV0_FreeStorage(&entry->NodeCurTime);
    QAV0_FreeStorage(&entry->NodeMaxTime);
    return;
  }
  for (int32_t slot = 0; slot < slots; ++slot) entry->NodeMinTime[slot] = 0xFFFF;
}

void QAVS_ChangeNetworkMask(NetworkEntry* entry, int32_t mask) {
  NetworkConfigurationBlock* block = QAVS_GetNCB();
  if (block == nullptr || entry == nullptr || mask == 0) return;
  std::lock_guard<std::mutex> list(block->NetworkListLock);
  if (entry->NetMask == mask || block->pIndex == nullptr) return;
  std::lock_guard<std::mutex> hold(entry->EntryLock);
  block->pIndex->ChangeMask(entry, mask);
}

int QAVS_RepairNetworkList() {
  NetworkConfigurationBlock* block = QAVS_GetNCB();
  if (block == nullptr) return 0;
  std::lock_guard<std::mutex> list(block->NetworkListLock);
  int disagreeing = 0;
  NetworkEntry* previous = nullptr;
  for (NetworkEntry* entry = FirstNetwork(block); entry != nullptr; entry = NextNetwork(entry)) {
    if (entry->pNext.load(std::memory_order_acquire) !=
            entry->pNextCopy.load(std::memory_order_acquire) ||
        entry->PrevNE != previous) {
      QAVS_ERROR(repair_trace, "NE @%p links disagree\n", static_cast<void*>(entry));
      ++disagreeing;
    }
    previous = entry;
  }
  return disagreeing;
}

NetworkEntry* QAVS_LocateKnownNetwork(const uint32_t* addr) {
  NetworkConfigurationBlock* block = QAVS_GetNCB();
  if (block == nullptr || addr == nullptr) return nullptr;
  std::lock_guard<std::mutex> list(block->NetworkListLock);
  return FindLocked(block, *addr);
}

bool QAVS_IsKnownNetwork(const uint32_t* addr, NetworkEntry** out) {
  if (out != nullptr) *out = nullptr;
  NetworkConfigurationBlock* block = QAVS_GetNCB();
  if (block == nullptr || addr == nullptr) return false;
  std::lock_guard<std::mutex> list(block->NetworkListLock);
  if (*addr == 0) return FirstNetwork(block) != nullptr;
  NetworkEntry* entry = FindLocked(block, *addr);
  if (out != nullptr) *out = entry;
  return entry != nullptr;
}

NetworkEntry* QAVS_LocateMyNetwork(const uint32_t* addr) {
  NetworkConfigurationBlock* block = QAVS_GetNCB();
  if (block == nullptr || addr == nullptr) return nullptr;
  std::lock_guard<std::mutex> list(block->NetworkListLock);
  return block->pIndex != nullptr ? block->pIndex->LongestMatch(*addr) : nullptr;
}

void qavsnmp::NetworkIndexDeleter::operator()(NetworkIndex* index) const { delete index; }

NetworkEntry* QAVS_LocateBaseNetworkEntry(const NetworkEntry* entry) {
  if (entry == nullptr) return nullptr;
  uint32_t base = 0;
  QAVS_Netnum(&base, &entry->NetworkAddr);
  return QAVS_LocateKnownNetwork(&base);
}
