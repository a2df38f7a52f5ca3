// The base socket vector: the 16 socket operations over BSD sockets.
//
// Operations that may block arm their readiness bit before the system call
// and reset readiness when it would block, so the socket monitor knows to
// wait for a new event. A receive that took data has the socket's readiness
// asked for again before the next monitor wait on it, so data still queued is
// posted anew (edge-triggered reports would otherwise never mention it); one
// that ran dry needs nothing, as the next arrival is reported by itself. A stream
// receive that returned less than asked for ran dry too: it clears readiness as a
// would-block does, so that a wait after it sleeps until the next arrival is reported,
// and the receive after it answers "would block" without a system call unless something
// was reported in between. Were readiness left standing, a wait would return at once and
// the receive would presume the socket empty while bytes the dispatcher had not yet
// reported sat in it.

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <netinet/udp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "datagram_lookahead.h"
#include "datagram_refusals.h"
#include "ip_address.h"
#include "socket_anchor.h"
#include "socket_descriptor.h"
#include "socket_errors.h"
#include "socket_trace.h"

QTRB_TRACE_UNIT();

using namespace qtrb;

namespace {

// The caller holds the descriptor's stripe lock.
void arm_locked(QTRB_asd_t* asd, uint32_t bit) {
  if (asd->asdFlags & ASD_MONITORABLE) asd->asdArmed |= bit;
}

void arm(QTRB_asd_t* asd, uint32_t bit) {
  // The flags are read under the lock too: a pipe starting its direct reads on another
  // thread changes them under it.
  std::lock_guard<qfn::Lock> hold(*asd->stripe);
  arm_locked(asd, bit);
}

// After an operation: a would-block (or a receive that emptied the socket) clears
// readiness; a receive that took data asks the dispatcher to report what is still queued;
// a send that would block asks to hear when the socket drains.
void settle(QTRB_asd_t* asd, uint32_t bit, QTR1_stc_t status, bool ran_dry = false) {
  if (!(asd->asdFlags & ASD_MONITORABLE)) return;
  ran_dry = ran_dry || status == QTR1_STC_NOTREADY;
  if (ran_dry) QTRB_SocketReset(asd, bit);
  if (asd->events == nullptr) return;
  if (bit == QTRB_EVENT_READABLE) note_receive(asd->events, ran_dry);
  if (bit == QTRB_EVENT_WRITABLE && status == QTR1_STC_NOTREADY) rearm_write(asd->events);
}

// Whether the socket's receive path runs on the dispatcher's edge-triggered reports.
bool EdgeReported(const QTRB_asd_t* asd) {
  return asd->events != nullptr && (asd->asdFlags & ASD_MONITORABLE) &&
         !(asd->asdFlags & ASD_DATAGRAM);
}

// Whether a receive may be answered "would block" without asking the kernel: the last one
// returned less than asked for, so it emptied the socket, and nothing was reported since.
// Whatever arrived after it is reported by an event of its own, as after a receive that
// would block. A close already reported is read from the socket.
// The first step of PresumeDrained, which spends the mark of the last receive.
bool DrainedSinceReported(QTRB_asd_t* asd) {
  if (!asd->drained) return false;
  asd->drained = false;
  return asd->events->arrivals.load(std::memory_order_acquire) == asd->drained_arrivals;
}

bool PresumeDrained(QTRB_asd_t* asd) {
  if (!DrainedSinceReported(asd)) return false;
  std::lock_guard<qfn::Lock> hold(*asd->stripe);
  return !(asd->asdReady & QTRB_EVENT_CLOSED);
}

// Whether a datagram receive may be answered "would block" without asking the kernel: the
// last receive found the socket empty after its datagram, nothing was reported since, and
// no refusal may be queued. A datagram that came after it is reported by an event of its
// own (a wait's poll or the dispatcher), as after a receive that would block, and only
// one receive is answered so: the one after it asks the kernel again.
// The caller holds the descriptor's stripe lock.
bool PresumeEmptyDatagramLocked(QTRB_asd_t* asd) {
  if (!(asd->asdFlags & ASD_DATAGRAM) || asd->events == nullptr) return false;
  if ((asd->asdFlags & ASD_REPORT_REFUSALS) &&
      __atomic_load_n(&asd->refusal_marks, __ATOMIC_ACQUIRE) !=
          __atomic_load_n(&asd->refusal_seen, __ATOMIC_RELAXED))
    return false;
  return DrainedSinceReported(asd) && !(asd->asdReady & QTRB_EVENT_CLOSED);
}

// settle() of a receive that would block, in two steps for a caller that holds the stripe
// lock: the reset under it, and the monitors' signals and the dispatcher's note after it.
struct RanDry {
  bool monitorable = false;
  int resets = 0;
  uint32_t monitors[QTRB_RESET_MONITORS];
};

void settle_ran_dry_locked(QTRB_asd_t* asd, RanDry* dry) {
  dry->monitorable = asd->asdFlags & ASD_MONITORABLE;
  if (dry->monitorable)
    dry->resets = QTRB_SocketResetLocked(asd, QTRB_EVENT_READABLE, dry->monitors);
}

void settle_ran_dry(QTRB_asd_t* asd, const RanDry& dry) {
  if (!dry.monitorable) return;
  QTRB_SignalReset(dry.monitors, dry.resets);
  if (asd->events != nullptr) note_receive(asd->events, true);
}

// A datagram socket that no monitor watches is waited on by polling it, and a poll
// reports whatever is queued: a receive that took a datagram clears its readiness, so
// that the next wait asks the kernel rather than returning at once and leaving the
// receive after it to find the socket empty. A socket that monitors watch keeps its
// readiness: their reports are edges, and a datagram still queued would not be reported
// again.
// The caller holds the descriptor's stripe lock.
void settle_polled_datagram_locked(QTRB_asd_t* asd) {
  if (!(asd->asdFlags & ASD_DATAGRAM) || !(asd->asdFlags & ASD_MONITORABLE) ||
      (asd->asdFlags & ASD_VECTOR_READINESS) || asd->selected || asd->asdAlloc != 0)
    return;
  asd->asdReady &= ~QTRB_EVENT_READABLE;
}

void settle_polled_datagram(QTRB_asd_t* asd) {
  std::lock_guard<qfn::Lock> hold(*asd->stripe);
  settle_polled_datagram_locked(asd);
}

QTR1_stc_t base_bind(QTRB_asd_t* asd, void* address, uint32_t length) {
  RAS1_FUNCTION("QTR");
  QTRB_ipfb_t* family = asd->family;
  uint16_t native = family->native_family;
  std::memcpy(address, &native, 2);

  const void* target = address;
  unsigned char copy[28];
  if (!(asd->asdFlags & ASD_NO_DEFAULT_INTERFACE) && family->default_interface != nullptr &&
      length <= 28) {
    std::memcpy(copy, address, length);
    if (is_wildcard(copy)) {
      copy_host(copy, family->default_interface->address);
      target = copy;
      QTRB_DUMP(0x10, copy, length, "Setting default interface\n");
    }
  }
  if (::bind(asd->socket, static_cast<const sockaddr*>(target), length) == 0) {
    QTRB_DUMP(0x10, target, length, "bind");
    return 0;
  }
  int error = errno;
  QTR1_stc_t status = status_of(SocketCall::bind, error);
  if (status == QTR1_STC_CANTBIND || QTRB_TRACED(0x10)) {
    QTRB_TRACE(0x80, "bind: ASD %p, status %08lX, errno %d\n", static_cast<void*>(asd),
               static_cast<unsigned long>(status), error);
    QTRB_DUMP(0x80, target, length, "bind address");
  }
  return QTRB_CODE(status, error);
}

QTR1_stc_t base_get_name(int (*call)(int, sockaddr*, socklen_t*), QTRB_asd_t* asd, void* buffer,
                         uint32_t capacity, uint32_t* length) {
  RAS1_FUNCTION("QTR");
  socklen_t size = capacity;
  if (call(asd->socket, static_cast<sockaddr*>(buffer), &size) != 0) {
    int error = errno;
    return QTRB_CODE(status_of(SocketCall::get_name, error), error);
  }
  *length = size;
  return 0;
}

QTR1_stc_t base_get_local(QTRB_asd_t* asd, void* buffer, uint32_t capacity, uint32_t* length) {
  return base_get_name(::getsockname, asd, buffer, capacity, length);
}

QTR1_stc_t base_get_remote(QTRB_asd_t* asd, void* buffer, uint32_t capacity, uint32_t* length) {
  return base_get_name(::getpeername, asd, buffer, capacity, length);
}

QTR1_stc_t base_shutdown(QTRB_asd_t* asd, int how) {
  RAS1_FUNCTION("QTR");
  if (asd->socket >= 0) ::shutdown(asd->socket, how);
  return 0;
}

QTR1_stc_t base_close(QTRB_asd_t* asd) {
  RAS1_FUNCTION("QTR");
  if (asd->socket >= 0) ::close(asd->socket);
  asd->socket = -1;
  return 0;
}

// Level and name of the socket options that query and alter reach.
bool option_of(int option, int* level, int* name) {
  switch (option) {
    case OPT_NODELAY:
      *level = IPPROTO_TCP;
      *name = TCP_NODELAY;
      return true;
    case OPT_RCVBUF:
      *level = SOL_SOCKET;
      *name = SO_RCVBUF;
      return true;
    case OPT_SNDBUF:
      *level = SOL_SOCKET;
      *name = SO_SNDBUF;
      return true;
    case OPT_REUSEADDR:
      *level = SOL_SOCKET;
      *name = SO_REUSEADDR;
      return true;
    case OPT_KEEPALIVE:
      *level = SOL_SOCKET;
      *name = SO_KEEPALIVE;
      return true;
    case OPT_DONTROUTE:
      *level = SOL_SOCKET;
      *name = SO_DONTROUTE;
      return true;
    default:
      return false;
  }
}

QTR1_stc_t base_query(QTRB_asd_t* asd, void* value, int option) {
  RAS1_FUNCTION("QTR");
  if (option == OPT_USELOOPBACK) {
    // The option does not exist here; report it as the system would.
    return QTRB_CODE(QTR1_STC_SOCKETOPTIONERROR, ENOPROTOOPT);
  }
  int level, name;
  if ((option != OPT_RCVBUF && option != OPT_SNDBUF) || !option_of(option, &level, &name))
    return QTRB_CODE(QTR1_STC_SOCKETOPTIONINVALID, 0);
  int result = 0;
  socklen_t size = sizeof result;
  if (getsockopt(asd->socket, level, name, &result, &size) != 0) {
    int error = errno;
    return QTRB_CODE(status_of(SocketCall::option, error), error);
  }
  std::memcpy(value, &result, 4);
  return 0;
}

QTR1_stc_t base_alter(QTRB_asd_t* asd, const void* value, int option) {
  RAS1_FUNCTION("QTR");
  int setting;
  std::memcpy(&setting, value, 4);
  switch (option) {
    case OPT_NONBLOCKING:
      if (ioctl(asd->socket, FIONBIO, &setting) != 0) {
        int error = errno;
        return QTRB_CODE(status_of(SocketCall::option, error), error);
      }
      return 0;
    case OPT_NODELAY:
    case OPT_KEEPALIVE:
      if (asd->asdFlags & ASD_DATAGRAM) return 0;
      break;
    case OPT_REUSEADDR:
      if (asd->family->flags & FB_NO_REUSEADDR) return 0;
      break;
    case OPT_SECURE: {
      const QTRB_anchor_t& a = anchor();
      if (!secure_methods_present(a)) return QTRB_CODE(QTR1_STC_SECUREENDPOINTUNAVAILABLE, 0);
      return a.ssl_methods.alter(asd, value, option);
    }
    case OPT_USELOOPBACK:
      return QTRB_CODE(QTR1_STC_SOCKETOPTIONERROR, ENOPROTOOPT);
    case OPT_REPORT_REFUSALS: {
      if (!(asd->asdFlags & ASD_DATAGRAM) || setting == 0) return 0;
      if (!ReportRefusals(asd->socket)) {
        int error = errno;
        return QTRB_CODE(status_of(SocketCall::option, error), error);
      }
      std::lock_guard<qfn::Lock> hold(*asd->stripe);
      asd->asdFlags |= ASD_REPORT_REFUSALS;
      return 0;
    }
    default:
      break;
  }
  int level, name;
  if (!option_of(option, &level, &name)) return QTRB_CODE(QTR1_STC_SOCKETOPTIONINVALID, 0);
  if (setsockopt(asd->socket, level, name, &setting, sizeof setting) != 0) {
    int error = errno;
    return QTRB_CODE(status_of(SocketCall::option, error), error);
  }
  return 0;
}

QTR1_stc_t base_connect(QTRB_asd_t* asd, const void* address, uint32_t length) {
  RAS1_FUNCTION("QTR");
  if (::connect(asd->socket, static_cast<const sockaddr*>(address), length) == 0) {
    std::lock_guard<qfn::Lock> hold(*asd->stripe);
    asd->asdFlags |= ASD_CONNECTING;
    return 0;
  }
  int error = errno;
  QTR1_stc_t status = status_of(SocketCall::connect, error);
  bool quiet;
  {
    std::lock_guard<qfn::Lock> hold(*asd->stripe);
    if (status == QTR1_STC_NOTREADY) asd->asdFlags |= ASD_CONNECTING;
    quiet = asd->asdFlags & ASD_QUIET_CONNECT;
  }
  if (status == QTR1_STC_NOTREADY) return status;
  if (quiet) {
    if (QTRB_TRACED(0x10 | 0x01)) return QTRB_CODE(status, error);
    return status;
  }
  QTRB_DUMP(0x10, address, length, "connect sockaddr");
  return QTRB_CODE(status, error);
}

QTR1_stc_t base_accept(QTRB_asd_t** out, QTRB_asd_t* listener, void* address, uint32_t capacity,
                       uint32_t* length) {
  RAS1_FUNCTION("QTR");
  *out = nullptr;
  QTRB_TRACE(0x10 | 0x01, "pASD=%p, socket=%08lX\n", static_cast<void*>(listener),
             static_cast<unsigned long>(listener->socket));
  arm(listener, QTRB_EVENT_READABLE);
  socklen_t size = capacity;
  int fd = ::accept4(listener->socket, static_cast<sockaddr*>(address), &size, SOCK_CLOEXEC);
  if (fd < 0) {
    int error = errno;
    QTR1_stc_t status = status_of(SocketCall::accept, error);
    settle(listener, QTRB_EVENT_READABLE, status);
    return status == QTR1_STC_NOTREADY ? status : QTRB_CODE(status, error);
  }
  settle(listener, QTRB_EVENT_READABLE, 0);
  QTRB_asd_t* asd;
  QTR1_stc_t status = QTRB_NewASD(&asd, listener->family, listener->vector);
  if (status != 0) {
    ::close(fd);
    return status;
  }
  status = QTRB_SocketASD(asd, fd);
  if (status != 0) {
    asd->asdAlloc = ASD_DESTROY_REQUESTED;
    QTRB_SocketDropASD(asd, 0);
    return status;
  }
  *length = size;
  QTRB_TRACE(0x10 | 0x01, "pASD=%p, socket=%08lX\n", static_cast<void*>(asd),
             static_cast<unsigned long>(fd));
  *out = asd;
  return 0;
}

QTR1_stc_t base_listen(QTRB_asd_t* asd, int backlog) {
  RAS1_FUNCTION("QTR");
  QTRB_TRACE(0x10 | 0x01, "pASD=%p, socket=%08lX\n", static_cast<void*>(asd),
             static_cast<unsigned long>(asd->socket));
  if (backlog < 0) backlog = 0x7FFFFFFF;
  if (::listen(asd->socket, backlog) != 0) {
    int error = errno;
    return QTRB_CODE(status_of(SocketCall::listen, error), error);
  }
  {
    std::lock_guard<qfn::Lock> hold(*asd->stripe);
    asd->asdMask = QTRB_EVENT_READABLE;
  }
  int on = 1;
  return asd->vector->alter(asd, &on, OPT_NONBLOCKING);
}

QTR1_stc_t base_transmit(QTRB_asd_t* asd, const void* data, uint32_t length, uint32_t* sent) {
  RAS1_FUNCTION("QTR");
  *sent = 0;
  arm(asd, QTRB_EVENT_WRITABLE);
  ssize_t n = ::send(asd->socket, data, length, MSG_NOSIGNAL);
  QTR1_stc_t status = 0;
  int error = 0;
  if (n < 0) {
    error = errno;
    status = status_of(SocketCall::stream_io, error);
  } else {
    *sent = static_cast<uint32_t>(n);
  }
  settle(asd, QTRB_EVENT_WRITABLE, status);
  return status == 0 || status == QTR1_STC_NOTREADY ? status : QTRB_CODE(status, error);
}

QTR1_stc_t base_receive(QTRB_asd_t* asd, void* buffer, uint32_t length, uint32_t* received) {
  RAS1_FUNCTION("QTR");
  *received = 0;
  arm(asd, QTRB_EVENT_READABLE);
  const bool edge = EdgeReported(asd);
  if (edge && PresumeDrained(asd)) {
    settle(asd, QTRB_EVENT_READABLE, QTR1_STC_NOTREADY);
    return QTR1_STC_NOTREADY;
  }
  const uint32_t arrivals = edge ? asd->events->arrivals.load(std::memory_order_acquire) : 0;
  ssize_t n = ::recv(asd->socket, buffer, length, 0);
  QTR1_stc_t status = 0;
  int error = 0;
  bool emptied = false;
  if (n < 0) {
    error = errno;
    status = status_of(SocketCall::stream_io, error);
  } else if (n == 0 && length > 0) {
    status = QTR1_STC_DISCONNECTED;  // the peer closed its side
  } else {
    *received = static_cast<uint32_t>(n);
    if (edge && static_cast<uint32_t>(n) < length) {
      emptied = true;
      asd->drained = true;
      asd->drained_arrivals = arrivals;
    }
  }
  settle(asd, QTRB_EVENT_READABLE, status, emptied);
  return status == 0 || status == QTR1_STC_NOTREADY ? status : QTRB_CODE(status, error);
}

// The send of base_send_to, which adds the trace's entry and exit.
QTR1_stc_t send_to_peer(QTRB_asd_t* asd, const void* data, uint32_t length, const void* address,
                        uint32_t address_length) {
  arm(asd, QTRB_EVENT_WRITABLE);
  // A datagram socket's descriptor may block (a wait receives on it): a send never does.
  const int flags = MSG_NOSIGNAL | ((asd->asdFlags & ASD_DATAGRAM) ? MSG_DONTWAIT : 0);
  ssize_t n = ::sendto(asd->socket, data, length, flags, static_cast<const sockaddr*>(address),
                       address_length);
  // The error of an earlier send to some other peer, left pending: it is taken
  // now (its queue entry stays for the receiver), and this datagram goes out.
  if (n < 0 && (asd->asdFlags & ASD_REPORT_REFUSALS) && MayBeQueuedError(errno)) {
    __atomic_add_fetch(&asd->refusal_marks, 1, __ATOMIC_ACQ_REL);
    n = ::sendto(asd->socket, data, length, flags, static_cast<const sockaddr*>(address),
                 address_length);
  }
  QTR1_stc_t status = 0;
  int error = 0;
  if (n < 0) {
    error = errno;
    status = status_of(SocketCall::send_to, error);
  } else if (static_cast<uint32_t>(n) != length) {
    status = QTR1_STC_IOERROR;  // a datagram goes whole or not at all
  }
  settle(asd, QTRB_EVENT_WRITABLE, status);
  return status == 0 || status == QTR1_STC_NOTREADY ? status : QTRB_CODE(status, error);
}

// The receive of base_recv_from, which adds the trace's entry and exit.
QTR1_stc_t receive_from_peer(QTRB_asd_t* asd, void* buffer, uint32_t length, uint32_t* received,
                             void* address, uint32_t capacity, uint32_t* address_length) {
  *received = 0;
  // What this thread's own wait on a socket of several readers received is for it alone.
  if (TakeOwnKept(asd, buffer, length, received, address, capacity, address_length)) {
    settle(asd, QTRB_EVENT_READABLE, 0);
    return 0;
  }
  uint32_t emptied_arrivals = 0;
  Taken taken;
  bool presumed_empty = false;
  RanDry dry;
  {
    // Arming, taking a datagram kept ahead and settling the readiness it leaves are one
    // step under the stripe: a receive served from the lookahead locks once, and so does
    // one that may presume the socket empty.
    std::lock_guard<qfn::Lock> hold(*asd->stripe);
    arm_locked(asd, QTRB_EVENT_READABLE);
    taken = TakeLookahead(asd, buffer, length, received, address, capacity, address_length,
                          &emptied_arrivals);
    if (taken != Taken::none && !HoldsLookaheadLocked(asd)) settle_polled_datagram_locked(asd);
    if (taken == Taken::none && PresumeEmptyDatagramLocked(asd)) {
      presumed_empty = true;
      settle_ran_dry_locked(asd, &dry);
    }
  }
  if (taken != Taken::none) {
    asd->drained = taken == Taken::emptied;
    asd->drained_arrivals = emptied_arrivals;
    settle(asd, QTRB_EVENT_READABLE, 0);
    return 0;
  }
  if (presumed_empty) {
    settle_ran_dry(asd, dry);
    return QTR1_STC_NOTREADY;
  }
  const uint32_t arrivals =
      asd->events != nullptr ? asd->events->arrivals.load(std::memory_order_acquire) : 0;
  socklen_t size = capacity;
  bool kept = false;
  bool emptied = false;
  bool ran_dry = false;
  asd->drained = false;
  ssize_t n = ReceiveAhead(asd, buffer, length, address, &size, &kept, &emptied);
  QTR1_stc_t status = 0;
  int error = 0;
  if (n < 0) {
    error = errno;
    status = status_of(SocketCall::recv_from, error);
    // A datagram of ours refused by its destination (its error may have been
    // taken already by a send): reported with the refused destination as the
    // source, so that only the circuit to that peer hears of it. A receive that
    // would block reads the error queue only when a send took such an error, or
    // a refusal was taken, since the queue was last found empty.
    const uint32_t marks = __atomic_load_n(&asd->refusal_marks, __ATOMIC_ACQUIRE);
    const bool look =
        MayBeQueuedError(error) ||
        (would_block(error) && marks != __atomic_load_n(&asd->refusal_seen, __ATOMIC_RELAXED));
    if ((asd->asdFlags & ASD_REPORT_REFUSALS) && look) {
      if (TakeRefusal(asd->socket, address, capacity, address_length)) {
        __atomic_add_fetch(&asd->refusal_marks, 1, __ATOMIC_ACQ_REL);
        status = QTR1_STC_ENDPOINTUNAVAILABLE;
        error = ECONNREFUSED;
      } else {
        __atomic_store_n(&asd->refusal_seen, marks, __ATOMIC_RELAXED);
        if (!would_block(error)) status = QTR1_STC_NOTREADY;  // an error that ends no call
      }
    }
  } else {
    *received = static_cast<uint32_t>(n);
    if (n > 0) *address_length = size;
    // One kept ahead leaves the socket readable. A receive that found the socket empty after
    // its datagram clears the readiness as a would-block does, so that a wait after it
    // sleeps until the next arrival is reported rather than returning at once and letting
    // the next receive presume that arrival away.
    if (!kept) {
      if (emptied && asd->events != nullptr) {
        asd->drained = true;
        asd->drained_arrivals = arrivals;
        ran_dry = true;
      }
      settle_polled_datagram(asd);
    }
  }
  settle(asd, QTRB_EVENT_READABLE, status, ran_dry);
  return status == 0 || status == QTR1_STC_NOTREADY ? status : QTRB_CODE(status, error);
}

QTR1_stc_t base_send_to(QTRB_asd_t* asd, const void* data, uint32_t length, const void* address,
                        uint32_t address_length) {
  RAS1_FORWARD("QTR", send_to_peer(asd, data, length, address, address_length));
}

QTR1_stc_t base_recv_from(QTRB_asd_t* asd, void* buffer, uint32_t length, uint32_t* received,
                          void* address, uint32_t capacity, uint32_t* address_length) {
  RAS1_FORWARD("QTR",
               receive_from_peer(asd, buffer, length, received, address, capacity, address_length));
}

uint32_t base_monitor_use(QTRB_asd_t*, uint32_t, uint32_t) { return 0; }
uint32_t base_monitor_drop(QTRB_asd_t*, uint32_t) { return 0; }

constexpr QTRB_svt_t BASE_VECTOR = {
    base_bind,    base_get_local, base_get_remote,  base_shutdown,     base_close,    base_query,
    base_alter,   base_connect,   base_accept,      base_listen,       base_transmit, base_receive,
    base_send_to, base_recv_from, base_monitor_use, base_monitor_drop,
};

}  // namespace

