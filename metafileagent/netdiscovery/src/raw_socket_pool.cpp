// The pool of raw ICMP sockets; see raw_socket_pool.h.
#include "raw_socket_pool.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <utility>

namespace qavsnmp {

RawSocketPool::Lease RawSocketPool::Take() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!idle_.empty()) {
      std::unique_ptr<qicmp::IcmpSocket> socket = std::move(idle_.back());
      idle_.pop_back();
      return Lease(*this, std::move(socket));
    }
  }
  auto socket = std::make_unique<qicmp::IcmpSocket>();
  if (!socket->openRaw(AF_INET, IPPROTO_ICMP)) socket.reset();
  return Lease(*this, std::move(socket));
}

void RawSocketPool::Give(std::unique_ptr<qicmp::IcmpSocket> socket) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (idle_.size() < kKept) {
      idle_.push_back(std::move(socket));
      return;
    }
  }
  // One more than the pool keeps: it closes here, outside the lock.
}

}  // namespace qavsnmp
