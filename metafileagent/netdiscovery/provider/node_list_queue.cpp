#include "node_list_queue.h"

#include <atomic>
#include <mutex>

#include "qfn/bss1.h"
#include "xdpudp/anchor.h"
#include "xdpudp/snmp_node_lists.h"

namespace qavsnmp {

namespace {

// Takes the first list of the queue, whose lock the caller holds.
ManagedNodeListEntry* TakeLocked(ManagedNodeListServerBlock& server) {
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

NodeListQueue::NodeListQueue(DP_Anchor* anchor)
    : anchor_(anchor), block_(std::make_unique<ManagedNodeListServerBlock>()) {
  BSS1_GetLock(&anchor_->ManagedNodeListServerLock);
  anchor_->pManagedNodeListServer = block_.get();
  BSS1_ReleaseLock(&anchor_->ManagedNodeListServerLock);
}

NodeListQueue::~NodeListQueue() {
  for (ManagedNodeListEntry* list : Withdraw()) list->TaskStopIndicator.store(nullptr);
}

ManagedNodeListEntry* NodeListQueue::Take() {
  std::lock_guard<std::mutex> hold(block_->QueueLock);
  return TakeLocked(*block_);
}

void NodeListQueue::Wait(std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> hold(block_->WakeMutex);
  block_->Wake.wait_for(hold, wait, [this] {
    std::lock_guard<std::mutex> queue(block_->QueueLock);
    return block_->pQueue != nullptr || block_->StopFlag.load() == 1;
  });
}

bool NodeListQueue::StopAsked() const { return block_->StopFlag.load() == 1; }

std::vector<ManagedNodeListEntry*> NodeListQueue::Withdraw() {
  // Requesters queue, and stops take lists off the queue, under this lock: the queue is
  // taken over with the withdrawal, so a stop finds each list either queued on a live
  // block or with its stop flag published.
  std::vector<ManagedNodeListEntry*> lists;
  BSS1_GetLock(&anchor_->ManagedNodeListServerLock);
  if (static_cast<ManagedNodeListServerBlock*>(anchor_->pManagedNodeListServer) == block_.get())
    anchor_->pManagedNodeListServer = nullptr;
  {
    std::lock_guard<std::mutex> hold(block_->QueueLock);
    while (ManagedNodeListEntry* list = TakeLocked(*block_)) lists.push_back(list);
  }
  BSS1_ReleaseLock(&anchor_->ManagedNodeListServerLock);
  return lists;
}

}  // namespace qavsnmp
