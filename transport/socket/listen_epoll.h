// The epoll set of one thread's listen waits.
//
// A server's listen waits, pass after pass, on the same connections and listening sockets.
// Polling them costs the kernel a registration of every socket in every pass; this set
// keeps each socket registered from the first wait that names it until it closes, and a
// wait changes a registration only when what it waits for changes (the kernel then reports
// what is ready at once, as a fresh edge). Reports are edge-triggered, as the dispatcher's
// are: readiness found is kept in the descriptor until a receive or send finds the socket
// empty or full, and whatever arrives after that is an edge of its own.
//
// A socket is known by its event block and the block's generation, so a registration left
// over from a socket closed since (its descriptor number taken again by another) is told
// apart from the new one. What a socket reports while no wait of the thread names it is
// kept and given to the next wait that does.
#pragma once

#include <cstdint>
#include <vector>

struct QTRB_asd_t;

namespace qtrb {

class ListenEpoll {
 public:
  // The most sockets one wait may register.
  static constexpr uint32_t MAX_SOCKETS = 1u << 16;

  // The calling thread's set, made at its first use and closed with the thread; null when
  // the kernel gives no epoll set.
  static ListenEpoll* of_this_thread();

  ListenEpoll() = default;
  ~ListenEpoll();
  ListenEpoll(const ListenEpoll&) = delete;
  ListenEpoll& operator=(const ListenEpoll&) = delete;

  // Brings the registrations up to one wait: each socket (held by the caller) with its
  // wanted events (QTRB_EVENT_* bits), and the wake event. Sets reported[i] to the epoll
  // events sockets[i] reported while no wait named it. False when a socket cannot be
  // registered; the wait then goes another way.
  bool prepare(uint32_t count, QTRB_asd_t* const* sockets, const uint32_t* wanted, int wake_fd,
               uint32_t* reported);

  // Waits up to timeout_ms (negative: no limit) for reports of the prepared wait; adds the
  // epoll events of sockets[i] to reported[i] and sets *woken when the wake event was
  // reported. The number of reports (0: the time is up), or -1 with errno.
  int wait(int timeout_ms, uint32_t* reported, bool* woken);

 private:
  struct Registration {
    bool live = false;
    uint32_t generation = 0;  // of the event block when registered
    uint32_t interest = 0;    // epoll events asked for
    uint32_t pass = 0;        // the last wait that named the socket
    uint32_t position = 0;    // its place in that wait
    uint32_t missed = 0;      // reported while no wait named it
  };

  bool open();
  bool set(int fd, uint32_t interest, uint64_t tag, bool known);

  int epoll_fd_ = -1;
  int wake_fd_ = -1;
  uint32_t pass_ = 0;
  uint32_t count_ = 0;                       // sockets of the prepared wait
  std::vector<Registration> registrations_;  // by event block index
};

}  // namespace qtrb
