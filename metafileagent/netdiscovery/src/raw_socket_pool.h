// The raw ICMP sockets of raw node checks. Each check reads replies on a socket of its
// own, so that no check waits while another one waits for its replies; the kernel gives
// every raw ICMP socket a copy of each datagram, and a check keeps those its own thread
// asked for. Sockets are opened as concurrent checks need them and kept for later ones.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "qicmp/icmp_socket.h"

namespace qavsnmp {

class RawSocketPool {
 public:
  // The sockets kept while no check uses them; beyond these a socket closes when its
  // check ends. An idle socket keeps receiving (and buffering) every ICMP datagram.
  static constexpr size_t kKept = 8;

  // A socket for one check, given back to the pool when the lease goes.
  class Lease {
   public:
    Lease(RawSocketPool& pool, std::unique_ptr<qicmp::IcmpSocket> socket)
        : pool_(pool), socket_(std::move(socket)) {}
    ~Lease() {
      if (socket_ != nullptr) pool_.Give(std::move(socket_));
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    bool open() const { return socket_ != nullptr; }
    int fd() const { return socket_->fd(); }

   private:
    RawSocketPool& pool_;
    std::unique_ptr<qicmp::IcmpSocket> socket_;
  };

  // An idle socket, else a new one (IPv4, raw, ICMP, non-blocking); not open when none
  // opens.
  Lease Take();

 private:
  void Give(std::unique_ptr<qicmp::IcmpSocket> socket);

  std::mutex lock_;  // "icmpSockUseLock": the idle sockets; never held while one is read
  std::vector<std::unique_ptr<qicmp::IcmpSocket>> idle_;
};

}  // namespace qavsnmp
