// The network monitor server: takes Manage Start, Stop and Exclude requests, keeps the
// monitoring queue and hands each due network to an idle worker.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "discovery_trace.h"
#include "engine_services.h"
#include "network_monitor.h"
#include "records.h"
#include "xdpudp/product_profile.h"

namespace {

RAS1_EPB server_trace = {"QAVS_NetworkMonitorServerTask", __FILE__, "QAVS", 0, 0};
RAS1_EPB locate_trace = {"QAVS_LocateIdleMonitorTask", __FILE__, "QAVS", 0, 0};

constexpr auto kServerWait = std::chrono::seconds(60);
constexpr int kManagedNetworkKeyword = 16;  // "MANAGED_NETWORK_MS"
constexpr auto kStartPoll = std::chrono::milliseconds(10);

std::string Dotted(uint32_t address) {
  char text[16];
  qavsnmp::DottedAddress(address, text, sizeof(text));
  return text;
}

// The source name of a network: its symbolic name, else its address, "." made "-".
std::string SourceName(const NetworkEntry* network) {
  std::string name = network->NetworkName != nullptr && network->NetworkName[0] != '\0'
                         ? network->NetworkName
                         : Dotted(network->NetworkAddr);
  std::replace(name.begin(), name.end(), '.', '-');
  return name;
}

struct ServerRun {
  NetworkConfigurationBlock* block;
  qavsnmp::EngineServices* engine;
  NetworkMonitorServer* server;
  NetworkMonitorTaskList tasks;
  bool changed = false;
};

void SourceOffline(ServerRun& run, NetworkManageEntry* entry) {
  if (entry->SourceEntry != 0)
    run.engine->ChangeNetworkSourceState(entry->SourceEntry, qavsnmp::kSourceInactive);
}

void ManageStart(ServerRun& run, NetworkManageEntry* request, NetworkManageEntry* existing) {
  if (!run.engine->HasNetNodeSourceTemplate()) {
    QAVS_ERROR(server_trace, "pDPAB->pNetNodeSE is NULL, unable to perform Manage Start\n");
    delete request;
    return;
  }
  if (existing != nullptr) {
    if (request->Value > 0 && request->Value < existing->Value) existing->Value = request->Value;
    delete request;
    return;
  }
  NetworkEntry* network = nullptr;
  if (!QAVS_IsKnownNetwork(&request->NetworkAddr, &network) || network == nullptr)
    network = QAVS_UpdateNetworkListEntry(&request->NetworkAddr, 0, 1);
  if (network == nullptr) {
    QAVS_ERROR(server_trace, "Network %s could not be added, Manage Start ignored\n",
               Dotted(request->NetworkAddr).c_str());
    delete request;
    return;
  }
  request->pNE = network;
  request->pServer = run.server;
  request->Action.store(QAVS_QUEUED_NEW, std::memory_order_release);
  request->SourceEntry = run.engine->OpenNetworkSource(SourceName(network));
  QAVS_AddNetworkManageEntryToQueue(run.server, request);
}

void ReportAndWrite(ServerRun& run, NetworkEntry* network) {
  QAVS_UpdateNetworkInfoToDCH(run.block, network);
  QAVS_WriteNetConfigToExt(run.block);
}

void ManageExclude(ServerRun& run, NetworkManageEntry* request, NetworkManageEntry* existing) {
  std::string address = Dotted(request->NetworkAddr);
  if (existing != nullptr) {
    QAVS_NETWORK_DETAIL(
        server_trace,
        ">>>>>Network %s is already being managed, issue Manage Stop to exclude from "
        "network management\n",
        address.c_str());
    NetworkEntry* network = existing->pNE;
    int32_t state = network->ManagementState.load(std::memory_order_acquire);
    if (request->Value != 0) {
      network->ManagementState.store(QAVS_NET_EXCLUDED, std::memory_order_release);
      run.changed = true;
    } else if (state == QAVS_NET_EXCLUDED || state == QAVS_NET_EXCLUDED_BY_INTERFACE) {
      network->ManagementState.store(QAVS_NET_MANAGED, std::memory_order_release);
      ReportAndWrite(run, network);
    }
  } else if (NetworkEntry* network = QAVS_LocateKnownNetwork(&request->NetworkAddr)) {
    if (request->Value != 0)
      network->ManagementState.store(QAVS_NET_EXCLUDED, std::memory_order_release);
    else if (network->ManagementState.load(std::memory_order_acquire) == QAVS_NET_EXCLUDED)
      network->ManagementState.store(QAVS_NET_NOT_MANAGED, std::memory_order_release);
    ReportAndWrite(run, network);
  } else {
    QAVS_NETWORK_DETAIL(server_trace, "Network %s not found. Exclude ignored\n", address.c_str());
  }
  delete request;
}

void ManageStop(ServerRun& run, NetworkManageEntry* request, NetworkManageEntry* existing) {
  if (existing == nullptr) {
    QAVS_NETWORK_DETAIL(server_trace, ">>>>>Network %s not being monitored, stop request ignored\n",
                        Dotted(request->NetworkAddr).c_str());
    delete request;
    return;
  }
  NetworkEntry* network = existing->pNE;
  int32_t managed = QAVS_NET_MANAGED;
  network->ManagementState.compare_exchange_strong(managed, QAVS_NET_NOT_MANAGED);
  run.changed = true;
  QAVS_RemoveNetworkManageEntryFromQueue(run.server, existing);
  // A worker holding the entry frees it after its cycle.
  if (existing->Action.load(std::memory_order_acquire) != QAVS_QUEUED_HELD) {
    SourceOffline(run, existing);
    QAVS_UpdateNetworkInfoToDCH(run.block, network);
    delete existing;
  }
  delete request;
}

void TakeRequests(ServerRun& run) {
  NetworkManageEntry* request = nullptr;
  {
    std::lock_guard<std::mutex> hold(run.server->RequestLock);
    request = run.server->pRequests;
    run.server->pRequests = nullptr;
    run.server->Signalled = false;
  }
  while (request != nullptr) {
    NetworkManageEntry* next = request->pNextRequest;
    request->pNextRequest = nullptr;
    NetworkManageEntry* existing = QAVS_LocateExistingNME(run.server, request);
    switch (request->Action.load(std::memory_order_acquire)) {
      case QAVS_MANAGE_START:
        ManageStart(run, request, existing);
        break;
      case QAVS_MANAGE_EXCLUDE:
        ManageExclude(run, request, existing);
        break;
      case QAVS_MANAGE_STOP:
        ManageStop(run, request, existing);
        break;
      default:
        QAVS_ERROR(server_trace, ">>>>>unsupported network management action type %d\n",
                   request->Action.load());
        delete request;
        break;
    }
    request = next;
  }
}

void MakeReady(ServerRun& run, NetworkManageEntry* entry) {
  entry->Action.store(QAVS_QUEUED_READY, std::memory_order_release);
  entry->pNE->ManagementState.store(QAVS_NET_MANAGED, std::memory_order_release);
  entry->pNE->PollInterval = static_cast<uint32_t>(entry->Value);
  QAVS_UpdateNetworkInfoToDCH(run.block, entry->pNE);
}

void GiveWork(NetworkMonitorTaskBlock* worker, NetworkManageEntry* entry, int64_t now) {
  {
    std::lock_guard<std::mutex> hold(worker->Mutex);
    worker->pNME = entry;
    worker->State.store(QAVS_WORKER_WORK, std::memory_order_release);
    entry->Action.store(QAVS_QUEUED_HELD, std::memory_order_release);
    entry->DueTime = now + entry->Value;
  }
  worker->Condition.notify_all();
}

void Dispatch(ServerRun& run) {
  std::vector<NetworkManageEntry*> due;
  int64_t now = time(nullptr);
  {
    std::lock_guard<std::mutex> hold(run.server->QueueLock);
    for (NetworkManageEntry* entry = run.server->pQueueHead; entry != nullptr;
         entry = entry->pNextQueued) {
      int32_t action = entry->Action.load(std::memory_order_acquire);
      if (entry->DueTime < now && (action == QAVS_QUEUED_NEW || action == QAVS_QUEUED_READY))
        due.push_back(entry);
    }
  }
  // Only the server frees a queued entry that no worker holds, so these stay valid.
  for (NetworkManageEntry* entry : due) {
    NetworkMonitorTaskBlock* worker = QAVS_LocateIdleMonitorTask(run.block, &run.tasks);
    if (worker == nullptr) {
      QAVS_ERROR(server_trace,
                 "*****Network monitor task creation failed, redrive next interval\n");
      return;
    }
    if (entry->Action.load(std::memory_order_acquire) == QAVS_QUEUED_NEW) {
      if (QAV0_QueryProductSpec(kManagedNetworkKeyword) == nullptr) {
        MakeReady(run, entry);
      } else if (run.engine->ChangeNetworkSourceState(entry->SourceEntry, qavsnmp::kSourceReady) ==
                 qavsnmp::kSourceOnline) {
        MakeReady(run, entry);
      }
      run.changed = true;
    }
    if (entry->Action.load(std::memory_order_acquire) == QAVS_QUEUED_READY)
      GiveWork(worker, entry, now);
  }
}

// Every worker told to end, its check in flight too; returns once the last of them has.
void EndWorkers(NetworkMonitorTaskList& tasks) {
  std::unique_lock<std::mutex> hold(tasks.Lock);
  for (NetworkMonitorTaskBlock* worker = tasks.pHead; worker != nullptr; worker = worker->pNext)
    qavsnmp::EndMonitorWorker(worker);
  tasks.Ended.wait(hold, [&tasks] { return tasks.LiveWorkers == 0; });
}

void DrainQueue(ServerRun& run) {
  for (;;) {
    NetworkManageEntry* entry = nullptr;
    {
      std::lock_guard<std::mutex> hold(run.server->QueueLock);
      entry = run.server->pQueueHead;
    }
    if (entry == nullptr) return;
    QAVS_RemoveNetworkManageEntryFromQueue(run.server, entry);
    SourceOffline(run, entry);
    delete entry;
  }
}

void QueueManagedNetworks(ServerRun& run) {
  for (NetworkEntry* network = run.block->pNE.load(std::memory_order_acquire); network != nullptr;
       network = network->pNext.load(std::memory_order_acquire)) {
    if (network->ManagementState.load(std::memory_order_acquire) != QAVS_NET_MANAGED) continue;
    auto* request = new NetworkManageEntry;
    request->NetworkAddr = network->NetworkAddr;
    request->Action.store(QAVS_MANAGE_START);
    request->Value = static_cast<int32_t>(network->PollInterval);
    QAVP_EnqueueNetManageToServer(run.server, request);
  }
}

}  // namespace

