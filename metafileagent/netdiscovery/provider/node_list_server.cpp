// The managed node list server: publishes its queue in the anchor, starts one counted,
// detached list task for each list the engine queues, and ends with the engine's
// shutdown of node lists.
#include <chrono>
#include <mutex>

#include "adapter_anchor.h"
#include "discovery_trace.h"
#include "engine_services.h"
#include "node_list_task.h"
#include "qavsnmp/discovery.h"
#include "qavsnmp/provider.h"
#include "xdpudp/anchor.h"

namespace {

RAS1_EPB server_trace = {"QAVS_ManagedNodeListServer", __FILE__, "QAVS", 0, 0};

constexpr int kListAnnounced = 114;
// The server looks at its stop at least this often, so that a lost wake-up costs little.
constexpr auto kServerWait = std::chrono::seconds(1);

// Takes the first queued list; its stop flag is published before it leaves the queue, so
// that a stop that no longer finds it queued waits for its task.
ManagedNodeListEntry* TakeOne(ManagedNodeListServerBlock& server) {
  std::lock_guard<std::mutex> hold(server.QueueLock);
  ManagedNodeListEntry* list = server.pQueue;
  if (list == nullptr) return nullptr;
  server.pQueue = list->pNextQueued;
  list->pNextQueued = nullptr;
  std::atomic_ref<int32_t>(list->TaskStop).store(0);
  list->TaskStopIndicator.store(&list->TaskStop);
  list->pQueuedOn.store(nullptr);
  return list;
}

}  // namespace

void QAVS_ManagedNodeListServer(NetworkConfigurationBlock* block) {
  qavsnmp::EngineServices* engine = block != nullptr ? block->pDPAB : nullptr;
  DP_Anchor* anchor = qavsnmp::AdapterAnchor(engine);
  if (anchor == nullptr) return;
  ManagedNodeListServerBlock server;
  anchor->pManagedNodeListServer = &server;
  while (server.StopFlag.load() != 1 && block->NetworkShutdown.load() == 0) {
    ManagedNodeListEntry* list = TakeOne(server);
    if (list == nullptr) {
      QAVS_DETAIL(server_trace,
                  ">>>>> Managed Node List Server Task waits on TaskIO notification\n");
      std::unique_lock<std::mutex> wait(server.WakeMutex);
      server.Wake.wait_for(wait, kServerWait, [&server] {
        std::lock_guard<std::mutex> queue(server.QueueLock);
        return server.pQueue != nullptr || server.StopFlag.load() == 1;
      });
      continue;
    }
    if (!list->ListName.empty()) engine->SendDPlogMessage(kListAnnounced, list->ListName);
    // The task clears the list's stop flag pointer as its last touch of the list.
    if (!block->DetachedThreads.StartDetached(
            [list, block] { QAVS_ManagedNodeListTask(list, block); })) {
      QAVS_ERROR(server_trace,
                 "*****Managed Node List worker task creation failed. ErrorText <%s>\n",
                 "no thread could be made");
      list->TaskStopIndicator.store(nullptr);
    }
  }
  anchor->pManagedNodeListServer = nullptr;
  // Lists still queued are the engine's: its shutdown frees them.
  std::lock_guard<std::mutex> hold(server.QueueLock);
  for (ManagedNodeListEntry* list = server.pQueue; list != nullptr; list = list->pNextQueued)
    list->pQueuedOn.store(nullptr);
  server.pQueue = nullptr;
}
