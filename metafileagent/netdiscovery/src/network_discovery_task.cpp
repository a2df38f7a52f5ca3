// The network discovery task: its report and check schedule, the sweep runs that find
// the hosts of known networks, and the search for answering subnets.
#include <arpa/inet.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "discovery_trace.h"
#include "engine_services.h"
#include "icmp_check.h"
#include "network_index.h"
#include "network_monitor.h"
#include "qavsnmp/discovery_tasks.h"
#include "records.h"
#include "task_checks.h"
#include "task_clock.h"
#include "task_settings.h"

std::atomic<int> DiscoverEnterprise{0};

namespace {

RAS1_EPB task_trace = {"QAVS_DiscoverNetworkTask", __FILE__, "QAVS", 0, 0};
RAS1_EPB sweep_trace = {"QAVS_DiscoverSubnetNodes", __FILE__, "QAVS", 0, 0};
RAS1_EPB subnet_trace = {"QAVS_CheckValidSubnets", __FILE__, "QAVS", 0, 0};

constexpr int64_t kNetworkWaitSeconds = 15;
constexpr int64_t kPassSeconds = 30;
constexpr int64_t kSweepPassSeconds = 60;
constexpr int kValidationEvery = 16;
constexpr int32_t kSmallRange = 255;
constexpr int32_t kLargeRange = 65535;
constexpr int32_t kMaxThreshold = 5;
constexpr uint32_t kOwnNetworkPoll = 300;
constexpr int kCandidateWaitMs = 500;
constexpr uint32_t kLargestSpan = 65535;

// True for an entry that is in the block's chain (entries live until the block goes).
bool LiveEntry(NetworkConfigurationBlock* block, const NetworkEntry* entry) {
  std::lock_guard<std::mutex> list(block->NetworkListLock);
  return block->pIndex != nullptr && block->pIndex->Find(entry->NetworkAddr) == entry;
}

struct Totals {
  int32_t networks = 0;
  int32_t nodes = 0;
  int32_t monitored = 0;
  bool operator!=(const Totals& other) const {
    return networks != other.networks || nodes != other.nodes || monitored != other.monitored;
  }
};

Totals CurrentTotals(NetworkConfigurationBlock* block) {
  std::lock_guard<std::mutex> counters(block->CounterLock);
  return {block->TotalNet, block->TotalNode, block->TotalMonNet};
}

// Sweeps one network when the range and cycle allow it, or counts one more skip while it
// backs off; sends its row either way.
void VisitNetwork(NetworkConfigurationBlock* block, NetworkEntry* entry, int pingWaitMs) {
  int32_t range = 0;
  int32_t cycle = 0;
  {
    std::lock_guard<std::mutex> counters(block->CounterLock);
    range = block->DiscoverRange;
    cycle = block->DiscoverCycle;
  }
  if (entry->ManagementState.load(std::memory_order_acquire) != QAVS_NET_NOT_MANAGED) return;
  int32_t before = 0;
  {
    std::lock_guard<std::mutex> hold(entry->EntryLock);
    if (range < entry->ManagedRange || cycle < entry->cycle) return;
    if (entry->DiscoveryDelay < entry->Threshold) {
      entry->DiscoveryDelay += 1;
      before = -1;
    } else {
      if (entry->NodeStat != nullptr)
        for (int32_t slot = 1; slot < entry->ManagedRange; ++slot)
          if (entry->NodeStat[slot] == 'A') entry->NodeStat[slot] = 'I';
      before = entry->NodeCount;
    }
  }
  if (before >= 0) {
    NetworkEntry* base = QAVS_LocateBaseNetworkEntry(entry);
    qavsnmp::NodeCheckOf(block)(entry->NetworkAddr, 0, 1, entry, base, pingWaitMs, 0);
    std::string address = qavsnmp::DottedText(entry->NetworkAddr);
    std::lock_guard<std::mutex> hold(entry->EntryLock);
    entry->cycle += 1;
    int32_t found = entry->NodeCount - before;
    if (found == 0) {
      QAVS_ENTERPRISE_DETAIL(sweep_trace, "No new node discovered in network %s\n",
                             address.c_str());
      entry->Threshold = std::min(entry->Threshold + 1, kMaxThreshold);
    } else {
      QAVS_ENTERPRISE_DETAIL(sweep_trace, "%d node(s) discovered in network %s\n", found,
                             address.c_str());
      entry->Threshold = 0;
    }
    entry->DiscoveryDelay = 0;
  }
  QAVS_UpdateNetworkInfoToDCH(block, entry);
}

// Puts the chain's first network, the host's own, under monitoring once.
void ManageOwnNetwork(NetworkConfigurationBlock* block) {
  NetworkEntry* own = block->pNE.load(std::memory_order_acquire);
  if (own == nullptr ||
      own->ManagementState.load(std::memory_order_acquire) != QAVS_NET_NOT_MANAGED)
    return;
  NetworkMonitorServer* server = block->pDPAB != nullptr ? block->pDPAB->NetMonServer() : nullptr;
  std::string address = qavsnmp::DottedText(own->NetworkAddr);
  if (server == nullptr) {
    QAVS_ENTERPRISE_DETAIL(sweep_trace,
                           "No network monitor server, own network %s not yet monitored\n",
                           address.c_str());
    return;
  }
  auto* request = new (std::nothrow) NetworkManageEntry;
  if (request == nullptr) return;
  request->pNE = own;
  request->NetworkAddr = own->NetworkAddr;
  request->Action.store(QAVS_MANAGE_START, std::memory_order_release);
  request->Value = static_cast<int32_t>(kOwnNetworkPoll);
  int32_t unmanaged = QAVS_NET_NOT_MANAGED;
  if (!own->ManagementState.compare_exchange_strong(unmanaged, QAVS_NET_MANAGED)) {
    delete request;
    return;
  }
  QAVS_ENTERPRISE_DETAIL(sweep_trace, "Scheduling network management of own network %s\n",
                         address.c_str());
  QAVP_EnqueueNetManageToServer(server, request);
}

// Moves the resume point past entry; after the chain's last network the half cycle turns
// and the range switches. The next entry to visit.
NetworkEntry* Advance(NetworkConfigurationBlock* block, NetworkEntry* entry) {
  std::lock_guard<std::mutex> list(block->NetworkListLock);
  std::lock_guard<std::mutex> counters(block->CounterLock);
  block->pLastSearchedNE = entry;
  NetworkEntry* next = entry->pNext.load(std::memory_order_acquire);
  if (next != nullptr) return next;
  if (block->HalfCycle == 1) {
    block->HalfCycle = 0;
  } else {
    block->HalfCycle = 1;
    block->DiscoverCycle += 1;
  }
  block->DiscoverRange = block->DiscoverRange == kSmallRange ? kLargeRange : kSmallRange;
  QAVS_ENTERPRISE_DETAIL(sweep_trace, "Next network discover range is %d, cycle %d\n",
                         block->DiscoverRange, block->DiscoverCycle);
  return block->pNE.load(std::memory_order_acquire);
}

void RecountTotals(NetworkConfigurationBlock* block, const Totals& snapshot) {
  Totals now;
  {
    std::lock_guard<std::mutex> list(block->NetworkListLock);
    int32_t nodes = 0;
    int32_t monitored = 0;
    for (NetworkEntry* entry = block->pNE.load(std::memory_order_acquire); entry != nullptr;
         entry = entry->pNext.load(std::memory_order_acquire)) {
      {
        std::lock_guard<std::mutex> hold(entry->EntryLock);
        nodes += entry->NodeCount;
      }
      if (entry->ManagementState.load(std::memory_order_acquire) == QAVS_NET_MANAGED)
        monitored += 1;
    }
    std::lock_guard<std::mutex> counters(block->CounterLock);
    block->TotalNode = nodes;
    block->TotalMonNet = monitored;
    now = {block->TotalNet, block->TotalNode, block->TotalMonNet};
  }
  if (now != snapshot) QAVS_WriteNetConfigToExt(block);
}

// The process's scratch entry of subnet validation, outside the chain.
NetworkEntry* ScratchEntry() {
  static NetworkEntry* scratch = [] {
    auto* entry = qavsnmp::NewRecord<NetworkEntry>();
    if (entry == nullptr) return entry;
    entry->NetworkAddr = htonl(0x80000000u);
    entry->NetMask = static_cast<int32_t>(0xFFFF0000u);
    entry->ManagedRange = static_cast<int32_t>(kLargestSpan);
    QAVS_AllocateNetStatArray(entry);
    return entry;
  }();
  return scratch;
}

std::mutex& ScratchLock() {
  static std::mutex lock;
  return lock;
}

void ValidateAllSubnets(NetworkConfigurationBlock* block) {
  for (NetworkEntry* entry = block->pNE.load(std::memory_order_acquire); entry != nullptr;) {
    if (qavsnmp::ShuttingDown(block)) return;
    if (!qavsnmp::ExcludedNetwork(entry)) QAVS_CheckValidSubnets(entry);
    std::lock_guard<std::mutex> list(block->NetworkListLock);
    entry = entry->pNext.load(std::memory_order_acquire);
  }
}

void StartSweep(NetworkConfigurationBlock* block) {
  uint16_t idle = 0;
  if (!block->SubnetDiscoveryActive.compare_exchange_strong(idle, 1)) {
    QAVS_ENTERPRISE_DETAIL(task_trace,
                           "Discover subnet task still active. New task not scheduled\n");
    return;
  }
  QAVS_ENTERPRISE_DETAIL(task_trace, "Starting DiscoverSubnetNodes task\n");
  std::string error;
  if (!qavsnmp::StartCountedThread(block, &QAVS_DiscoverSubnetNodes, &error)) {
    block->SubnetDiscoveryActive.store(0, std::memory_order_release);
    QAVS_ERROR(task_trace, "*****Discover subnet nodes task creation failed. ErrorText <%s>\n",
               error.c_str());
  }
}

}  // namespace

