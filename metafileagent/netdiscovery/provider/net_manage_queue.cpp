#include "net_manage_queue.h"

#include <netinet/in.h>

#include <cstring>
#include <mutex>

#include "xdpudp/anchor.h"
#include "xdpudp/snmp_node_lists.h"
#include "xdpudp/storage.h"

namespace qavsnmp::engine {

NetManageQueue::NetManageQueue(DP_Anchor* anchor)
    : anchor_(anchor), block_(std::make_unique<NetManageServerBlock>()) {
  anchor_->pNetManageServer = block_.get();
}

NetManageQueue::~NetManageQueue() {
  Withdraw();
  FreeQueued();
}

void NetManageQueue::Withdraw() {
  if (static_cast<NetManageServerBlock*>(anchor_->pNetManageServer) == block_.get())
    anchor_->pNetManageServer = nullptr;
}

std::vector<NetManageOrder> NetManageQueue::Take(std::chrono::milliseconds wait) {
  {
    std::unique_lock<std::mutex> hold(block_->WakeMutex);
    block_->Wake.wait_for(hold, wait, [this] {
      std::lock_guard<std::mutex> queue(block_->QueueLock);
      return block_->pQueue != nullptr;
    });
  }
  std::vector<NetManageOrder> orders;
  std::lock_guard<std::mutex> queue(block_->QueueLock);
  while (block_->pQueue != nullptr && orders.size() < kTakeLimit) {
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

void NetManageQueue::FreeQueued() {
  std::lock_guard<std::mutex> queue(block_->QueueLock);
  while (block_->pQueue != nullptr) {
    NetManageRequest* request = block_->pQueue;
    block_->pQueue = request->pNext;
    QAV0_FreeStorage(&request);
  }
}

}  // namespace qavsnmp::engine
