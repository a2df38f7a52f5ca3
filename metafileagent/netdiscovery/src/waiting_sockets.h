// Sockets on which threads wait for an SNMP answer inside the engine's exchange, whose
// waits the thread cannot cut itself: a stop shuts their reading down, so that the wait
// sees the socket's end at once and the exchange ends without an answer.
#pragma once

#include <mutex>
#include <vector>

namespace qavsnmp {

class WaitingSockets {
 public:
  // A socket listed for as long as the scope lives; admitted() is false once the waits
  // were ended: the caller then does not begin its exchange.
  class Scope {
   public:
    Scope(WaitingSockets& sockets, int fd);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    bool admitted() const { return admitted_; }

   private:
    WaitingSockets& sockets_;
    int fd_;
    bool admitted_;
  };

  // Shuts down the reading of every listed socket and admits no more.
  void EndWaits();
  bool ended();

 private:
  bool Add(int fd);
  void Remove(int fd);

  std::mutex lock_;  // the list and the flag; a listed socket stays open while listed
  std::vector<int> fds_;
  bool ended_ = false;
};

}  // namespace qavsnmp
