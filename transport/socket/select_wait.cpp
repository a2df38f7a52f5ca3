// The select wait vector: the socket transports' part of a transport wait.
//
// Each wait opens a private socket monitor over the waited endpoints'
// sockets. A synchronous wait runs the monitor wait in the calling thread;
// so does a wakeable one (a listener's), which its wakers end by signalling
// the monitor; an asynchronous one hands it to a service thread of the
// "waitq" queue and returns at once. Results go into the caller's wait block
// either way.
//
// A synchronous or wakeable wait on sockets that no monitor has ever watched (at most
// POLLED_MAX of them: a datagram socket, or a few connections) polls them in the waiting
// thread instead: the kernel wakes the waiter itself rather than the dispatcher thread,
// which would then wake it. A wakeable wait on stream sockets only (the connections and
// listening sockets of a server's listen) waits on its thread's epoll set instead, where
// the sockets stay registered from pass to pass (listen_epoll.h). A wakeable wait on several
// datagram sockets (a server's families) receives on one of them while the process's
// datagram watch looks at the others (datagram_watch.h). What the poll or the epoll set finds goes
// into the descriptors as a monitor's reap puts it there, so later waits and receives see the same
// readiness. A socket that a monitor watched once stays with the dispatcher.

#include "select_wait.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "datagram_lookahead.h"
#include "datagram_watch.h"
#include "listen_epoll.h"
#include "qtr/qtrb.h"
#include "socket_anchor.h"
#include "socket_descriptor.h"
#include "socket_monitor.h"
#include "socket_trace.h"

QTRB_TRACE_UNIT();

using namespace qtrb;

namespace {

constexpr uint32_t WAIT_THREADS = 8;

// Most sockets one wait polls itself; a wait on more goes through a monitor.
constexpr uint32_t POLLED_MAX = 64;

// Private area of one wait: the monitor of a scheduled wait, then one
// monitor entry per waited endpoint.
struct WaitPrivate {
  uint32_t monitor;  // the monitor of the wait, or DIRECT and the waiter's wake event
  uint32_t woken;    // a wakeable wait was woken (read and written atomically)
  QTRB_mse_t entries[1];
};

// Marks a direct wait's wake event (an eventfd) in the monitor word.
constexpr uint32_t DIRECT = 0x80000000u;
// Marks a wait that blocks in its socket's receive (entries[0] names the socket); a
// monitor handle never has the bit.
constexpr uint32_t RECEIVING = 0x40000000u;

// Longest receive of a wakeable receiving wait before it looks at its wake mark again.
constexpr int64_t WAKE_SLICE_MS = 1000;

// A thread's wake event for its direct wakeable waits, made at the first and closed with
// the thread. Its wakers write it only while the thread is inside its wait.
class WakeEvent {
 public:
  ~WakeEvent() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() {
    if (fd_ < 0) fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd_;
  }

 private:
  int fd_ = -1;
};

thread_local WakeEvent wake_event;

// A thread's epoll set for waits on a datagram socket that another thread already
// receives on: its wake event stays in the set, and so does the socket, from the first
// wait on it until another socket takes its place. An exclusive registration whose thread
// is not in its epoll_wait does not take an arrival's wake: the kernel passes it on to the
// next waiter, so a registration left in place costs nothing while the thread does other
// work, and saves two epoll_ctl calls a wait. The socket is known by its event block and
// the block's generation, as in ListenEpoll.
class SharedSocketPoll {
 public:
  ~SharedSocketPoll() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd(int wake_fd) {
    if (fd_ < 0) {
      fd_ = epoll_create1(EPOLL_CLOEXEC);
      if (fd_ < 0) return -1;
      epoll_event wake{};
      wake.events = EPOLLIN;
      wake.data.u32 = 1;
      if (epoll_ctl(fd_, EPOLL_CTL_ADD, wake_fd, &wake) != 0) {
        ::close(fd_);
        fd_ = -1;
      }
    }
    return fd_;
  }

  // Registers the socket (held by the caller) unless it is registered already; false when
  // it cannot be.
  bool join(QTRB_asd_t* asd) {
    const qtrb::EventBlock* block = asd->events;
    const uint32_t generation = block->generation.load(std::memory_order_acquire);
    if (joined_ && index_ == block->index && generation_ == generation && socket_ == asd->socket)
      return true;
    epoll_event interest{};
    if (joined_) {
      // The previous socket may be closed already (its registration then went with it).
      epoll_ctl(fd_, EPOLL_CTL_DEL, socket_, &interest);
      joined_ = false;
    }
    interest.events = EPOLLIN | EPOLLEXCLUSIVE;
    interest.data.u32 = 0;
    // EEXIST: the same socket under the same number, registered by an earlier wait.
    if (epoll_ctl(fd_, EPOLL_CTL_ADD, asd->socket, &interest) != 0 && errno != EEXIST) return false;
    joined_ = true;
    index_ = block->index;
    generation_ = generation;
    socket_ = asd->socket;
    return true;
  }