namespace qtrb {

const QTRB_svt_t* base_vector() { return &BASE_VECTOR; }

}  // namespace qtrb

namespace {

// One sendmsg asking the kernel to cut the bytes into datagrams (UDP segmentation
// offload, UDP_SEGMENT): the route, the buffer and the path through the stack are paid
// once for all of them, and each datagram arrives as if sent alone.
ssize_t SendSegmented(int socket, const void* data, uint32_t length, uint16_t segment,
                      const void* address, uint32_t address_length) {
  iovec bytes{const_cast<void*>(data), length};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(uint16_t))] = {};
  msghdr message{};
  message.msg_name = const_cast<void*>(address);
  message.msg_namelen = address_length;
  message.msg_iov = &bytes;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* option = CMSG_FIRSTHDR(&message);
  option->cmsg_level = SOL_UDP;
  option->cmsg_type = UDP_SEGMENT;
  option->cmsg_len = CMSG_LEN(sizeof segment);
  std::memcpy(CMSG_DATA(option), &segment, sizeof segment);
  // The descriptor may block (a wait receives on it): a send never does.
  return ::sendmsg(socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
}

// The errors of a kernel, a route or a device that cannot cut datagrams (an old kernel,
// a segment above the device's MTU, IPsec): the socket sends one at a time from then on.
bool CannotSegment(int error) {
  return error == EINVAL || error == EIO || error == ENOPROTOOPT || error == EOPNOTSUPP ||
         error == EMSGSIZE;
}