NetworkMonitorTaskBlock* QAVS_LocateIdleMonitorTask(NetworkConfigurationBlock* block,
                                                    NetworkMonitorTaskList* list) {
  {
    std::lock_guard<std::mutex> hold(list->Lock);
    for (NetworkMonitorTaskBlock* worker = list->pHead; worker != nullptr; worker = worker->pNext)
      if (worker->State.load(std::memory_order_acquire) == QAVS_WORKER_IDLE) return worker;
  }
  auto* worker = new NetworkMonitorTaskBlock;
  worker->pNCB = block;
  worker->pList = list;
  {
    std::lock_guard<std::mutex> hold(list->Lock);
    list->LiveWorkers += 1;
    worker->pNext = list->pHead;
    list->pHead = worker;
  }
  try {
    std::thread(QAVS_NetworkMonitorWorkerTask, worker).detach();
  } catch (const std::system_error& error) {
    QAVS_ERROR(locate_trace, "***** Network Monitor task creation failed RC %d, Errno %d\n", -1,
               error.code().value());
    std::lock_guard<std::mutex> hold(list->Lock);
    list->pHead = worker->pNext;
    list->LiveWorkers -= 1;
    delete worker;
    return nullptr;
  }
  // The worker frees its block should it fail to start, so its state is read under the
  // list lock while it is still listed.
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(list->Lock);
      bool listed = false;
      for (NetworkMonitorTaskBlock* at = list->pHead; at != nullptr; at = at->pNext)
        listed = listed || at == worker;
      if (!listed) return nullptr;
      int32_t state = worker->State.load(std::memory_order_acquire);
      if (state == QAVS_WORKER_IDLE) return worker;
      if (state == QAVS_WORKER_END) return nullptr;
    }
    std::this_thread::sleep_for(kStartPoll);
  }
}