  // The socket leaves the set: the wait failed, and its registration is not trusted.
  void leave() {
    if (!joined_) return;
    epoll_event interest{};
    epoll_ctl(fd_, EPOLL_CTL_DEL, socket_, &interest);
    joined_ = false;
  }

 private:
  int fd_ = -1;
  bool joined_ = false;
  uint32_t index_ = 0;
  uint32_t generation_ = 0;
  int socket_ = -1;
};

thread_local SharedSocketPoll shared_socket_poll;

// The status a wake signals to the monitor of a wakeable wait.
constexpr QTR1_stc_t WOKEN = QTR1_STC_OPERATIONCANCELLED;

// The wait's time-out travels with the request: the waiting thread writes the block's
// time-out again on its next pass, which a service thread must not read.
struct ScheduledWait {
  QTR1_wb_t* block;
  uint32_t timeout;
  uint32_t monitor;
  uint32_t generation;
};

// Waits on the monitor and posts what it reports to the wait block. With
// close_first (a scheduled wait) the service thread's close of the monitor
// comes before the post, so that the woken waiter, which closes the monitor
// in its turn, does not wait for this thread to let go of it.
QTR1_stc_t reap_events(QTR1_wb_t* block, uint32_t wait_timeout, uint32_t monitor,
                       uint32_t generation, bool close_first) {
  RAS1_FUNCTION("QTR");
  uint32_t timeout = wait_timeout != 0 ? wait_timeout : QTRB_WAIT_DEFAULT;
  QTRB_mse_t** results;
  uint32_t count;
  QTR1_stc_t status = QTRB_SocketMonitorWait(monitor, timeout, &results, &count);
  std::vector<QTR1_wresult_t> posted;
  if (status == 0) {
    posted.resize(count);
    for (uint32_t i = 0; i < count; ++i)
      posted[i] = QTR1_wresult_t{static_cast<QTR1_bcb_t*>(results[i]->context), results[i]->events};
  }
  if (close_first) QTRB_SocketMonitorClose(monitor, 1);
  if (status == 0) QTR1_WaitPost(block, generation, posted.data(), count);
  return status == QTR1_STC_MONITORCLOSING ? QTR1_STC_NOTREADY : status;
}

uint32_t scheduled_wait(void*, void* data) {
  RAS1_FUNCTION("QTR");
  ScheduledWait request;
  std::memcpy(&request, data, sizeof request);
  reap_events(request.block, request.timeout, request.monitor, request.generation, true);
  return 0;
}

uint32_t load(uint32_t& word) {
  return std::atomic_ref<uint32_t>(word).load(std::memory_order_seq_cst);
}

void store(uint32_t& word, uint32_t value) {
  std::atomic_ref<uint32_t>(word).store(value, std::memory_order_seq_cst);
}

// Whether a wait on the socket may poll it directly; the stripe lock is held. A stream
// socket qualifies once connected, when no secure layer holds data the poll cannot see and
// the dispatcher does not read it itself.
bool polled_directly(const QTRB_asd_t* asd) {
  if (!(asd->asdFlags & ASD_MONITORABLE) || (asd->asdFlags & ASD_VECTOR_READINESS) ||
      asd->selected || asd->events == nullptr || asd->asdAlloc != 0 || asd->socket < 0)
    return false;
  if (asd->asdFlags & ASD_DATAGRAM) return true;
  return !(asd->asdFlags & ASD_CONNECTING) && asd->secure == nullptr &&
         asd->events->direct_argument.load(std::memory_order_acquire) == 0;
}

// What a poll or an epoll set reported (Linux gives both the same bits), in the
// descriptor's event bits.
static_assert(POLLIN == EPOLLIN && POLLOUT == EPOLLOUT && POLLERR == EPOLLERR &&
              POLLHUP == EPOLLHUP && POLLRDHUP == EPOLLRDHUP);
uint32_t polled_events(uint32_t revents) {
  uint32_t events = 0;
  if (revents & POLLIN) events |= QTRB_EVENT_READABLE;
  if (revents & POLLOUT) events |= QTRB_EVENT_WRITABLE;
  if (revents & (POLLERR | POLLHUP | POLLRDHUP))
    events |= QTRB_EVENT_READABLE | QTRB_EVENT_WRITABLE | QTRB_EVENT_CLOSED;
  return events;
}

// Takes posted events into the descriptor as a monitor's reap does; gives the wanted
// events that are ready now.
uint32_t take_posted(QTRB_asd_t* asd, uint32_t posted, uint32_t wanted) {
  std::lock_guard<qfn::Lock> hold(*asd->stripe);
  asd->asdReady |= posted;
  asd->asdArmed &= ~posted;
  for (QTRB_msb_t& other : asd->slots) other.msbPosted |= posted;
  return asd->asdReady & wanted;
}

// The sockets of one direct wait and its working arrays, one element per socket.
struct DirectSockets {
  uint32_t count;
  const QTR1_wentry_t* entries;
  QTRB_asd_t* const* sockets;
  uint32_t* wanted;    // the entry's events, as descriptor bits
  uint32_t* reported;  // poll or epoll bits reported and not yet taken
  QTR1_wresult_t* results;
};

// A wait on the sockets in the waiting thread (see the top of the file), by a poll, or on
// the thread's epoll set when `epoll` is given (prepared for these sockets, reported holding
// what they reported before). The caller holds a use of each descriptor, so their sockets
// stay open meanwhile.
QTR1_stc_t direct_wait(const DirectSockets& waited, ListenEpoll* epoll, QTR1_wb_t* block,
                       WaitPrivate* area) {
  RAS1_FUNCTION("QTR");
  const uint32_t count = waited.count;
  const bool wakeable = block->flags & QTR1_WB_WAKEABLE;
  const uint32_t generation = block->generation;
  int wake_fd = -1;
  if (wakeable) {
    wake_fd = wake_event.fd();
    if (wake_fd < 0) return QTRB_CODE(QTR1_STC_NOMEMORY, 0);
    // Either the waker sees the wake event and writes it, or this test sees its mark.
    store(area->monitor, DIRECT | static_cast<uint32_t>(wake_fd));
    if (load(area->woken) != 0) {
      store(area->monitor, 0);
      return 0;
    }
  }
  pollfd fds[POLLED_MAX + 1];
  if (epoll == nullptr) {
    for (uint32_t i = 0; i < count; ++i) {
      short interest = 0;
      if (waited.wanted[i] & QTRB_EVENT_READABLE) interest |= POLLIN;
      if (waited.wanted[i] & QTRB_EVENT_WRITABLE) interest |= POLLOUT;
      fds[i] = pollfd{waited.sockets[i]->socket, interest, 0};
    }
    fds[count] = pollfd{wake_fd, POLLIN, 0};
  }
  uint32_t found = 0;
  auto collect = [&] {
    // What was reported goes into the descriptors first, so that every entry of a socket
    // the wait names twice sees it (an epoll set reports a socket to one of them).
    for (uint32_t i = 0; i < count; ++i) {
      if (waited.reported[i] == 0) continue;
      const uint32_t posted = polled_events(waited.reported[i]);
      waited.reported[i] = 0;
      // Receives count the socket's arrivals to know when it is empty; data found here
      // counts as much as what the dispatcher found.
      if (posted & QTRB_EVENT_READABLE)
        waited.sockets[i]->events->arrivals.fetch_add(1, std::memory_order_acq_rel);
      take_posted(waited.sockets[i], posted, 0);
    }
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t ready = take_posted(waited.sockets[i], 0, waited.wanted[i]);
      if (ready != 0)
        waited.results[found++] =
            QTR1_wresult_t{static_cast<QTR1_bcb_t*>(waited.entries[i].endpoint), ready};
    }
  };
  const auto start = std::chrono::steady_clock::now();
  const int64_t limit_ms = block->timeout != 0 ? int64_t{block->timeout} * 1000 : -1;
  QTR1_stc_t status = QTR1_STC_NOTREADY;
  collect();
  if (found != 0 && epoll == nullptr && count > 1) {
    // What was posted ends the wait at once. What the kernel holds for the other sockets
    // is reported with it: a socket whose posted readiness is not read before the next
    // wait would otherwise hide theirs from every wait until it is.
    if (::poll(fds, count, 0) > 0) {
      for (uint32_t i = 0; i < count; ++i) waited.reported[i] = fds[i].revents;
      found = 0;
      collect();
    }
  }
  while (found == 0) {
    int left = -1;
    if (limit_ms >= 0) {
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
      if (spent >= limit_ms) break;
      left = static_cast<int>(limit_ms - spent);
    }
    bool wake_reported = false;
    int n;
    if (epoll != nullptr) {
      n = epoll->wait(left, waited.reported, &wake_reported);
    } else {
      n = ::poll(fds, wakeable ? count + 1 : count, left);
      if (n > 0) {
        wake_reported = wakeable && (fds[count].revents & POLLIN);
        for (uint32_t i = 0; i < count; ++i) waited.reported[i] = fds[i].revents;
      }
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      status = QTRB_CODE(QTR1_STC_INTERNALERROR, errno);
      break;
    }
    if (n == 0) continue;  // the time is up, or nearly: the loop's test decides
    // An epoll set's reports are edges, taken by this wait whether or not it was woken.
    if (epoll != nullptr) collect();
    if (wake_reported) {
      uint64_t value;
      while (::read(wake_fd, &value, sizeof value) < 0 && errno == EINTR) {
      }
      // A late wake of an earlier wait of this thread is no wake of this one.
      if (load(area->woken) != 0) {
        status = 0;
        break;
      }
    }
    if (epoll == nullptr) collect();
  }
  if (wakeable) store(area->monitor, 0);
  if (found != 0) {
    QTR1_WaitPost(block, generation, waited.results, found);
    status = 0;
  }
  return status;
}