void QAVS_DiscoverNetworkTask(NetworkConfigurationBlock* block) {
  if (block == nullptr) return;
  qavsnmp::TaskClock& clock = qavsnmp::ClockOf(block);
  const int64_t checkInterval = block->CheckNetworkInterval;
  const int64_t reportInterval = static_cast<int64_t>(block->NetDataTTL) * 3 / 4;
  if (qavsnmp::settings::SaysYes(qavsnmp::settings::kDiscoverEnterprise)) {
    DiscoverEnterprise.store(1, std::memory_order_release);
    QAVS_ENTERPRISE_DETAIL(task_trace,
                           "---------- Auto discover enterprise in effect ----------\n");
  }
  for (;;) {
    if (CurrentTotals(block).networks >= 1) break;
    QAVS_ENTERPRISE_DETAIL(task_trace,
                           ">>>>>Wait for router task to discover some network routes\n");
    if (!qavsnmp::SleepUnlessShutdown(block, kNetworkWaitSeconds)) return;
  }
  int64_t nextReport = clock.Now() + reportInterval;
  int64_t nextCheck = 0;
  int checkSequence = 0;
  qavsnmp::EngineServices* engine = block->pDPAB;
  do {
    int64_t now = clock.Now();
    if (now >= nextReport) {
      QAVS_UpdateNetworkInfoToDCH(block, nullptr);
      nextReport = now + reportInterval;
    }
    if (now >= nextCheck) {
      // The sweep thread is started after the validation: both ping, and a sweep run
      // started first would share the wait of every candidate.
      if (checkSequence % kValidationEvery == 0) ValidateAllSubnets(block);
      if (checkSequence % 2 == 0 && !qavsnmp::ShuttingDown(block)) StartSweep(block);
      nextCheck = clock.Now() + checkInterval;
      checkSequence += 1;
    }
    if (qavsnmp::ShuttingDown(block)) break;
    if (!qavsnmp::SleepUnlessShutdown(block, kPassSeconds)) break;
  } while (engine != nullptr && engine->HasSourceEntry(qavsnmp::ProviderTable::kNetSummary));
}

