// The managed node list server: publishes its queue in the anchor, starts one counted,
// detached list task for each list the engine queues, and ends with the engine's
// shutdown of node lists, serving the lists queued before its withdrawal.
#include <chrono>

#include "adapter_anchor.h"
#include "discovery_trace.h"
#include "engine_services.h"
#include "node_list_queue.h"
#include "node_list_task.h"
#include "qavsnmp/discovery.h"
#include "qavsnmp/provider.h"
#include "xdpudp/anchor.h"

namespace {

RAS1_EPB server_trace = {"QAVS_ManagedNodeListServer", __FILE__, "QAVS", 0, 0};

constexpr int kListAnnounced = 114;
// The server looks at its stop at least this often, so that a lost wake-up costs little.
constexpr auto kServerWait = std::chrono::seconds(1);

// Starts the list's counted, detached task; a list named is announced first.
void Serve(ManagedNodeListEntry* list, NetworkConfigurationBlock* block,
           qavsnmp::EngineServices* engine) {
  if (!list->ListName.empty()) engine->SendDPlogMessage(kListAnnounced, list->ListName);
  // The task clears the list's stop flag pointer as its last touch of the list.
  if (!block->DetachedThreads.StartDetached(
          [list, block] { QAVS_ManagedNodeListTask(list, block); })) {
    QAVS_ERROR(server_trace, "*****Managed Node List worker task creation failed. ErrorText <%s>\n",
               "no thread could be made");
    list->TaskStopIndicator.store(nullptr);
  }
}

}  // namespace

void QAVS_ManagedNodeListServer(NetworkConfigurationBlock* block) {
  qavsnmp::EngineServices* engine = block != nullptr ? block->pDPAB : nullptr;
  DP_Anchor* anchor = qavsnmp::AdapterAnchor(engine);
  if (anchor == nullptr) return;
  qavsnmp::NodeListQueue queue(anchor);
  while (!queue.StopAsked() && block->NetworkShutdown.load() == 0) {
    ManagedNodeListEntry* list = queue.Take();
    if (list == nullptr) {
      QAVS_DETAIL(server_trace,
                  ">>>>> Managed Node List Server Task waits on TaskIO notification\n");
      queue.Wait(kServerWait);
      continue;
    }
    Serve(list, block, engine);
  }
  // A list queued before the withdrawal was reported queued: it gets its task too, which
  // ends at once when the whole network shutdown is on.
  for (ManagedNodeListEntry* list : queue.Withdraw()) Serve(list, block, engine);
}