// A wait for arrivals on one blocking datagram socket: its receive is the wait (WaitAhead),
// so the kernel hands the datagram to the waiter at once, and the receive after the wait
// takes it from the lookahead. A wakeable one (a listener's) is ended by a wake the socket
// sends itself, and receives in slices of at most a second, so that a wake that could not
// be sent is seen within one. False when the wait is not of that kind or another reader
// holds the lookahead: it is then polled.
bool receiving_wait(const QTR1_wentry_t& entry, QTRB_asd_t* asd, QTR1_wb_t* block,
                    WaitPrivate* area, QTR1_stc_t* status, bool* busy) {
  RAS1_FUNCTION("QTR");
  *busy = false;
  if (!(asd->asdFlags & ASD_RECEIVING_WAIT) ||
      (entry.mask & (QTRB_EVENT_READABLE | QTRB_EVENT_WRITABLE)) != QTRB_EVENT_READABLE)
    return false;
  const bool wakeable = block->flags & QTR1_WB_WAKEABLE;
  const uint32_t generation = block->generation;
  if (wakeable) {
    area->entries[0].descriptor = asd;
    // Either the waker sees the mark and sends the wake, or this test sees its mark.
    store(area->monitor, RECEIVING);
    if (load(area->woken) != 0) {
      store(area->monitor, 0);
      *status = 0;
      return true;
    }
  }
  const auto start = std::chrono::steady_clock::now();
  const int64_t limit_ms = block->timeout != 0 ? int64_t{block->timeout} * 1000 : -1;
  *status = 0;
  // Readiness already known (a datagram kept ahead, a refusal seen) needs no receive: the
  // first receive looks at it as it claims the lookahead.
  uint32_t ready = 0;
  for (bool first = true; ready == 0; first = false) {
    int64_t left = -1;
    if (limit_ms >= 0) {
      // The first receive has the whole time; the clock is read again only after one
      // that came back empty.
      const auto spent = first ? 0
                               : std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - start)
                                     .count();
      if (spent >= limit_ms) {
        *status = QTR1_STC_NOTREADY;
        break;
      }
      left = limit_ms - spent;
    }
    if (wakeable && (left < 0 || left > WAKE_SLICE_MS)) left = WAKE_SLICE_MS;
    bool woken = false;
    bool several = false;
    bool known_ready = false;
    const int kept = WaitAhead(asd, left, &woken, &several, first ? &known_ready : nullptr);
    if (known_ready) {
      ready = QTRB_EVENT_READABLE;
      break;
    }
    if (kept < 0 && errno == EBUSY) {
      if (wakeable) store(area->monitor, 0);
      *busy = true;
      return false;
    }
    if (kept < 0) {
      // A refusal (the socket's pending error) or another failure: the receive after the
      // wait reports it, from the error queue.
      __atomic_add_fetch(&asd->refusal_marks, 1, __ATOMIC_ACQ_REL);
      ready = take_posted(asd, QTRB_EVENT_READABLE, QTRB_EVENT_READABLE);
    } else if (kept > 0) {
      // The receive made what it kept readiness under the stripe as it let the lookahead go.
      ready = QTRB_EVENT_READABLE;
    }
    // A late wake of an earlier wait of this thread is no wake of this one. Where several
    // threads receive, the kernel gives a wake to whichever waits: it ends this wait all the
    // same, since it may be this thread's, and the listen looks at its own state again.
    if (ready == 0 && wakeable && (load(area->woken) != 0 || (several && woken))) break;
  }
  if (wakeable) store(area->monitor, 0);
  if (ready != 0) {
    const QTR1_wresult_t result{static_cast<QTR1_bcb_t*>(entry.endpoint), ready};
    QTR1_WaitPost(block, generation, &result, 1);
    *status = 0;
  }
  return true;
}