void QAVS_NetworkMonitorServerTask(NetworkConfigurationBlock* block) {
  qavsnmp::EngineServices* engine = block != nullptr ? block->pDPAB : nullptr;
  NetworkMonitorServer* server = engine != nullptr ? engine->NetMonServer() : nullptr;
  if (server == nullptr) {
    QAVS_ERROR(server_trace,
               "*****NetMonSrv object pointer is NULL for %s DP. Unable to start "
               "NetworkMonitorServerTask.\n",
               "SNMP");
    return;
  }
  ServerRun run{block, engine, server, {}};
  std::unique_lock<std::mutex> own(server->Mutex);
  server->pTasks = &run.tasks;
  QueueManagedNetworks(run);
  while (server->StopWord.load(std::memory_order_acquire) != 1) {
    TakeRequests(run);
    Dispatch(run);
    if (run.changed) {
      QAVS_WriteNetConfigToExt(block);
      run.changed = false;
    }
    own.unlock();
    {
      std::unique_lock<std::mutex> wait(server->RequestLock);
      server->Condition.wait_for(wait, kServerWait, [server] {
        return server->Signalled || server->StopWord.load(std::memory_order_acquire) == 1;
      });
    }
    own.lock();
  }
  EndWorkers(run.tasks);
  DrainQueue(run);
  TakeRequests(run);  // requests that came with the stop are answered, not leaked
  DrainQueue(run);
  server->pTasks = nullptr;
  engine->ClearNetMonServer();
}
