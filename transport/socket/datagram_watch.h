// The other datagram sockets of a listener's wait, watched while the listener blocks in
// the receive of one of them.
//
// A listener's wait on one datagram socket is that socket's receive (datagram_lookahead.h):
// the kernel hands the datagram to the waiter at once. A wait on several (a server's ip and
// ip6 sockets) would poll them all and then receive, a system call more per datagram and a
// wake-up of another kind. Instead the waiter receives on one of them, its home, and one
// thread of the process watches the others: an arrival on one of them is posted to the
// wait and ends its receive. While no wait is armed, what the watch sees is kept for the
// next wait that names the socket, which then polls its sockets itself; so does a wait
// whose sockets the watch does not know yet, or no longer.
#pragma once

#include <cstdint>

namespace qtrb {

// One socket a wait hands to the watch: its number, and what tells it apart from a later
// socket under the same number (its descriptor and the generation of its event block).
struct WatchedSocket {
  int fd;
  const void* identity;
  uint32_t generation;
};

// A wait armed with the watch, from Arm to Disarm. `arrived` runs on the watch's thread
// for the wait's first arrival on one of its sockets (by index), while the wait is armed:
// it posts the arrival to the wait and wakes the waiter. The record and what it points to
// stay valid until Disarm returns.
struct WatchedWait {
  const WatchedSocket* sockets;
  uint32_t count;
  void (*arrived)(WatchedWait* wait, uint32_t index);
  void* context;
  bool posted = false;  // `arrived` ran (written under the watch's lock)
};

class DatagramWatch {
 public:
  // The process's watch, started at the first use; null when the system gives no thread
  // or event for it.
  static DatagramWatch* Instance();

  // From now on until Disarm, an arrival on one of the wait's sockets runs its `arrived`.
  // False (and nothing armed) when one of them has held data since the watch last saw it
  // empty: the caller then waits by polling its sockets, which finds it. The watch looks
  // at such a socket again from then on.
  bool Arm(WatchedWait* wait);
  void Disarm(WatchedWait* wait);

 private:
  DatagramWatch() = default;
  bool Start();
  void Run();
  void Signal();
  struct State;
  State* state_ = nullptr;
};

}  // namespace qtrb