// A wakeable wait for arrivals on a datagram socket that another thread receives on (its
// listen wait holds the lookahead): several threads listening on one socket. The socket
// is in the thread's epoll set as an exclusive waiter (SharedSocketPoll), so that an
// arrival wakes one waiter, as it wakes one blocked receiver, rather than every thread
// that polls. False
// when the wait is not of that kind or the set could not be made: it is then polled.
bool shared_socket_wait(const QTR1_wentry_t& entry, QTRB_asd_t* asd, QTR1_wb_t* block,
                        WaitPrivate* area, QTR1_stc_t* status) {
  RAS1_FUNCTION("QTR");
  if (!(block->flags & QTR1_WB_WAKEABLE)) return false;
  const int wake_fd = wake_event.fd();
  const int poll_fd = wake_fd >= 0 ? shared_socket_poll.fd(wake_fd) : -1;
  if (poll_fd < 0) return false;
  if (!shared_socket_poll.join(asd)) return false;
  ShareReaders(asd);
  const uint32_t generation = block->generation;
  *status = 0;
  uint32_t ready = 0;
  // Either the waker sees the wake event and writes it, or this test sees its mark.
  store(area->monitor, DIRECT | static_cast<uint32_t>(wake_fd));
  if (load(area->woken) == 0) {
    const auto start = std::chrono::steady_clock::now();
    const int64_t limit_ms = block->timeout != 0 ? int64_t{block->timeout} * 1000 : -1;
    // Datagrams kept ahead are readiness the kernel no longer reports.
    ready = take_posted(asd, 0, QTRB_EVENT_READABLE);
    if (ready == 0) {
      std::lock_guard<qfn::Lock> hold(*asd->stripe);
      if (HoldsLookaheadLocked(asd)) ready = QTRB_EVENT_READABLE;
    }
    while (ready == 0) {
      int left = -1;
      if (limit_ms >= 0) {
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count();
        if (spent >= limit_ms) {
          *status = QTR1_STC_NOTREADY;
          break;
        }
        left = static_cast<int>(limit_ms - spent);
      }
      epoll_event events[2];
      const int n = epoll_wait(poll_fd, events, 2, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        *status = QTRB_CODE(QTR1_STC_INTERNALERROR, errno);
        shared_socket_poll.leave();
        break;
      }
      bool arrived = false;
      for (int i = 0; i < n; ++i) {
        if (events[i].data.u32 == 1) {
          uint64_t value;
          while (::read(wake_fd, &value, sizeof value) < 0 && errno == EINTR) {
          }
        } else {
          arrived = true;
        }
      }
      if (arrived) {
        // Receives count the socket's arrivals to know when it is empty.
        asd->events->arrivals.fetch_add(1, std::memory_order_acq_rel);
        ready = take_posted(asd, QTRB_EVENT_READABLE, QTRB_EVENT_READABLE);
      }
      // A late wake of an earlier wait of this thread is no wake of this one.
      if (ready == 0 && load(area->woken) != 0) break;
    }
  }
  store(area->monitor, 0);
  if (ready != 0) {
    const QTR1_wresult_t result{static_cast<QTR1_bcb_t*>(entry.endpoint), ready};
    QTR1_WaitPost(block, generation, &result, 1);
    *status = 0;
  }
  return true;
}