// The kernel's limits on one segmented send.
constexpr uint32_t kMostSegments = 64;
constexpr uint32_t kMostSegmentedBytes = 65000;

}  // namespace

QTR1_stc_t QTRB_SocketSendSegments(QTRB_asd_t* asd, const void* data, uint32_t length,
                                   uint32_t segment, const void* address, uint32_t address_length) {
  RAS1_FUNCTION("QTR");
  if (asd->vector != qtrb::base_vector() || !(asd->asdFlags & ASD_DATAGRAM) || asd->socket < 0 ||
      __atomic_load_n(&asd->segments_refused, __ATOMIC_RELAXED) || segment == 0 ||
      segment > 0xFFFF || length > kMostSegmentedBytes ||
      (length + segment - 1) / segment > kMostSegments)
    return QTR1_STC_FUNCTIONUNAVAILABLE;
  arm(asd, QTRB_EVENT_WRITABLE);
  uint16_t size = static_cast<uint16_t>(segment);
  ssize_t n = SendSegmented(asd->socket, data, length, size, address, address_length);
  // As for a single datagram: an earlier send's refusal, left pending, is taken now.
  if (n < 0 && (asd->asdFlags & ASD_REPORT_REFUSALS) && MayBeQueuedError(errno)) {
    __atomic_add_fetch(&asd->refusal_marks, 1, __ATOMIC_ACQ_REL);
    n = SendSegmented(asd->socket, data, length, size, address, address_length);
  }
  QTR1_stc_t status = 0;
  int error = 0;
  if (n < 0) {
    error = errno;
    if (CannotSegment(error)) {
      __atomic_store_n(&asd->segments_refused, 1, __ATOMIC_RELAXED);
      QTRB_TRACE(0x01, "socket %d: no segmented sends (errno %d)\n", asd->socket, error);
      settle(asd, QTRB_EVENT_WRITABLE, 0);
      return QTR1_STC_FUNCTIONUNAVAILABLE;
    }
    status = status_of(SocketCall::send_to, error);
  } else if (static_cast<uint32_t>(n) != length) {
    status = QTR1_STC_IOERROR;
  }
  settle(asd, QTRB_EVENT_WRITABLE, status);
  return status == 0 || status == QTR1_STC_NOTREADY ? status : QTRB_CODE(status, error);
}
