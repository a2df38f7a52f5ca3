#include "handshake_deadlines.h"

#include <sys/socket.h>

#include "ssl_trace.h"

QTRBE_TRACE_UNIT();

namespace qtrbe {

HandshakeDeadlines::~HandshakeDeadlines() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

uint64_t HandshakeDeadlines::Add(int fd, Clock::time_point deadline, std::string peer) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  const uint64_t ticket = next_ticket_++;
  watches_.emplace(ticket, Watch{fd, deadline, std::move(peer)});
  changed_.notify_all();
  return ticket;
}

void HandshakeDeadlines::Remove(uint64_t ticket) {
  std::lock_guard<std::mutex> hold(lock_);
  watches_.erase(ticket);
}

void HandshakeDeadlines::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  while (!stopping_) {
    const Clock::time_point now = Clock::now();
    Clock::time_point next = Clock::time_point::max();
    for (auto it = watches_.begin(); it != watches_.end();) {
      if (it->second.deadline <= now) {
        // The owner reads the shut socket, finds the peer gone and closes it.
        ::shutdown(it->second.fd, SHUT_RDWR);
        QTRBE_TRACE(RAS1_ERROR, "handshake with %s not finished in time: connection closed\n",
                    it->second.peer.c_str());
        it = watches_.erase(it);
      } else {
        if (it->second.deadline < next) next = it->second.deadline;
        ++it;
      }
    }
    if (next == Clock::time_point::max()) {
      changed_.wait(hold);
    } else {
      changed_.wait_until(hold, next);
    }
  }
}

}  // namespace qtrbe