void QAVS_DiscoverSubnetNodes(NetworkConfigurationBlock* block) {
  if (block == nullptr) return;
  block->SubnetDiscoveryActive.store(1, std::memory_order_release);
  const int pingWaitMs = block->PingTimeout * 2;
  const bool manageLocal = !qavsnmp::settings::SaysNo(qavsnmp::settings::kManageLocalNetwork);
  const bool enterprise = DiscoverEnterprise.load(std::memory_order_acquire) != 0;
  Totals snapshot;
  NetworkEntry* entry = nullptr;
  {
    std::lock_guard<std::mutex> list(block->NetworkListLock);
    std::lock_guard<std::mutex> counters(block->CounterLock);
    if (block->TotalNet == 0) {
      QAVS_ENTERPRISE_DETAIL(sweep_trace, "No known network exists to discover. Exiting...\n");
      block->SubnetDiscoveryActive.store(0, std::memory_order_release);
      return;
    }
    entry = block->pNE.load(std::memory_order_acquire);
    if (enterprise) {
      if (block->pLastSearchedNE != nullptr) {
        NetworkEntry* next = block->pLastSearchedNE->pNext.load(std::memory_order_acquire);
        if (next != nullptr) entry = next;
      }
      snapshot = {block->TotalNet, block->TotalNode, block->TotalMonNet};
    }
  }
  if (entry == nullptr || !LiveEntry(block, entry)) {
    if (entry == nullptr)
      QAVS_ERROR(sweep_trace,
                 "Network Entry pointer is NULL. Will attempt to repair network list...\n");
    else
      QAVS_ERROR(sweep_trace,
                 "Network Entry pointer @%p invalid. Will attempt to repair network list...\n",
                 static_cast<void*>(entry));
    QAVS_RepairNetworkList();
    block->SubnetDiscoveryActive.store(0, std::memory_order_release);
    return;
  }
  qavsnmp::TaskClock& clock = qavsnmp::ClockOf(block);
  const int64_t end = clock.Now() + static_cast<int64_t>(block->CheckNetworkInterval) * 3 / 4;
  int32_t cycleLimit = 0;
  {
    std::lock_guard<std::mutex> counters(block->CounterLock);
    cycleLimit = block->DiscoverCycle + 3;
  }
  while (clock.Now() < end && !qavsnmp::ShuttingDown(block)) {
    VisitNetwork(block, entry, pingWaitMs);
    if (manageLocal) ManageOwnNetwork(block);
    if (!enterprise) break;
    entry = Advance(block, entry);
    {
      std::lock_guard<std::mutex> counters(block->CounterLock);
      if (block->DiscoverCycle >= cycleLimit) break;
    }
    if (!qavsnmp::SleepUnlessShutdown(block, kSweepPassSeconds)) break;
  }
  RecountTotals(block, snapshot);
  block->SubnetDiscoveryActive.store(0, std::memory_order_release);
}