// The socket of a listener's watched waits that last had an arrival beside its home: it is
// the home of the next one (see watched_wait). Known by its descriptor and the generation
// of its event block, never followed. This and the watch's words below are plain
// initial-exec words (the library is loaded with the program), so that every wait reaches
// them without a call.
__attribute__((tls_model("initial-exec"))) thread_local const QTRB_asd_t* busiest_socket = nullptr;
__attribute__((tls_model("initial-exec"))) thread_local uint32_t busiest_generation = 0;

// Traffic on several of the sockets at once makes the watch's hand-offs cost more than the
// poll they save: a thread whose watched waits were ended from beside their home
// WATCH_INTERRUPTIONS times among the last eight polls for the next WATCH_PAUSE waits.
constexpr int WATCH_INTERRUPTIONS = 2;
constexpr uint32_t WATCH_PAUSE = 256;
// The last watched waits, newest in bit 0, and the waits still to poll.
__attribute__((tls_model("initial-exec"))) thread_local uint32_t watch_outcomes = 0;
__attribute__((tls_model("initial-exec"))) thread_local uint32_t watch_paused = 0;

// Notes a watched wait's outcome: whether its receive was ended from beside its home, or
// another socket held data already.
void note_watched(bool interrupted) {
  watch_outcomes = (watch_outcomes << 1 | (interrupted ? 1u : 0u)) & 0xFFu;
  if (__builtin_popcount(watch_outcomes) < WATCH_INTERRUPTIONS) return;
  watch_outcomes = 0;
  watch_paused = WATCH_PAUSE;
}

void wake(QTR1_wb_t*, void* private_data);

