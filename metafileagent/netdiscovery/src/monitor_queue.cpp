// The server's request chain and its monitoring queue.
#include "network_monitor.h"

void QAVP_EnqueueNetManageToServer(NetworkMonitorServer* server, NetworkManageEntry* request) {
  request->pNextRequest = nullptr;
  {
    std::lock_guard<std::mutex> hold(server->RequestLock);
    NetworkManageEntry** link = &server->pRequests;
    while (*link != nullptr) link = &(*link)->pNextRequest;
    *link = request;
    server->Signalled = true;
  }
  server->Condition.notify_all();
}

NetworkManageEntry* QAVS_LocateExistingNME(NetworkMonitorServer* server,
                                           const NetworkManageEntry* request) {
  std::lock_guard<std::mutex> hold(server->QueueLock);
  for (NetworkManageEntry* entry = server->pQueueHead; entry != nullptr; entry = entry->pNextQueued)
    if (entry->NetworkAddr == request->NetworkAddr) return entry;
  return nullptr;
}

void QAVS_AddNetworkManageEntryToQueue(NetworkMonitorServer* server, NetworkManageEntry* entry) {
  entry->pNextQueued = nullptr;
  entry->pNextRequest = nullptr;
  entry->DueTime = 0;
  std::lock_guard<std::mutex> hold(server->QueueLock);
  if (server->pQueueTail == nullptr)
    server->pQueueHead = entry;
  else
    server->pQueueTail->pNextQueued = entry;
  server->pQueueTail = entry;
}

void QAVS_RemoveNetworkManageEntryFromQueue(NetworkMonitorServer* server,
                                            NetworkManageEntry* entry) {
  std::lock_guard<std::mutex> hold(server->QueueLock);
  NetworkManageEntry* previous = nullptr;
  for (NetworkManageEntry* at = server->pQueueHead; at != nullptr; at = at->pNextQueued) {
    if (at != entry) {
      previous = at;
      continue;
    }
    if (previous == nullptr)
      server->pQueueHead = at->pNextQueued;
    else
      previous->pNextQueued = at->pNextQueued;
    if (server->pQueueTail == at) server->pQueueTail = previous;
    at->pNextQueued = nullptr;
    return;
  }
}