void QAVS_CheckValidSubnets(NetworkEntry* entry) {
  if (entry == nullptr) {
    QAVS_ERROR(subnet_trace, "No NetworkEntry parameter was provided\n");
    return;
  }
  if (qavsnmp::ExcludedNetwork(entry)) {
    QAVS_ENTERPRISE_DETAIL(subnet_trace, ">>>>> Excluded network.  Exit! <<<<<\n");
    return;
  }
  NetworkConfigurationBlock* block = QAVS_GetNCB();
  NetworkEntry* scratch = ScratchEntry();
  if (block == nullptr || scratch == nullptr || scratch->NodeStat == nullptr) return;
  const uint32_t mask = static_cast<uint32_t>(entry->NetMask);
  const uint32_t address = ntohl(entry->NetworkAddr);
  const uint32_t classMask = ntohl(QAVS_GetStandardNetMask(&entry->NetworkAddr));
  // The class mask of this network's own address ends the check: a class B network with
  // the class C mask is subnetted and has subnets to look for.
  if (mask == classMask) return;
  NetworkEntry* base = QAVS_LocateBaseNetworkEntry(entry);
  const uint32_t block_size = ~mask + 1;
  const uint32_t span = mask - classMask;
  QAVS_ENTERPRISE_DETAIL(subnet_trace, "Searching potential subnets in network %s\n",
                         qavsnmp::DottedText(entry->NetworkAddr).c_str());
  QAVS_ENTERPRISE_DETAIL(subnet_trace, "Net Base %d Range %d\n", static_cast<int>(block_size),
                         static_cast<int>(span));
  if (mask <= classMask || span > kLargestSpan || block_size == 0) return;
  std::lock_guard<std::mutex> scratchHold(ScratchLock());
  scratch->NetMask = entry->NetMask.load();
  for (uint32_t offset = block_size; offset < span; offset += block_size) {
    if (qavsnmp::ShuttingDown(block)) return;
    const uint32_t candidate = address + offset;
    // A network that is not its class network's first subnet would run past that class
    // network; its candidates end there.
    if ((candidate & classMask) != (address & classMask)) break;
    const uint32_t wire = htonl(candidate);
    scratch->NodeStat[offset] = '0';
    // The node check reaches host numbers up to 254 of the entry it is given, so the
    // scratch entry starts at the candidate; its answer is recorded at the candidate's
    // offset, where it is looked for.
    scratch->NetworkAddr = wire;
    if (qavsnmp::NodeCheckOf(block)(wire, 0, 0, scratch, base, kCandidateWaitMs, 0) > 0)
      scratch->NodeStat[offset] = 'A';
    if (scratch->NodeStat[offset] == 'A') QAVS_UpdateNetworkListEntry(&wire, entry->NetMask, 1);
  }
}