// What the watch's thread does for an arrival on one of a watched wait's other sockets: the
// descriptor takes the readiness, as a poll's report puts it there, the wait gets it, and
// its receive on the home socket ends.
struct WatchedArrivals {
  QTR1_wb_t* block;
  uint32_t generation;
  WaitPrivate* area;
  QTRB_asd_t* const* sockets;           // the other sockets, held by the waiter
  const QTR1_wentry_t* const* entries;  // their entries
  uint32_t arrived;                     // the socket whose arrival was posted
};

void watched_arrival(WatchedWait* wait, uint32_t index) {
  auto* arrivals = static_cast<WatchedArrivals*>(wait->context);
  QTRB_asd_t* asd = arrivals->sockets[index];
  arrivals->arrived = index;
  asd->events->arrivals.fetch_add(1, std::memory_order_acq_rel);
  take_posted(asd, QTRB_EVENT_READABLE, 0);
  const QTR1_wresult_t result{static_cast<QTR1_bcb_t*>(arrivals->entries[index]->endpoint),
                              QTRB_EVENT_READABLE};
  QTR1_WaitPost(arrivals->block, arrivals->generation, &result, 1);
  // A post beside another vector's wait may have woken the waiter already.
  if (load(arrivals->area->woken) == 0) wake(arrivals->block, arrivals->area);
}

// A wakeable wait on several datagram sockets (the sockets of a server's families): the
// waiter blocks in the receive of one, its home, as a wait on one socket does, while the
// process's datagram watch looks at the others (datagram_watch.h). The home is the socket
// whose arrival ended the last such wait beside its home, else the first that can receive
// so. The caller holds a use of each socket. False, with nothing posted by this call, when
// the wait is not of that kind or another socket is known to hold data already: the caller
// then polls them all.
bool watched_wait(uint32_t count, const QTR1_wentry_t* entries, QTRB_asd_t* const* sockets,
                  QTR1_wb_t* block, WaitPrivate* area, QTR1_stc_t* status) {
  if (!(block->flags & QTR1_WB_WAKEABLE) || count < 2) return false;
  uint32_t home = count;
  for (uint32_t i = 0; i < count; ++i) {
    QTRB_asd_t* asd = sockets[i];
    if (!(asd->asdFlags & ASD_DATAGRAM) ||
        (entries[i].mask & (QTRB_EVENT_READABLE | QTRB_EVENT_WRITABLE)) != QTRB_EVENT_READABLE)
      return false;
    if (!(asd->asdFlags & ASD_RECEIVING_WAIT)) continue;
    const bool busiest =
        asd == busiest_socket &&
        asd->events->generation.load(std::memory_order_acquire) == busiest_generation;
    if (home == count || busiest) home = i;
  }
  if (home == count) return false;
  if (watch_paused > 0) {
    --watch_paused;
    return false;
  }
  DatagramWatch* watch = DatagramWatch::Instance();
  if (watch == nullptr) return false;
  // The others, and what they hold already: a datagram kept ahead is readiness the kernel
  // no longer reports to the watch.
  WatchedSocket watched[POLLED_MAX];
  QTRB_asd_t* others[POLLED_MAX];
  const QTR1_wentry_t* other_entries[POLLED_MAX];
  uint32_t watched_count = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (i == home || sockets[i] == sockets[home]) continue;
    QTRB_asd_t* asd = sockets[i];
    bool held = take_posted(asd, 0, QTRB_EVENT_READABLE) != 0;
    if (!held) {
      std::lock_guard<qfn::Lock> hold(*asd->stripe);
      held = HoldsLookaheadLocked(asd);
    }
    if (held) {
      note_watched(true);
      return false;
    }
    watched[watched_count] =
        WatchedSocket{asd->socket, asd, asd->events->generation.load(std::memory_order_acquire)};
    others[watched_count] = asd;
    other_entries[watched_count] = &entries[i];
    ++watched_count;
  }
  WatchedArrivals arrivals{block, block->generation, area, others, other_entries, 0};
  WatchedWait wait{watched, watched_count, watched_arrival, &arrivals};
  if (watched_count > 0 && !watch->Arm(&wait)) {
    note_watched(true);
    return false;
  }
  bool busy = false;
  const bool received = receiving_wait(entries[home], sockets[home], block, area, status, &busy);
  if (watched_count > 0) watch->Disarm(&wait);
  // Read after Disarm, which orders the watch's writes before it.
  if (wait.posted) {
    busiest_socket = others[arrivals.arrived];
    busiest_generation = watched[arrivals.arrived].generation;
  }
  note_watched(wait.posted);
  // Not received: the home's lookahead is another reader's. The sockets are polled then,
  // and what the watch posted meanwhile stays in the block.
  return received;
}

