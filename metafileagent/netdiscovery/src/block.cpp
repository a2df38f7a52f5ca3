// The provider's NetworkConfigurationBlock: made once at start in the process-wide slot,
// released with both chains at the provider's end.
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>

#include "discovery_settings.h"
#include "discovery_trace.h"
#include "network_monitor.h"
#include "qavsnmp/discovery.h"
#include "qavsnmp/discovery_tasks.h"
#include "records.h"
#include "share_caller.h"
#include "xdpudp/files.h"
#include "xdpudp/product_profile.h"

namespace {

// Owns the life of the one NetworkConfigurationBlock that the provider shares through an atomic
// slot. QAVS_InitializeNCB fills the record completely and only then publishes it, so QAVS_GetNCB
// hands out either null or a filled block. QAVS_ReleaseNCB runs the other way: it empties the
// slot, raises the shutdown flag, waits for the detached threads, and only then frees both chains,
// the share callers, the buffers and the block itself.
RAS1_EPB block_trace = {"QAVS_InitializeNCB", __FILE__, "QAVS", 0, 0};

// The one slot the manager and every discovery thread read.
std::atomic<NetworkConfigurationBlock*> provider_block{nullptr};

constexpr int kRouterFileKeyword = 29;
constexpr int kNetworkFileKeyword = 28;

char* ConfigFileName(int keyword, const char* dflt) {
  // A null name and an empty one both fall back to the default, so keyword 29 without a configured
  // name gives a path ending in QAVSRTMP.
  const char* name = QAV0_QueryProductSpec(keyword);
  return QAV0_ConstructFullyQualifiedName(nullptr, name != nullptr && *name ? name : dflt);
}

char* CopyText(const char* text) {
  size_t length = strlen(text);
  auto* copy = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(length + 1)));
  if (copy != nullptr) memcpy(copy, text, length);
  return copy;
}

// The record goes last, because the pointers to its node arrays and its name are read from it.
void ReleaseNetwork(NetworkEntry* entry) {
  QAVS_FreeMonitoredNodes(entry);
  QAV0_FreeStorage(&entry->NodeStat);
  QAV0_FreeStorage(&entry->NodeMinTime);
  QAV0_FreeStorage(&entry->NodeCurTime);
  QAV0_FreeStorage(&entry->NodeMaxTime);
  QAV0_FreeStorage(&entry->NetworkName);
  qavsnmp::DeleteRecord(entry);
}

void ReleaseRouter(RouterEntry* router) {
  QAV0_FreeStorage(&router->RouterNet);
  QAV0_FreeStorage(&router->RouteMetric);
  QAV0_FreeStorage(&router->NextHopAddr);
  QAV0_FreeStorage(&router->RouterDescription);
  QAV0_FreeStorage(&router->RouterName);
  qavsnmp::DeleteRecord(router);
}

}  // namespace

void QAVS_InitializeNCB(qavsnmp::EngineServices* engine) {
  // A repeated call keeps the block already published, and the engine passed with that call is
  // ignored.
  if (provider_block.load(std::memory_order_acquire) != nullptr) return;
  auto* block = qavsnmp::NewRecord<NetworkConfigurationBlock>();
  if (block == nullptr) {
    QAVS_ERROR(block_trace,
               "****Error: Unable to allocate NetworkConfigurationBlock for length %d\n",
               static_cast<int>(sizeof(NetworkConfigurationBlock)));
    return;
  }
  namespace settings = qavsnmp::settings;
  block->pDPAB = engine;
  block->CheckNetworkInterval =
      static_cast<int32_t>(settings::Read(settings::kCheckConfigInterval));
  block->PingTimeout = static_cast<int32_t>(settings::Read(settings::kPingTimeout));
  block->NetDataTTL = static_cast<int32_t>(settings::Read(settings::kNetDataTtl));
  block->RouterConfigFile = ConfigFileName(kRouterFileKeyword, "QAVSRTMP");
  block->NetworkConfigFile = ConfigFileName(kNetworkFileKeyword, "QAVSNTMP");
  block->RecordBuffer = static_cast<char*>(QAV0_GetStorage(QAVS_RECORD_BUFFER_SIZE));
  block->Community = CopyText(settings::Read(settings::kNetCommunity));
  // The release store comes after the last field is set. It pairs with the acquire load in
  // QAVS_GetNCB, so a thread that sees the pointer also sees the settings and buffers behind it.
  provider_block.store(block, std::memory_order_release);
}

NetworkConfigurationBlock* QAVS_GetNCB() { return provider_block.load(std::memory_order_acquire); }

void QAVS_ReleaseNCB() {
  // The exchange gives the pointer to one caller only. A second release finds null and returns, so
  // nothing is freed twice.
  NetworkConfigurationBlock* block = provider_block.exchange(nullptr, std::memory_order_acq_rel);
  if (block == nullptr) return;
  // A sweep or walk still running would meet freed entries: it sees the shutdown flag
  // within its pause, and the release waits until the last one has returned.
  block->NetworkShutdown.store(1, std::memory_order_release);
  // There is no upper time limit: every 10 seconds without success logs the number of running
  // threads and waits again.
  while (!qavsnmp::WaitForDiscoveryThreads(block, std::chrono::seconds(10)))
    QAVS_ERROR(block_trace, "***** the release waits for %d sweep or walk threads\n",
               block->DetachedThreads.Running());
  block->DetachedThreads.WaitForZero();
  {
    // The one lock order of the block, here as everywhere.
    std::lock_guard<std::mutex> networks(block->NetworkListLock);
    std::lock_guard<std::mutex> routers(block->RouterListLock);
    std::lock_guard<std::mutex> counters(block->CounterLock);
    for (NetworkEntry* entry = block->pNE.load(std::memory_order_acquire); entry != nullptr;) {
      // The successor is read before the entry is freed, since the link lives inside the entry.
      NetworkEntry* next = entry->pNext.load(std::memory_order_acquire);
      ReleaseNetwork(entry);
      entry = next;
    }
    // Head and tail are cleared while the locks are still held, so the chain is never left
    // pointing at freed entries once they are released.
    block->pNE.store(nullptr, std::memory_order_release);
    block->pLastNE.store(nullptr, std::memory_order_release);
    for (RouterEntry* router = block->pRE.load(std::memory_order_acquire); router != nullptr;) {
      RouterEntry* next = router->pNextRE.load(std::memory_order_acquire);
      ReleaseRouter(router);
      router = next;
    }
    block->pRE.store(nullptr, std::memory_order_release);
    block->pLastRE.store(nullptr, std::memory_order_release);
  }
  {
    // The list locks are already released here, so this lock is never nested in them. The inner
    // scopes also end every guard before the block is deleted, because the mutexes are members of
    // that block.
    std::lock_guard<std::mutex> share(block->ShareCallerLock);
    qavsnmp::ReleaseShareCallerBlocks(block->pSCB);
    block->pSCB = nullptr;
  }
  QAV0_FreeStorage(&block->RouterConfigFile);
  QAV0_FreeStorage(&block->NetworkConfigFile);
  QAV0_FreeStorage(&block->RecordBuffer);
  QAV0_FreeStorage(&block->Community);
  qavsnmp::DeleteRecord(block);
}
