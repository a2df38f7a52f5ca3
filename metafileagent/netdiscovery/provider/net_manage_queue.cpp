#include "net_manage_queue.h"

#include <netinet/in.h>

#include <cstring>
#include <limits>
#include <mutex>

#include "qfn/bss1.h"
#include "xdpudp/anchor.h"
#include "xdpudp/snmp_node_lists.h"
#include "xdpudp/storage.h"

namespace qavsnmp::engine {

NetManageQueue::NetManageQueue(DP_Anchor* anchor)
    : anchor_(anchor), block_(std::make_unique<NetManageServerBlock>()) {
  BSS1_GetLock(&anchor_->NetManageServerLock);
  anchor_->pNetManageServer = block_.get();
  BSS1_ReleaseLock(&anchor_->NetManageServerLock);
}

NetManageQueue::~NetManageQueue() { Withdraw(); }

std::vector<NetManageOrder> NetManageQueue::Withdraw() {
  // A requester queues under this lock: once it is let go, none holds the block.
  BSS1_GetLock(&anchor_->NetManageServerLock);
  if (static_cast<NetManageServerBlock*>(anchor_->pNetManageServer) == block_.get())
    anchor_->pNetManageServer = nullptr;
  BSS1_ReleaseLock(&anchor_->NetManageServerLock);
  return TakeQueued(std::numeric_limits<size_t>::max());
}

std::vector<NetManageOrder> NetManageQueue::Take(std::chrono::milliseconds wait) {
  {
    std::unique_lock<std::mutex> hold(block_->WakeMutex);
    block_->Wake.wait_for(hold, wait, [this] {
      std::lock_guard<std::mutex> queue(block_->QueueLock);
      return block_->pQueue != nullptr;
    });
  }
  return TakeQueued(kTakeLimit);
}

std::vector<NetManageOrder> NetManageQueue::TakeQueued(size_t limit) {
  std::vector<NetManageOrder> orders;
  std::lock_guard<std::mutex> queue(block_->QueueLock);
  while (block_->pQueue != nullptr && orders.size() < limit) {
    NetManageRequest* request = block_->pQueue;
    block_->pQueue = request->pNext;
    // The engine keeps an IPv4 network in the leading sockaddr_in of the record.
    sockaddr_in address{};
    std::memcpy(&address, &request->NetworkAddress, sizeof address);
    if (address.sin_family == AF_INET)
      orders.push_back({address.sin_addr.s_addr, request->Mode, request->PollInterval});
    QAV0_FreeStorage(&request);
  }
  return orders;
}

}  // namespace qavsnmp::engine