// Takes a use of each waited socket when all of them may be polled directly (and, with
// streams_only, none is a datagram socket); false (and no use kept) when one may not.
bool take_polled(uint32_t count, const QTR1_wentry_t* entries, QTRB_asd_t** sockets,
                 bool streams_only = false) {
  for (uint32_t i = 0; i < count; ++i) {
    QTRB_asd_t* asd;
    std::memcpy(&asd, entries[i].wait_data, sizeof asd);
    bool direct;
    {
      std::lock_guard<qfn::Lock> hold(*asd->stripe);
      direct = polled_directly(asd) && !(streams_only && (asd->asdFlags & ASD_DATAGRAM));
      if (direct) ++asd->asdUses;
    }
    if (!direct) {
      while (i > 0) QTRB_SocketDropASD(sockets[--i], 0xFFFFFFFFu);
      return false;
    }
    sockets[i] = asd;
  }
  return true;
}

// The working arrays of a thread's listen waits, grown to its largest listen set.
struct ListenArrays {
  std::vector<QTRB_asd_t*> sockets;
  std::vector<uint32_t> wanted;
  std::vector<uint32_t> reported;
  std::vector<QTR1_wresult_t> results;
};

thread_local ListenArrays listen_arrays;

// A wakeable wait on stream sockets that may all be waited on directly, through the thread's
// epoll set. False, with nothing held, when the wait is not of that kind or the set cannot
// take its sockets: it then goes another way.
bool listen_wait(uint32_t count, const QTR1_wentry_t* entries, QTR1_wb_t* block, WaitPrivate* area,
                 QTR1_stc_t* status) {
  if (count > ListenEpoll::MAX_SOCKETS) return false;
  // A datagram socket, which never becomes a stream one, sends the wait another way at
  // once, before the thread's epoll set is sought or any stripe lock taken.
  for (uint32_t i = 0; i < count; ++i) {
    QTRB_asd_t* asd;
    std::memcpy(&asd, entries[i].wait_data, sizeof asd);
    if (asd->asdFlags & ASD_DATAGRAM) return false;
  }
  ListenEpoll* epoll = ListenEpoll::of_this_thread();
  const int wake_fd = wake_event.fd();
  if (epoll == nullptr || wake_fd < 0) return false;
  ListenArrays& arrays = listen_arrays;
  arrays.sockets.resize(count);
  if (!take_polled(count, entries, arrays.sockets.data(), true)) return false;
  arrays.wanted.resize(count);
  arrays.reported.resize(count);
  arrays.results.resize(count);
  for (uint32_t i = 0; i < count; ++i)
    arrays.wanted[i] = entries[i].mask & (QTRB_EVENT_READABLE | QTRB_EVENT_WRITABLE);
  const bool prepared = epoll->prepare(count, arrays.sockets.data(), arrays.wanted.data(), wake_fd,
                                       arrays.reported.data());
  if (prepared)
    *status = direct_wait({count, entries, arrays.sockets.data(), arrays.wanted.data(),
                           arrays.reported.data(), arrays.results.data()},
                          epoll, block, area);
  for (uint32_t i = 0; i < count; ++i) QTRB_SocketDropASD(arrays.sockets[i], 0xFFFFFFFFu);
  return prepared;
}

QTR1_stc_t wait(uint32_t count, QTR1_wentry_t* entries, uint32_t, QTR1_wb_t* block,
                void* private_data) {
  RAS1_FUNCTION("QTR");
  auto* area = static_cast<WaitPrivate*>(private_data);
  store(area->monitor, 0);
  if (count == 0) return 0;
  const bool asynchronous = block->flags & QTR1_WB_ASYNCHRONOUS;
  if (!asynchronous && (block->flags & QTR1_WB_WAKEABLE)) {
    QTR1_stc_t status = 0;
    if (listen_wait(count, entries, block, area, &status)) return status;
  }
  QTRB_asd_t* sockets[POLLED_MAX];
  if (!asynchronous && count <= POLLED_MAX && take_polled(count, entries, sockets)) {
    QTR1_stc_t status = 0;
    bool busy = false;
    const bool waited =
        count == 1 ? receiving_wait(entries[0], sockets[0], block, area, &status, &busy) ||
                         (busy && shared_socket_wait(entries[0], sockets[0], block, area, &status))
                   : watched_wait(count, entries, sockets, block, area, &status);
    if (!waited) {
      uint32_t wanted[POLLED_MAX];
      uint32_t reported[POLLED_MAX] = {};
      QTR1_wresult_t results[POLLED_MAX];
      for (uint32_t i = 0; i < count; ++i)
        wanted[i] = entries[i].mask & (QTRB_EVENT_READABLE | QTRB_EVENT_WRITABLE);
      status =
          direct_wait({count, entries, sockets, wanted, reported, results}, nullptr, block, area);
    }
    for (uint32_t i = 0; i < count; ++i) QTRB_SocketDropASD(sockets[i], 0xFFFFFFFFu);
    return status;
  }
  uint32_t monitor;
  QTR1_stc_t status = QTRB_SocketMonitorOpen(&monitor, 0, asynchronous ? 1 : 0);
  if (status != 0) return status;
  for (uint32_t i = 0; i < count; ++i) {
    QTRB_asd_t* asd;
    std::memcpy(&asd, entries[i].wait_data, sizeof asd);
    area->entries[i] = QTRB_mse_t{asd, entries[i].endpoint, entries[i].mask};
  }
  QTRB_SocketMonitorAttach(monitor, area->entries, count);

  const uint32_t generation = block->generation;
  if (block->flags & QTR1_WB_WAKEABLE) {
    // Either the waker sees the monitor and signals it, or this test sees its mark.
    store(area->monitor, monitor);
    status = 0;
    if (load(area->woken) == 0) {
      status = reap_events(block, block->timeout, monitor, generation, false);
      if (status == WOKEN) status = 0;
    }
    store(area->monitor, 0);
    QTRB_SocketMonitorClose(monitor, 0);
    return status;
  }
  if (!asynchronous) {
    status = reap_events(block, block->timeout, monitor, generation, false);
    QTRB_SocketMonitorClose(monitor, 0);
    return status;
  }
  area->monitor = monitor;
  QTRB_TRACE(0x10, "scheduling monitor=%08lX for wait, context=%p\n",
             static_cast<unsigned long>(monitor), static_cast<void*>(block));
  ScheduledWait request{block, block->timeout, monitor, generation};
  QTR0_sqa_t* queue = anchor().wait_queue;
  status = queue != nullptr ? QTR0_ServiceRequest(queue, &request) : QTR1_STC_NOMEMORY;
  if (status != 0) {
    // No service thread will ever take this wait: close the monitor for
    // both parties and fail the wait rather than leave it hanging.
    area->monitor = 0;
    QTRB_SocketMonitorClose(monitor, 1);
    QTRB_SocketMonitorClose(monitor, 0);
    return QTRB_CODE(QTR1_STC_NOMEMORY, 0);
  }
  return 0;
}

void use(void* wait_data, void* endpoint_data) {
  RAS1_FUNCTION("QTR");
  std::memcpy(wait_data, endpoint_data, sizeof(QTRB_asd_t*));
  QTRB_anchor_t& a = anchor();
  std::lock_guard<std::mutex> hold(a.lock);
  if (a.flags & ANCHOR_WAIT_QUEUE) return;
  if (QTR0_NewServiceQueue(&a.wait_queue, scheduled_wait, nullptr, WAIT_THREADS, "waitq",
                           sizeof(ScheduledWait)) == 0)
    a.flags |= ANCHOR_WAIT_QUEUE;
}

QTR1_stc_t end_wait(QTR1_wb_t* block, void* private_data, uint32_t) {
  RAS1_FUNCTION("QTR");
  auto* area = static_cast<WaitPrivate*>(private_data);
  QTRB_TRACE(0x10, "cancelling monitor=%08lX for wait, context=%p\n",
             static_cast<unsigned long>(area->monitor), static_cast<void*>(block));
  if (area->monitor != 0) {
    QTRB_SocketMonitorClose(area->monitor, 0);
    area->monitor = 0;
  }
  return 0;
}

// A waker of a wakeable wait; the waiter is inside `wait` while this runs (the core
// calls it only for the registered waiter, under the server's lock).
void wake(QTR1_wb_t*, void* private_data) {
  auto* area = static_cast<WaitPrivate*>(private_data);
  store(area->woken, 1);
  const uint32_t waiter = load(area->monitor);
  if (waiter & DIRECT) {
    const uint64_t one = 1;
    while (::write(static_cast<int>(waiter & ~DIRECT), &one, sizeof one) < 0 && errno == EINTR) {
    }
  } else if (waiter == RECEIVING) {
    // The waiter holds a use of the socket while it is inside `wait`; a wake not sent is
    // seen at the end of its receive's slice.
    SendOwnWake(area->entries[0].descriptor);
  } else if (waiter != 0) {
    // A monitor closed meanwhile has an invalid handle: the signal is then refused.
    QTRB_SocketMonitorSignal(waiter, WOKEN);
  }
}

const QTR1_wvt_t SELECT_WAIT = {
    sizeof(QTRB_asd_t*),
    offsetof(WaitPrivate, entries),
    sizeof(QTRB_mse_t),
    wait,
    use,
    nullptr,
    nullptr,
    end_wait,
    wake,
};

}  // namespace

const QTR1_wvt_t* QTRB_SelectWait() { return &SELECT_WAIT; }
